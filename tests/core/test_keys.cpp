/*
 * Checks how a key press becomes a command in the viewer and in the preview, and how held keys are
 * tracked. A press is given as Qt's key code, the X11 key code of its place on the keyboard and a
 * flag for the keypad. The tables show which of the three decides: a Latin letter goes by its key
 * code, a letter of another script by its place, and a digit by its place on the main row. The
 * same key can mean different things in the two windows, so each has its own table.
 */
#include "core/keys.h"

#include <QTest>

using namespace lumeno;

// Lets the enum be stored in a QVariant, which the test table needs to hold it as a column. The
// macro has to stand outside any namespace and before the first use of the type.
Q_DECLARE_METATYPE(lumeno::ViewerCommand)
Q_DECLARE_METATYPE(lumeno::PreviewCommand)

// The key tables of the viewer and the preview: key codes, letters by their
// place when another layout types other letters, main-row digits only.
class TestKeys : public QObject {
    Q_OBJECT

private slots:
    void viewer_data();
    void viewer();
    void preview_data();
    void preview();
    void lettersByPlace_data();
    void lettersByPlace();
    void heldKeysByPlace();
};

void TestKeys::viewer_data()
{
    QTest::addColumn<int>("key");
    // The places are numbers as X11 counts them: the digits 1 to 9 of the main row are 10 to 18,
    // while the keypad's 1 is 87.
    QTest::addColumn<int>("scanCode");
    QTest::addColumn<bool>("keypad");
    QTest::addColumn<ViewerCommand>("command");
    using C = ViewerCommand;
    QTest::newRow("right") << int(Qt::Key_Right) << 114 << false << C::Forward;
    QTest::newRow("left") << int(Qt::Key_Left) << 113 << false << C::Back;
    QTest::newRow("down") << int(Qt::Key_Down) << 116 << false << C::Stop;
    QTest::newRow("up") << int(Qt::Key_Up) << 111 << false << C::Copy;
    QTest::newRow("M") << int(Qt::Key_M) << 58 << false << C::FullScreen;
    // The key code is no Latin letter, so place 58 decides, which is where a Latin layout has M.
    QTest::newRow("M on a Cyrillic layout") << 0x042C /* Ь */ << 58 << false << C::FullScreen;
    // A French (AZERTY) layout: the letter decides where it is Latin; the
    // comma on the place of another layout's M is no M.
    QTest::newRow("M on AZERTY") << int(Qt::Key_M) << 47 << false << C::FullScreen;
    // Place 58 alone is not enough. A comma is no letter of another script, so it is not
    // translated by its place.
    QTest::newRow("comma on M's place (AZERTY)") << int(Qt::Key_Comma) << 58 << false << C::None;
    QTest::newRow("enter") << int(Qt::Key_Return) << 36 << false << C::Preview;
    // The keypad flag shuts out the digits, as the rows below show, but not Enter. Qt has separate
    // codes for the two Enter keys, and both must work.
    QTest::newRow("keypad enter") << int(Qt::Key_Enter) << 104 << true << C::Preview;
    QTest::newRow("space") << int(Qt::Key_Space) << 65 << false << C::Preview;
    QTest::newRow("F4") << int(Qt::Key_F4) << 70 << false << C::Minimize;
    QTest::newRow("E") << int(Qt::Key_E) << 26 << false << C::Close;
    QTest::newRow("E on a Cyrillic layout") << 0x0423 /* У */ << 26 << false << C::Close;
    QTest::newRow("G") << int(Qt::Key_G) << 42 << false << C::TurnRight;
    QTest::newRow("F") << int(Qt::Key_F) << 41 << false << C::TurnLeft;
    QTest::newRow("F on a Cyrillic layout") << 0x0410 /* А */ << 41 << false << C::TurnLeft;
    QTest::newRow("1") << int(Qt::Key_1) << 10 << false << C::Interval1;
    QTest::newRow("2") << int(Qt::Key_2) << 11 << false << C::Interval2;
    QTest::newRow("3") << int(Qt::Key_3) << 12 << false << C::Interval3;
    // From here on the digit is no longer the number of seconds, so the command cannot be worked
    // out from the digit.
    QTest::newRow("4 chooses 5 s") << int(Qt::Key_4) << 13 << false << C::Interval5;
    QTest::newRow("5 chooses 10 s") << int(Qt::Key_5) << 14 << false << C::Interval10;
    QTest::newRow("6 chooses 20 s") << int(Qt::Key_6) << 15 << false << C::Interval20;
    QTest::newRow("7 chooses manual") << int(Qt::Key_7) << 16 << false << C::Manual;
    // With Shift the key code becomes that of the exclamation mark, yet place 10 still makes it
    // the first digit key.
    QTest::newRow("1 with Shift") << int(Qt::Key_Exclam) << 10 << false << C::Interval1;
    // Qt gives the same key code as for the main row's 1; only the place and the keypad flag tell
    // them apart.
    QTest::newRow("keypad 1") << int(Qt::Key_1) << 87 << true << C::None;
    QTest::newRow("keypad 7") << int(Qt::Key_7) << 79 << true << C::None;
    QTest::newRow("8 has no command") << int(Qt::Key_8) << 17 << false << C::None;
    QTest::newRow("9 has no command") << int(Qt::Key_9) << 18 << false << C::None;
    QTest::newRow("B") << int(Qt::Key_B) << 56 << false << C::None;
    QTest::newRow("F2 is the menu's") << int(Qt::Key_F2) << 68 << false << C::None;
    QTest::newRow("escape") << int(Qt::Key_Escape) << 9 << false << C::None;
}

void TestKeys::viewer()
{
    QFETCH(int, key);
    QFETCH(int, scanCode);
    QFETCH(bool, keypad);
    QFETCH(ViewerCommand, command);
    // The cast is needed because turning an int into an unsigned number inside braces is a
    // narrowing conversion, which the compiler rejects.
    QCOMPARE(viewerCommand({key, quint32(scanCode), keypad}), command);
}

void TestKeys::preview_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("scanCode");
    QTest::addColumn<PreviewCommand>("command");
    using C = PreviewCommand;
    QTest::newRow("Z") << int(Qt::Key_Z) << 52 << C::ScrollUp;
    // The letter Z counts wherever the layout puts it, here at place 25. The next row is the
    // reverse: W at Z's usual place 52 stays W and does nothing.
    QTest::newRow("Z on AZERTY") << int(Qt::Key_Z) << 25 << C::ScrollUp;
    QTest::newRow("W on Z's place (AZERTY)") << int(Qt::Key_W) << 52 << C::None;
    QTest::newRow("X") << int(Qt::Key_X) << 53 << C::ScrollDown;
    // The arrows move the cursor here, whereas in the viewer the same key copies.
    QTest::newRow("up") << int(Qt::Key_Up) << 111 << C::CursorUp;
    QTest::newRow("down") << int(Qt::Key_Down) << 116 << C::CursorDown;
    QTest::newRow("right") << int(Qt::Key_Right) << 114 << C::CursorRight;
    QTest::newRow("left") << int(Qt::Key_Left) << 113 << C::CursorLeft;
    QTest::newRow("space") << int(Qt::Key_Space) << 65 << C::View;
    // Space and Enter part ways here, while in the viewer both open the preview.
    QTest::newRow("enter") << int(Qt::Key_Return) << 36 << C::Close;
    QTest::newRow("C") << int(Qt::Key_C) << 54 << C::Copy;
    QTest::newRow("C on a Cyrillic layout") << 0x0421 /* С */ << 54 << C::Copy;
    QTest::newRow("V") << int(Qt::Key_V) << 55 << C::Name;
    QTest::newRow("G") << int(Qt::Key_G) << 42 << C::TurnRight;
    QTest::newRow("F") << int(Qt::Key_F) << 41 << C::TurnLeft;
    QTest::newRow("B") << int(Qt::Key_B) << 56 << C::PageForward;
    QTest::newRow("N") << int(Qt::Key_N) << 57 << C::PageBack;
    // M is full screen in the viewer but has no meaning in the preview, so the two tables must not
    // be mixed.
    QTest::newRow("M") << int(Qt::Key_M) << 58 << C::None;
}

void TestKeys::preview()
{
    QFETCH(int, key);
    QFETCH(int, scanCode);
    QFETCH(PreviewCommand, command);
    // The table has no keypad column; all its presses are sent as main keys.
    QCOMPARE(previewCommand({key, quint32(scanCode), false}), command);
}

void TestKeys::lettersByPlace_data()
{
    // Every letter a key table or a stop key uses, typed with the Russian
    // layout: the key code Qt gives (the Cyrillic capital), and the place
    // (the X11 key code, evdev).
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("scanCode");
    QTest::addColumn<QString>("letter");
    // The Cyrillic letter looks like a Latin B, but place 54 makes it C. Going by the shape of the
    // letter would be wrong here, as it would for the one at V, which looks like M.
    QTest::newRow("В at C") << 0x412 << 54 << "C";
    QTest::newRow("У at E") << 0x423 << 26 << "E";
    QTest::newRow("А at F") << 0x410 << 41 << "F";
    QTest::newRow("П at G") << 0x41f << 42 << "G";
    QTest::newRow("И at B") << 0x418 << 56 << "B";
    QTest::newRow("Ь at M") << 0x42c << 58 << "M";
    QTest::newRow("Т at N") << 0x422 << 57 << "N";
    QTest::newRow("Ы at S") << 0x42b << 39 << "S";
    QTest::newRow("М at V") << 0x41c << 55 << "V";
    QTest::newRow("Ч at X") << 0x427 << 53 << "X";
    QTest::newRow("Я at Z") << 0x42f << 52 << "Z";
}

void TestKeys::lettersByPlace()
{
    QFETCH(int, key);
    QFETCH(int, scanCode);
    QFETCH(QString, letter);
    // The result is turned into a QString so that a failure prints the letters.
    QCOMPARE(QString(QChar(latinLetter({key, quint32(scanCode), false}))), letter);
}

// A held key must be found both by the code Qt gave and by the Latin letter at its place. Code
// that asks for S then works under either layout, with no need to know which one is active.
void TestKeys::heldKeysByPlace()
{
    HeldKeys held;
    const KeyPress yeru{0x42b, 39, false}; // "ы", where a Latin layout has S
    held.press(yeru);
    QVERIFY(held.isDown(Qt::Key_S));
    QVERIFY(held.isDown(0x42b));
    QVERIFY(!held.isDown(Qt::Key_X));
    // The release carries the Cyrillic code, yet it has to end the Latin S as well, or the key
    // would seem held for good.
    held.release(yeru);
    QVERIFY(!held.isDown(Qt::Key_S));
    // The same place pressed under a Latin layout arrives with the code of S itself and must give
    // the same answer.
    held.press({Qt::Key_S, 39, false}); // the Latin layout
    QVERIFY(held.isDown(Qt::Key_S));
    // Forgets the keys still held without waiting for their releases.
    held.clear();
    QVERIFY(!held.isDown(Qt::Key_S));
}

QTEST_GUILESS_MAIN(TestKeys)
#include "test_keys.moc"
