/*
 * Drives the photo viewer's window with clicks, key events and direct calls, then checks what
 * became of the shared ViewerState, the widgets, the platform's records and the files on disk.
 * Before each case init() makes a folder of samples, a scripted platform and a main window, and
 * presses the button that hands over to the viewer. A case queues the answer of a dialog before
 * the action that asks for it, and reads messages, errors and requests afterwards. Photos are
 * decoded and turned off the window's thread, so open() and settle(), or a QTRY check, wait before
 * results are compared. cleanup() takes the windows down before the platform and the folder they
 * work with.
 */
#include "app/main_window.h"
#include "imaging/picture.h"
#include "platform/qt_platform.h"
#include "platform/scripted_platform.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/dng.h"
#include "tests/support/slow_decoder.h"
#include "tests/support/test_pictures.h"
#include "viewer/delete_dialog.h"
#include "ui/messages.h"
#include "ui/panel_button.h"
#include "viewer/surface_view.h"
#include "core/viewer_state.h"
#include "viewer/viewer_window.h"
#include "preview/preview_window.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>
#include <memory>

using namespace lumeno;

namespace {
// The strip's colours: the panel showing the motion, and the others.
const QColor kActive(24, 167, 153);
const QColor kPanel(0, 240, 240);
// Also fills the drawing surface where the photo does not reach, so a pixel of this colour means
// that nothing was drawn there.
const QColor kPhotoArea(2, 55, 68);
} // namespace

// A folder of three photos in natural order, p1.jpg (400x300), p2.png
// (300x400), p10.jpg (400x100), a broken p3.jpg, and a text file.
class TestViewerWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void handOverAndBack();
    void mainWindowComesBackUnchanged();
    void layoutAtCreation();
    void openFitsAndEnables();
    void openFileNotInTheList();
    void openMissingFileShowsTheMessage();
    void openFolderOfOnePhoto();
    void manualSteppingWraps();
    void undecodableFileShowsTheBackground();
    void firstRefitDecodesOnceMore();
    void slideShow();
    void intervalsOfTheButtons_data();
    void intervalsOfTheButtons();
    void runningShowKeepsItsRhythm();
    void openPictureLessFileOfAFolderWithoutPictures();
    void dropOfWhatIsNoPictureFileOpensNothing_data();
    void dropOfWhatIsNoPictureFileOpensNothing();
    void namesAreShownAsPlainText();
    void stepToANeighbourDecodedAhead();
    void stepDuringASlowDecodeShowsOnlyTheLast();
    void closeWhileAPhotoDecodes();
    void keysBeforeAnyFolderReachNoControl();
    void keysOfTheViewer();
    void digitsInFullScreenChooseNothing();
    void closeByKey_data();
    void closeByKey();
    void previewByKeyStopsTheShowAndReleasesThePhoto();
    void openRestartsATimedShow();
    void intervalButtonsWiden();
    void menuSteppingNeedsThePanel();
    void fullScreenRoundTrip();
    void doubleClickBeforeAnyPhoto();
    void dropOpensTheFirstAndClicksUnderTheCursor();
    void copyIntoTheCopiedPhotoFolder();
    void fileCommandsNeedAFile();
    void moveThenStepBackShowsNoFile();
    void deleteAsksFirst();
    void trashThatRefusesAsksAgain();
    void failedTurnIsReported();
    void rawPhotosListedSteppedNeverTurned();
    void rawPreviewShownUntilFullScreenNeedsMore();
    void rotateFromTheMenu();
    void turnIsWrittenOffTheWindowsThread();
    void wallpaper();

private:
    // The file need not exist: cases also use this for names still to be created and for files
    // that are meant to be missing.
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // Looks a child up by object name at any depth. The default type suits the strip's buttons;
    // labels, frames and radio buttons need theirs spelled out, since a name with the wrong type
    // gives null.
    template <typename T = PanelButton>
    T *find(const char *name)
    {
        return m_viewer->findChild<T *>(name);
    }
    QAction *action(const char *name) { return m_viewer->findChild<QAction *>(name); }
    void open(const QString &name);
    void settle();
    QColor colourOf(const char *name) { return find(name)->colour(); }

    // A folder for each case, because cases turn, move, rewrite and delete their photos.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The windows work on this very object: answers queued here after they were made still reach
    // them. It therefore has to outlive both windows, which cleanup() sees to.
    std::unique_ptr<ScriptedPlatform> m_platform;
    // One object for the whole run, shared with both windows. init() assigns a fresh value to it
    // before new windows are made, so no position or flag carries over from the case before.
    ViewerState m_state;
    std::unique_ptr<TForm1> m_main;
    // A guarded pointer, because the viewer frees itself once closed: it turns null by itself,
    // which is how cases see that the window is really gone.
    QPointer<TForm7g> m_viewer;
};

void TestViewerWindow::initTestCase()
{
    imaging::startup();
}

// Runs before each case and each data row. A QVERIFY that fails here makes Qt Test skip that case,
// so the cases can use m_viewer without checking it first.
void TestViewerWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // The three shapes fit the 758 x 471 photo area differently: 400 x 300 and 300 x 400 are bound
    // by its height, 400 x 100 by its width.
    test::writePicture(path("p1.jpg"), test::gradientPicture(400, 300), "jpeg");
    test::writePicture(path("p2.png"), test::gradientPicture(300, 400), "png");
    test::writePicture(path("p10.jpg"), test::gradientPicture(400, 100), "jpeg");
    // Listed like a photo because of its name, though its content cannot be decoded. It holds
    // index 2, so steps through the folder pass over a failing file too.
    test::writeBytes(path("p3.jpg"), "broken");
    test::writeBytes(path("notes.txt"), "text");
    m_platform = std::make_unique<ScriptedPlatform>();
    m_state = ViewerState();
    m_main = std::make_unique<TForm1>(*m_platform, m_state);
    m_main->show();
    // The viewer is made by the main window's own button, as a user would do it, so the main
    // window is hidden and becomes the viewer's parent.
    QTest::mouseClick(m_main->findChild<QPushButton *>("BitBtn4"), Qt::LeftButton);
    m_viewer = m_main->viewer();
    QVERIFY(m_viewer);
    QVERIFY(QTest::qWaitForWindowExposed(m_viewer));
}

void TestViewerWindow::cleanup()
{
    // Goes first, while the main window that is its parent and the platform still exist. When the
    // case has closed the viewer the pointer is null, and deleting null does nothing.
    delete m_viewer;
    m_main.reset();
    m_platform.reset();
    m_dir.reset();
}

// Opens a file of the case's folder through the "Открыть" button and returns once its photo is
// shown. Cases that open a file elsewhere, or want to look before the decode is over, spell these
// steps out themselves.
void TestViewerWindow::open(const QString &name)
{
    // Queued before the click, because the scripted dialog is answered while the click is being
    // handled.
    m_platform->openAnswers.push_back(path(name));
    QTest::mouseClick(find("Panel6"), Qt::LeftButton);
    settle();
}

// Waits until the photo asked for is shown (it is decoded off the window's thread).
void TestViewerWindow::settle()
{
    // A viewer that is gone counts as settled; testing that first also keeps loading() from being
    // called through a null pointer. The limit is 30 seconds instead of the macro's usual 5, to
    // leave room for slow decodes.
    QTRY_VERIFY_WITH_TIMEOUT(m_viewer.isNull() || !m_viewer->loading(), 30000);
}

void TestViewerWindow::handOverAndBack()
{
    QVERIFY(!m_main->isVisible());
    QVERIFY(m_viewer->isVisible());
    // As the viewer's parent, the main window would also delete it if it went first.
    QCOMPARE(m_viewer->parentWidget(), m_main.get());
    open("p2.png");
    m_viewer->close();
    // Closing does not free the window on the spot; the wait lets the event loop do it.
    QTRY_VERIFY(m_viewer.isNull());
    QVERIFY(m_main->isVisible());
    // The main window has let go of the viewer too, so the next press of the button makes a new
    // one.
    QCOMPARE(m_main->viewer(), nullptr);
    QVERIFY(!m_state.BitmapLoaded);
    // The list survives; a new viewer has every photo control disabled again.
    QCOMPARE(m_state.PhotoIndex, 1);
    QTest::mouseClick(m_main->findChild<QPushButton *>("BitBtn4"), Qt::LeftButton);
    m_viewer = m_main->viewer();
    QVERIFY(m_viewer);
    // The state belongs to neither window, so the list and index 1 outlast the viewer that set
    // them.
    QCOMPARE(m_state.PhotoList.value(1), path("p2.png"));
    QVERIFY(!find("Panel3")->isEnabled());
    QVERIFY(!action("mn4")->isEnabled());
    // The new viewer has no bitmap yet although the state still addresses a photo, so the next
    // showing has to decode it.
    QVERIFY(m_state.ReloadPending);
}

void TestViewerWindow::mainWindowComesBackUnchanged()
{
    m_viewer->close();
    QTRY_VERIFY(m_viewer.isNull());
    m_platform->openAnswers.push_back(path("p10.jpg"));
    QTest::mouseClick(m_main->findChild<QPushButton *>("BitBtn1"), Qt::LeftButton);
    QTRY_VERIFY(!m_main->reading()); // the main window reads its photos on a worker
    QTest::mouseClick(m_main->findChild<QPushButton *>("BitBtn2"), Qt::LeftButton);
    QTRY_VERIFY(!m_main->reading());
    // Taken after one open and one step, so that the comparison below is not with a main window in
    // its starting state.
    const MainState before = m_main->state();
    const QString label = m_main->findChild<QLabel *>("Label1")->text();

    QTest::mouseClick(m_main->findChild<QPushButton *>("BitBtn4"), Qt::LeftButton);
    m_viewer = m_main->viewer();
    QVERIFY(m_viewer && !m_main->isVisible());
    // The viewer opens another photo than the main window's, which would show if the two shared a
    // position.
    open("p1.jpg");
    m_viewer->close();
    QTRY_VERIFY(m_viewer.isNull());
    QVERIFY(m_main->isVisible());
    QCOMPARE(m_main->state().MainStepsLeft, before.MainStepsLeft);
    QCOMPARE(m_main->state().MainFileName, before.MainFileName);
    QCOMPARE(m_main->findChild<QLabel *>("Label1")->text(), label);
    // Stepping goes on from there.
    QTest::mouseClick(m_main->findChild<QPushButton *>("BitBtn2"), Qt::LeftButton);
    // Read on a worker, so the position is compared only once the main window has finished
    // reading.
    QTRY_VERIFY(!m_main->reading());
    QCOMPARE(m_main->state().position(), 2);
}

void TestViewerWindow::layoutAtCreation()
{
    QCOMPARE(m_viewer->windowTitle(), QStringLiteral("Tavisel - Фото"));
    QCOMPARE(m_viewer->size(), QSize(758, 515));
    QVERIFY(m_viewer->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // The screen's size is copied into the state when the viewer is made; the surface and the
    // full-screen fit below depend on it.
    QCOMPARE(m_state.ScreenWidth, 1920);
    QCOMPARE(m_state.ScreenHeight, 1080);
    // Before any photo is opened this label shows the screen's height; afterwards it holds the
    // photo's path.
    QCOMPARE(find<QLabel>("Label1")->text(), QStringLiteral("1080"));
    // The surface is as large as the screen, not as the photo area, so a photo fitted to the full
    // screen has room on it without a new surface.
    QCOMPARE(find<SurfaceView>("Image1")->surface().size(), QSize(1920, 1080));
    // The photo area is the window's height less 44: 515 - 44 = 471. The same 44 comes back in the
    // resize and full-screen cases.
    QCOMPARE(find<QFrame>("Panel13")->geometry(), QRect(0, 0, 758, 471));
    // The strip lies one pixel below the photo area and is centred in the window: (758 - 550) / 2
    // = 104.
    QCOMPARE(find<QFrame>("Panel2")->geometry(), QRect(104, 472, 550, 25));
    QCOMPARE(find<QFrame>("Panel12")->geometry(), QRect(34, 0, 48, 25));
    const struct {
        const char *name;
        const char *caption;
        const char *hint;
        QRect place;
        bool enabled;
    } panels[] = {
        {"Panel11", "< >", "Нажмите клавишу 9", {2, 3, 30, 20}, true},
        {"Panel8", "Предосмотр", "Нажмите клавишу - Enter, Пробел", {83, 2, 89, 20}, false},
        {"Panel5", "Назад", "Стрелка влево", {174, 3, 58, 20}, false},
        {"Panel4", "Стоп", "Стрелка вниз", {235, 3, 56, 20}, false},
        {"Panel3", "Вперёд", "Стрелка вправо", {290, 3, 60, 20}, false},
        {"Panel7", "Копировать", "Стрелка вверх", {349, 3, 84, 20}, false},
        {"Panel6", "Открыть", "", {432, 3, 65, 20}, true},
        {"Panel1", "Обои", "Установить обои на рабочий стол - F2", {499, 3, 48, 20}, false},
    };
    // Two of these buttons work before a folder is opened: the one that widens the intervals and
    // "Открыть". The others need a photo.
    for (const auto &p : panels) {
        QCOMPARE(find(p.name)->text(), QString::fromUtf8(p.caption));
        QCOMPARE(find(p.name)->toolTip(), QString::fromUtf8(p.hint));
        QCOMPARE(find(p.name)->geometry(), p.place);
        QCOMPARE(find(p.name)->isEnabled(), p.enabled);
    }
    const QStringList menu{"Назад",
                           "Стоп",
                           "Вперёд",
                           "Копировать файл",
                           "Переместить файл",
                           "Удалить файл",
                           "Сжать фото",
                           "Преобразовать, коп. перем. файлы",
                           "Масштабировать фото",
                           "Повернуть вправо - G",
                           "Повернуть влево - F",
                           "Установить обои на рабочий стол"};
    QStringList items;
    // The order of the actions counts, since the texts are gathered into one list and compared as
    // a whole.
    for (QAction *a : find<QMenu>("PopupMenu1")->actions()) {
        items << a->text();
        QVERIFY(!a->isEnabled());
    }
    QCOMPARE(items, menu);
    QCOMPARE(action("mn11")->shortcut(), QKeySequence(Qt::Key_F2));
    const struct {
        const char *name;
        const char *caption;
        const char *hint;
        QRect place;
    } radios[] = {
        {"RadioButton9", "Руч.", "Нажмите клавишу 8", {0, 3, 46, 17}},
        {"RadioButton1", "1", "Нажмите клавишу 1", {58, 3, 30, 20}},
        {"RadioButton2", "2", "Нажмите клавишу 2", {88, 3, 30, 20}},
        {"RadioButton3", "3", "Нажмите клавишу 3", {118, 3, 30, 20}},
        {"RadioButton4", "5", "Нажмите клавишу 5", {148, 3, 30, 20}},
        {"RadioButton5", "10", "Нажмите клавишу 6", {178, 3, 36, 20}},
        {"RadioButton6", "20", "Нажмите клавишу 7", {214, 3, 36, 20}},
    };
    for (const auto &r : radios) {
        QCOMPARE(find<QRadioButton>(r.name)->text(), QString::fromUtf8(r.caption));
        QCOMPARE(find<QRadioButton>(r.name)->toolTip(), QString::fromUtf8(r.hint));
        QCOMPARE(find<QRadioButton>(r.name)->geometry(), r.place);
    }
    QVERIFY(find<QRadioButton>("RadioButton9")->isChecked());
    // Nothing is coloured as running or stopped before a folder is opened.
    for (const char *name : {"Panel3", "Panel4", "Panel5", "Panel11", "Panel8", "Panel7", "Panel6", "Panel1"})
        QCOMPARE(colourOf(name), QColor(0, 240, 240));
    QCOMPARE(find<QFrame>("Panel13")->palette().color(QPalette::Window), QColor(2, 55, 68));
    QCOMPARE(find<QFrame>("Panel2")->palette().color(QPalette::Window), QColor(0, 240, 240));
    QCOMPARE(find<QLabel>("Label1")->pos(), QPoint(5, 502));
    QCOMPARE(find<QLabel>("Label2")->pos(), QPoint(716, 502));
    for (const char *name : {"Label1", "Label2"})
        QCOMPARE(find<QLabel>(name)->palette().color(QPalette::WindowText), QColor(255, 255, 255));
    // A new viewer steps by hand; a timed show needs an interval to be chosen first.
    QVERIFY(m_viewer->slideShow().manual());
}

void TestViewerWindow::openFitsAndEnables()
{
    open("p1.jpg");
    // The text shown leaves out *.tiff and *.jfif, which the patterns do match, so the two parts
    // of a filter are separate data and neither can be derived from the other.
    const NameFilter files{"Файлы (*.jpg;*.jpeg;*.bmp;*.ico;*.png;*.gif;*.tif;*.wmf;*.emf;*.jpe;*.jpa;*.dib;*.rle;)",
                           {"*.jpg", "*.jpeg", "*.bmp", "*.ico", "*.png", "*.gif", "*.tif", "*.wmf", "*.emf", "*.jpe",
                            "*.jpa", "*.dib", "*.tiff", "*.jfif", "*.rle"}};
    const NameFilter todays{"Рисунки HEIF, AVIF, WebP и JPEG XL (*.heic;*.heif;*.hif;*.avif;*.webp;*.jxl;)",
                            {"*.heic", "*.heif", "*.hif", "*.avif", "*.webp", "*.jxl"}};
    const NameFilter raws{"Снимки RAW (*.dng;*.cr2;*.cr3;*.nef;*.arw;*.raf;*.orf;*.rw2;*.pef;)",
                          {"*.dng", "*.cr2", "*.cr3", "*.nef", "*.arw", "*.raf", "*.orf", "*.rw2", "*.pef"}};
    // The outer list has one entry for each time the dialog was asked, the inner one that
    // request's filters: one request with three filters here.
    QCOMPARE(m_platform->openFilters, (QList<QList<NameFilter>>{{files, todays, raws}}));
    // Qt's dialog shows the entries exactly as written, their patterns once.
    QFileDialog dialog;
    // Qt's own dialog is built of widgets, so its list of types can be found as a child and read;
    // a native dialog has no such child.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    setNameFilters(dialog, {files, todays, raws});
    auto *types = dialog.findChild<QComboBox *>("fileTypeCombo");
    QVERIFY(types);
    QCOMPARE(types->count(), 3);
    QCOMPARE(types->itemText(0), files.shown);
    QCOMPARE(types->itemText(1), todays.shown);
    QCOMPARE(types->itemText(2), raws.shown);
    // The index of the last photo, not a count: four photos give 3.
    QCOMPARE(m_state.PhotoLastIndex, 3);
    // The list is padded to 1000 entries whatever the folder holds, so its size says nothing about
    // the number of photos; PhotoLastIndex does.
    QCOMPARE(m_state.PhotoList.size(), 1000);
    // Numbers in names are compared as numbers: p10 comes after p3, where plain text order would
    // put it right after p1. The text file is not listed.
    QCOMPARE(m_state.PhotoList.mid(0, 4),
             (QStringList{path("p1.jpg"), path("p2.png"), path("p3.jpg"), path("p10.jpg")}));
    QCOMPARE(m_state.PhotoIndex, 0);
    QCOMPARE(m_state.PhotoWidth, 400);
    QCOMPARE(m_state.PhotoHeight, 300);
    // 400 x 300 fitted to 758 x 471: the height binds, the width is 471 * 4 / 3 = 628, and (758 -
    // 628) / 2 = 65 is left on each side.
    QCOMPARE(find<SurfaceView>("Image1")->geometry(), QRect(65, 0, 628, 471));
    QCOMPARE(find<QLabel>("Label1")->text(), path("p1.jpg"));
    // The second label shows the position in the list counted from 0.
    QCOMPARE(find<QLabel>("Label2")->text(), QStringLiteral("0"));
    // The photo is drawn on the surface; the rest of it is the background.
    const QImage &surface = find<SurfaceView>("Image1")->surface();
    // The photo is drawn from the surface's top left corner at its fitted size of 628 x 471, so x
    // = 300 lies inside it and x = 700 to the right of it.
    QVERIFY(surface.pixelColor(300, 200) != kPhotoArea);
    QCOMPARE(surface.pixelColor(700, 200), kPhotoArea);
    for (const char *name : {"Panel3", "Panel4", "Panel5", "Panel8", "Panel7", "Panel1", "Panel6"})
        QVERIFY2(find(name)->isEnabled(), name);
    for (QAction *a : find<QMenu>("PopupMenu1")->actions())
        QVERIFY2(a->isEnabled(), qPrintable(a->text()));
}

void TestViewerWindow::openFileNotInTheList()
{
    open("notes.txt");
    QCOMPARE(m_state.PhotoLastIndex, 3);
    // A file that is not in the list still gets its folder listed; the position is then one past
    // the last photo, 3 + 1 = 4, where the no-file text is shown.
    QCOMPARE(m_state.PhotoIndex, 4);
    QCOMPARE(find<QLabel>("Label1")->text(), TForm7g::NoFileText);
    QVERIFY(TForm7g::NoFileText.startsWith(QString(21, u' ') + u'Н'));
    QVERIFY(!m_state.ReloadPending);
    // A step forward from past the end wraps to the first photo, as it does from the last one.
    QTest::mouseClick(find("Panel3"), Qt::LeftButton);
    settle();
    QCOMPARE(m_state.PhotoIndex, 0);
    QCOMPARE(find<QLabel>("Label1")->text(), path("p1.jpg"));
}

void TestViewerWindow::openMissingFileShowsTheMessage()
{
    open("p1.jpg");
    // The dialog may return a name that does not exist. The message is then shown, and the list
    // and position of the folder opened before are kept.
    open("gone.jpg");
    QCOMPARE(m_platform->messages, QStringList{"Файла с этим именем в этой папке нет."});
    QCOMPARE(m_state.PhotoLastIndex, 3);
    m_platform->openAnswers.push_back(std::nullopt); // cancelled: nothing changes
    QTest::mouseClick(find("Panel6"), Qt::LeftButton);
    QCOMPARE(m_state.PhotoIndex, 0);
}

void TestViewerWindow::openFolderOfOnePhoto()
{
    QTemporaryDir single;
    test::writePicture(single.filePath("only.png"), test::gradientPicture(10, 10), "png");
    // Outside the case's folder, so open() does not fit. The list and the buttons are set before
    // the decode is over, and no wait is needed for them.
    m_platform->openAnswers.push_back(single.filePath("only.png"));
    QTest::mouseClick(find("Panel6"), Qt::LeftButton);
    QCOMPARE(m_state.PhotoLastIndex, 0);
    for (const char *name : {"Panel3", "Panel4", "Panel5", "Panel8"})
        QVERIFY2(!find(name)->isEnabled(), name);
    // One photo leaves nowhere to step to, so the stepping buttons and the preview are off, but
    // the commands on the file itself are on.
    for (const char *name : {"Panel1", "Panel7"})
        QVERIFY2(find(name)->isEnabled(), name);
    for (const char *name : {"pG1", "F1", "mn11", "mn4", "mn5", "mn6"})
        QVERIFY2(action(name)->isEnabled(), name);
    QVERIFY(!action("mn3")->isEnabled()); // the stepping items keep their state
}

void TestViewerWindow::manualSteppingWraps()
{
    open("p10.jpg");
    QCOMPARE(m_state.PhotoIndex, 3);
    // 400 x 100 is bound by the width: 758 wide and 758 / 4 = 189.5, rounded to 190, high. The
    // space above is (471 - 189.5) / 2 = 140.75, rounded to 141.
    QCOMPARE(find<SurfaceView>("Image1")->geometry(), QRect(0, 141, 758, 190));
    QTest::mouseClick(find("Panel3"), Qt::LeftButton);
    // The position moves within the click, before the photo is decoded, so these steps need no
    // settle(). From 3 the walk is 0, then back to 3, then 2.
    QCOMPARE(m_state.PhotoIndex, 0);
    QTest::mouseClick(find("Panel5"), Qt::LeftButton);
    QCOMPARE(m_state.PhotoIndex, 3);
    QTest::mouseClick(find("Panel5"), Qt::LeftButton);
    QCOMPARE(m_state.PhotoIndex, 2);
    // "Стоп" in manual mode changes nothing.
    QTest::mouseClick(find("Panel4"), Qt::LeftButton);
    QCOMPARE(m_state.PhotoIndex, 2);
    QCOMPARE(colourOf("Panel4"), kActive);
}

void TestViewerWindow::undecodableFileShowsTheBackground()
{
    open("p3.jpg");
    QCOMPARE(m_state.PhotoIndex, 2);
    // A failed decode leaves both sizes at 0 instead of the previous photo's, and the photo's
    // widget shrinks to nothing.
    QCOMPARE(m_state.PhotoWidth, 0);
    QCOMPARE(m_state.PhotoHeight, 0);
    QCOMPARE(find<QLabel>("Label1")->text(), path("p3.jpg"));
    QVERIFY(find<SurfaceView>("Image1")->geometry().isEmpty());
    // Why, in the middle of the photo area, with the decoder's own words.
    auto *why = m_viewer->findChild<QLabel *>("FailureText");
    QVERIFY(why->isVisible());
    QCOMPARE(why->text(),
             messages::notDecoded(imaging::DecodeFailure::Unsupported, "decoder: no decoder knows its content"));
    // The text's place is measured inside the photo area, so it has to lie within that frame's own
    // rectangle.
    QVERIFY(find<QFrame>("Panel13")->rect().contains(why->geometry()));
    QTest::mouseClick(find("Panel3"), Qt::LeftButton);
    settle();
    QCOMPARE(m_state.PhotoWidth, 400);
    QCOMPARE(m_state.PhotoHeight, 100);
    // The failure text must go with the next photo that decodes, or it would cover it.
    QVERIFY(!why->isVisible());

    // A PNG whose compressed pixels are damaged: broken, in the reader's words.
    QByteArray png = test::readBytes(path("p2.png"));
    // The data begin 4 bytes after the start of the type name, so this flips bits of their ninth
    // byte. The file's signature and header stay intact: it is still recognised as a PNG and fails
    // in its pixels.
    png[png.indexOf("IDAT") + 12] = char(png[png.indexOf("IDAT") + 12] ^ 0x5a);
    // The PNG is stored under a .jpg name, and the failure expected below is the PNG reader's: the
    // content picks the decoder, not the name.
    test::writeBytes(path("p3.jpg"), png);
    // The viewer stands on p10.jpg, so one step back reads the rewritten file at index 2.
    QTest::mouseClick(find("Panel5"), Qt::LeftButton);
    settle();
    QCOMPARE(m_state.PhotoIndex, 2);
    QVERIFY(why->isVisible());
    QVERIFY2(why->text().startsWith(messages::notDecoded(imaging::DecodeFailure::Broken, "png")),
             qPrintable(why->text()));
}

void TestViewerWindow::firstRefitDecodesOnceMore()
{
    open("p1.jpg");
    QCOMPARE(m_viewer->loader().decodes(), 1);
    QVERIFY(m_state.ReloadPending); // decoded into an empty bitmap
    // Called directly in place of waiting for the timer. The pending reload is used up here: the
    // count goes from 1 to 2, and later refits find nothing pending.
    m_viewer->Timer2Timer();
    QCOMPARE(m_viewer->loader().decodes(), 2);
    QVERIFY(!m_state.ReloadPending);
    settle();
    m_viewer->resize(900, 600);
    m_viewer->Timer2Timer();
    QCOMPARE(m_viewer->loader().decodes(), 2); // a refit only scales and draws
    settle();
    // The area is now 900 x 556, as 600 - 44 = 556. The width is 556 * 4 / 3 = 741 and the left
    // margin (900 - 741.3) / 2 = 79.
    QCOMPARE(find<SurfaceView>("Image1")->geometry(), QRect(79, 0, 741, 556));
}

void TestViewerWindow::slideShow()
{
    open("p1.jpg");
    // Choosing an interval waits for "Вперёд" or "Назад".
    QTest::mouseClick(find<QRadioButton>("RadioButton4"), Qt::LeftButton, {}, QPoint(5, 10));
    // Choosing an interval already leaves manual mode, though the show does not run yet.
    QVERIFY(!m_viewer->slideShow().manual());
    QCOMPARE(m_state.PhotoIndex, 0);

    QTest::mouseClick(find("Panel3"), Qt::LeftButton);
    QCOMPARE(m_state.PhotoIndex, 0); // the first step comes with the first tick
    QCOMPARE(colourOf("Panel3"), kActive);
    QCOMPARE(colourOf("Panel4"), kPanel);
    // Ticks are called by hand, so the steps can be counted without waiting for the real 5-second
    // interval.
    m_viewer->Timer1Timer();
    QCOMPARE(m_state.PhotoIndex, 1);

    QTest::mouseClick(find("Panel5"), Qt::LeftButton);
    QVERIFY(m_state.SlideBackward);
    QCOMPARE(colourOf("Panel5"), kActive);
    QCOMPARE(colourOf("Panel3"), kPanel);
    // Backward from index 1, two ticks go to 0 and then round to 3.
    m_viewer->Timer1Timer();
    m_viewer->Timer1Timer();
    QCOMPARE(m_state.PhotoIndex, 3); // wrapped back past the first

    QTest::mouseClick(find("Panel4"), Qt::LeftButton);
    QCOMPARE(colourOf("Panel4"), kActive);
    // "Стоп" halts the timer but keeps the interval, so "Вперёд" would start the show again
    // instead of making a single step.
    QVERIFY(!m_viewer->slideShow().manual());

    // A real tick at a short interval: pick "1" and start forward.
    QTest::mouseClick(find<QRadioButton>("RadioButton1"), Qt::LeftButton, {}, QPoint(5, 10));
    QTest::mouseClick(find("Panel3"), Qt::LeftButton);
    // From index 3 the first real tick, after one second, wraps to 0; three seconds leave room for
    // a slow machine.
    QTRY_COMPARE_WITH_TIMEOUT(m_state.PhotoIndex, 0, 3000);

    QTest::mouseClick(find<QRadioButton>("RadioButton9"), Qt::LeftButton, {}, QPoint(5, 8));
    QVERIFY(m_viewer->slideShow().manual());
    QCOMPARE(colourOf("Panel4"), kActive);
    QCOMPARE(colourOf("Panel3"), kPanel);
    QTest::mouseClick(find("Panel3"), Qt::LeftButton);
    QCOMPARE(m_state.PhotoIndex, 1); // manual again: one step
}

void TestViewerWindow::intervalsOfTheButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("interval");
    QTest::newRow("1") << "RadioButton1" << 1000;
    QTest::newRow("2") << "RadioButton2" << 2000;
    QTest::newRow("3") << "RadioButton3" << 3000;
    // The row names are the captions, not the numbers in the widgets' names: from here on they
    // differ, as RadioButton4 is the 5-second one.
    QTest::newRow("5") << "RadioButton4" << 5000;
    QTest::newRow("10") << "RadioButton5" << 10000;
    QTest::newRow("20") << "RadioButton6" << 20000;
}

void TestViewerWindow::intervalsOfTheButtons()
{
    QFETCH(QString, button);
    QFETCH(int, interval);
    open("p1.jpg");
    QTest::mouseClick(find("Panel11"), Qt::LeftButton); // all seven buttons in view
    QTest::mouseClick(find<QRadioButton>(qPrintable(button)), Qt::LeftButton, {}, QPoint(5, 10));
    auto *timer = m_viewer->findChild<QTimer *>("Timer1");
    QVERIFY(timer);
    QCOMPARE(timer->interval(), interval);
    // The interval is set on the timer at once, but counting waits for a direction to be chosen.
    QVERIFY(!timer->isActive());
    QTest::mouseClick(find("Panel3"), Qt::LeftButton);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), interval);
}

void TestViewerWindow::runningShowKeepsItsRhythm()
{
    open("p1.jpg");
    QTest::mouseClick(find("Panel11"), Qt::LeftButton);
    QTest::mouseClick(find<QRadioButton>("RadioButton6"), Qt::LeftButton, {}, QPoint(5, 10)); // 20 s
    QTest::mouseClick(find("Panel3"), Qt::LeftButton);
    auto *timer = m_viewer->findChild<QTimer *>("Timer1");
    // Lets at least 200 ms of the 20 000 pass. A timer started anew would have nearly 20 000 left
    // again, so a reading of 19 800 or less after the next clicks proves that it was not
    // restarted.
    QTRY_VERIFY(timer->remainingTime() <= 19800);
    // "Вперёд" again, then "Назад": the countdown goes on, only the direction changes.
    QTest::mouseClick(find("Panel3"), Qt::LeftButton);
    QVERIFY2(timer->remainingTime() <= 19800, qPrintable(QString::number(timer->remainingTime())));
    QTest::mouseClick(find("Panel5"), Qt::LeftButton);
    QVERIFY2(timer->remainingTime() <= 19800, qPrintable(QString::number(timer->remainingTime())));
    QVERIFY(m_state.SlideBackward);
    QCOMPARE(colourOf("Panel5"), kActive);
}

void TestViewerWindow::openPictureLessFileOfAFolderWithoutPictures()
{
    QTemporaryDir bare;
    test::writeBytes(bare.filePath("readme.txt"), "no pictures here");
    m_platform->openAnswers.push_back(bare.filePath("readme.txt"));
    QTest::mouseClick(find("Panel6"), Qt::LeftButton);
    // No photo at all is -1, keeping the rule that the range runs from 0 to this index. The
    // position is again one past it: -1 + 1 = 0.
    QCOMPARE(m_state.PhotoLastIndex, -1);
    QCOMPARE(m_state.PhotoIndex, 0);
    QCOMPARE(m_state.PhotoList.size(), 1000);
    QCOMPARE(find<QLabel>("Label1")->text(), TForm7g::NoFileText);
    // Unlike in a folder of one photo, the stepping buttons are on here, so stepping through an
    // empty list has to be harmless.
    for (const char *name : {"Panel3", "Panel4", "Panel5", "Panel8"})
        QVERIFY2(find(name)->isEnabled(), name);
    // Every step shows the no-file text.
    QTest::mouseClick(find("Panel3"), Qt::LeftButton);
    QCOMPARE(m_state.PhotoIndex, 0);
    QCOMPARE(find<QLabel>("Label1")->text(), TForm7g::NoFileText);
    QTest::mouseClick(find("Panel5"), Qt::LeftButton);
    // Back from the first position goes to the last index, which is -1 here. Code that uses the
    // position must therefore check it before it reads the list.
    QCOMPARE(m_state.PhotoIndex, -1);
    QCOMPARE(find<QLabel>("Label1")->text(), TForm7g::NoFileText);
}

void TestViewerWindow::dropOfWhatIsNoPictureFileOpensNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("folder named like a photo") << "album.jpg";
    QTest::newRow("deleted photo") << "gone.jpg";
    QTest::newRow("named pipe") << "pipe.jpg";
}

void TestViewerWindow::dropOfWhatIsNoPictureFileOpensNothing()
{
    QFETCH(QString, name);
    QVERIFY(QDir(m_dir->path()).mkdir("album.jpg"));
    // Opening a pipe for reading blocks while no one writes to it, so the viewer has to look at
    // the kind of file before it reads. The name ends in .jpg, so a check of the name alone would
    // let it through.
    QCOMPARE(mkfifo(QFile::encodeName(path("pipe.jpg")).constData(), 0600), 0);
    open("p2.png");
    m_viewer->dropFiles({QUrl::fromLocalFile(path(name))});
    // The dropped name is recorded even when it is refused, while OpenedByDrop is down again and
    // the photo shown before stays.
    QCOMPARE(m_state.DroppedFileName, path(name));
    QVERIFY(!m_state.OpenedByDrop);
    QCOMPARE(m_state.PhotoIndex, 1);
    QCOMPARE(find<QLabel>("Label1")->text(), path("p2.png"));
    // And a folder listing never takes the folder or the pipe.
    QVERIFY(!m_state.PhotoList.contains(path("album.jpg")));
    QVERIFY(!m_state.PhotoList.contains(path("pipe.jpg")));
}

void TestViewerWindow::namesAreShownAsPlainText()
{
    // A name that reads as markup is shown as it is, in the labels and in
    // the confirmation that names the file about to be deleted.
    test::writePicture(path("a<b>bold.jpg"), test::gradientPicture(40, 30), "jpeg");
    open("a<b>bold.jpg");
    auto *label = find<QLabel>("Label1");
    QCOMPARE(label->text(), path("a<b>bold.jpg"));
    // Without this format a label guesses from the text whether it is markup, and "<b>" would
    // vanish from the name and turn the rest bold.
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(find<QLabel>("Label2")->textFormat(), Qt::PlainText);
    action("mn6")->trigger();
    QPointer<TForm8> dialog = m_viewer->form8();
    QVERIFY(dialog);
    auto *name = dialog->findChild<QLabel *>("Label2");
    QCOMPARE(name->text(), QStringLiteral("\"a<b>bold.jpg\""));
    QCOMPARE(name->textFormat(), Qt::PlainText);
    // Declines, so the file is kept and the dialog frees itself.
    dialog->Panel2Click();
    QTRY_VERIFY(dialog.isNull());
}

void TestViewerWindow::stepToANeighbourDecodedAhead()
{
    open("p1.jpg");
    m_viewer->Timer2Timer(); // the first refit decodes once more
    const int decodes = m_viewer->loader().decodes();
    // Without this wait the step could come before the neighbour is ready, and the checks below
    // would depend on timing.
    m_viewer->loader().waitForLookAhead();
    QTest::mouseClick(find("Panel3"), Qt::LeftButton);
    // Shown as it would be without the look-ahead, but decoded on the worker.
    QVERIFY(m_viewer->loader().lastFromLookAhead());
    // decodes() does not count the worker's look-ahead, so an unchanged number means that the step
    // started no decode of its own.
    QCOMPARE(m_viewer->loader().decodes(), decodes);
    QCOMPARE(m_state.PhotoIndex, 1);
    QCOMPARE(m_state.PhotoWidth, 300);
    QCOMPARE(m_state.PhotoHeight, 400);
    QCOMPARE(find<QLabel>("Label1")->text(), path("p2.png"));
    auto *photo = find<SurfaceView>("Image1");
    // 300 x 400 is bound by the height: 471 * 3 / 4 = 353 wide, with (758 - 353.25) / 2 = 202 on
    // the left.
    QCOMPARE(photo->geometry(), QRect(202, 0, 353, 471));
    // Just the photo's part of the screen-sized surface is compared.
    const QImage ahead = photo->surface().copy(0, 0, 353, 471);
    // The expected pixels are drawn afresh from a direct decode: the same background, target size
    // and smooth scaling. The comparison is exact, so any change in how the viewer draws has to be
    // made here as well.
    QImage now(353, 471, QImage::Format_RGB32);
    now.fill(kPhotoArea);
    QPainter painter(&now);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(0, 0, 353, 471), imaging::decodeFile(path("p2.png")).image());
    painter.end();
    QCOMPARE(ahead, now);

    // Stepping back: the one behind was decoded ahead too.
    m_viewer->loader().waitForLookAhead();
    QTest::mouseClick(find("Panel5"), Qt::LeftButton);
    QVERIFY(m_viewer->loader().lastFromLookAhead());
    QCOMPARE(m_state.PhotoIndex, 0);

    // A photo rewritten meanwhile is decoded again, as it now is.
    m_viewer->loader().waitForLookAhead();
    test::writePicture(path("p2.png"), test::gradientPicture(200, 100), "png");
    // Sets the time well ahead, so that it differs from the one the look-ahead saw even if both
    // writes fall within the file system's time resolution.
    QFile(path("p2.png")).setFileTime(QDateTime::currentDateTime().addSecs(10), QFileDevice::FileModificationTime);
    QTest::mouseClick(find("Panel3"), Qt::LeftButton);
    settle();
    // The picture decoded ahead is out of date and must not be used; the width of 200 below comes
    // from the new file.
    QVERIFY(!m_viewer->loader().lastFromLookAhead());
    QCOMPARE(m_state.PhotoWidth, 200);
}

void TestViewerWindow::stepDuringASlowDecodeShowsOnlyTheLast()
{
    open("p1.jpg");
    // Its destructor lets the held decodes go, so a check that fails and returns early leaves no
    // worker waiting.
    const test::SlowDecoder slow("p2.png");
    m_viewer->loader().setDecoder(slow.decoder());
    m_viewer->loader().forget(path("p2.png")); // not decoded ahead before it was slow
    auto *photo = find<SurfaceView>("Image1");
    // A copy of the pixels, since the surface itself is what the viewer draws on.
    const QImage before = photo->surface().copy();
    const QRect place = photo->geometry();
    QTest::keyClick(m_viewer, Qt::Key_Right);
    QTRY_COMPARE(slow.held(), 1);
    // While it decodes, the window answers and keeps the photo before.
    QVERIFY(m_viewer->loading());
    // The position is already that of the photo asked for, while labels, place and pixels are
    // still those of the photo shown. The two agree again once loading is over.
    QCOMPARE(m_state.PhotoIndex, 1);
    QCOMPARE(find<QLabel>("Label1")->text(), path("p1.jpg"));
    QCOMPARE(find<QLabel>("Label2")->text(), QStringLiteral("0"));
    QCOMPARE(photo->geometry(), place);
    QCOMPARE(photo->surface(), before);
    // A second step goes past it: that photo is shown, and the slow one never.
    QTest::keyClick(m_viewer, Qt::Key_Right);
    QCOMPARE(m_state.PhotoIndex, 2);
    settle();
    QCOMPARE(find<QLabel>("Label1")->text(), path("p3.jpg"));
    QCOMPARE(find<QLabel>("Label2")->text(), QStringLiteral("2"));
    QTest::keyClick(m_viewer, Qt::Key_Right);
    settle();
    QCOMPARE(m_state.PhotoWidth, 400);
    QCOMPARE(m_state.PhotoHeight, 100);
    // The decode that was passed over now finishes with p10.jpg on display. Its late result has to
    // be dropped.
    slow.open();
    m_viewer->loader().waitForLookAhead();
    // Delivers any result still queued for the window, so that one wrongly accepted would show in
    // the checks below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    QCOMPARE(find<QLabel>("Label1")->text(), path("p10.jpg"));
    QCOMPARE(m_state.PhotoWidth, 400);
    QCOMPARE(m_state.PhotoHeight, 100);
    QVERIFY(!slow.heldOnWindowThread());
}

void TestViewerWindow::closeWhileAPhotoDecodes()
{
    const test::SlowDecoder slow(".png");
    m_viewer->loader().setDecoder(slow.decoder());
    // Not through open(), whose settle() would wait for the very decode that is being held.
    m_platform->openAnswers.push_back(path("p2.png"));
    QTest::mouseClick(find("Panel6"), Qt::LeftButton);
    QTRY_VERIFY(slow.held() > 0);
    QTest::keyClick(m_viewer, Qt::Key_E); // the viewer's close
    QTRY_VERIFY(m_viewer.isNull());       // gone while its photo is still held in the decoder
    QVERIFY(m_main->isVisible());
    QVERIFY(!m_state.BitmapLoaded);
    // Has to come before the wait below, which would otherwise wait for a decode that cannot end.
    slow.open();
    // Called on the class, since the viewer and its loader are gone by now.
    imaging::PhotoLoader::waitForLookAhead();
    // A result delivered after the window's end must find no one to draw on; a mistake here shows
    // as a crash and not as a failed check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

namespace {

// Counts the key presses a control receives.
struct KeySpy : QObject {
    int presses = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        presses += event->type() == QEvent::KeyPress;
        // Lets the event go on to the control, so that the spy counts without changing what the
        // key does.
        return false;
    }
};

// A key pressed on the focused control, with its place on the keyboard.
void press(QWidget *target, int key, quint32 scanCode, Qt::KeyboardModifiers modifiers = {})
{
    // Built by hand because QTest::keyClick cannot set a scan code, and the viewer tells some keys
    // by their place on the keyboard.
    QKeyEvent down(QEvent::KeyPress, key, modifiers, scanCode, 0, 0, QString());
    // Sent, not posted: the key has been handled when this returns, so callers can check its
    // effect at once. The target must live until the release below has been sent.
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers, scanCode, 0, 0, QString());
    QApplication::sendEvent(target, &up);
}

} // namespace

void TestViewerWindow::keysBeforeAnyFolderReachNoControl()
{
    // Listed keys are handled even when their command cannot act; 8 and 9 are not.
    auto *radio = find<QRadioButton>("RadioButton1");
    QTest::mouseClick(find("Panel11"), Qt::LeftButton);
    radio->setFocus();
    KeySpy spy;
    radio->installEventFilter(&spy);
    for (Qt::Key key : {Qt::Key_Right, Qt::Key_Left, Qt::Key_Down, Qt::Key_Up, Qt::Key_Return, Qt::Key_Space, Qt::Key_G,
                        Qt::Key_F, Qt::Key_M})
        QTest::keyClick(radio, key);
    // The viewer took the keys before they reached the focused button, although without a folder
    // none of them could act.
    QCOMPARE(spy.presses, 0);
    QVERIFY(!radio->isChecked()); // the space bar did not press it
    // What the keys would have done: Up asks where to copy, M goes to full screen, and the space
    // bar opens the preview.
    QCOMPARE(m_platform->saveRequests.size(), 0);
    QVERIFY(!m_viewer->windowState().FullScreen);
    QVERIFY(!m_viewer->form14());
    QTest::keyClick(radio, Qt::Key_8);
    QTest::keyClick(radio, Qt::Key_9);
    // The two keys that do get through also prove that the spy was counting.
    QCOMPARE(spy.presses, 2);
}

void TestViewerWindow::keysOfTheViewer()
{
    open("p1.jpg");
    QWidget *focus = find("Panel6");
    // Arrows step, whatever modifiers are held.
    press(focus, Qt::Key_Right, 114);
    QCOMPARE(m_state.PhotoIndex, 1);
    press(focus, Qt::Key_Left, 113, Qt::ShiftModifier | Qt::ControlModifier);
    QCOMPARE(m_state.PhotoIndex, 0);
    // Up copies (the dialog is asked, here cancelled).
    press(focus, Qt::Key_Up, 111);
    QCOMPARE(m_platform->saveRequests.size(), 1);
    // G turns right, F on a Cyrillic layout (the key at F's place) left,
    // each shown once its file is written.
    press(focus, Qt::Key_G, 42);
    // A quarter turn swaps 400 x 300 to 300 x 400. It is waited for, as the file is written on
    // another thread first.
    QTRY_COMPARE(m_state.PhotoWidth, 300);
    // The key code is a Cyrillic letter and says nothing of F; scan code 41 alone gives the place.
    press(focus, 0x0410, 41);
    QTRY_COMPARE(m_state.PhotoWidth, 400);
    // Digits choose the intervals: 4 is "5", 7 is manual; the keypad chooses nothing.
    press(focus, Qt::Key_4, 13);
    QVERIFY(find<QRadioButton>("RadioButton4")->isChecked());
    QCOMPARE(m_viewer->findChild<QTimer *>("Timer1")->interval(), 5000);
    // The chosen button takes the focus, so the presses that follow are sent to whatever has it
    // now.
    QCOMPARE(QApplication::focusWidget(), find<QRadioButton>("RadioButton4"));
    QVERIFY(!m_viewer->slideShow().manual());
    // The same digit, but with the keypad's modifier and scan code, must leave the choice as it
    // was.
    press(QApplication::focusWidget(), Qt::Key_2, 88, Qt::KeypadModifier);
    QVERIFY(find<QRadioButton>("RadioButton4")->isChecked());
    // With Shift the key reports "#" instead of 3, so the digit is known by its scan code, 12.
    press(QApplication::focusWidget(), Qt::Key_NumberSign, 12, Qt::ShiftModifier); // Shift+3
    QVERIFY(find<QRadioButton>("RadioButton3")->isChecked());
    // Right starts the show now; Down stops it.
    press(QApplication::focusWidget(), Qt::Key_Right, 114);
    QVERIFY(m_viewer->findChild<QTimer *>("Timer1")->isActive());
    press(QApplication::focusWidget(), Qt::Key_Down, 116);
    QVERIFY(!m_viewer->findChild<QTimer *>("Timer1")->isActive());
    press(QApplication::focusWidget(), Qt::Key_7, 16);
    QVERIFY(find<QRadioButton>("RadioButton9")->isChecked());
    QVERIFY(m_viewer->slideShow().manual());
    // F4 minimizes.
    press(focus, Qt::Key_F4, 70);
    // Named through QWidget because the viewer has a windowState() of its own, which returns other
    // data such as FullScreen.
    QVERIFY(m_viewer->QWidget::windowState().testFlag(Qt::WindowMinimized));
}

void TestViewerWindow::digitsInFullScreenChooseNothing()
{
    open("p1.jpg");
    press(find("Panel6"), Qt::Key_M, 58);
    QVERIFY(m_viewer->windowState().FullScreen);
    // Sent to the viewer itself, since the strip with its buttons is hidden in full screen.
    press(m_viewer, Qt::Key_2, 11);
    QVERIFY(find<QRadioButton>("RadioButton9")->isChecked());
    press(m_viewer, Qt::Key_Right, 114); // stepping still works
    QCOMPARE(m_state.PhotoIndex, 1);
    press(m_viewer, Qt::Key_M, 58);
    QVERIFY(!m_viewer->windowState().FullScreen);
}

void TestViewerWindow::closeByKey_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("E") << int(Qt::Key_E) << 0;
    QTest::newRow("Ctrl+E") << int(Qt::Key_E) << int(Qt::ControlModifier);
    QTest::newRow("E on a Cyrillic layout") << 0x0423 << 0;
}

void TestViewerWindow::closeByKey()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    // Scan code 26 is the same in the three rows: neither a modifier nor another layout's letter
    // may keep the key from closing the window.
    press(find("Panel6"), key, 26, Qt::KeyboardModifiers(modifiers));
    QTRY_VERIFY(m_viewer.isNull());
    QVERIFY(m_main->isVisible());
}

void TestViewerWindow::previewByKeyStopsTheShowAndReleasesThePhoto()
{
    open("p1.jpg");
    QTest::mouseClick(find<QRadioButton>("RadioButton1"), Qt::LeftButton, {}, QPoint(5, 10));
    QTest::mouseClick(find("Panel3"), Qt::LeftButton);
    press(find("Panel6"), Qt::Key_Space, 65);
    QVERIFY(m_viewer->form14());
    QVERIFY(!m_viewer->findChild<QTimer *>("Timer1")->isActive());
    QCOMPARE(colourOf("Panel4"), kActive);
    // The viewer gives up its bitmap while the preview is open.
    QVERIFY(!m_state.BitmapLoaded);
    QTRY_COMPARE(m_state.PreviewOpen, 1);
    m_viewer->form14()->close();
    // Closing hides the preview but does not free it: form14() still returns it here, unlike the
    // viewer itself, which goes when closed.
    QTRY_VERIFY(!m_viewer->form14()->isVisible());
    QVERIFY(!m_viewer->findChild<QTimer *>("Timer1")->isActive()); // stays stopped
}

void TestViewerWindow::openRestartsATimedShow()
{
    open("p1.jpg");
    QTest::mouseClick(find<QRadioButton>("RadioButton3"), Qt::LeftButton, {}, QPoint(5, 10));
    QTest::mouseClick(find("Panel5"), Qt::LeftButton);
    QVERIFY(m_state.SlideBackward);
    open("p2.png");
    // Opening a file while a timed show runs starts it again, forward, whatever its direction was.
    QVERIFY(!m_state.SlideBackward);
    QCOMPARE(colourOf("Panel3"), kActive);
    QCOMPARE(m_state.PhotoIndex, 1);
    m_viewer->Timer1Timer();
    QCOMPARE(m_state.PhotoIndex, 2);
    // A cancelled open stops the show.
    m_platform->openAnswers.push_back(std::nullopt);
    QTest::mouseClick(find("Panel6"), Qt::LeftButton);
    QCOMPARE(colourOf("Panel4"), kActive);
}

void TestViewerWindow::intervalButtonsWiden()
{
    QTest::mouseClick(find("Panel11"), Qt::LeftButton);
    // 257 has room for the last radio button, which ends at 214 + 36 = 250. At 48 the "Руч."
    // button, ending at 46, is the one in view.
    QCOMPARE(find<QFrame>("Panel12")->width(), 257);
    QTest::mouseClick(find("Panel11"), Qt::LeftButton);
    QCOMPARE(find<QFrame>("Panel12")->width(), 48);
}

void TestViewerWindow::menuSteppingNeedsThePanel()
{
    open("p1.jpg");
    action("mn3")->trigger();
    QCOMPARE(m_state.PhotoIndex, 1);
    action("mn1")->trigger();
    QCOMPARE(m_state.PhotoIndex, 0);
    // A folder of one photo disables the panels; the items stay enabled but do nothing.
    QTemporaryDir single;
    test::writePicture(single.filePath("only.png"), test::gradientPicture(10, 10), "png");
    m_platform->openAnswers.push_back(single.filePath("only.png"));
    QTest::mouseClick(find("Panel6"), Qt::LeftButton);
    QVERIFY(action("mn3")->isEnabled());
    m_state.PhotoLastIndex = 5; // would step, were the panel enabled
    action("mn3")->trigger();
    QCOMPARE(m_state.PhotoIndex, 0);
}

void TestViewerWindow::fullScreenRoundTrip()
{
    open("p1.jpg");
    m_viewer->move(100, 80);
    m_viewer->resize(700, 500);
    // Measured with the frame, since full screen takes the frame away and the way back must
    // restore the window's outer place.
    const QRect before = m_viewer->frameGeometry();
    // A real double click on the photo toggles once (not again in the area around it).
    auto *photo = find<SurfaceView>("Image1");
    QTest::mouseDClick(photo, Qt::LeftButton, {}, photo->rect().center());
    settle();
    QVERIFY(m_viewer->windowState().FullScreen);
    QVERIFY(m_viewer->windowState().SkipNextRefit);
    QVERIFY(m_viewer->windowFlags().testFlag(Qt::FramelessWindowHint));
    // The whole screen, not the area that a desktop's panels leave free.
    QCOMPARE(m_viewer->geometry(), QRect(0, 0, 1920, 1080));
    QVERIFY(!find<QFrame>("Panel2")->isVisible());
    // 1080 * 4 / 3 = 1440 wide, with (1920 - 1440) / 2 = 240 on each side.
    QCOMPARE(find<SurfaceView>("Image1")->geometry(), QRect(240, 0, 1440, 1080));
    QCOMPARE(m_state.SavedWidth, before.width());
    // Changing the window's flags can make a new native window, and dropping files has to work
    // after that too.
    QVERIFY(m_viewer->acceptDrops());
    // The first refit tick after the toggle is skipped.
    m_viewer->Timer2Timer();
    QVERIFY(!m_viewer->windowState().SkipNextRefit);

    m_viewer->Image1DblClick();
    QVERIFY(!m_viewer->windowState().FullScreen);
    QVERIFY(!m_viewer->windowFlags().testFlag(Qt::FramelessWindowHint));
    // The window manager may apply the old geometry a little later, so it is waited for.
    QTRY_COMPARE(m_viewer->frameGeometry(), before);
    QVERIFY(find<QFrame>("Panel2")->isVisible());
    QCOMPARE(find<QFrame>("Panel13")->height(), m_viewer->height() - 44);
}

void TestViewerWindow::doubleClickBeforeAnyPhoto()
{
    QTest::mouseDClick(find<QFrame>("Panel13"), Qt::LeftButton);
    // Without a photo the double click changes no mode and leaves no refit to be skipped.
    QVERIFY(!m_viewer->windowState().FullScreen);
    QVERIFY(!m_viewer->windowState().SkipNextRefit);
}

void TestViewerWindow::dropOpensTheFirstAndClicksUnderTheCursor()
{
    // The cursor rests on "< >": the click after the drop widens the intervals.
    PanelButton *widen = find("Panel11");
    m_platform->cursor = widen->mapToGlobal(QPoint(10, 10));
    // Two files are dropped and the first one counts: p2.png, index 1.
    m_viewer->dropFiles({QUrl::fromLocalFile(path("p2.png")), QUrl::fromLocalFile(path("p1.jpg"))});
    QCOMPARE(m_state.PhotoIndex, 1);
    QVERIFY(!m_state.OpenedByDrop);
    QCOMPARE(m_state.DroppedFileName, path("p2.png"));
    QCOMPARE(find<QFrame>("Panel12")->width(), 257);

    // A file the viewer does not take opens nothing; the click still comes.
    m_viewer->dropFiles({QUrl::fromLocalFile(path("notes.txt"))});
    QCOMPARE(m_state.PhotoIndex, 1);
    // The click that follows the drop presses "< >" a second time, so the strip is narrow again.
    QCOMPARE(find<QFrame>("Panel12")->width(), 48);
    QCOMPARE(m_platform->openFilters.size(), 0);
}

void TestViewerWindow::copyIntoTheCopiedPhotoFolder()
{
    open("p1.jpg");
    QVERIFY(QDir().mkpath(path("dest")));
    // A running timed show stops, even when the dialog is then cancelled.
    QTest::mouseClick(find<QRadioButton>("RadioButton1"), Qt::LeftButton, {}, QPoint(5, 10));
    QTest::mouseClick(find("Panel3"), Qt::LeftButton);
    m_platform->saveAnswers.push_back(std::nullopt);
    QTest::mouseClick(find("Panel7"), Qt::LeftButton);
    QCOMPARE(colourOf("Panel4"), kActive);
    QCOMPARE(m_platform->saveRequests.back().proposedName, QStringLiteral("p1.jpg"));
    QCOMPARE(m_platform->saveRequests.back().initialFolder, m_dir->path() + u'/');
    // The photo is released before the dialog is asked, so a cancelled copy leaves the viewer
    // without its bitmap.
    QVERIFY(!m_state.BitmapLoaded);

    m_platform->saveAnswers.push_back(path("dest/holiday"));
    action("mn4")->trigger();
    // The name was given without an ending: the photo's own is added, and the copy goes into a
    // subfolder made inside the chosen folder.
    const QString copied = path("dest/Скопированное фото/holiday.jpg");
    QCOMPARE(QFileInfo(copied).size(), QFileInfo(path("p1.jpg")).size());
    // Remembers the folder chosen in the dialog, not the subfolder the copy went into; otherwise
    // each further copy would nest one level deeper.
    QCOMPARE(m_viewer->windowState().LastCopyFolder, path("dest/"));

    // The next copy starts in the folder chosen last; the same name collides.
    m_platform->saveAnswers.push_back(path("dest/holiday.jpg"));
    action("mn4")->trigger();
    QCOMPARE(m_platform->saveRequests.back().initialFolder, path("dest/"));
    QCOMPARE(m_platform->messages, QStringList{"Файл с таким именем уже существует.\nСМЕНИТЕ ПАПКУ или ИМЯ ФАЙЛА."});
    // Nothing of it changed the list or the position.
    QCOMPARE(m_state.PhotoIndex, 0);
    QCOMPARE(m_state.PhotoLastIndex, 3);

    // A copy that fails (too little room) says so, naming the file, and leaves nothing.
    m_platform->saveAnswers.push_back(path("dest/full"));
    // No file may grow past 100 bytes meanwhile, so the copy fails partway through its writing.
    test::withFileSizeLimit(100, [&] {
        action("mn4")->trigger();
        return 0;
    });
    QCOMPARE(m_platform->errors.size(), 1);
    // Compared by its beginning: with an empty reason the message is just its fixed part, and the
    // real one goes on with the system's words.
    QVERIFY2(m_platform->errors.back().startsWith(messages::notCopied(path("p1.jpg"), {})),
             qPrintable(m_platform->errors.back()));
    QVERIFY(!QFile::exists(path("dest/Скопированное фото/full.jpg")));
}

void TestViewerWindow::fileCommandsNeedAFile()
{
    open("notes.txt"); // the position addresses no photo
    for (const char *item : {"mn4", "mn5", "mn6"})
        action(item)->trigger();
    // One message for each of the three commands, and neither the save dialog nor the confirmation
    // opens.
    QCOMPARE(m_platform->messages, QStringList(3, QStringLiteral("Нет файла.")));
    QVERIFY(m_platform->saveRequests.empty());
    QVERIFY(!m_viewer->form8());
}

void TestViewerWindow::moveThenStepBackShowsNoFile()
{
    open("p2.png");
    QVERIFY(QDir().mkpath(path("elsewhere")));
    m_platform->saveAnswers.push_back(path("elsewhere/p2"));
    action("mn5")->trigger();
    // A first move proposes no folder, where a first copy starts in the photo's own.
    QCOMPARE(m_platform->saveRequests.back().initialFolder, QString());
    QVERIFY(!QFile::exists(path("p2.png")));
    QVERIFY(QFile::exists(path("elsewhere/p2.png")));
    // The moved photo's name stays in the list. One step on and one back return to index 1, whose
    // file is no longer there.
    QTest::mouseClick(find("Panel3"), Qt::LeftButton);
    QTest::mouseClick(find("Panel5"), Qt::LeftButton);
    QCOMPARE(find<QLabel>("Label1")->text(), TForm7g::NoFileText);

    // A taken name is refused and nothing moves.
    m_platform->saveAnswers.push_back(path("p10.jpg"));
    QTest::mouseClick(find("Panel5"), Qt::LeftButton); // p1.jpg
    action("mn5")->trigger();
    QCOMPARE(m_platform->messages.size(), 1);
    QVERIFY(QFile::exists(path("p1.jpg")));

    // A move that fails (no such folder) says so, naming the file.
    m_platform->saveAnswers.push_back(path("no/such/folder/p1.jpg"));
    action("mn5")->trigger();
    QVERIFY(QFile::exists(path("p1.jpg")));
    // The missing folder is not created; the failure goes to errors, while a taken name went to
    // messages.
    QCOMPARE(m_platform->errors.size(), 1);
    QVERIFY2(m_platform->errors.back().startsWith(messages::notMoved(path("p1.jpg"), {})),
             qPrintable(m_platform->errors.back()));
}

void TestViewerWindow::deleteAsksFirst()
{
    QTemporaryDir trashHome;
    // On Linux the user's trash lies under this folder, so the deleted photo lands in the case's
    // own directory and not in the real trash.
    qputenv("XDG_DATA_HOME", QFile::encodeName(trashHome.path()));
    open("p1.jpg");
    m_viewer->move(0, 0); // the confirmation is centred on the screen, not on the viewer
    action("mn6")->trigger();
    QPointer<TForm8> dialog = m_viewer->form8();
    QVERIFY(dialog);
    QVERIFY(dialog->isModal());
    const QRect screen = dialog->screen()->availableGeometry();
    // Centred in the free part of the screen. With 1920 x 1080 free, that is (1920 - 382) / 2 =
    // 769 from the left and (1080 - 146) / 2 = 467 from the top.
    QCOMPARE(dialog->geometry(),
             QRect(screen.x() + (screen.width() - 382) / 2, screen.y() + (screen.height() - 146) / 2, 382, 146));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Подтверждение удаления файла"));
    QCOMPARE(dialog->size(), QSize(382, 146));
    QCOMPARE(dialog->findChild<QLabel *>("Label1")->text(), QStringLiteral("Вы действительно хотите удалить файл"));
    QCOMPARE(dialog->findChild<QLabel *>("Label2")->text(), QStringLiteral("\"p1.jpg\""));
    action("mn6")->trigger(); // a second request while it is open does nothing more
    QCOMPARE(m_viewer->form8(), dialog.data());
    QTest::mouseClick(dialog->findChild<PanelButton *>("Panel2"), Qt::LeftButton);
    QTRY_VERIFY(dialog.isNull());
    QVERIFY(QFile::exists(path("p1.jpg")));

    action("mn6")->trigger();
    dialog = m_viewer->form8();
    QTest::mouseClick(dialog->findChild<PanelButton *>("Panel1"), Qt::LeftButton);
    QTRY_VERIFY(dialog.isNull());
    QVERIFY(!QFile::exists(path("p1.jpg")));
    QVERIFY(QFile::exists(trashHome.filePath("Trash/files/p1.jpg")));
    // The list still holds it; shown again it is the no-file text.
    m_viewer->ipl();
    // Deleting does not touch the list, so showing the same position again finds no file.
    QCOMPARE(find<QLabel>("Label1")->text(), TForm7g::NoFileText);
}

void TestViewerWindow::trashThatRefusesAsksAgain()
{
    // A photo on a file system with no trash (the tmpfs in /dev/shm).
    QTemporaryDir shm(QStringLiteral("/dev/shm/lumeno-XXXXXX"));
    if (!shm.isValid())
        QSKIP("no /dev/shm here");
    for (const char *name : {"a.jpg", "b.jpg"})
        QVERIFY(test::gradientPicture(40, 30).save(shm.filePath(QString::fromLatin1(name))));
    m_platform->openAnswers.push_back(shm.filePath("a.jpg"));
    QTest::mouseClick(find("Panel6"), Qt::LeftButton);
    // The first round ends with "Нет" and keeps the file, so the second round can start from the
    // same state and end with "Да".
    for (const bool yes : {false, true}) {
        action("mn6")->trigger();
        QPointer<TForm8> dialog = m_viewer->form8();
        QTest::mouseClick(dialog->findChild<PanelButton *>("Panel1"), Qt::LeftButton); // "Да": to the trash
        // The dialog stays open and puts another question; the first "Да" must not delete the file
        // for good.
        QVERIFY(dialog);                                                               // refused: asked again
        QCOMPARE(dialog->findChild<QLabel *>("Label1")->text(), TForm8::TrashRefused);
        QCOMPARE(dialog->findChild<QLabel *>("Label2")->text(), QStringLiteral("\"a.jpg\""));
        QVERIFY(QFile::exists(shm.filePath("a.jpg")));
        QTest::mouseClick(dialog->findChild<PanelButton *>(yes ? "Panel1" : "Panel2"), Qt::LeftButton);
        QTRY_VERIFY(dialog.isNull());
        QCOMPARE(QFile::exists(shm.filePath("a.jpg")), !yes); // "Нет" keeps it, "Да" deletes it for good
    }
    QVERIFY(QFile::exists(shm.filePath("b.jpg")));
    // A trash that refuses leads to a question and is not reported as an error.
    QVERIFY(m_platform->errors.isEmpty());
}

void TestViewerWindow::failedTurnIsReported()
{
    // An animated PNG keeps its frames: the turn is refused, and the user told why.
    test::writePicture(path("still.png"), test::asymmetricPicture(8, 6), "png");
    // The eight bytes are two big-endian numbers, 2 frames and 0 repeats, where 0 means endless.
    // The length is given because the data begin with a zero byte, at which a plain string would
    // end.
    test::writeBytes(path("anim.png"),
                     test::withPngChunk(test::readBytes(path("still.png")), "acTL", QByteArray("\0\0\0\2\0\0\0\0", 8)));
    open("anim.png");
    const QByteArray before = test::readBytes(path("anim.png"));
    action("pG1")->trigger();
    // Waited for, as the refusal comes from the worker that was to write the turned file.
    QTRY_COMPARE(m_platform->errors, QStringList{messages::notTurned(path("anim.png"), "в нём несколько кадров")});
    QCOMPARE(test::readBytes(path("anim.png")), before);
    QCOMPARE(find<QLabel>("Label1")->text(), path("anim.png")); // still shown
}

void TestViewerWindow::rawPhotosListedSteppedNeverTurned()
{
    // Two DNGs among the folder's photos: listed in name order after them,
    // shown upright at their own size, stepped through; a turn is refused
    // with its reason and the camera's file left as it was.
    QImage scene(160, 120, QImage::Format_RGB32);
    scene.fill(QColor(200, 40, 30));
    test::DngContent turned;
    turned.scene = scene;
    // A camera held sideways: the stored 160 x 120 has to be shown as 120 x 160.
    turned.orientation = 6;
    test::writeBytes(path("r1.dng"), test::makeDng(turned));
    scene.fill(QColor(30, 60, 190));
    test::DngContent plain;
    plain.scene = scene;
    // The ending in capitals checks that listing does not depend on case.
    test::writeBytes(path("r2.DNG"), test::makeDng(plain));
    open("r1.dng");
    QCOMPARE(m_state.PhotoList.mid(0, 6), (QStringList{path("p1.jpg"), path("p2.png"), path("p3.jpg"), path("p10.jpg"),
                                                       path("r1.dng"), path("r2.DNG")}));
    QCOMPARE(m_state.PhotoIndex, 4);
    QCOMPARE(m_state.PhotoWidth, 120);
    QCOMPARE(m_state.PhotoHeight, 160);
    auto *photo = find<SurfaceView>("Image1");
    // Since the photo is drawn from the surface's corner, half the widget's size is the photo's
    // centre on the surface. The channels may be off by 3, as developing rounds colours.
    const QColor red = photo->surface().pixelColor(photo->width() / 2, photo->height() / 2);
    QVERIFY2(qAbs(red.red() - 200) <= 3 && qAbs(red.blue() - 30) <= 3, qPrintable(red.name()));

    QTest::mouseClick(find("Panel3"), Qt::LeftButton);
    QCOMPARE(m_state.PhotoIndex, 5);
    QCOMPARE(find<QLabel>("Label1")->text(), path("r2.DNG"));
    QCOMPARE(m_state.PhotoWidth, 160);
    const QColor blue = photo->surface().pixelColor(photo->width() / 2, photo->height() / 2);
    QVERIFY2(qAbs(blue.blue() - 190) <= 3 && qAbs(blue.red() - 30) <= 3, qPrintable(blue.name()));

    const QByteArray before = test::readBytes(path("r2.DNG"));
    action("pG1")->trigger();
    QCOMPARE(test::readBytes(path("r2.DNG")), before);
    // Checked without waiting: a RAW file is refused by the time the action returns, before any
    // worker is involved.
    QCOMPARE(m_platform->errors,
             QStringList{messages::notTurned(path("r2.DNG"), "это снимок RAW: файл камеры не перезаписывается")});
}

void TestViewerWindow::rawPreviewShownUntilFullScreenNeedsMore()
{
    // A DNG whose preview (yellow) covers the window but not the screen: the
    // preview is shown, with no development; full screen shows it scaled at
    // once and the raw data (red) once it is developed off the window's
    // thread; back in the window, the developed photo stays.
    test::DngContent content;
    content.scene = QImage(1000, 750, QImage::Format_RGB32);
    content.scene.fill(QColor(200, 40, 30));
    // The window needs 628 x 471, which 640 x 480 covers; full screen needs 1440 x 1080, which it
    // does not.
    content.preview = QImage(640, 480, QImage::Format_RGB32);
    content.preview.fill(QColor(250, 200, 0));
    content.bits = 8;
    test::writeBytes(path("r.dng"), test::makeDng(content));
    open("r.dng");
    auto *photo = find<SurfaceView>("Image1");
    const auto centre = [photo] { return photo->surface().pixelColor(photo->width() / 2, photo->height() / 2); };
    const auto near = [](QColor colour, QColor expected) {
        return qAbs(colour.red() - expected.red()) <= 8 && qAbs(colour.green() - expected.green()) <= 8 &&
               qAbs(colour.blue() - expected.blue()) <= 8;
    };
    imaging::PhotoLoader &loader = m_viewer->loader();
    QVERIFY(loader.current().standsIn());
    QVERIFY2(near(centre(), QColor(250, 200, 0)), qPrintable(centre().name()));
    QVERIFY(!loader.decodingFuller());
    // The size reported is that of the photo itself, not the 640 of the preview standing in for
    // it.
    QCOMPARE(m_state.PhotoWidth, 1000);

    // The development held until the preview is seen scaled meanwhile.
    const test::SlowDecoder slow("r.dng", test::SlowDecoder::Held::Fuller);
    loader.setDecoder(slow.decoder());
    m_viewer->Image1DblClick(); // the first refit decodes once more: from the preview
    settle();
    QCOMPARE(loader.decodes(), 2);
    QVERIFY(m_viewer->windowState().FullScreen);
    QCOMPARE(photo->geometry(), QRect(240, 0, 1440, 1080));
    QVERIFY2(near(centre(), QColor(250, 200, 0)), qPrintable(centre().name())); // scaled meanwhile
    // The scaled preview is already on display while the development is under way.
    QVERIFY(loader.decodingFuller());
    slow.open();
    QTRY_VERIFY_WITH_TIMEOUT(!loader.decodingFuller(), 30000);
    QVERIFY2(near(centre(), QColor(200, 40, 30)), qPrintable(centre().name()));
    // Development is counted apart in fullerDecodes(), so this number stays at 2: the open and the
    // first refit.
    QCOMPARE(loader.decodes(), 2);
    QCOMPARE(loader.fullerDecodes(), 1);

    m_viewer->Image1DblClick();
    QVERIFY(!m_viewer->windowState().FullScreen);
    QVERIFY2(near(centre(), QColor(200, 40, 30)), qPrintable(centre().name()));
    QCOMPARE(loader.decodes(), 2);

    // Closed while developing: stopped, nothing drawn afterwards.
    m_state.ReloadPending = true;
    m_viewer->ipl();
    settle();
    QVERIFY(loader.current().standsIn());
    m_viewer->Image1DblClick();
    // The slow decoder is open by now, so the window is closed straight after this check, while
    // the development still runs.
    QVERIFY(loader.decodingFuller());
    m_viewer->close();
    QTRY_VERIFY(m_viewer.isNull());
}

void TestViewerWindow::rotateFromTheMenu()
{
    open("p1.jpg"); // 400 x 300
    QTest::mouseClick(find<QRadioButton>("RadioButton1"), Qt::LeftButton, {}, QPoint(5, 10));
    QTest::mouseClick(find("Panel3"), Qt::LeftButton);
    action("pG1")->trigger();
    QCOMPARE(colourOf("Panel4"), kActive); // the show stopped
    QTRY_COMPARE(m_state.PhotoWidth, 300);
    QCOMPARE(m_state.PhotoHeight, 400);
    // The file itself was turned, not just the picture on display.
    QCOMPARE(imaging::decodeFile(path("p1.jpg")).size(), QSize(300, 400));
    QCOMPARE(find<SurfaceView>("Image1")->geometry(), QRect(202, 0, 353, 471));
    action("F1")->trigger();
    QTRY_COMPARE(m_state.PhotoWidth, 400);

    // A ".tiff" is not turned; the next turn of a ".png" is.
    test::writePicture(path("t.tiff"), test::gradientPicture(40, 20), "tiff");
    open("t.tiff");
    action("F1")->trigger();
    QCOMPARE(imaging::decodeFile(path("t.tiff")).size(), QSize(40, 20));
    open("p2.png");
    action("pG1")->trigger();
    // The wait decodes the file again and again until the turned one, 400 x 300, is in place.
    QTRY_COMPARE(imaging::decodeFile(path("p2.png")).size(), QSize(400, 300));
}

void TestViewerWindow::turnIsWrittenOffTheWindowsThread()
{
    open("p1.jpg"); // 400 x 300
    // Kept from before the turns, to compare pixel by pixel with the result.
    const QImage original = imaging::decodeFile(path("p1.jpg")).image();
    auto *photo = find<SurfaceView>("Image1");
    const QRect shown = photo->geometry();
    action("pG1")->trigger();
    // Until its file is written, the photo stays as it was shown.
    QCOMPARE(m_state.PhotoWidth, 400);
    QCOMPARE(photo->geometry(), shown);
    // A second turn and a delete wait for it, in order.
    action("pG1")->trigger();
    // Queued behind both turns: the confirmation must not offer to delete a file that is still
    // being written.
    action("mn6")->trigger();
    QVERIFY(!m_viewer->form8());
    QTRY_VERIFY(m_viewer->form8()); // the delete's confirmation, once both turns are written
    const QImage turned = imaging::decodeFile(path("p1.jpg")).image();
    // Two quarter turns make a half turn, so the sides are back at 400 x 300.
    QCOMPARE(turned.size(), QSize(400, 300));
    for (const QPoint at : {QPoint(2, 2), QPoint(397, 2), QPoint(2, 297)}) {
        // After a half turn the pixel at (x, y) comes from (399 - x, 299 - y): (2, 2) from (397,
        // 297), for example. Three corners are enough to tell a turn from a mirror image.
        const QColor was = original.pixelColor(399 - at.x(), 299 - at.y());
        const QColor is = turned.pixelColor(at);
        // JPEG compression may shift the colours a little, hence the margin of 12 a channel.
        QVERIFY2(qAbs(was.red() - is.red()) <= 12 && qAbs(was.green() - is.green()) <= 12 &&
                     qAbs(was.blue() - is.blue()) <= 12,
                 qPrintable(was.name() + " " + is.name()));
    }
    QCOMPARE(m_state.PhotoWidth, 400);
    m_viewer->form8()->close();

    // Closed while a turn is being written: the file is written whole, and
    // nothing comes back to the window.
    open("p2.png"); // 300 x 400
    action("pG1")->trigger();
    // The write goes on without the window: the turned file still has to appear below.
    m_viewer->close();
    QTRY_VERIFY(m_viewer.isNull());
    QTRY_COMPARE(imaging::decodeFile(path("p2.png")).size(), QSize(400, 300));
}

void TestViewerWindow::wallpaper()
{
    open("p1.jpg");
    QTest::mouseClick(find<QRadioButton>("RadioButton1"), Qt::LeftButton, {}, QPoint(5, 10));
    QTest::mouseClick(find("Panel3"), Qt::LeftButton);
    QTest::mouseClick(find("Panel1"), Qt::LeftButton);
    QCOMPARE(m_platform->wallpapers, QStringList{path("p1.jpg")});
    QCOMPARE(colourOf("Panel3"), kActive); // the show goes on
    // Unlike copying or the preview, setting the wallpaper does not release the photo.
    QVERIFY(m_state.BitmapLoaded);
    QVERIFY(m_platform->messages.isEmpty());

    QTest::mouseClick(find("Panel4"), Qt::LeftButton);
    m_platform->wallpaperAccepted = false;
    action("mn11")->trigger();
    QCOMPARE(m_platform->messages,
             QStringList{"Установка обоев закончилась неудачей.\nПопробуйте преобразовать файл в формат - .BMP"});
    // With the file gone, the viewer says so itself and does not ask the platform.
    QVERIFY(QFile::remove(m_state.currentPhoto()));
    QTest::mouseClick(find("Panel1"), Qt::LeftButton);
    QCOMPARE(m_platform->messages.last(), QStringLiteral("Нет файла."));
    // The accepted and the refused attempt are both recorded; the third never reached the
    // platform.
    QCOMPARE(m_platform->wallpapers.size(), 2);
}

QTEST_MAIN(TestViewerWindow)
#include "test_viewer_window.moc"
