/*
 * Tests the scaling of photos, by direct calls to scaledPhoto and through the TForm11g window. The
 * window has two modes, switched by CheckBox1: a target size in Edit3 and Edit4, where each field
 * fills the other, and a factor in Edit1 and Edit2, which reduces the whole list. The photo's size
 * reaches the window through the shared state, which openTool() fills before building it; text
 * reaches the fields as key events. A run then takes the queued answer of the save dialog and
 * leaves files, messages or error reports to check.
 */
#include "core/batch_run.h"
#include "core/viewer_state.h"
#include "imaging/picture.h"
#include "platform/scripted_platform.h"
#include "tests/support/test_pictures.h"
#include "tests/support/window_fixture.h"
#include "tools/scaling_window.h"
#include "ui/gauge.h"
#include "tools/tool_runs.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

using namespace lumeno;

// The scaling tool: its window, input and sizes, and its two runs.
class TestScaling : public QObject, public test::ToolFixture<TForm11g> {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void windowLayout();
    void preview_data();
    void preview();
    void factorRunRefusesBeforeAsking_data();
    void factorRunRefusesBeforeAsking();
    void widthAndHeightLinked();
    void keyFilter_data();
    void keyFilter();
    void sizeMode();
    void sizeLimits_data();
    void sizeLimits();
    void metafileNeedsAFormat();
    void hugeTargetFailsCleanly();
    void factorModeReducesTheList();
    void todaysFormatsScaledAsJpeg();
    void ctrlStopsTheFactorRun();
    void reductionAveragesFinePatterns();

private:
    // The size goes into the state only and no file is opened for it, so tests of the input need
    // no photo. A test that also scales a file passes that file's size.
    TForm11g *openTool(QSize photo = {4000, 3000});
    void type(const char *field, const QString &text);
};

void TestScaling::initTestCase()
{
    imaging::startup();
}

void TestScaling::init()
{
    makeFixture();
}

void TestScaling::cleanup()
{
    // The window goes before the platform and the state it was built on.
    delete m_tool;
    dropFixture();
}

TForm11g *TestScaling::openTool(QSize photo)
{
    // Set before the window is built, which shows this size in Label4 and computes from it.
    m_state.PhotoWidth = photo.width();
    m_state.PhotoHeight = photo.height();
    m_tool = new TForm11g(*m_platform, m_state, nullptr);
    m_tool->show();
    // Typing and the link between the size fields depend on the keyboard focus, which needs an
    // active window.
    m_tool->activateWindow();
    // Only a warning: the test goes on, and the line in the log helps to explain a later failure
    // of the typed input.
    if (!QTest::qWaitForWindowActive(m_tool))
        qWarning("the scaling tool did not become active");
    return m_tool;
}

// Types into a field with the keys of the main row, as a user does.
void TestScaling::type(const char *field, const QString &text)
{
    // The fields are read-only for Qt, so the digits get in only through the window's own handling
    // of the key events.
    auto *edit = find<QLineEdit>(field);
    edit->setFocus();
    // Digits only: '7' becomes Key_0 + 7. Any other character has the digit value -1 and would
    // press a wrong key.
    for (const QChar c : text)
        QTest::keyClick(edit, Qt::Key(Qt::Key_0 + c.digitValue()));
}

void TestScaling::windowLayout()
{
    openTool();
    QCOMPARE(m_tool->windowTitle(), QStringLiteral("Масштабирование Фото"));
    QCOMPARE(m_tool->size(), QSize(501, 317));
    QCOMPARE(m_tool->palette().color(QPalette::Window), QColor(47, 249, 203));
    QCOMPARE(find<QLabel>("Label3")->text(), QStringLiteral("Ввод числа, во сколько  раз будет уменьшено фото"));
    QCOMPARE(find<QLabel>("Label4")->text(), QStringLiteral("4000 / 3000"));
    // The panels of the two modes lie on the same spot, so just one of them may be visible at a
    // time.
    QCOMPARE(find("Panel5")->geometry(), find("Panel6")->geometry());
    QVERIFY(find("Panel6")->isVisible() && find("Panel4")->isVisible() && !find("Panel5")->isVisible());
    for (const char *name : {"Edit1", "Edit2", "Edit3", "Edit4"}) {
        QVERIFY(find<QLineEdit>(name)->isReadOnly());
        QCOMPARE(find<QLineEdit>(name)->maxLength(), 7);
    }
    QCOMPARE(find("Edit3")->geometry(), QRect(118, 40, 75, 27));
    QCOMPARE(find("Panel1")->geometry(), QRect(88, 272, 97, 25));
    // The first click goes to the factor, the second back to the size. The other tests count on
    // the window starting in size mode.
    find<QCheckBox>("CheckBox1")->click();
    QVERIFY(!find("Panel6")->isVisible() && !find("Panel4")->isVisible() && find("Panel5")->isVisible());
    find<QCheckBox>("CheckBox1")->click();
    QVERIFY(find("Panel6")->isVisible() && !find("Panel5")->isVisible());
}

void TestScaling::preview_data()
{
    QTest::addColumn<QSize>("photo");
    // The digits before and after the decimal point, typed into Edit1 and Edit2; together they are
    // the divisor of both sides.
    QTest::addColumn<QString>("whole");
    QTest::addColumn<QString>("fraction");
    QTest::addColumn<QString>("shown"); // Label5, or the message
    QTest::newRow("by 2") << QSize(4000, 3000) << "2"
                          << ""
                          << "2000 / 1500";
    // 4000 / 2.5 = 1600 and 3000 / 2.5 = 1200.
    QTest::newRow("by 2,5") << QSize(4000, 3000) << "2"
                            << "5"
                            << "1600 / 1200";
    // An empty whole part counts as 0, and a factor below 1 enlarges: 4000 / 0.5 = 8000.
    QTest::newRow("by 0,5") << QSize(4000, 3000) << ""
                            << "5"
                            << "8000 / 6000";
    // 1001 / 2 = 500.5 goes down to the even 500, while 501.5 in the next row goes up to the even
    // 502. Plain rounding of halves upwards would fail here.
    QTest::newRow("1001 by 2: half to even") << QSize(1001, 100) << "2"
                                             << ""
                                             << "500 / 50";
    QTest::newRow("1003 by 2") << QSize(1003, 100) << "2"
                               << ""
                               << "502 / 50";
    // 25000 / 0.25 = 100000. The preview still shows this, but the run refuses the same input, as
    // factorRunRefusesBeforeAsking() checks.
    QTest::newRow("25000x20000 by 0,25") << QSize(25000, 20000) << "0"
                                         << "25"
                                         << "100000 / 80000";
    // 50 / 5 = 10 is the smallest side allowed.
    QTest::newRow("95x50 by 5") << QSize(95, 50) << "5"
                                << ""
                                << "19 / 10";
    // 50 / 6 gives 8, which is below 10. The width, 16, would do, so one short side is enough to
    // refuse.
    QTest::newRow("95x50 by 6") << QSize(95, 50) << "6"
                                << ""
                                << "Мал масштаб";
    // 4000 / 0.01 = 400000, too much even for the preview.
    QTest::newRow("too large") << QSize(4000, 3000) << "0"
                               << "01"
                               << "Большой масштаб";
    QTest::newRow("empty") << QSize(4000, 3000) << ""
                           << ""
                           << "Число ровно нулю";
    QTest::newRow("0 and 000") << QSize(4000, 3000) << "0"
                               << "000"
                               << "Число ровно нулю";
}

void TestScaling::preview()
{
    QFETCH(QSize, photo);
    QFETCH(QString, whole);
    QFETCH(QString, fraction);
    QFETCH(QString, shown);
    openTool(photo);
    // Factor mode comes first, as its fields are hidden in size mode.
    find<QCheckBox>("CheckBox1")->click();
    type("Edit1", whole);
    type("Edit2", fraction);
    m_tool->Panel3Click();
    // A slash marks an expected size for Label5; the messages contain none.
    if (shown.contains(u'/'))
        QCOMPARE(find<QLabel>("Label5")->text(), shown);
    else
        QCOMPARE(m_platform->messages, QStringList{shown});
}

void TestScaling::factorRunRefusesBeforeAsking_data()
{
    QTest::addColumn<QSize>("photo");
    QTest::addColumn<QString>("whole");
    QTest::addColumn<QString>("fraction");
    QTest::addColumn<QString>("message");
    // The run is stricter than the preview, which accepts this very size.
    QTest::newRow("100000 wide is too large for the run") << QSize(25000, 20000) << "0"
                                                          << "25"
                                                          << "Большой масштаб";
    QTest::newRow("too small") << QSize(95, 50) << "6"
                               << ""
                               << "Мал масштаб";
    QTest::newRow("zero") << QSize(95, 50) << "0"
                          << "0"
                          << "Число ровно нулю";
    // A side beyond the 32-bit range: the range error, as in the preview, not "Большой масштаб".
    QTest::newRow("out of range") << QSize(4000, 3000) << "0"
                                  << "0000001"
                                  << "!Размер выходит за допустимые пределы.";
}

void TestScaling::factorRunRefusesBeforeAsking()
{
    QFETCH(QSize, photo);
    QFETCH(QString, whole);
    QFETCH(QString, fraction);
    QFETCH(QString, message);
    openTool(photo);
    find<QCheckBox>("CheckBox1")->click();
    type("Edit1", whole);
    type("Edit2", fraction);
    run();
    // The two kinds are recorded in separate lists. An error report must not bring a message as
    // well.
    if (message.startsWith(u'!')) { // an error report
        QCOMPARE(m_platform->errors, QStringList{message.mid(1)});
        QVERIFY(m_platform->messages.isEmpty());
    } else {
        QCOMPARE(m_platform->messages, QStringList{message});
    }
    // The factor is checked before the dialog, so the user is not asked for a name in vain.
    QCOMPARE(m_platform->saveRequests.size(), 0);
}

void TestScaling::widthAndHeightLinked()
{
    openTool(); // 4000 x 3000
    // 800 * 3000 / 4000 = 600.
    type("Edit3", "800");
    QCOMPARE(find<QLineEdit>("Edit4")->text(), QStringLiteral("600"));
    // The link has filled this field with "600"; without clearing it the new digits would be added
    // to the old ones.
    find<QLineEdit>("Edit4")->clear();
    type("Edit4", "601");
    QCOMPARE(find<QLineEdit>("Edit3")->text(), QStringLiteral("801")); // 801.33
    // Removing every digit of the width empties the height.
    auto *width = find<QLineEdit>("Edit3");
    width->setFocus();
    width->end(false);
    // One Backspace for each digit of "801". An empty width has to empty the height too, not leave
    // the last computed value.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(width, Qt::Key_Backspace);
    QCOMPARE(width->text(), QString());
    QCOMPARE(find<QLineEdit>("Edit4")->text(), QString());
}

void TestScaling::keyFilter_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("scanCode");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("after"); // the field, holding "12" with the cursor between the digits
    // The cursor stands between "1" and "2", so the result shows what the key did: "132" is an
    // insertion, "2" a Backspace, "1" a Delete, and "12" a refused key.
    QTest::newRow("main-row digit") << "Edit1" << int(Qt::Key_3) << 0 << 12 << "3"
                                    << "132";
    // The same key and text as in the row before; only the modifier and the scan code differ, and
    // the digit is refused.
    QTest::newRow("keypad digit") << "Edit1" << int(Qt::Key_3) << int(Qt::KeypadModifier) << 89 << "3"
                                  << "12";
    QTest::newRow("decimal point") << "Edit1" << int(Qt::Key_Period) << 0 << 60 << "."
                                   << "12";
    QTest::newRow("letter") << "Edit1" << int(Qt::Key_A) << 0 << 38 << "a"
                            << "12";
    QTest::newRow("backspace") << "Edit1" << int(Qt::Key_Backspace) << 0 << 22 << ""
                               << "2";
    QTest::newRow("delete") << "Edit2" << int(Qt::Key_Delete) << 0 << 119 << ""
                            << "1";
    // Neither the Qt key nor the text is a digit here, yet the character gets in. A field can
    // therefore hold something that is no number, which sizeLimits() tests with "1!".
    QTest::newRow("digit with Shift writes the layout's character")
        << "Edit1" << int(Qt::Key_Exclam) << int(Qt::ShiftModifier) << 10 << "!"
        << "1!2";
    // The clipboard holds "99", so a paste that worked would give "1992".
    QTest::newRow("paste") << "Edit1" << int(Qt::Key_V) << int(Qt::ControlModifier) << 55 << ""
                           << "12";
    // The size fields filter the same keys.
    QTest::newRow("width: delete") << "Edit3" << int(Qt::Key_Delete) << 0 << 119 << ""
                                   << "1";
    QTest::newRow("height: delete") << "Edit4" << int(Qt::Key_Delete) << 0 << 119 << ""
                                    << "1";
    QTest::newRow("width: backspace") << "Edit3" << int(Qt::Key_Backspace) << 0 << 22 << ""
                                      << "2";
    QTest::newRow("height: letter") << "Edit4" << int(Qt::Key_A) << 0 << 38 << "a"
                                    << "12";
    QTest::newRow("height: keypad digit") << "Edit4" << int(Qt::Key_5) << int(Qt::KeypadModifier) << 84 << "5"
                                          << "12";
}

void TestScaling::keyFilter()
{
    QFETCH(QString, field);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, scanCode);
    QFETCH(QString, text);
    QFETCH(QString, after);
    openTool();
    const QByteArray name = field.toLatin1();
    if (name == "Edit1" || name == "Edit2")
        find<QCheckBox>("CheckBox1")->click(); // factor mode: its fields are not linked
    type(name.constData(), "12");
    auto *edit = find<QLineEdit>(name.constData());
    edit->setCursorPosition(1);
    QApplication::clipboard()->setText(QStringLiteral("99"));
    // Built by hand because QTest::keyClick() has no parameter for the native scan code, which the
    // rows set.
    QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), quint32(scanCode), 0, 0, text);
    QApplication::sendEvent(edit, &press);
    // A press without its release would be half a keystroke; both are sent before the text is
    // compared.
    QKeyEvent release(QEvent::KeyRelease, key, Qt::KeyboardModifiers(modifiers), quint32(scanCode), 0, 0, text);
    QApplication::sendEvent(edit, &release);
    QCOMPARE(edit->text(), after);
    // The field stays read-only after the key, also when the key was accepted.
    QVERIFY(edit->isReadOnly());
    // At most seven characters.
    edit->clear();
    // Nine keys for seven places: the first seven digits stay and the last two are dropped.
    type(name.constData(), "123456789");
    QCOMPARE(edit->text(), QStringLiteral("1234567"));
}

void TestScaling::sizeMode()
{
    test::writePicture(path("photo.jpg"), test::gradientPicture(400, 300), "jpeg");
    list({"photo.jpg"});
    // The same size as the file, so that the link gives its true proportion: 200 * 300 / 400 =
    // 150.
    openTool({400, 300});
    type("Edit3", "200");
    QCOMPARE(find<QLineEdit>("Edit4")->text(), QStringLiteral("150"));
    // With no format chosen the photo keeps its own, and the answer gets ".jpg".
    m_platform->saveAnswers.push_back(path("small"));
    run();
    QCOMPARE(imaging::detectFormat(path("small.jpg")), imaging::Format::Jpeg);
    QCOMPARE(imaging::decodeFile(path("small.jpg")).size(), QSize(200, 150));
    QVERIFY(find("Label1")->isVisible());
    find<QRadioButton>("RadioButton5")->setChecked(true); // PNG
    // The same answer again is no clash: the chosen format makes it "small.png", beside
    // "small.jpg".
    m_platform->saveAnswers.push_back(path("small"));
    run();
    QCOMPARE(imaging::detectFormat(path("small.png")), imaging::Format::Png);
    // Keeping the proposed name in the photo's folder: the photo itself.
    find<QRadioButton>("RadioButton5")->setAutoExclusive(false);
    find<QRadioButton>("RadioButton5")->setChecked(false);
    m_platform->saveAnswers.push_back(path("photo.jpg"));
    run();
    QCOMPARE(m_platform->messages.back(),
             QStringLiteral("Файл с таким именем уже существует.\nСМЕНИТЕ ПАПКУ или ИМЯ ФАЙЛА."));
    // The refusal came before any writing: the photo still has its full size.
    QCOMPARE(imaging::decodeFile(path("photo.jpg")).size(), QSize(400, 300));
}

void TestScaling::sizeLimits_data()
{
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("message"); // empty: accepted, the dialog asked
    // Both limits are tried from both sides: 10 and 99999 are the last accepted values.
    QTest::newRow("9") << "9"
                       << "Мал масштаб";
    QTest::newRow("10") << "10"
                        << "";
    QTest::newRow("99999") << "99999"
                           << "";
    QTest::newRow("100000") << "100000"
                            << "Большой масштаб";
}

void TestScaling::sizeLimits()
{
    QFETCH(QString, width);
    QFETCH(QString, message);
    test::writePicture(path("photo.jpg"), test::gradientPicture(40, 30), "jpeg");
    list({"photo.jpg"});
    openTool({40, 30});
    type("Edit3", width);
    // Set after the width, whose link has already filled this field. For the width 10 it would be
    // 10 * 30 / 40 = 7.5, and the height would be refused instead of the width being judged.
    find<QLineEdit>("Edit4")->setText(QStringLiteral("10"));
    // No answer is queued, which the scripted platform takes as a cancelled dialog.
    run(); // the dialog is cancelled
    QCOMPARE(m_platform->messages, message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(m_platform->saveRequests.size(), message.isEmpty() ? size_t(1) : size_t(0));
    // Not a whole number: an error report naming the text of that field.
    find<QLineEdit>("Edit4")->setText(QStringLiteral("1!"));
    run();
    // This holds in the rows with a width of 9 or 100000 too: both fields are read as numbers
    // before the limits are checked.
    QCOMPARE(m_platform->errors, QStringList{"«1!» — не целое число."});
    find<QLineEdit>("Edit4")->setText(QStringLiteral("10"));
    find<QLineEdit>("Edit3")->clearFocus(); // not read as typed: only the run reads it
    find<QLineEdit>("Edit3")->setText(QStringLiteral("2\"3"));
    run();
    QCOMPARE(m_platform->errors.back(), QStringLiteral("«2\"3» — не целое число."));
    // One report for each of the two faulty texts; the limits of the first run count as messages,
    // not errors.
    QCOMPARE(m_platform->errors.size(), 2);
}

void TestScaling::metafileNeedsAFormat()
{
    const QString emf = QStringLiteral(LUMENO_CORPUS_DIR "/metafile/libemf2svg/test-022.emf");
    if (!QFile::exists(emf))
        QFAIL("the shared corpus is missing at " LUMENO_CORPUS_DIR
              " (cmake -DLUMENO_CORPUS_DIR=... names another place)");
    QFile::copy(emf, path("drawing.emf"));
    list({"drawing.emf"});
    // 100 * 412 / 659 = 62.5, a little above the half, so the height expected below is 63.
    openTool({659, 412});
    type("Edit3", "100");
    m_platform->saveAnswers.push_back(path("out"));
    run();
    // A metafile is not written in its own format, so without a choice there is nothing to save.
    // The second run differs only in the chosen BMP.
    QCOMPARE(m_platform->messages, QStringList{"Этот файл не масштабируется"});
    find<QRadioButton>("RadioButton1")->setChecked(true); // BMP
    m_platform->saveAnswers.push_back(path("out"));
    run();
    QCOMPARE(imaging::decodeFile(path("out.bmp")).size(), QSize(100, 63));
}

void TestScaling::hugeTargetFailsCleanly()
{
    // 99999 x 99999 cannot be made: a failed save, no crash.
    test::writePicture(path("photo.png"), test::gradientPicture(40, 30), "png");
    // Each side alone is within the limits of the window, so they do not stop such a target: about
    // 10000000000 pixels, or 40 GB at four bytes each.
    QCOMPARE(scaledPhoto(path("photo.png"), QSize(99999, 99999), QStringLiteral("image/png")), std::nullopt);
}

void TestScaling::factorModeReducesTheList()
{
    test::writePicture(path("a.jpg"), test::gradientPicture(400, 300), "jpeg");
    test::writePicture(path("b.png"), test::gradientPicture(80, 60), "png");
    // 30 / 4 = 7.5 becomes 8.
    test::writePicture(path("tiny.png"), test::gradientPicture(30, 30), "png"); // reduced below 10
    test::writePicture(path("ten.png"), test::gradientPicture(40, 42), "png");  // reduced to 10 x 10: written
    test::writePicture(path("c.jpa"), test::gradientPicture(80, 60), "jpeg");
    test::writePicture(path("d.ico"), test::gradientPicture(32, 32), "ico");
    list({"a.jpg", "b.png", "tiny.png", "ten.png", "c.jpa", "d.ico"});
    // The preview in Label5 goes by this size, that of the first photo: 400 / 4 = 100 and 300 / 4
    // = 75. The other photos are divided from their own sizes.
    openTool({400, 300});
    find<QCheckBox>("CheckBox1")->click();
    type("Edit1", "4");
    QList<int> gauge;
    connect(find<Gauge>("Gauge1"), &Gauge::progressSet, this, [&gauge](int value) { gauge << value; });
    m_platform->saveAnswers.push_back(path("out"));
    run();
    // Each photo decoded moves the gauge, the one out of the limits too; the
    // ones of no written format do not; 0 at the end.
    QCOMPARE(gauge, (QList<int>{0, 1, 2, 3, 0}));
    QCOMPARE(m_platform->saveRequests.back().proposedName, QStringLiteral("Масштабированное фото1"));
    QCOMPARE(find<QLabel>("Label5")->text(), QStringLiteral("100 / 75"));
    QCOMPARE(QDir(path("out")).entryList(QDir::Files), (QStringList{"a.jpg", "b.png", "ten.png"}));
    QCOMPARE(imaging::decodeFile(path("out/ten.png")).size(), QSize(10, 10)); // 42 / 4 = 10.5, half to even
    QCOMPARE(imaging::decodeFile(path("out/a.jpg")).size(), QSize(100, 75));
    QCOMPARE(imaging::decodeFile(path("out/b.png")).size(), QSize(20, 15));
    // With no format chosen each photo keeps its own, so a mixed list gives mixed files.
    QCOMPARE(imaging::detectFormat(path("out/b.png")), imaging::Format::Png);
    QVERIFY(find("Label1")->isVisible());
    QVERIFY(find<QLineEdit>("Edit1")->isReadOnly());
    // A list of files no format is written for: the message, no folder.
    list({"c.jpa", "d.ico"});
    // The list was replaced while the window is open, and the run has to take the new one; the old
    // list would have made the folder.
    m_platform->saveAnswers.push_back(path("none"));
    run();
    QCOMPARE(m_platform->messages.back(), QStringLiteral("Эти файлы не масштабируются"));
    QVERIFY(!QDir(path("none")).exists());
}

void TestScaling::todaysFormatsScaledAsJpeg()
{
    // Read but never written: their scaled copies are JPEGs of their names.
    test::writePicture(path("source.png"), test::gradientPicture(400, 300), "png");
    // The WebP source is made by the cwebp command, so the test needs that program. An empty
    // result means success; otherwise it is the text that the check below prints.
    const QString failed =
        test::runTool(m_dir->path(), QStringLiteral("cwebp"), {"-quiet", "-q", "90", "source.png", "-o", "w.webp"});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    list({"w.webp"});
    openTool({400, 300});
    find<QCheckBox>("CheckBox1")->click();
    type("Edit1", "4");
    m_platform->saveAnswers.push_back(path("out"));
    run();
    // The extension follows the format really written, so "w.webp" becomes "w.jpg".
    QCOMPARE(QDir(path("out")).entryList(QDir::Files), QStringList{"w.jpg"});
    QCOMPARE(imaging::detectFormat(path("out/w.jpg")), imaging::Format::Jpeg);
    QCOMPARE(imaging::decodeFile(path("out/w.jpg")).size(), QSize(100, 75));
    // By size, no format chosen: a JPEG too, not nothing.
    find<QCheckBox>("CheckBox1")->click();
    type("Edit3", "50");
    // The photo's own extension in the answer is replaced, not kept in front of the new one.
    m_platform->saveAnswers.push_back(path("sized.webp"));
    run();
    QCOMPARE(imaging::detectFormat(path("sized.jpg")), imaging::Format::Jpeg);
    // Only the width is compared; the height is 50 * 300 / 400 = 37.5 before rounding.
    QCOMPARE(imaging::decodeFile(path("sized.jpg")).size().width(), 50);
}

void TestScaling::ctrlStopsTheFactorRun()
{
    for (const char *name : {"a.png", "b.png", "c.png"})
        test::writePicture(path(QString::fromLatin1(name)), test::gradientPicture(80, 60), "png");
    list({"a.png", "b.png", "c.png"});
    openTool({80, 60});
    find<QCheckBox>("CheckBox1")->click();
    type("Edit1", "2");
    int reads = 0; // before each photo: Ctrl is down before the third
    // Ctrl stays down from the third read on. The test counts on one read for each photo: one more
    // read anywhere in the run would move the stop and change the number of files.
    m_platform->onKeyRead = [&] { m_platform->ctrlDown = ++reads >= 3; };
    m_platform->saveAnswers.push_back(path("out"));
    run();
    QCOMPARE(QDir(path("out")).entryList(QDir::Files).size(), 2);
    // The photos written before the stop stay, and the run still ends as done.
    QVERIFY(find("Label1")->isVisible());
}

void TestScaling::reductionAveragesFinePatterns()
{
    // A one-pixel checkerboard reduced by 4 is an even grey, not aliased.
    QImage board(64, 64, QImage::Format_RGB32);
    // Each 4 x 4 block holds 8 white and 8 black pixels, with a mean of 127.5. Taking a single
    // pixel from each block instead would give plain black or white.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            board.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    test::writePicture(path("board.png"), board, "png");
    const auto bytes = scaledPhoto(path("board.png"), QSize(16, 16), QStringLiteral("image/png"));
    QVERIFY(bytes);
    const QImage small = imaging::decodeBytes(*bytes).image();
    // The outermost pixels are left out, as a filter has fewer neighbours there. Inside, each grey
    // has to lie between 120 and 136.
    for (int y = 1; y < 15; ++y)
        for (int x = 1; x < 15; ++x)
            QVERIFY2(qAbs(qGray(small.pixel(x, y)) - 128) <= 8, qPrintable(QString::number(qGray(small.pixel(x, y)))));
}

// As the class is declared in a .cpp, its moc output has to be included after it.
QTEST_MAIN(TestScaling)
#include "test_scaling.moc"
