/*
 * Turns key presses into letters, digits and window commands, and tracks which keys are held.
 * latinLetter and mainRowDigit try the key code first and then the key's place, so shortcuts work
 * on layouts that type other characters. Both command functions look at named keys before letters,
 * and the viewer's looks at digits last. HeldKeys is the one part with state, and it needs each
 * release as well as each press.
 */
#include "keys.h"

#include <QtCore/qnamespace.h>

#include <array>

namespace lumeno {

namespace {

// The X11 key codes of the letter keys, 'A' to 'Z', on a PC keyboard.
constexpr std::array<quint32, 26> kLetterPlaces{
    38, 56, 54, 40, 26, 41, 42, 43, 31, 44, 45, 46, 58, // A B C D E F G H I J K L M
    57, 32, 33, 24, 27, 39, 28, 30, 55, 25, 53, 29, 52, // N O P Q R S T U V W X Y Z
};

} // namespace

char latinLetter(const KeyPress &press)
{
    if (press.key >= Qt::Key_A && press.key <= Qt::Key_Z)
        return char('A' + (press.key - Qt::Key_A));
    // Keys that type other ASCII characters are left out, so a comma is not taken for a letter
    // because of where it sits. A Cyrillic key at place 39 has a code beyond this range and gives
    // 'S'.
    if (press.key < Qt::Key_Space || press.key > Qt::Key_AsciiTilde) {
        // Not a Latin key code: a letter typed with another layout.
        for (size_t i = 0; i < kLetterPlaces.size(); ++i) {
            if (press.scanCode == kLetterPlaces[i])
                return char('A' + i);
        }
    }
    return 0;
}

QList<int> HeldKeys::keysOf(const KeyPress &press) const
{
    QList<int> keys{press.key};
    // The second code is added only when it differs from the first, so a Latin S gives one entry,
    // and a Cyrillic key in its place gives two.
    if (const char letter = latinLetter(press); letter != 0 && press.key != Qt::Key_A + (letter - 'A'))
        keys << Qt::Key_A + (letter - 'A');
    return keys;
}

void HeldKeys::press(const KeyPress &press)
{
    for (const int key : keysOf(press)) {
        // Auto-repeat sends further presses of a held key; it is still listed once.
        if (!m_keys.contains(key))
            m_keys << key;
    }
}

void HeldKeys::release(const KeyPress &press)
{
    for (const int key : keysOf(press))
        m_keys.removeAll(key);
}

int mainRowDigit(const KeyPress &press)
{
    // Keypad digits carry the same key codes as the main row's, so they are turned away before the
    // codes are compared.
    if (press.keypad)
        return -1;
    if (press.key >= Qt::Key_0 && press.key <= Qt::Key_9)
        return press.key - Qt::Key_0;
    // With Shift, or another layout, the main row gives other characters.
    if (press.scanCode >= 10 && press.scanCode <= 19)
        return int(press.scanCode - 9) % 10;
    return -1;
}

ViewerCommand viewerCommand(const KeyPress &press)
{
    switch (press.key) {
    case Qt::Key_Right: return ViewerCommand::Forward;
    case Qt::Key_Left: return ViewerCommand::Back;
    case Qt::Key_Down: return ViewerCommand::Stop;
    case Qt::Key_Up: return ViewerCommand::Copy;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: return ViewerCommand::Preview;
    case Qt::Key_F4: return ViewerCommand::Minimize;
    default: break;
    }
    switch (latinLetter(press)) {
    case 'M': return ViewerCommand::FullScreen;
    case 'E': return ViewerCommand::Close;
    case 'G': return ViewerCommand::TurnRight;
    case 'F': return ViewerCommand::TurnLeft;
    default: break;
    }
    // From 4 on, the digit and the interval differ: key 4 chooses Interval5 and key 6 Interval20.
    // 0, 8, 9 and the -1 of other keys end as None.
    switch (mainRowDigit(press)) {
    case 1: return ViewerCommand::Interval1;
    case 2: return ViewerCommand::Interval2;
    case 3: return ViewerCommand::Interval3;
    case 4: return ViewerCommand::Interval5;
    case 5: return ViewerCommand::Interval10;
    case 6: return ViewerCommand::Interval20;
    case 7: return ViewerCommand::Manual;
    default: return ViewerCommand::None;
    }
}

PreviewCommand previewCommand(const KeyPress &press)
{
    // Some keys mean something else here than in the viewer: Up moves the cursor instead of
    // copying, and Enter closes the preview that it opens there.
    switch (press.key) {
    case Qt::Key_Up: return PreviewCommand::CursorUp;
    case Qt::Key_Down: return PreviewCommand::CursorDown;
    case Qt::Key_Right: return PreviewCommand::CursorRight;
    case Qt::Key_Left: return PreviewCommand::CursorLeft;
    case Qt::Key_Space: return PreviewCommand::View;
    case Qt::Key_Return:
    case Qt::Key_Enter: return PreviewCommand::Close;
    default: break;
    }
    switch (latinLetter(press)) {
    case 'Z': return PreviewCommand::ScrollUp;
    case 'X': return PreviewCommand::ScrollDown;
    case 'C': return PreviewCommand::Copy;
    case 'V': return PreviewCommand::Name;
    case 'G': return PreviewCommand::TurnRight;
    case 'F': return PreviewCommand::TurnLeft;
    case 'B': return PreviewCommand::PageForward;
    case 'N': return PreviewCommand::PageBack;
    default: return PreviewCommand::None;
    }
}

} // namespace lumeno
