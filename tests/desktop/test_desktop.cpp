// Lumeno on a real X desktop: the program itself runs under Xvfb with the
// openbox window manager (tests/desktop/with-desktop.sh), driven by real input
// through xdotool, with window places read by xwininfo and the screen read
// back. These catch what the offscreen tests cannot: window frames, 1-bit
// pixmaps, real dialogs, the trash of a fresh home folder.

#include <QClipboard>
#include <QColorSpace>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>

#include "tests/support/dng.h"
#include "tests/support/test_pictures.h"
#include <QPixmap>
#include <QProcess>

#include <optional>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>

#ifndef LUMENO_PROGRAM
#error "LUMENO_PROGRAM names the program under test"
#endif

namespace {

// Runs a command to its end and returns what it printed.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(20000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

void xdotool(const QStringList &arguments)
{
    run(QStringLiteral("xdotool"), arguments);
}

// The first window whose title is exactly the given one, waited for; 0 when none shows.
QString waitForWindow(const QString &title)
{
    QElapsedTimer timer;
    timer.start();
    const QString pattern = u'^' + QRegularExpression::escape(title) + u'$';
    while (timer.elapsed() < 15000) {
        const QString found = run(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", pattern}).trimmed();
        if (!found.isEmpty())
            return found.split(u'\n').constFirst();
        QThread::msleep(100);
    }
    return {};
}

// Whether no window of that title is shown any more.
bool waitForWindowGone(const QString &title)
{
    const QString pattern = u'^' + QRegularExpression::escape(title) + u'$';
    return run(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", pattern}).trimmed().isEmpty();
}

// A window's client area in screen coordinates, as the X server has it (under a
// reparenting window manager, xdotool's geometry is shifted by the frame).
QRect clientArea(const QString &window)
{
    const QString info = run(QStringLiteral("xwininfo"), {"-id", window});
    auto value = [&](const char *label) {
        const QRegularExpression line(QString::fromLatin1(label) + QStringLiteral(":\\s+(-?\\d+)"));
        return line.match(info).captured(1).toInt();
    };
    return QRect(value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height"));
}

// Waits until the window's client area is the expected one (the window
// manager answers asynchronously); returns what it is at the end.
QRect waitForArea(const QString &window, const QRect &expected)
{
    QRect area;
    for (int i = 0; i < 50; ++i) {
        area = clientArea(window);
        if (area == expected)
            break;
        QThread::msleep(100);
    }
    return area;
}

// A window's outer bounds: its client area and the frame the window manager
// says it put around it (_NET_FRAME_EXTENTS: left, right, top, bottom).
QRect outerArea(const QString &window)
{
    const QString extents = run(QStringLiteral("xprop"), {"-id", window, "_NET_FRAME_EXTENTS"});
    const QStringList numbers = extents.section(u'=', 1).split(u',', Qt::SkipEmptyParts);
    if (numbers.size() != 4)
        return {};
    const QRect client = clientArea(window);
    return client.adjusted(-numbers[0].trimmed().toInt(), -numbers[2].trimmed().toInt(), numbers[1].trimmed().toInt(),
                           numbers[3].trimmed().toInt());
}

// A window's client and outer areas, as the X server and the window manager have them.
QString describe(const QString &window)
{
    const auto text = [](const QRect &r) { return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); };
    return QStringLiteral("client %1, outer %2").arg(text(clientArea(window)), text(outerArea(window)));
}

// Publishes a colour profile for the screen on the root window, as colour
// managers do (empty: removes it).
void setScreenProfile(const QByteArray &icc)
{
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    QVERIFY(connection);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, 12, "_ICC_PROFILE"), nullptr);
    QVERIFY(atom);
    if (icc.isEmpty())
        xcb_delete_property(connection, root, atom->atom);
    else
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, root, atom->atom, XCB_ATOM_CARDINAL, 8,
                            uint32_t(icc.size()), icc.constData());
    std::free(atom);
    xcb_flush(connection);
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr)); // done
}

QImage grabScreen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

// With LUMENO_SCREENSHOTS naming a folder, keeps what the screen shows there.
void keepScreen(const QString &name)
{
    const QString folder = qEnvironmentVariable("LUMENO_SCREENSHOTS");
    if (!folder.isEmpty())
        grabScreen().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

// Waits until the screen shows the colour at the point; returns the colour seen last.
bool closeTo(const QColor &a, const QColor &b);

// The middle of a thumbnail's frame on the sheet (row and column from 0).
QPoint frameCentre(int row, int column)
{
    return QPoint(20 + 220 * column + 105, 20 + 220 * row + 105);
}

QColor waitForColour(const QPoint &point, const QColor &expected, int tenths = 50)
{
    QColor seen;
    for (int i = 0; i < tenths; ++i) {
        seen = grabScreen().pixelColor(point);
        if (closeTo(seen, expected))
            break;
        QThread::msleep(100);
    }
    return seen;
}

void clickAt(const QPoint &point, int clicks = 1, const char *button = "1")
{
    xdotool({"mousemove", "--sync", QString::number(point.x()), QString::number(point.y())});
    xdotool({"click", "--repeat", QString::number(clicks), "--delay", "80", QString::fromLatin1(button)});
}

// Waits until the screen shows something else than the colour at the point;
// false when it still shows it after the time.
bool waitForChange(const QPoint &point, const QColor &before, int tenths = 100)
{
    for (int i = 0; i < tenths; ++i) {
        if (!closeTo(grabScreen().pixelColor(point), before))
            return true;
        QThread::msleep(100);
    }
    return false;
}

// Waits until the area shows the same pixels twice, half a second apart, and
// they are ready; returns them, or a null image when that never happens.
QImage waitForSettled(const QRect &area, const std::function<bool(const QImage &)> &ready, int tenths = 300)
{
    QImage last;
    for (int i = 0; i < tenths; i += 5) {
        const QImage now = grabScreen().copy(area);
        if (now == last && ready(now))
            return now;
        last = now;
        QThread::msleep(500);
    }
    return {};
}

// Presses Z until the sheet's view is back at its top, where the point shows
// the colour (a build still under way may scroll the view down again meanwhile).
QColor scrollSheetToTop(const QPoint &point, const QColor &expected)
{
    QColor seen;
    for (int i = 0; i < 10 && !closeTo(seen, expected); ++i) {
        xdotool({"key", "--delay", "1", "--repeat", "300", "z"});
        seen = waitForColour(point, expected, 30);
    }
    return seen;
}

// Whether the window is still mapped after waiting up to the time for it to go.
bool stillShown(const QString &window, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (!run(QStringLiteral("xwininfo"), {"-id", window}).contains(QStringLiteral("IsViewable")))
            return false;
        if (timer.elapsed() >= milliseconds)
            return true;
        QThread::msleep(100);
    }
}

// Waits until the window manager has given the window the keyboard (a window
// is mapped before it is made active; keys sent in between go to the one
// that had them).
bool waitForActive(const QString &window)
{
    for (int i = 0; i < 100; ++i) {
        if (run(QStringLiteral("xdotool"), {"getactivewindow"}).trimmed() == window)
            return true;
        QThread::msleep(100);
    }
    return false;
}

// Types the text into the focused field of the active window and checks that
// it arrived whole, by copying it back through the clipboard; typed again when
// not (on a loaded machine a key can be lost while the field's completion
// list opens or closes).
bool typeIntoField(const QString &text)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        xdotool({"key", "ctrl+a"});
        xdotool({"type", "--delay", "5", text});
        QGuiApplication::clipboard()->setText(QString());
        xdotool({"key", "ctrl+a"});
        xdotool({"key", "ctrl+c"});
        QString copied;
        for (int i = 0; i < 30 && copied != text; ++i) {
            QTest::qWait(100); // the program takes the clipboard over from this one
            copied = QGuiApplication::clipboard()->text();
        }
        if (copied == text)
            return true;
        qWarning("typed %s, the field held %s", qPrintable(text), qPrintable(copied));
    }
    return false;
}

// Types a path into the file dialog of that title that has just opened, and accepts it.
void answerFileDialog(const QString &title, const QString &path)
{
    const QString dialog = waitForWindow(title);
    QVERIFY2(!dialog.isEmpty(), qPrintable(QStringLiteral("no dialog ") + title));
    QVERIFY2(waitForActive(dialog), qPrintable(QStringLiteral("the dialog never had the keys: ") + title));
    QThread::msleep(300);
    QVERIFY2(typeIntoField(path), qPrintable(QStringLiteral("the path did not arrive whole in ") + title));
    xdotool({"key", "Return"});
    // On a loaded machine the name field's completion list can open just as
    // Return is pressed and take it: the dialog then goes to the typed folder
    // and keeps the name alone in the field, where Return again accepts it (an
    // empty field, as after stepping into a folder, accepts nothing).
    for (int again = 0; again < 2 && stillShown(dialog, 5000); ++again)
        xdotool({"key", "Return"});
}

void chooseInDialog(const QString &path)
{
    answerFileDialog(QStringLiteral("Открыть"), path);
}

// Opens the context menu at the point and takes its item (from 1); returns
// the window of that title that it opens, or nothing.
QString openFromMenu(const QPoint &at, int item, const QString &title)
{
    // The menu opens right of and below the cursor: waited for there, so that
    // no key goes out before it has them.
    const QPoint inMenu = at + QPoint(40, 10);
    const QColor before = grabScreen().pixelColor(inMenu);
    clickAt(at, 1, "3");
    if (!waitForChange(inMenu, before)) {
        qWarning("no context menu opened at %d, %d", at.x(), at.y());
        return {};
    }
    for (int i = 0; i < item; ++i)
        xdotool({"key", "Down"});
    xdotool({"key", "Return"});
    return waitForWindow(title);
}

// In the compression tool: "Сжать все файлы", "Выполнить", the folder typed.
void compressAllInto(const QRect &client, const QString &folder)
{
    clickAt(client.topLeft() + QPoint(16 + 6, 176 + 8));    // "Сжать все файлы"
    clickAt(client.topLeft() + QPoint(184 + 50, 176 + 12)); // "Выполнить"
    answerFileDialog(QStringLiteral("Сохранить как"), folder);
}

const QRect kCompressionClient((1920 - 514) / 2, (1080 - 223) / 2, 514, 223);

bool closeTo(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) <= 8 && qAbs(a.green() - b.green()) <= 8 && qAbs(a.blue() - b.blue()) <= 8;
}

#define COMPARE_COLOUR(seenColour, expectedColour)                                                                     \
    do {                                                                                                               \
        const QColor seen_ = (seenColour);                                                                             \
        const QColor expected_ = (expectedColour);                                                                     \
        QVERIFY2(closeTo(seen_, expected_),                                                                            \
                 qPrintable(QStringLiteral("seen %1, expected %2").arg(seen_.name(), expected_.name())));              \
    } while (false)

// Whether what the screen shows of a photo is drawn at the screen's pixels:
// inside each pair of columns, neighbouring pixels differ about as much as
// across pairs (a picture drawn at half resolution and doubled has nothing
// inside), and, where the size it is drawn at is known (whole), it is the
// photo resized to those pixels (part of it: the top-left corner of the whole).
QString sharpnessFault(const QImage &shown, const QImage &photo, std::optional<QSize> whole)
{
    const auto [inside, across] = lumeno::test::pairDifferences(shown);
    double difference = 0;
    if (whole) {
        // The part of the photo that the shown part is, resized to it.
        const QRect part(0, 0, qRound(double(shown.width()) * photo.width() / whole->width()),
                         qRound(double(shown.height()) * photo.height() / whole->height()));
        const QImage expected = photo.copy(part)
                                    .scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                    .convertToFormat(QImage::Format_RGB32);
        difference = lumeno::test::meanColourDifference(shown, expected);
    }
    if (inside > 10 && inside > across * 0.6 && difference < 25)
        return {};
    return QStringLiteral("inside pairs %1, across %2, %3 from the photo").arg(inside).arg(across).arg(difference);
}

} // namespace

class TestDesktop : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void mainWindowOpensFitsAndSteps();
    void viewerOpensFitsAndGoesFullScreenTwice();
    void deleteGoesToTheTrashOfAFreshHome();
    void sheetOpensPicksAndPages();
    void toolsFromTheMenu();
    void toolClosedMidRun();
    void photoGivenOnTheCommandLine();
    void screenProfileHonoured();
    void sheetKeepsAWideGamutOnAWideGamutScreen();
    void sheetTheSameFromTheCache();
    void todaysFormatsShownSteppedAndThumbnailed();
    void rawPhotosShownSteppedAndThumbnailed();
    void undecodablePhotoSaysWhy();
    void viewerAnswersWhileALargePhotoDecodes();
    void gTurnsATwoColourPalettePng();
    void mainWindowShowsAPhotoOverTheLimit();
    void scaledScreenDrawsAtItsPixels();

private:
    void start(const QStringList &arguments = {});
    QString openViewer();
    // Opens the viewer from the running program's main window, and the photo
    // in it through the strip's "Открыть"; keeps the viewer's window and client area.
    void openInViewer(const QString &photo);
    QString m_viewer;
    QRect m_viewerArea;
    QString path(const QString &name) const { return m_photos->filePath(name); }

    std::unique_ptr<QTemporaryDir> m_photos;
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QTemporaryDir> m_work;
    QProcess m_program;
    QString m_main;
};

void TestDesktop::init()
{
    m_photos = std::make_unique<QTemporaryDir>();
    m_home = std::make_unique<QTemporaryDir>();
    m_work = std::make_unique<QTemporaryDir>();
}

void TestDesktop::cleanup()
{
    setScreenProfile({});
    m_program.kill();
    m_program.waitForFinished();
    // Let the window manager forget the windows before the next program starts.
    QThread::msleep(200);
}

// Starts the program with a home folder of its own (no .local/share in it)
// and a working folder of its own, and waits for its main window.
void TestDesktop::start(const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), m_home->path());
    // A temporary folder of its own, so that the photos kept beside the build
    // are cached wherever the build is (under /tmp too).
    QDir(m_home->path()).mkpath(QStringLiteral("tmp"));
    environment.insert(QStringLiteral("TMPDIR"), m_home->filePath(QStringLiteral("tmp")));
    environment.remove(QStringLiteral("XDG_DATA_HOME"));
    environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The scaled runs: the program as a desktop scaled to 200% or 150% starts it.
    const QString scale = qEnvironmentVariable("LUMENO_TEST_SCALE");
    if (!scale.isEmpty())
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
    m_program.setProcessEnvironment(environment);
    m_program.setWorkingDirectory(m_work->path());
    m_program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // LUMENO_PROGRAM in the environment runs another build of the program.
    const QString program = qEnvironmentVariable("LUMENO_PROGRAM", QStringLiteral(LUMENO_PROGRAM));
    m_program.start(program, arguments);
    QVERIFY(m_program.waitForStarted());
    m_main = waitForWindow(QStringLiteral("Люмено"));
    QVERIFY2(!m_main.isEmpty(), "the main window did not show");
}

QString TestDesktop::openViewer()
{
    const QRect main = clientArea(m_main);
    clickAt(main.topLeft() + QPoint(417 + 48, 3 + 12)); // "Фото 2"
    return waitForWindow(QStringLiteral("Tavisel - Фото"));
}

void TestDesktop::openInViewer(const QString &photo)
{
    m_viewer = openViewer();
    QVERIFY2(!m_viewer.isEmpty(), "the viewer did not show");
    m_viewerArea = waitForArea(m_viewer, QRect(581, 282, 758, 515));
    clickAt(m_viewerArea.topLeft() + QPoint(104 + 432 + 32, 472 + 3 + 10)); // "Открыть" in the strip
    chooseInDialog(photo);
    if (!QTest::currentTestFailed())
        QVERIFY2(waitForActive(m_viewer), "the viewer did not have the keys back after the dialog");
}

void TestDesktop::mainWindowOpensFitsAndSteps()
{
    // A two-colour picture stored with a 1-bit palette (as scanners and
    // ImageMagick write them), and a red photo after it in the folder.
    QImage twoColours(3000, 1000, QImage::Format_Mono);
    twoColours.setColorTable({qRgb(0, 0, 255), qRgb(255, 255, 255)});
    twoColours.fill(0);
    QVERIFY(twoColours.save(path("a1.png")));
    QImage red(400, 400, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    QVERIFY(red.save(path("a2.png")));
    start();

    // The client area is exactly the design size, centred on the screen.
    const QRect main = waitForArea(m_main, QRect(651, 346, 618, 387));
    QCOMPARE(main, QRect(651, 346, 618, 387));

    clickAt(main.topLeft() + QPoint(128 + 48, 3 + 12)); // "Открыть"
    chooseInDialog(path("a1.png"));
    // The pane starts at (8, 32) inside a 2-pixel border; the picture spans
    // its width, 598 / 3 = 199 pixels high, and in its own colour.
    const QPoint pane = main.topLeft() + QPoint(10, 34);
    COMPARE_COLOUR(waitForColour(pane + QPoint(299, 100), QColor(0, 0, 255)), QColor(0, 0, 255));
    const QImage screen = grabScreen();
    for (const QPoint at : {QPoint(5, 5), QPoint(590, 190), QPoint(300, 50), QPoint(17, 143)})
        COMPARE_COLOUR(screen.pixelColor(pane + at), QColor(0, 0, 255));
    COMPARE_COLOUR(screen.pixelColor(pane + QPoint(299, 205)), QColor(0, 150, 151));
    keepScreen(QStringLiteral("main-window"));

    // The right arrow steps to the next picture of the folder: a square, as
    // wide as the pane and scrolled.
    xdotool({"key", "Right"});
    COMPARE_COLOUR(waitForColour(pane + QPoint(299, 250), QColor(255, 0, 0)), QColor(255, 0, 0));
    xdotool({"key", "Right"}); // wraps to the first
    COMPARE_COLOUR(waitForColour(pane + QPoint(299, 100), QColor(0, 0, 255)), QColor(0, 0, 255));
    COMPARE_COLOUR(grabScreen().pixelColor(pane + QPoint(299, 250)), QColor(0, 150, 151));
}

void TestDesktop::viewerOpensFitsAndGoesFullScreenTwice()
{
    QImage green(400, 300, QImage::Format_RGB32);
    green.fill(QColor(0, 200, 0));
    QVERIFY(green.save(path("photo.png")));
    start();
    const QString viewer = openViewer();
    QVERIFY2(!viewer.isEmpty(), "the viewer did not show");
    const QRect first = waitForArea(viewer, QRect(581, 282, 758, 515));
    QCOMPARE(first, QRect(581, 282, 758, 515));

    clickAt(first.topLeft() + QPoint(104 + 432 + 32, 472 + 3 + 10)); // "Открыть" in the strip
    chooseInDialog(path("photo.png"));
    // 400 x 300 fitted into 758 x 471: 628 x 471 at left 65.
    const QColor photo(0, 200, 0);
    const QColor background(2, 55, 68);
    COMPARE_COLOUR(waitForColour(first.topLeft() + QPoint(379, 235), photo), photo);
    QImage screen = grabScreen();
    COMPARE_COLOUR(screen.pixelColor(first.topLeft() + QPoint(67, 2)), photo);
    COMPARE_COLOUR(screen.pixelColor(first.topLeft() + QPoint(690, 468)), photo);
    COMPARE_COLOUR(screen.pixelColor(first.topLeft() + QPoint(62, 235)), background);
    COMPARE_COLOUR(screen.pixelColor(first.topLeft() + QPoint(696, 235)), background);
    keepScreen(QStringLiteral("viewer"));

    for (int round = 0; round < 2; ++round) {
        clickAt(first.topLeft() + QPoint(379, 235), 2); // double click: full screen
        QCOMPARE(waitForArea(viewer, QRect(0, 0, 1920, 1080)), QRect(0, 0, 1920, 1080));
        // 4:3 on the whole screen: 1440 x 1080 at left 240.
        COMPARE_COLOUR(waitForColour(QPoint(960, 1070), photo), photo);
        COMPARE_COLOUR(grabScreen().pixelColor(QPoint(230, 540)), background);
        keepScreen(QStringLiteral("full-screen"));

        clickAt(QPoint(960, 540), 2); // and back, to exactly where it was
        QCOMPARE(waitForArea(viewer, first), first);
        COMPARE_COLOUR(waitForColour(first.topLeft() + QPoint(379, 235), photo), photo);
    }
}

void TestDesktop::deleteGoesToTheTrashOfAFreshHome()
{
    QImage blue(300, 300, QImage::Format_RGB32);
    blue.fill(QColor(0, 0, 200));
    QVERIFY(blue.save(path("d1.png")));
    QVERIFY(blue.save(path("d2.png")));
    QVERIFY(!QDir(m_home->filePath(".local/share")).exists());
    start();
    openInViewer(path("d1.png"));
    if (QTest::currentTestFailed())
        return;
    const QRect area = m_viewerArea;
    COMPARE_COLOUR(waitForColour(area.topLeft() + QPoint(379, 235), QColor(0, 0, 200)), QColor(0, 0, 200));

    // The context menu, sixth item: "Удалить файл".
    const QString confirm =
        openFromMenu(area.topLeft() + QPoint(379, 235), 6, QStringLiteral("Подтверждение удаления файла"));
    QVERIFY2(!confirm.isEmpty(), "no confirmation");
    // Centred on the screen, not on the viewer.
    const QRect dialog = waitForArea(confirm, QRect(769, 467, 382, 146));
    QCOMPARE(dialog, QRect(769, 467, 382, 146));
    keepScreen(QStringLiteral("delete-confirmation"));
    clickAt(dialog.topLeft() + QPoint(112 + 40, 112 + 12)); // "Да"

    const QString trash = m_home->filePath(".local/share/Trash");
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(trash + "/files/d1.png"), 10000);
    QVERIFY(QFile::exists(trash + "/info/d1.png.trashinfo"));
    QVERIFY(!QFile::exists(path("d1.png")));
    QVERIFY(QFile::exists(path("d2.png")));
    // Nothing was put into the program's working folder.
    QCOMPARE(QDir(m_work->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

void TestDesktop::sheetOpensPicksAndPages()
{
    // 90 small photos: a 1920-pixel screen gives eight columns and pages of
    // 80. Photo 2 is green and photo 80 yellow; the others blue.
    for (int i = 0; i < 90; ++i) {
        QImage photo(40, 30, QImage::Format_RGB32);
        photo.fill(i == 2 ? QColor(0, 200, 0) : i == 80 ? QColor(230, 230, 0) : QColor(0, 0, 200));
        QVERIFY(photo.save(path(QStringLiteral("s%1.png").arg(i, 2, 10, QChar(u'0')))));
    }
    start();
    openInViewer(path("s00.png"));
    const QString viewer = m_viewer;
    if (QTest::currentTestFailed())
        return;
    const QRect area = m_viewerArea;
    COMPARE_COLOUR(waitForColour(area.topLeft() + QPoint(379, 235), QColor(0, 0, 200)), QColor(0, 0, 200));

    xdotool({"key", "Return"}); // "Предосмотр"
    const QString sheet = waitForWindow(QStringLiteral("Предосмотр"));
    QVERIFY2(!sheet.isEmpty(), "no sheet");
    QThread::msleep(300);
    const QRect client = clientArea(sheet);
    QCOMPARE(client.top() > 0 && client.left() >= 0, true); // framed, from the screen's top-left corner
    // Frame included, exactly the screen.
    QTRY_COMPARE_WITH_TIMEOUT(outerArea(sheet), QRect(0, 0, 1920, 1080), 5000);
    // The sheet inside its scroll box's frame; the third cell's thumbnail in green.
    const QPoint sheetOrigin = client.topLeft() + QPoint(2, 2);
    const QPoint third = sheetOrigin + frameCentre(0, 2);
    // The build scrolls down a row at a time; Z takes the view back up.
    COMPARE_COLOUR(scrollSheetToTop(third, QColor(0, 200, 0)), QColor(0, 200, 0));
    COMPARE_COLOUR(grabScreen().pixelColor(sheetOrigin + frameCentre(0, 0)), QColor(0, 0, 200));
    keepScreen(QStringLiteral("sheet"));

    // A double click picks the photo under the cursor; the viewer shows it.
    clickAt(third, 2);
    COMPARE_COLOUR(waitForColour(area.topLeft() + QPoint(379, 235), QColor(0, 200, 0)), QColor(0, 200, 0));

    // Shown again, and a page forward: photo 80 in the first cell.
    xdotool({"key", "Return"});
    QVERIFY(!waitForWindow(QStringLiteral("Предосмотр")).isEmpty());
    COMPARE_COLOUR(waitForColour(third, QColor(0, 200, 0)), QColor(0, 200, 0)); // the same sheet
    xdotool({"key", "b"});
    // The new page scrolls from where the view was; the first cell is at the top of the sheet.
    COMPARE_COLOUR(scrollSheetToTop(sheetOrigin + frameCentre(0, 0), QColor(230, 230, 0)), QColor(230, 230, 0));
    keepScreen(QStringLiteral("sheet-page-two"));

    // Opened from the viewer's full screen, frame included it is the screen too.
    xdotool({"key", "Return"});
    QTRY_VERIFY_WITH_TIMEOUT(waitForWindowGone(QStringLiteral("Предосмотр")), 10000);
    clickAt(area.topLeft() + QPoint(379, 235), 2); // full screen
    QTRY_COMPARE_WITH_TIMEOUT(clientArea(viewer), QRect(0, 0, 1920, 1080), 10000);
    xdotool({"key", "Return"});
    const QString again = waitForWindow(QStringLiteral("Предосмотр"));
    QVERIFY(!again.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(outerArea(again), QRect(0, 0, 1920, 1080), 5000);
}

void TestDesktop::toolsFromTheMenu()
{
    QImage photo(400, 300, QImage::Format_RGB32);
    photo.fill(QColor(0, 0, 200));
    QVERIFY(photo.save(path("t1.png")));
    QVERIFY(photo.save(path("t2.png")));
    start();
    openInViewer(path("t1.png"));
    if (QTest::currentTestFailed())
        return;
    const QRect area = m_viewerArea;
    COMPARE_COLOUR(waitForColour(area.topLeft() + QPoint(379, 235), QColor(0, 0, 200)), QColor(0, 0, 200));

    // The context menu's seventh item: "Сжать фото", centred on the screen.
    const QString tool = openFromMenu(area.topLeft() + QPoint(379, 235), 7, QStringLiteral("Сжать фото"));
    QVERIFY2(!tool.isEmpty(), "no compression tool");
    const QRect client = waitForArea(tool, kCompressionClient);
    QCOMPARE(client, kCompressionClient);
    COMPARE_COLOUR(waitForColour(client.topLeft() + QPoint(5, 5), QColor(22, 250, 175)), QColor(22, 250, 175));
    compressAllInto(client, path("compressed"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path("compressed/t2.jpg")), 10000);
    QVERIFY(QFile::exists(path("compressed/t1.jpg")));
    // "ГОТОВО" in blue on the window, its capitals drawn 19 pixels high (about 13 rows of ink).
    int blueRows = 0;
    for (int i = 0; i < 50 && blueRows == 0; ++i) {
        const QImage done = grabScreen().copy(QRect(client.topLeft() + QPoint(200, 16), QSize(80, 24)));
        for (int y = 0; y < done.height(); ++y) {
            for (int x = 0; x < done.width(); ++x) {
                if (closeTo(done.pixelColor(x, y), QColor(0, 0, 255))) {
                    ++blueRows;
                    break;
                }
            }
        }
        if (blueRows == 0)
            QThread::msleep(100);
    }
    QVERIFY2(blueRows > 0, "no ГОТОВО");
    QVERIFY2(blueRows >= 11 && blueRows <= 15, qPrintable(QStringLiteral("ГОТОВО %1 rows high").arg(blueRows)));
    keepScreen(QStringLiteral("compression-tool"));
    // The same folder's name typed again: the dialog answers with it (it does
    // not step into it), the run says the folder exists and writes nothing.
    clickAt(client.topLeft() + QPoint(184 + 50, 176 + 12)); // "Выполнить", "Сжать все файлы" still ticked
    answerFileDialog(QStringLiteral("Сохранить как"), path("compressed"));
    const QString exists = waitForWindow(QStringLiteral("lumeno"));
    QVERIFY2(!exists.isEmpty(), "no message that the folder exists");
    QVERIFY(waitForWindowGone(QStringLiteral("Сохранить как")));
    keepScreen(QStringLiteral("compression-folder-exists"));
    xdotool({"key", "Return"});
    QTRY_VERIFY_WITH_TIMEOUT(waitForWindowGone(QStringLiteral("lumeno")), 10000);
    QThread::msleep(500);
    QCOMPARE(QDir(path("compressed")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             (QStringList{"t1.jpg", "t2.jpg"}));
    clickAt(client.topLeft() + QPoint(400 + 44, 176 + 12)); // "Закрыть"
    QTRY_VERIFY_WITH_TIMEOUT(waitForWindowGone(QStringLiteral("Сжать фото")), 10000);

    // The ninth item: "Масштабировать фото". Digits typed on the main row
    // reach the width field, the height follows; keypad digits do not.
    QThread::msleep(500);
    clickAt(area.topLeft() + QPoint(379, 235)); // the viewer is active again
    const QString scaling = openFromMenu(area.topLeft() + QPoint(379, 235), 9, QStringLiteral("Масштабирование Фото"));
    QVERIFY2(!scaling.isEmpty(), "no scaling tool");
    const QRect form = waitForArea(scaling, QRect((1920 - 501) / 2, (1080 - 317) / 2, 501, 317));
    clickAt(form.topLeft() + QPoint(8 + 118 + 37, 71 + 40 + 13)); // the width field
    xdotool({"key", "2", "KP_5", "0", "period", "0"});
    clickAt(form.topLeft() + QPoint(88 + 48, 272 + 12)); // "Выполнить"
    answerFileDialog(QStringLiteral("Сохранить как"), path("small"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path("small.png")), 10000);
    QCOMPARE(QImage(path("small.png")).size(), QSize(200, 150));
    keepScreen(QStringLiteral("scaling-tool"));
}

void TestDesktop::toolClosedMidRun()
{
    // Enough large photos that the run goes on for a while.
    QImage noise(2400, 1600, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x)
            line[x] = 0xff000000u | quint32((x * 7919u + y * 104729u) * 2654435761u >> 8);
    }
    QVERIFY(noise.save(path("m00.jpg"), "JPEG", 95));
    constexpr int kPhotos = 80;
    for (int i = 1; i < kPhotos; ++i)
        QVERIFY(QFile::copy(path("m00.jpg"), path(QStringLiteral("m%1.jpg").arg(i, 2, 10, QChar(u'0')))));
    start();
    openInViewer(path("m00.jpg"));
    if (QTest::currentTestFailed())
        return;
    const QRect area = m_viewerArea;
    QThread::msleep(500);
    const QString tool = openFromMenu(area.topLeft() + QPoint(379, 235), 7, QStringLiteral("Сжать фото"));
    QVERIFY2(!tool.isEmpty(), "no compression tool");
    compressAllInto(waitForArea(tool, kCompressionClient), path("out"));
    // Escape once the run has written its first photos.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path("out/m01.jpg")), 20000);
    xdotool({"key", "Escape"});
    QTRY_VERIFY_WITH_TIMEOUT(waitForWindowGone(QStringLiteral("Сжать фото")), 10000);
    QThread::msleep(500);
    QCOMPARE(m_program.state(), QProcess::Running); // it did not crash
    const QStringList written = QDir(path("out")).entryList(QDir::Files | QDir::Hidden);
    QVERIFY2(written.size() < kPhotos, "the run went on after the close");
    for (const QString &name : written) {
        QVERIFY2(QRegularExpression(QStringLiteral("^m\\d\\d\\.jpg$")).match(name).hasMatch(), qPrintable(name));
        QFile file(path(QStringLiteral("out/") + name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY2(bytes.startsWith("\xFF\xD8") && bytes.endsWith("\xFF\xD9"), qPrintable(name)); // whole, never cut
        QCOMPARE(QImageReader(file.fileName()).size(), QSize(2400, 1600));
    }
    // The viewer takes input again: it still steps.
    clickAt(area.topLeft() + QPoint(379, 235));
    xdotool({"key", "Right"});
    QVERIFY(!waitForWindow(QStringLiteral("Tavisel - Фото")).isEmpty());
    QCOMPARE(m_program.state(), QProcess::Running);
}

void TestDesktop::photoGivenOnTheCommandLine()
{
    // As a file manager's "Open with" starts it: the photo opens in the main window.
    QImage green(300, 300, QImage::Format_RGB32);
    green.fill(QColor(0, 200, 0));
    QVERIFY(green.save(path("given.png")));
    start({path("given.png")});
    const QRect main = waitForArea(m_main, QRect(651, 346, 618, 387));
    COMPARE_COLOUR(waitForColour(main.topLeft() + QPoint(10 + 299, 34 + 150), QColor(0, 200, 0)), QColor(0, 200, 0));
}

void TestDesktop::screenProfileHonoured()
{
    // The screen says it is an Adobe RGB one: an untagged (sRGB) green shows
    // converted to it, (70, 170, 60) as (110, 168, 71) (Little CMS, relative
    // colorimetric with black-point compensation, worked out once).
    QFile adobe(QStringLiteral("/usr/share/color/icc/colord/AdobeRGB1998.icc"));
    QVERIFY2(adobe.open(QIODevice::ReadOnly), "colord-data's profiles are missing");
    setScreenProfile(adobe.readAll());
    QImage green(400, 400, QImage::Format_RGB32);
    green.fill(QColor(70, 170, 60));
    QVERIFY(green.save(path("g.png")));
    start();
    const QRect main = waitForArea(m_main, QRect(651, 346, 618, 387));
    clickAt(main.topLeft() + QPoint(128 + 48, 3 + 12)); // "Открыть"
    chooseInDialog(path("g.png"));
    const QPoint pane = main.topLeft() + QPoint(10, 34);
    COMPARE_COLOUR(waitForColour(pane + QPoint(299, 100), QColor(110, 168, 71)), QColor(110, 168, 71));
    keepScreen(QStringLiteral("adobe-screen"));
}

void TestDesktop::sheetKeepsAWideGamutOnAWideGamutScreen()
{
    // On an Adobe RGB screen, an Adobe RGB green that sRGB cannot hold: the
    // viewer and the sheet both show it as it is (the sheet not clipped to
    // the sRGB of the desktop's cache).
    QFile adobe(QStringLiteral("/usr/share/color/icc/colord/AdobeRGB1998.icc"));
    QVERIFY(adobe.open(QIODevice::ReadOnly));
    const QByteArray icc = adobe.readAll();
    setScreenProfile(icc);
    QImage green(400, 400, QImage::Format_RGB32);
    green.fill(QColor(0, 255, 1));
    green.setColorSpace(QColorSpace::fromIccProfile(icc));
    QVERIFY(green.save(path("wide.png")));
    QImage grey(400, 400, QImage::Format_RGB32); // a second photo: the sheet is for a folder of several
    grey.fill(QColor(128, 128, 128));
    QVERIFY(grey.save(path("x.png")));
    start();
    openInViewer(path("wide.png"));
    if (QTest::currentTestFailed())
        return;
    const QColor wide(0, 255, 1);
    COMPARE_COLOUR(waitForColour(m_viewerArea.topLeft() + QPoint(379, 235), wide), wide);
    xdotool({"key", "Return"}); // "Предосмотр"
    const QString sheet = waitForWindow(QStringLiteral("Предосмотр"));
    if (sheet.isEmpty())
        keepScreen(QStringLiteral("sheet-adobe-screen-failed"));
    QVERIFY2(!sheet.isEmpty(), "no sheet");
    const QPoint first = clientArea(sheet).topLeft() + QPoint(2, 2) + frameCentre(0, 0);
    COMPARE_COLOUR(waitForColour(first, wide), wide);
    keepScreen(QStringLiteral("sheet-adobe-screen"));
}

void TestDesktop::sheetTheSameFromTheCache()
{
    // Photos outside the temporary folder (whose files are never cached): a
    // blue one to open, two of patterns of their own.
    QTemporaryDir kept(QDir::currentPath() + QStringLiteral("/desktop-photos-XXXXXX"));
    QVERIFY(kept.isValid());
    for (int i = 0; i < 3; ++i) {
        QImage photo(800, 600, QImage::Format_RGB32);
        photo.fill(QColor(0, 0, 200)); // the first, opened in the viewer
        for (int y = 0; y < 600 && i > 0; ++y)
            for (int x = 0; x < 800; ++x)
                photo.setPixel(x, y, qRgb((x * (i + 1)) % 256, (y * (3 - i)) % 256, ((x + y) / 4) % 256));
        QVERIFY(photo.save(kept.filePath(QStringLiteral("c%1.jpg").arg(i)), "JPEG", 90));
    }
    QString failed; // the step that failed, when one did
    const auto showSheet = [&](const QString &name) {
        start();
        openInViewer(kept.filePath(QStringLiteral("c0.jpg")));
        if (QTest::currentTestFailed())
            return QImage();
        // The photo shown (blue), the viewer has the keys: "Предосмотр".
        const QColor blue(0, 0, 200);
        const QColor seen = waitForColour(m_viewerArea.topLeft() + QPoint(379, 235), blue);
        if (!closeTo(seen, blue)) {
            failed = name + QStringLiteral(": the photo not shown, seen ") + seen.name();
            keepScreen(name + QStringLiteral("-failed"));
            return QImage();
        }
        xdotool({"key", "Return"});
        const QString sheet = waitForWindow(QStringLiteral("Предосмотр"));
        if (sheet.isEmpty()) {
            failed = name + QStringLiteral(": no sheet");
            keepScreen(name + QStringLiteral("-failed"));
            return QImage();
        }
        // The three thumbnails drawn, and nothing changing any more.
        const QPoint origin = clientArea(sheet).topLeft() + QPoint(2, 2);
        const QImage cells =
            waitForSettled(QRect(origin + QPoint(20, 20), QSize(3 * 220, 210)), [](const QImage &seen) {
                for (int column = 0; column < 3; ++column) {
                    const QColor centre = seen.pixelColor(frameCentre(0, column) - QPoint(20, 20));
                    if (closeTo(centre, QColor(204, 230, 230)) || closeTo(centre, Qt::white))
                        return false;
                }
                return true;
            });
        keepScreen(name);
        if (cells.isNull())
            failed = name + QStringLiteral(": the thumbnails were not drawn");
        return cells;
    };
    const QImage first = showSheet(QStringLiteral("sheet-made"));
    QVERIFY2(!first.isNull(), qPrintable(failed));
    // The three thumbnails are in the desktop's cache of this home.
    const QString large = m_home->filePath(QStringLiteral(".cache/thumbnails/large"));
    QTRY_COMPARE_WITH_TIMEOUT(QDir(large).entryList(QDir::Files).size(), 3, 5000);
    m_program.kill();
    m_program.waitForFinished();
    QThread::msleep(300);

    // Two photos' bytes replaced by others of their size and time: drawn
    // again the same, they come from the cache.
    for (const char *name : {"c1.jpg", "c2.jpg"}) {
        QFile file(kept.filePath(QString::fromLatin1(name)));
        const QDateTime modified = QFileInfo(file).lastModified();
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.write(QByteArray(file.size(), 'x')) == file.size());
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    const QImage second = showSheet(QStringLiteral("sheet-from-cache"));
    QVERIFY2(!second.isNull(), qPrintable(failed));
    QCOMPARE(second, first);
}

void TestDesktop::todaysFormatsShownSteppedAndThumbnailed()
{
    // A folder of a phone's HEIC, an AVIF and a WebP from the web and a JPEG
    // XL export, made by the formats' own tools from flat colours.
    struct Made {
        const char *name;
        QColor colour;
        QStringList command; // %1 the source PNG, %2 the file made
    };
    const Made made[] = {
        {"t1.heic", QColor(0, 200, 0), {"heif-enc", "-q", "95", "%1", "-o", "%2"}},
        {"t2.avif", QColor(230, 230, 0), {"avifenc", "-s", "8", "--min", "0", "--max", "0", "%1", "%2"}},
        {"t3.webp", QColor(200, 0, 0), {"cwebp", "-quiet", "-lossless", "%1", "-o", "%2"}},
        {"t4.jxl", QColor(0, 0, 200), {"cjxl", "%1", "%2", "-d", "0"}},
    };
    for (const Made &m : made) {
        QImage flat(400, 300, QImage::Format_RGB32);
        flat.fill(m.colour);
        const QString source = m_work->filePath(QStringLiteral("source.png"));
        QVERIFY(flat.save(source));
        QStringList arguments;
        for (const QString &word : m.command.mid(1))
            arguments << QString(word)
                             .replace(QStringLiteral("%1"), source)
                             .replace(QStringLiteral("%2"), path(QString::fromLatin1(m.name)));
        QProcess tool;
        tool.start(m.command[0], arguments);
        QVERIFY2(tool.waitForFinished(60000) && tool.exitCode() == 0, qPrintable(m.command[0]));
    }
    start();
    // The main window opens the phone's photo, and steps to the next.
    const QRect main = waitForArea(m_main, QRect(651, 346, 618, 387));
    clickAt(main.topLeft() + QPoint(128 + 48, 3 + 12)); // "Открыть"
    chooseInDialog(path("t1.heic"));
    const QPoint pane = main.topLeft() + QPoint(10 + 299, 34 + 100);
    COMPARE_COLOUR(waitForColour(pane, made[0].colour), made[0].colour);
    keepScreen(QStringLiteral("main-heic"));
    clickAt(main.topLeft() + QPoint(240 + 48, 3 + 12)); // "Вперёд"
    COMPARE_COLOUR(waitForColour(pane, made[1].colour), made[1].colour);

    openInViewer(path("t1.heic"));
    if (QTest::currentTestFailed())
        return;
    const QPoint centre = m_viewerArea.topLeft() + QPoint(379, 235);
    COMPARE_COLOUR(waitForColour(centre, made[0].colour), made[0].colour);
    keepScreen(QStringLiteral("viewer-heic"));
    for (int i = 1; i < 4; ++i) { // stepped through with the right arrow
        xdotool({"key", "Right"});
        COMPARE_COLOUR(waitForColour(centre, made[i].colour), made[i].colour);
    }
    xdotool({"key", "Right"}); // and round to the first
    COMPARE_COLOUR(waitForColour(centre, made[0].colour), made[0].colour);

    xdotool({"key", "Return"}); // "Предосмотр": the four thumbnails
    const QString sheet = waitForWindow(QStringLiteral("Предосмотр"));
    QVERIFY2(!sheet.isEmpty(), "no sheet");
    const QPoint origin = clientArea(sheet).topLeft() + QPoint(2, 2);
    for (int i = 0; i < 4; ++i)
        COMPARE_COLOUR(waitForColour(origin + frameCentre(0, i), made[i].colour), made[i].colour);
    keepScreen(QStringLiteral("sheet-todays-formats"));

    // Back in the viewer, all four compressed to JPEG by the tool.
    xdotool({"key", "Return"});
    QTRY_VERIFY_WITH_TIMEOUT(waitForWindowGone(QStringLiteral("Предосмотр")), 10000);
    const QString tool = openFromMenu(centre, 7, QStringLiteral("Сжать фото"));
    QVERIFY2(!tool.isEmpty(), "no compression tool");
    const QRect client = waitForArea(tool, kCompressionClient);
    compressAllInto(client, path("compressed"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path("compressed/t4.jpg")), 10000);
    for (const Made &m : made) {
        const QString name = QFileInfo(QString::fromLatin1(m.name)).completeBaseName() + QStringLiteral(".jpg");
        const QImage written(path(QStringLiteral("compressed/") + name));
        QCOMPARE(written.size(), QSize(400, 300));
        COMPARE_COLOUR(written.pixelColor(200, 150), m.colour);
    }
}

void TestDesktop::rawPhotosShownSteppedAndThumbnailed()
{
    // A folder of a camera's DNGs of flat colours: two with a preview of
    // their colour, one turned by its orientation, one from its raw data
    // alone. Each below three quarters of the white level in linear light
    // (LibRaw takes a brighter photo's brightest data for its white).
    const QColor colours[] = {QColor(0, 200, 0), QColor(220, 220, 0), QColor(200, 0, 0), QColor(0, 0, 200)};
    for (int i = 0; i < 4; ++i) {
        QImage flat(400, 300, QImage::Format_RGB32);
        flat.fill(colours[i]);
        lumeno::test::DngContent content;
        content.scene = flat;
        content.orientation = i == 2 ? 6 : 1;
        if (i < 2)
            content.preview = flat.scaled(200, 150);
        lumeno::test::writeBytes(path(QStringLiteral("r%1.dng").arg(i + 1)), lumeno::test::makeDng(content));
    }
    // And one whose preview (yellow) covers the window but not the screen.
    const QColor developed(200, 0, 200);
    const QColor standIn(250, 200, 0);
    {
        lumeno::test::DngContent content;
        content.scene = QImage(1000, 750, QImage::Format_RGB32);
        content.scene.fill(developed);
        content.preview = QImage(640, 480, QImage::Format_RGB32);
        content.preview.fill(standIn);
        content.bits = 8;
        lumeno::test::writeBytes(path("r5.dng"), lumeno::test::makeDng(content));
    }
    start();
    openInViewer(path("r1.dng"));
    if (QTest::currentTestFailed())
        return;
    const QPoint centre = m_viewerArea.topLeft() + QPoint(379, 235);
    COMPARE_COLOUR(waitForColour(centre, colours[0]), colours[0]);
    keepScreen(QStringLiteral("viewer-raw"));
    for (int i = 1; i < 4; ++i) { // stepped through with the right arrow
        xdotool({"key", "Right"});
        COMPARE_COLOUR(waitForColour(centre, colours[i]), colours[i]);
    }
    // The preview shown in the window; full screen shows the raw data once
    // it is developed, and keeps it back in the window.
    xdotool({"key", "Right"});
    COMPARE_COLOUR(waitForColour(centre, standIn), standIn);
    clickAt(centre, 2);
    QCOMPARE(waitForArea(m_viewer, QRect(0, 0, 1920, 1080)), QRect(0, 0, 1920, 1080));
    COMPARE_COLOUR(waitForColour(QPoint(960, 540), developed, 300), developed);
    clickAt(QPoint(960, 540), 2);
    QCOMPARE(waitForArea(m_viewer, m_viewerArea), m_viewerArea);
    COMPARE_COLOUR(waitForColour(centre, developed), developed);
    xdotool({"key", "Left"});
    COMPARE_COLOUR(waitForColour(centre, colours[3]), colours[3]);

    xdotool({"key", "Return"}); // "Предосмотр": the four thumbnails
    const QString sheet = waitForWindow(QStringLiteral("Предосмотр"));
    QVERIFY2(!sheet.isEmpty(), "no sheet");
    const QPoint origin = clientArea(sheet).topLeft() + QPoint(2, 2);
    for (int i = 0; i < 4; ++i)
        COMPARE_COLOUR(waitForColour(origin + frameCentre(0, i), colours[i]), colours[i]);
    keepScreen(QStringLiteral("sheet-raw"));
}

// How many pixels of a part of the screen are light (white text drawn
// there, smoothed at its edges).
int whitePixels(const QRect &part)
{
    const QImage screen = grabScreen().copy(part);
    int white = 0;
    for (int y = 0; y < screen.height(); ++y) {
        for (int x = 0; x < screen.width(); ++x) {
            const QColor seen = screen.pixelColor(x, y);
            white += seen.red() > 160 && seen.green() > 160 && seen.blue() > 160 ? 1 : 0;
        }
    }
    return white;
}

void TestDesktop::undecodablePhotoSaysWhy()
{
    // A PNG whose compressed pixels are damaged: the photo area says why, in
    // white across its middle, in the window and full screen.
    QImage green(400, 300, QImage::Format_RGB32);
    green.fill(QColor(0, 200, 0));
    QVERIFY(green.save(path("photo.png")));
    QByteArray png = lumeno::test::readBytes(path("photo.png"));
    png[png.indexOf("IDAT") + 12] = char(png[png.indexOf("IDAT") + 12] ^ 0x5a);
    lumeno::test::writeBytes(path("photo.png"), png);
    start();
    openInViewer(path("photo.png"));
    if (QTest::currentTestFailed())
        return;
    const QRect middle(m_viewerArea.topLeft() + QPoint(20, 180), QSize(718, 110));
    int white = 0;
    for (int i = 0; i < 50 && white < 40; ++i, QThread::msleep(100))
        white = whitePixels(middle);
    keepScreen(QStringLiteral("undecodable"));
    QVERIFY2(white >= 40, qPrintable(QString::number(white)));
    QCOMPARE(whitePixels(QRect(m_viewerArea.topLeft() + QPoint(20, 20), QSize(718, 120))), 0);

    clickAt(m_viewerArea.topLeft() + QPoint(379, 100), 2); // the photo area: full screen
    QCOMPARE(waitForArea(m_viewer, QRect(0, 0, 1920, 1080)), QRect(0, 0, 1920, 1080));
    white = 0;
    for (int i = 0; i < 50 && white < 40; ++i, QThread::msleep(100))
        white = whitePixels(QRect(20, 480, 1880, 120));
    QVERIFY2(white >= 40, qPrintable(QString::number(white)));
}

void TestDesktop::viewerAnswersWhileALargePhotoDecodes()
{
    // A small green photo, and after it a 24-megapixel HEIC of blue grain
    // that takes a second or more to decode. Stepped to it and at once told
    // M, the window goes full screen while the HEIC still decodes, keeping
    // the green photo where it was; the blue one is drawn when it is decoded.
    QImage green(400, 300, QImage::Format_RGB32);
    green.fill(QColor(0, 200, 0));
    QVERIFY(green.save(path("a.png")));
    QImage grain(6000, 4000, QImage::Format_RGB32);
    quint32 seed = 1;
    for (int y = 0; y < grain.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(grain.scanLine(y));
        for (int x = 0; x < grain.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            line[x] = qRgb(0, 0, 180 + int(seed >> 28));
        }
    }
    const QString source = m_work->filePath(QStringLiteral("grain.jpg"));
    QVERIFY(grain.save(source, "JPEG", 95));
    QProcess encoder;
    encoder.start("heif-enc", {"-q", "90", "-p", "preset=ultrafast", source, "-o", path("b.heic")});
    QVERIFY2(encoder.waitForFinished(120000) && encoder.exitCode() == 0, "heif-enc");
    start();
    openInViewer(path("a.png"));
    if (QTest::currentTestFailed())
        return;
    const QPoint before = m_viewerArea.topLeft() + QPoint(379, 235);
    COMPARE_COLOUR(waitForColour(before, QColor(0, 200, 0)), QColor(0, 200, 0));
    xdotool({"key", "Right", "m"});
    QCOMPARE(waitForArea(m_viewer, QRect(0, 0, 1920, 1080)), QRect(0, 0, 1920, 1080));
    // Drawn again once the window manager has mapped it frameless: the photo
    // before, where it was, and not yet the large one.
    COMPARE_COLOUR(waitForColour(QPoint(379, 235), QColor(0, 200, 0)), QColor(0, 200, 0));
    const QImage meanwhile = grabScreen();
    keepScreen(QStringLiteral("full-screen-while-decoding"));
    const QColor blue(0, 0, 188);
    QVERIFY2(!closeTo(meanwhile.pixelColor(960, 540), blue), "the large photo was there before the key was answered");
    COMPARE_COLOUR(meanwhile.pixelColor(379, 235), QColor(0, 200, 0));
    const QColor shown = waitForColour(QPoint(960, 540), blue, 300);
    keepScreen(QStringLiteral("full-screen-decoded"));
    QVERIFY2(qAbs(shown.blue() - blue.blue()) <= 12 && shown.red() <= 12 && shown.green() <= 12,
             qPrintable(shown.name()));
}

void TestDesktop::gTurnsATwoColourPalettePng()
{
    // A drawing of two colours, stored one bit a pixel with its palette: a
    // blue band along the top of a white page.
    QImage drawing(400, 300, QImage::Format_Mono);
    drawing.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 255)});
    drawing.fill(0);
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 400; ++x)
            drawing.setPixel(x, y, 1);
    }
    QVERIFY(drawing.save(path("drawing.png")));
    start();
    openInViewer(path("drawing.png"));
    if (QTest::currentTestFailed())
        return;
    const QPoint area = m_viewerArea.topLeft();
    const QColor blue(0, 0, 255);
    const QColor white(255, 255, 255);
    // 628 x 471 at left 65: the band at the top.
    COMPARE_COLOUR(waitForColour(area + QPoint(379, 40), blue), blue);
    COMPARE_COLOUR(grabScreen().pixelColor(area + QPoint(379, 400)), white);

    xdotool({"key", "g"}); // a quarter turn clockwise: the band goes to the right
    // 353 x 471 at left 202.
    COMPARE_COLOUR(waitForColour(area + QPoint(202 + 353 - 30, 235), blue), blue);
    const QImage screen = grabScreen();
    COMPARE_COLOUR(screen.pixelColor(area + QPoint(202 + 30, 235)), white);
    COMPARE_COLOUR(screen.pixelColor(area + QPoint(100, 235)), QColor(2, 55, 68)); // the background beside it
    keepScreen(QStringLiteral("palette-turned"));
    // Written as it was: one bit a pixel, its palette, its sides swapped.
    QImageReader reader(path("drawing.png"));
    QCOMPARE(reader.imageFormat(), QImage::Format_Mono);
    QCOMPARE(reader.size(), QSize(300, 400));
    QCOMPARE(reader.read().colorTable(), drawing.colorTable());
}

void TestDesktop::mainWindowShowsAPhotoOverTheLimit()
{
    // 20000 x 15000: more pixels than are ever decoded whole, an eighth of
    // them more than the pane needs.
    lumeno::test::writeFlatJpeg(path("vast.jpg"), 20000, 15000, qRgb(200, 100, 0));
    start();
    const QRect main = waitForArea(m_main, QRect(651, 346, 618, 387));
    clickAt(main.topLeft() + QPoint(128 + 48, 3 + 12)); // "Открыть"
    chooseInDialog(path("vast.jpg"));
    // Across the pane's width, beside its scroll bar, the colour of the photo.
    const QPoint pane = main.topLeft() + QPoint(10, 34);
    const QColor orange(200, 100, 0);
    // Decoding an eighth of 300 megapixels takes a while on a loaded machine.
    COMPARE_COLOUR(waitForColour(pane + QPoint(299, 150), orange, 600), orange);
    COMPARE_COLOUR(grabScreen().pixelColor(pane + QPoint(570, 300)), orange);
    keepScreen(QStringLiteral("vast-photo"));
}

void TestDesktop::scaledScreenDrawsAtItsPixels()
{
    // The whole desktop scaled (a 3840 x 2160 screen at 200%, or 2880 x 1620
    // at 150%): the windows keep their sizes in the desktop's logical pixels,
    // and photos and thumbnails are drawn with every pixel the screen has.
    const double scale = qEnvironmentVariable("LUMENO_TEST_SCALE").toDouble(); // 0 when unset
    if (scale <= 1)
        QSKIP("for the scaled desktop runs (LUMENO_TEST_SCALE)");
    const auto device = [scale](QPoint logical) {
        return QPoint(qRound(logical.x() * scale), qRound(logical.y() * scale));
    };
    // The viewer from the main window's "Фото 2", 758 x 515 of the desktop's
    // pixels, and a photo opened through its strip's "Открыть".
    const auto openScaledViewer = [&](const QString &photo) {
        const QRect main = clientArea(m_main);
        clickAt(main.topLeft() + device(QPoint(417 + 48, 3 + 12)));
        m_viewer = waitForWindow(QStringLiteral("Tavisel - Фото"));
        if (m_viewer.isEmpty()) {
            QTest::qFail("the viewer did not show", __FILE__, __LINE__);
            return QRect();
        }
        const QSize size = QSize(qRound(758 * scale), qRound(515 * scale));
        const QRect viewer = waitForArea(m_viewer, QRect(device(QPoint(581, 282)), size));
        // (A fractional ratio leaves half a pixel to the window system's rounding.)
        if (qAbs(viewer.width() - size.width()) > 1 || qAbs(viewer.height() - size.height()) > 1) {
            QTest::qFail("the viewer is not 758 x 515 of the desktop's pixels", __FILE__, __LINE__);
            return viewer;
        }
        clickAt(viewer.topLeft() + device(QPoint(104 + 432 + 32, 472 + 3 + 10)));
        chooseInDialog(photo);
        return viewer;
    };

    if (scale != 2) {
        // At a fractional ratio, a white photo wider than the photo area spans
        // its whole width: each row of it white from the area's left edge to
        // its right one, the rows together, not one line of the background
        // between them or at an edge.
        QImage white(3000, 1000, QImage::Format_RGB32);
        white.fill(Qt::white);
        QVERIFY(white.save(path("wide.png")));
        start();
        const QRect viewer = openScaledViewer(path("wide.png"));
        if (QTest::currentTestFailed())
            return;
        const QRect area(viewer.topLeft(), QSize(viewer.width(), int(471 * scale)));
        const auto whiteRows = [](const QImage &now) {
            QList<int> rows;
            for (int y = 0; y < now.height(); ++y)
                if (now.pixelColor(now.width() / 2, y) == Qt::white)
                    rows << y;
            return rows;
        };
        const QImage shown = waitForSettled(area, [&](const QImage &now) { return whiteRows(now).size() > 200; });
        QVERIFY2(!shown.isNull(), "the photo never settled");
        keepScreen(QStringLiteral("scaled-wide"));
        const QList<int> rows = whiteRows(shown);
        QCOMPARE(rows.last() - rows.first() + 1, rows.size()); // no line between
        // A third of the width high, in the screen's rows.
        QVERIFY2(qAbs(rows.size() - shown.width() / 3.0) <= 2, qPrintable(QString::number(rows.size())));
        for (int y : rows) {
            int other = 0;
            for (int x = 0; x < shown.width(); ++x)
                other += shown.pixelColor(x, y) != Qt::white;
            QVERIFY2(other == 0, qPrintable(QStringLiteral("row %1: %2 pixels not of the photo").arg(y).arg(other)));
        }
        return;
    }

    // Blocks of 10 pixels: about 3 of the screen's each once fitted.
    const QImage photo = lumeno::test::detailedPhoto(4000, 3000, 10, 11);
    QVERIFY(photo.save(path("detail.png")));
    QVERIFY(QFile::copy(path("detail.png"), path("detail2.png"))); // two: the sheet opens on a list
    start();
    // The main window: 618 x 387 of the desktop's pixels, centred, so twice
    // that on the screen.
    const QRect main = waitForArea(m_main, QRect(device(QPoint(651, 346)), QSize(1236, 774)));
    QCOMPARE(main, QRect(device(QPoint(651, 346)), QSize(1236, 774)));
    clickAt(main.topLeft() + device(QPoint(128 + 48, 3 + 12))); // "Открыть"
    chooseInDialog(path("detail.png"));
    // The pane's picture spans its width (twice on the screen), 3:4 high.
    const QRect pane(main.topLeft() + device(QPoint(10, 34)), QSize(1000, 600));
    const QImage inMain =
        waitForSettled(pane, [](const QImage &now) { return now.pixelColor(0, 0) != QColor(0, 150, 151); });
    QVERIFY2(!inMain.isNull(), "the main window's photo never settled");
    keepScreen(QStringLiteral("scaled-main-window"));
    // (Its width is the pane's less the scroll bar, as wide as the style makes it.)
    // Its far corner too: the photo spans the pane, not a part of it.
    QString mainFault = sharpnessFault(inMain, photo, std::nullopt);
    if (mainFault.isEmpty())
        mainFault = sharpnessFault(inMain.copy(500, 300, 500, 300), photo, std::nullopt);
    QVERIFY2(mainFault.isEmpty(), qPrintable(QStringLiteral("main window: ") + mainFault));

    // The viewer: 758 x 515, its photo fitted in the 758 x 471 above the strip
    // (628 x 471 from x 65), drawn with 1256 x 942 of the screen's pixels.
    const QRect viewer = openScaledViewer(path("detail.png"));
    if (QTest::currentTestFailed())
        return;
    const QRect place(viewer.topLeft() + device(QPoint(65, 0)), QSize(1256, 942));
    const QImage inViewer =
        waitForSettled(place, [](const QImage &now) { return now.pixelColor(0, 0) != QColor(2, 55, 68); });
    QVERIFY2(!inViewer.isNull(), "the viewer's photo never settled");
    keepScreen(QStringLiteral("scaled-viewer"));
    const QString viewerFault = sharpnessFault(inViewer, photo, place.size());
    QVERIFY2(viewerFault.isEmpty(), qPrintable(QStringLiteral("viewer: ") + viewerFault));

    // The sheet: the screen, frame included; the first photo's thumbnail in
    // its 206 x 154 place, 412 x 308 of the screen's pixels.
    xdotool({"key", "Return"}); // "Предосмотр"
    const QString sheet = waitForWindow(QStringLiteral("Предосмотр"));
    QVERIFY2(!sheet.isEmpty(), "no sheet");
    // (Within a screen pixel at each edge: the window manager's frame is in
    // screen pixels, and an odd number of them is no whole logical pixel.)
    const auto nearlyTheScreen = [](const QRect &outer) {
        const QMargins off(outer.left(), outer.top(), 3839 - outer.right(), 2159 - outer.bottom());
        return qAbs(off.left()) <= 1 && qAbs(off.top()) <= 1 && qAbs(off.right()) <= 1 && qAbs(off.bottom()) <= 1;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(nearlyTheScreen(outerArea(sheet)), qPrintable(describe(sheet)), 5000);
    // Found on the screen: what is neither the sheet's background nor a frame
    // in the first cell (the scroll box's border is the style's, at its own scale).
    const QRect firstCell(clientArea(sheet).topLeft() + QPoint(10, 10), QSize(470, 470));
    const auto thumbnailIn = [](const QImage &cell) {
        QRect found;
        for (int y = 0; y < cell.height(); ++y)
            for (int x = 0; x < cell.width(); ++x) {
                const QColor c = cell.pixelColor(x, y);
                if (!closeTo(c, QColor(204, 230, 230)) && !closeTo(c, QColor(20, 166, 173)))
                    found |= QRect(x, y, 1, 1);
            }
        return found;
    };
    const QImage cell = waitForSettled(firstCell, [&](const QImage &now) { return thumbnailIn(now).width() > 400; });
    QVERIFY2(!cell.isNull(), "the thumbnail never settled");
    const QRect thumbnail = thumbnailIn(cell);
    QVERIFY2(qAbs(thumbnail.width() - 412) <= 1 && qAbs(thumbnail.height() - 308) <= 1,
             qPrintable(QStringLiteral("%1 x %2").arg(thumbnail.width()).arg(thumbnail.height())));
    const QImage onSheet = cell.copy(thumbnail);
    keepScreen(QStringLiteral("scaled-sheet"));
    const QString sheetFault = sharpnessFault(onSheet, photo, thumbnail.size());
    QVERIFY2(sheetFault.isEmpty(), qPrintable(QStringLiteral("sheet: ") + sheetFault));
}

QTEST_MAIN(TestDesktop)
#include "test_desktop.moc"
