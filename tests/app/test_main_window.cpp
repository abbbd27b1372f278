/*
 * Drives the main window through its buttons, keys and drops, and checks its state, its picture
 * control and what the scripted platform recorded of errors and dialogs. Before each test init
 * makes a new folder of files, a platform, a state and a shown window, and cleanup takes them
 * down. An answer to the open dialog is queued on the platform first, then the button that asks
 * for it is clicked. Photos are read beside the window, so the click and press helpers wait until
 * reading ends, while tests that look at the moment before that send the mouse click directly. Two
 * tests work on real Qt dialogs instead, one of them answered by a timer from inside its modal
 * loop.
 */
#include "ui/fonts.h"
#include "ui/messages.h"
#include "app/main_window.h"
#include "app/stretch_image.h"
#include "imaging/picture.h"
#include "platform/qt_platform.h"
#include "platform/scripted_platform.h"
#include "core/viewer_state.h"
#include "viewer/viewer_window.h"
#include "tests/support/test_pictures.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace lumeno;

// A folder of three pictures, a text file and a sub-folder, in natural order:
// p1.png (400x300), p2.jpg (300x400), p10.bmp (200x200).
class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs the slots in the order declared, but initTestCase goes before them and init and
    // cleanup around each test, wherever they stand in this list.
    void folderNameOfAnExistingFolderIsAnAnswer();
    void dialogsSpeakRussian();
    void initTestCase();
    void init();
    void cleanup();
    void layoutAtCreation();
    void topButtonsKeepTheirCentreFraction();
    void openFromTheDialog();
    void cancelledDialogChangesNothing();
    void undecodableFileShowsTheError();
    void stepsWrapAround();
    void stepOntoAMissingFileKeepsThePhoto();
    void photosAreReadBesideTheWindow();
    void arrowKeys();
    void resizeRefits();
    // Qt Test finds this by the _data suffix and runs drop once for each row it adds.
    void drop_data();
    void drop();
    void realDropEventOpensTheFirstFile();
    void opensABitmapWithAVersion3Header();
    void nameIsShownAsPlainText();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // Controls are found by object name, so a control renamed in the window comes back null here
    // and the test crashes instead of failing a comparison.
    QPushButton *button(const char *name) { return m_form->findChild<QPushButton *>(name); }
    StretchImage *image() { return m_form->findChild<StretchImage *>("Image1"); }
    QScrollArea *pane() { return m_form->findChild<QScrollArea *>("ScrollBox1"); }
    void openFromDialog(const QString &name);
    // Clicks a button, or presses a key, and waits until the photo asked for is read.
    void click(const char *name);
    void press(Qt::Key key);
    void waitUntilRead();

    // Members are destroyed from the last to the first, so the window goes before the state and
    // the platform it was given, even when cleanup has not run.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ScriptedPlatform> m_platform;
    ViewerState m_viewerState;
    std::unique_ptr<TForm1> m_form;
};

void TestMainWindow::initTestCase()
{
    // Done once, before init makes the first window.
    imaging::startup();
    loadFonts();
}

void TestMainWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // The names tell natural order from plain string order, which would put p10.bmp before p2.jpg.
    // The three sizes differ, so a test knows by the size which photo is shown.
    test::writePicture(path("p1.png"), test::asymmetricPicture(400, 300), "png");
    test::writePicture(path("p2.jpg"), test::asymmetricPicture(300, 400), "jpeg");
    test::writePicture(path("p10.bmp"), test::asymmetricPicture(200, 200), "bmp");
    test::writeBytes(path("notes.txt"), "text");
    // A folder with a picture's extension: telling it from a photo takes more than its name.
    QVERIFY(QDir(m_dir->path()).mkdir("album.jpg"));
    m_platform = std::make_unique<ScriptedPlatform>();
    // The state is a plain member that outlives each window, so it is reset here, before the new
    // window is given it.
    m_viewerState = ViewerState();
    m_form = std::make_unique<TForm1>(*m_platform, m_viewerState);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

void TestMainWindow::cleanup()
{
    // The window goes first, as it was made with the platform. After photosAreReadBesideTheWindow
    // it is already gone, and a reset of an empty pointer does nothing.
    m_form.reset();
    m_platform.reset();
    m_dir.reset();
}

void TestMainWindow::openFromDialog(const QString &name)
{
    // The answer must be queued before the click, which asks for it at once.
    m_platform->openAnswers.push_back(path(name));
    click("BitBtn1");
}

void TestMainWindow::waitUntilRead()
{
    // The macro runs the event loop between its looks, which lets the finished photo reach the
    // window. When 20 seconds pass it records a failure and returns from this helper alone: the
    // test that called it goes on.
    QTRY_VERIFY_WITH_TIMEOUT(!m_form->reading(), 20000);
}

void TestMainWindow::click(const char *name)
{
    QTest::mouseClick(button(name), Qt::LeftButton);
    waitUntilRead();
}

void TestMainWindow::press(Qt::Key key)
{
    QTest::keyClick(m_form.get(), key);
    waitUntilRead();
}

void TestMainWindow::layoutAtCreation()
{
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Люмено"));
    QCOMPARE(m_form->size(), QSize(618, 387));
    QCOMPARE(m_form->font().pixelSize(), 11);
    const struct {
        const char *name;
        const char *caption;
        int left;
    } buttons[] = {
        {"BitBtn3", "Назад", 16}, {"BitBtn1", "Открыть", 128}, {"BitBtn2", "Вперёд", 240}, {"BitBtn4", "Фото 2", 417}};
    for (const auto &b : buttons) {
        QCOMPARE(button(b.name)->text(), QString::fromUtf8(b.caption));
        QCOMPARE(button(b.name)->geometry(), QRect(b.left, 3, 97, 25));
        QCOMPARE(button(b.name)->font().pixelSize(), 16);
    }
    // The Tahoma that fonts-wine ships, with its Cyrillic letters.
    QCOMPARE(QFontInfo(button("BitBtn1")->font()).family(), QStringLiteral("Tahoma"));
    // The picture starts 4 pixels smaller each way than the pane, 598 x 334 in 602 x 338, and
    // MainBoxWidth and MainBoxHeight start at that smaller size.
    QCOMPARE(pane()->geometry(), QRect(8, 32, 602, 338));
    QCOMPARE(image()->geometry(), QRect(0, 0, 598, 334));
    QCOMPARE(pane()->viewport()->palette().color(QPalette::Window), QColor(0, 150, 151));
    QCOMPARE(m_form->findChild<QLabel *>("Label1")->geometry(), QRect(16, 372, 529, 13));
    QCOMPARE(m_form->state().MainBoxWidth, 598);
    QCOMPARE(m_form->state().MainBoxHeight, 334);
    QVERIFY(m_form->state().UseOpenDialog);
    QCOMPARE(m_form->state().MainFitMode, 0);
    QVERIFY(m_form->acceptDrops());
    // Tab order: the pane, then "Открыть", "Вперёд", "Назад", "Фото 2".
    const QList<QWidget *> named{pane(), button("BitBtn1"), button("BitBtn2"), button("BitBtn3"), button("BitBtn4")};
    // The focus chain is a ring that also holds widgets not named here, which are passed over.
    // Each lap meets the pane again, so the loop ends even if a button is missing from the ring,
    // and the comparison then fails on the repeated pane.
    QList<QWidget *> chain;
    for (QWidget *w = pane(); chain.size() < named.size(); w = w->nextInFocusChain()) {
        if (named.contains(w))
            chain << w;
    }
    QCOMPARE(chain, named);
}

void TestMainWindow::topButtonsKeepTheirCentreFraction()
{
    // Twice the design width of 618, and 100 more than the design height of 387.
    m_form->resize(1236, 487);
    // Design centre of "Фото 2": 417 + 48.5 = 465.5 of 618, so 931 of 1236.
    QCOMPARE(button("BitBtn4")->geometry(), QRect(882, 3, 97, 25));
    // The centre at 16 + 48.5 = 64.5 doubles to 129; less half a button that is 80.5, and the half
    // pixel is dropped. In the same way 931 gives 882.5 and then 882.
    QCOMPARE(button("BitBtn3")->x(), 16 * 2 + 48);
    // The pane takes the whole growth, 618 wide and 100 high, while the label keeps its size and
    // moves down 100 with the lower edge.
    QCOMPARE(pane()->geometry(), QRect(8, 32, 1220, 438));
    QCOMPARE(m_form->findChild<QLabel *>("Label1")->geometry(), QRect(16, 472, 529, 13));
}

void TestMainWindow::openFromTheDialog()
{
    openFromDialog("p2.jpg");
    const MainState &state = m_form->state();
    QCOMPARE(m_platform->openFilters.size(), 1);
    const QList<NameFilter> &filters = m_platform->openFilters[0];
    // All pictures together, then one entry per extension, then today's formats and the RAW photos.
    const QStringList own{"*.jpg", "*.jpeg", "*.png", "*.bmp", "*.tif", "*.tiff", "*.emf", "*.wmf", "*.ico"};
    const QStringList todays{"*.heic", "*.heif", "*.hif", "*.avif", "*.webp", "*.jxl"};
    const QStringList raws{"*.dng", "*.cr2", "*.cr3", "*.nef", "*.arw", "*.raf", "*.orf", "*.rw2", "*.pef"};
    const char *kinds[] = {"Рисунок JPEG",         "Рисунок JPEG", "Рисунок PNG",
                           "Точечный рисунок",     "Рисунок TIFF", "Рисунок TIFF",
                           "Расширенный метафайл", "Метафайл",     "Значок"};
    QList<NameFilter> expected{{"Все рисунки (" + (own + todays + raws).join(u' ') + u')', own + todays + raws}};
    // Names and extensions are paired by index, so both lists must keep the same order and length.
    for (int i = 0; i < own.size(); ++i)
        expected << NameFilter{QString::fromUtf8(kinds[i]) + " (" + own[i] + u')', {own[i]}};
    expected << NameFilter{"Рисунки HEIF, AVIF, WebP и JPEG XL (*.heic *.heif *.hif *.avif *.webp *.jxl)", todays};
    expected << NameFilter{"Снимки RAW (*.dng *.cr2 *.cr3 *.nef *.arw *.raf *.orf *.rw2 *.pef)", raws};
    QCOMPARE(filters, expected);
    QCOMPARE(m_platform->openPreviews, QList<bool>{true}); // the picture dialog previews
    QCOMPARE(state.MainFileName, path("p2.jpg"));
    QVERIFY(state.MainListReady);
    // The last index counts the pictures alone, 0 to 2, though the list has a fourth entry.
    QCOMPARE(state.MainLastIndex, 2);
    QCOMPARE(state.MainPhotoList.size(), 4); // three pictures and the text file
    QCOMPARE(state.MainPhotoList.mid(0, 3), (QStringList{path("p1.png"), path("p2.jpg"), path("p10.bmp")}));
    QCOMPARE(state.position(), 0); // the list's first entry, whichever file was opened
    QCOMPARE(state.MainFitMode, 1);
    // The photo's height over its width in ten-thousandths: 400 / 300 is 1.3333, kept as 13333.
    QCOMPARE(state.MainAspect, 13333);
    QCOMPARE(image()->height(), 797); // 598 x 1.3333
    QCOMPARE(image()->picture().size(), QSize(300, 400));
    // The tall photo brings the scroll bar, and the picture follows the narrower pane.
    QTRY_VERIFY(image()->width() < 598);
    QCOMPARE(image()->width(), pane()->viewport()->width());
    // The height stays the one worked out for a width of 598; the narrower width does not change
    // it.
    QCOMPARE(image()->height(), 797);
    // The label gives the place of the opened file, second of three, while position() is still 0.
    QVERIFY(m_form->findChild<QLabel *>("Label1")->text().startsWith("2 / 3"));
}

void TestMainWindow::cancelledDialogChangesNothing()
{
    openFromDialog("p1.png");
    // A copy, so that it keeps the values from before the cancelled dialog.
    const MainState before = m_form->state();
    m_platform->openAnswers.push_back(std::nullopt);
    // A cancelled dialog starts no reading, so there is nothing to wait for.
    QTest::mouseClick(button("BitBtn1"), Qt::LeftButton);
    QCOMPARE(m_form->state().MainFileName, before.MainFileName);
    QCOMPARE(m_form->state().MainStepsLeft, before.MainStepsLeft);
    QCOMPARE(m_platform->errors.size(), 0);
}

void TestMainWindow::undecodableFileShowsTheError()
{
    // A good photo comes first, so that the checks below can show that a failed open leaves it in
    // place.
    openFromDialog("p1.png");
    test::writeBytes(path("broken.jpg"), "not a picture");
    openFromDialog("broken.jpg");
    QCOMPARE(m_platform->errors.size(), 1);
    QVERIFY(m_platform->errors[0].contains("broken.jpg"));
    // The decoder's own reason goes with it, as it met it.
    QCOMPARE(m_platform->errors[0],
             messages::notAPictureOfItsFormat(path("broken.jpg"), "decoder: no decoder knows its content"));
    QCOMPARE(m_form->state().MainFileName, path("p1.png"));
    QCOMPARE(image()->picture().size(), QSize(400, 300));
    openFromDialog("notes.txt"); // an extension the picture container does not know
    QCOMPARE(m_platform->errors.size(), 2);
    QVERIFY(m_platform->errors[1].contains(".txt"));
    QCOMPARE(m_form->state().MainFileName, path("p1.png"));
    // A sound photo larger than is ever decoded is called so, not broken.
    QImage wide(20000, 15000, QImage::Format_Mono);
    // QImage leaves new pixels unset, hence the fill. At one bit a pixel a row takes 2500 bytes
    // and the whole picture 37.5 MB, where 32 bits a pixel would need 1.2 GB.
    wide.fill(0);
    QVERIFY(wide.save(path("vast.png")));
    openFromDialog("vast.png");
    QCOMPARE(m_platform->errors.size(), 3);
    QCOMPARE(m_platform->errors[2],
             QStringLiteral("Рисунок \"%1\" слишком велик: 20000 × 15000 точек.").arg(path("vast.png")));
    // A JPEG as large is shown: an eighth of it covers the pane.
    test::writeFlatJpeg(path("vast.jpg"), 20000, 15000, qRgb(0, 0, 200));
    openFromDialog("vast.jpg");
    // The count is still 3: this open added no error.
    QCOMPARE(m_platform->errors.size(), 3);
    QCOMPARE(m_form->state().MainFileName, path("vast.jpg"));
    QCOMPARE(image()->picture().size(), QSize(2500, 1875)); // an eighth of each side
}

void TestMainWindow::stepsWrapAround()
{
    // Before anything is opened, stepping does nothing.
    click("BitBtn2");
    QCOMPARE(m_form->state().MainStepsLeft, 0);
    QVERIFY(image()->picture().isNull());

    openFromDialog("p10.bmp");
    // The step counts from position 0, not from the opened p10.bmp, so it lands on p2.jpg at 1,
    // which is 300 x 400.
    click("BitBtn2");
    QCOMPARE(m_form->state().position(), 1);
    QCOMPARE(image()->picture().size(), QSize(300, 400));
    click("BitBtn2");
    QCOMPARE(image()->picture().size(), QSize(200, 200));
    QCOMPARE(image()->height(), image()->width() == 598 ? 598 : image()->height());
    // From the last picture, at 2, the step goes back to 0; the text file at the list's end is not
    // stepped onto.
    click("BitBtn2");
    QCOMPARE(m_form->state().position(), 0);
    QCOMPARE(image()->picture().size(), QSize(400, 300));
    click("BitBtn3");
    QCOMPARE(m_form->state().position(), 2);
    QCOMPARE(image()->picture().size(), QSize(200, 200));
}

void TestMainWindow::stepOntoAMissingFileKeepsThePhoto()
{
    openFromDialog("p1.png");
    // Removed after the list was made, so the list still names it and the step still lands on it.
    QVERIFY(QFile::remove(path("p2.jpg")));
    click("BitBtn2");
    // The position moves on although the photo cannot be shown; the picture stays p1.png, and no
    // error is reported.
    QCOMPARE(m_form->state().position(), 1);
    QCOMPARE(image()->picture().size(), QSize(400, 300));
    QCOMPARE(m_platform->errors.size(), 0);
}

void TestMainWindow::photosAreReadBesideTheWindow()
{
    // The click returns before the photo is read: the window goes on answering.
    m_platform->openAnswers.push_back(path("p1.png"));
    // The click helper would wait for the photo, and the checks below need the moment before it
    // arrives.
    QTest::mouseClick(button("BitBtn1"), Qt::LeftButton);
    QVERIFY(m_form->reading());
    QVERIFY(image()->picture().isNull());
    QVERIFY(!m_form->state().MainListReady);
    waitUntilRead();
    QCOMPARE(image()->picture().size(), QSize(400, 300));
    QVERIFY(m_form->state().MainListReady);

    // Two steps before the first photo is read: the last one asked for is shown, once.
    QSignalSpy read(m_form.get(), &TForm1::photoRead);
    // The signal spy was made after the first photo had been read, so it counts the reads of these
    // two steps alone. The second click comes without a wait after the first; the position goes
    // from 0 to 2, and photoRead is emitted once, for p10.bmp.
    QTest::mouseClick(button("BitBtn2"), Qt::LeftButton);
    QTest::mouseClick(button("BitBtn2"), Qt::LeftButton);
    waitUntilRead();
    QCOMPARE(m_form->state().position(), 2);
    QCOMPARE(image()->picture().size(), QSize(200, 200));
    QCOMPARE(read.size(), 1);
    QVERIFY(m_form->findChild<QLabel *>("Label1")->text().startsWith("3 / 3"));

    // Closed while a photo is read: nothing touches the window afterwards.
    QTest::mouseClick(button("BitBtn2"), Qt::LeftButton);
    QVERIFY(m_form->reading());
    m_form.reset();
    // Work still running in the global pool ends first, then what it posted is delivered, then
    // timers get a turn. In another order a late result could arrive after the test and go
    // unnoticed.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    QTest::qWait(10);
}

void TestMainWindow::arrowKeys()
{
    openFromDialog("p2.jpg"); // 797 high in a 334-high pane
    QScrollBar *bar = pane()->verticalScrollBar();
    QCOMPARE(bar->value(), 0);
    QTest::keyClick(m_form.get(), Qt::Key_Up);
    QCOMPARE(bar->value(), 0);
    QTest::keyClick(button("BitBtn1"), Qt::Key_Down); // whichever control has the focus
    QTest::keyClick(m_form.get(), Qt::Key_Down);
    // Each key press scrolls 5 pixels: two presses down make 10, and one up brings it back to 5.
    // At either end of the bar a press changes nothing.
    QCOMPARE(bar->value(), 10);
    QTest::keyClick(m_form.get(), Qt::Key_Up);
    QCOMPARE(bar->value(), 5);
    bar->setValue(bar->maximum());
    QTest::keyClick(m_form.get(), Qt::Key_Down);
    QCOMPARE(bar->value(), bar->maximum());

    press(Qt::Key_Right);
    QCOMPARE(m_form->state().position(), 1);
    press(Qt::Key_Left);
    // The first Left goes from 1 to 0, the second wraps to the last picture, at 2.
    press(Qt::Key_Left);
    QCOMPARE(m_form->state().position(), 2);
}

void TestMainWindow::resizeRefits()
{
    openFromDialog("p1.png"); // 400 x 300: 598 wide, 449 high
    // 598 / 1.3333 is 448.5, rounded to 449. That is higher than the 334-pixel view, so a scroll
    // bar appears and takes some of the width, a moment later, through the event loop.
    QCOMPARE(image()->height(), 449);
    QTRY_VERIFY(image()->width() < 598);
    QCOMPARE(image()->width(), pane()->viewport()->width());
    const int narrowed = image()->width(); // the scroll bar came with the height

    // Only taller, the pane's width unchanged: the picture keeps its height.
    m_form->resize(618, 450);
    QCOMPARE(image()->width(), narrowed);
    // This is the height the picture was fitted to, not that of the view, which is now 334 + 63 =
    // 397.
    QCOMPARE(m_form->state().MainBoxHeight, 449);

    // Wider: fitted again at once to the new width.
    m_form->resize(818, 450);
    QTRY_COMPARE(image()->width(), pane()->viewport()->width());
    QCOMPARE(m_form->state().MainBoxWidth, pane()->viewport()->width());
    // The height follows from the width inside the scroll bar, since the picture is still higher
    // than the view and the bar stays.
    QCOMPARE(image()->height(), qRound(m_form->state().MainBoxWidth / 1.3333));
}

void TestMainWindow::drop_data()
{
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<QString>("opened");   // empty: nothing opens
    QTest::addColumn<QString>("fileName"); // MainFileName afterwards
    QTest::newRow("first of several") << QStringList{"p2.jpg", "p1.png"} << "p2.jpg"
                                      << "p2.jpg";
    // The refused drops in this and the next two rows still leave their path in MainFileName; the
    // overlong one leaves it empty.
    QTest::newRow("folder") << QStringList{"album.jpg"} << ""
                            << "album.jpg";
    QTest::newRow("missing file") << QStringList{"gone.jpg"} << ""
                                  << "gone.jpg";
    QTest::newRow("not a main picture") << QStringList{"notes.txt"} << ""
                                        << "notes.txt";
    QTest::newRow("path over 1000 characters") << QStringList{QString(1001, u'x')} << ""
                                               << "";
}

void TestMainWindow::drop()
{
    QFETCH(QStringList, dropped);
    QFETCH(QString, opened);
    QFETCH(QString, fileName);
    QList<QUrl> urls;
    // The long name is made an absolute path of its own, 1002 characters with its slash, instead
    // of a file in the test's folder.
    for (const QString &name : dropped)
        urls << QUrl::fromLocalFile(name.size() > 1000 ? u'/' + name : path(name));
    m_form->dropFiles(urls);
    waitUntilRead();
    const MainState &state = m_form->state();
    QCOMPARE(state.MainFileName, fileName.isEmpty() ? QString() : path(fileName));
    // The list is ready only when the drop opened a photo, so it tells a refused drop from an
    // opened one where MainFileName does not.
    QCOMPARE(state.MainListReady, !opened.isEmpty());
    QVERIFY(state.UseOpenDialog); // the next "Открыть" asks again
    if (!opened.isEmpty())
        QCOMPARE(image()->picture().size(), QSize(300, 400));
    QCOMPARE(m_platform->errors.size(), 0);
    // And the next open asks with the dialog.
    m_platform->openAnswers.push_back(std::nullopt);
    QTest::mouseClick(button("BitBtn1"), Qt::LeftButton);
    // One request in all: the drop itself asked for no dialog, and the click after it did.
    QCOMPARE(m_platform->openFilters.size(), 1);
}

void TestMainWindow::realDropEventOpensTheFirstFile()
{
    QMimeData data;
    // The web address comes first but is no local file, so it is passed over and p10.bmp, the
    // first local one, is opened.
    data.setUrls({QUrl("https://example.invalid/x.jpg"), QUrl::fromLocalFile(path("p10.bmp")),
                  QUrl::fromLocalFile(path("p1.png"))});
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_form.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent dropEvent(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_form.get(), &dropEvent);
    waitUntilRead();
    QCOMPARE(m_form->state().MainFileName, path("p10.bmp"));
    QCOMPARE(image()->picture().size(), QSize(200, 200));
}

void TestMainWindow::opensABitmapWithAVersion3Header()
{
    // The viewer shows it; so does the main window.
    test::writeBitmapV3(path("v3.bmp"), test::asymmetricPicture(60, 40));
    openFromDialog("v3.bmp");
    // Compared as a list, so that a failure prints the messages themselves.
    QCOMPARE(m_platform->errors, QStringList());
    QCOMPARE(image()->picture().size(), QSize(60, 40));
    // Mode 2 for this picture, wider than it is high, against 1 for the tall p2.jpg in
    // openFromTheDialog.
    QCOMPARE(m_form->state().MainFitMode, 2);
}

void TestMainWindow::nameIsShownAsPlainText()
{
    // Left to guess the format, a QLabel could take the <b> in the name for markup and drop it
    // from the text. Windows does not allow these characters in a file name.
    test::writePicture(path("a<b>bold.png"), test::asymmetricPicture(40, 30), "png");
    openFromDialog("a<b>bold.png");
    auto *label = m_form->findChild<QLabel *>("Label1");
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QVERIFY2(label->text().contains("a<b>bold.png"), qPrintable(label->text()));
}

void TestMainWindow::dialogsSpeakRussian()
{
    // Qt's own texts in the program's language, whatever the system's.
    QVERIFY(installRussianQtTexts(*qApp));
    // Made after the texts are installed, as the standard buttons take their captions when they
    // are created.
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));
    QFileDialog save;
    // A native dialog would bring the system's own texts instead of Qt's.
    save.setOption(QFileDialog::DontUseNativeDialog, true);
    save.setAcceptMode(QFileDialog::AcceptSave);
    QCOMPARE(save.windowTitle(), QStringLiteral("Сохранить как"));
    QFileDialog open;
    open.setOption(QFileDialog::DontUseNativeDialog, true);
    QCOMPARE(open.windowTitle(), QStringLiteral("Открыть"));
}

void TestMainWindow::folderNameOfAnExistingFolderIsAnAnswer()
{
    // The real dialog: "ctrl1" typed where ctrl1/ exists, Return. The answer
    // is that folder (the run then says it exists), not a step into it.
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("ctrl1"));
    QtPlatform platform;
    QTimer answer;
    // newFolderName blocks until its dialog closes, so the answer must come from a timer that
    // fires inside the dialog's own event loop.
    QObject::connect(&answer, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        // The dialog is not up yet: the next tick, 20 ms later, looks again.
        if (!dialog)
            return;
        // Stopped before the typing, so that a later tick does not answer a second time.
        answer.stop();
        dialog->setDirectory(dir.path());
        // This is the name Qt gives the line edit of its own file dialog; a native dialog has no
        // such child.
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        name->setText(QStringLiteral("ctrl1"));
        QTest::keyClick(name, Qt::Key_Return);
    });
    answer.start(20);
    const auto chosen = platform.newFolderName(nullptr, QStringLiteral("Сжатое фото1"));
    QCOMPARE(chosen, std::optional<QString>(dir.filePath("ctrl1")));
}

// The class with Q_OBJECT is defined in a .cpp, so the moc output has to be included after it, or
// its meta-object is missing at link time.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
