#pragma once

#include <QList>
#include <QtGlobal>

namespace lumeno {

// A key press as the windows' key tables read it: the key code, the key's
// place on the keyboard (the X11 key code, for letters typed with another
// layout), and whether it is on the numeric keypad. Modifiers do not count.
struct KeyPress {
    int key = 0;
    quint32 scanCode = 0;
    bool keypad = false;
};

// The Latin letter of a letter key ('A' to 'Z'), by the key code, else by
// the key's place (a Cyrillic layout gives another key code); 0 for others.
char latinLetter(const KeyPress &press);

// The keys held down now, from the presses and releases seen: a letter key
// is held by its key code and by its place, so the S key (the key where a
// Latin layout has S) is held whatever the layout types there.
class HeldKeys {
public:
    void press(const KeyPress &press);
    void release(const KeyPress &press);
    void clear() { m_keys.clear(); }
    // qtKey: Qt::Key_A ... Qt::Key_Z, or any other key code.
    bool isDown(int qtKey) const { return m_keys.contains(qtKey); }

private:
    QList<int> keysOf(const KeyPress &press) const;
    QList<int> m_keys;
};

// The digit of a key of the main keyboard row (0 to 9), with or without
// Shift; -1 for the keypad's digits and every other key.
int mainRowDigit(const KeyPress &press);

// The viewer's commands by key. The window checks whether each may act now
// (its panel or menu item enabled); a key with a command is handled either
// way, so no control sees it.
enum class ViewerCommand {
    None,
    Forward,    // Right
    Back,       // Left
    Stop,       // Down
    Copy,       // Up
    FullScreen, // M
    Preview,    // Enter, Space
    Minimize,   // F4
    Close,      // E
    TurnRight,  // G
    TurnLeft,   // F
    Interval1,
    Interval2,
    Interval3,
    Interval5,
    Interval10,
    Interval20, // 1 to 6
    Manual,     // 7
};
ViewerCommand viewerCommand(const KeyPress &press);

// The preview's commands by key.
enum class PreviewCommand {
    None,
    ScrollUp,   // Z
    ScrollDown, // X
    CursorUp,
    CursorDown,
    CursorRight,
    CursorLeft,
    View,        // Space
    Close,       // Enter
    Copy,        // C
    Name,        // V
    TurnRight,   // G
    TurnLeft,    // F
    PageForward, // B
    PageBack,    // N
};
PreviewCommand previewCommand(const KeyPress &press);

} // namespace lumeno
