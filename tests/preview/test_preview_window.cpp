#include "core/viewer_state.h"
#include "imaging/picture.h"
#include "platform/scripted_platform.h"
#include "preview/preview_window.h"
#include "tests/support/test_pictures.h"
#include "tests/support/window_fixture.h"
#include "viewer/viewer_window.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace lumeno;

namespace {
const QColor kSheetBackground(204, 230, 230);
const QColor kFramePen(20, 166, 173);
} // namespace

// The preview sheet on real widgets (offscreen), opened from a real viewer
// window on a folder of small pictures, with the platform scripted.
class TestPreviewWindow : public QObject, public test::WindowFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void buildsTheSheet();
    void ctrlHeldBeforeTheFirstCell();
    void pagesThroughEightyFivePhotos();
    void pick_data();
    void pick();
    void pickOnAPageStartingAt80();
    void viewByDoubleClickAndSpace();
    void copyAndName();
    void turnLeftThenRight();
    void closeHidesAndTheNextShowingBuildsNothing();
    void openingAnotherFolderDiscardsTheSheet();
    void keysScrollAndMoveTheCursor();
    void keyboardPointsWhereTheCursorCannotMove();
    void closeDuringABuild_data();
    void closeDuringABuild();
    void escapeDuringABuildThenAnotherFolder();
    void closeTheViewerDuringABuild();
    void windowResizedDuringABuild();
    void emptyList();

private:
    // A folder of count pictures p000.png ... (40 x 30, the first one red) and
    // a viewer for a screen of the given width (1000: four columns).
    void openFolder(int count, int screenWidth = 1000);
    TForm14 *showSheet();
    // Opens the sheet and does act between two cells of its build.
    void whileABuildRuns(int cells, const std::function<void()> &act);
    QPoint onCell(int row, int column, QPoint inFrame = {100, 100});
    QString path(int i) const { return m_dir->filePath(QStringLiteral("p%1.png").arg(i, 3, 10, QChar(u'0'))); }

    QPointer<TForm7g> m_viewer;
    QPointer<TForm14> m_sheet;
};

void TestPreviewWindow::initTestCase()
{
    imaging::startup();
}

void TestPreviewWindow::init()
{
    makeFixture();
}

void TestPreviewWindow::cleanup()
{
    delete m_viewer;
    dropFixture();
}

void TestPreviewWindow::openFolder(int count, int screenWidth)
{
    QImage red(40, 30, QImage::Format_RGB32);
    red.fill(Qt::red);
    QImage blue(40, 30, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    for (int i = 0; i < count; ++i)
        QVERIFY((i == 0 ? red : blue).save(path(i)));
    m_platform->screen = QSize(screenWidth, 700);
    m_viewer = new TForm7g(*m_platform, m_state, nullptr);
    m_viewer->show();
    m_platform->openAnswers.push_back(path(0));
    m_viewer->Panel6Click();
    QTRY_VERIFY(!m_viewer->loading()); // the photo is decoded off the window's thread
}

TForm14 *TestPreviewWindow::showSheet()
{
    m_viewer->Panel8Click();
    m_sheet = m_viewer->form14();
    if (!m_sheet)
        return nullptr;
    QDeadlineTimer deadline(20000);
    while (!(m_state.PreviewOpen && !m_sheet->building()) && !deadline.hasExpired())
        QTest::qWait(5);
    return m_state.PreviewOpen ? m_sheet.data() : nullptr;
}

// The screen point over a cell of the sheet's visible part.
QPoint TestPreviewWindow::onCell(int row, int column, QPoint inFrame)
{
    auto *box = m_sheet->findChild<QScrollArea *>("ScrollBox1");
    const int scroll = box->verticalScrollBar()->value();
    return box->viewport()->mapToGlobal(frameCorner(row, column) + inFrame - QPoint(0, scroll));
}

void TestPreviewWindow::buildsTheSheet()
{
    openFolder(3);
    QVERIFY(showSheet());
    QCOMPARE(m_sheet->windowTitle(), QStringLiteral("Предосмотр"));
    QCOMPARE(m_sheet->frameGeometry(), QRect(0, 0, 1000, 700)); // the screen, frame included
    QVERIFY(m_sheet->isModal() || m_sheet->windowModality() != Qt::NonModal);
    QCOMPARE(m_sheet->findChild<QLabel *>("Label1")->text(), TForm14::KeyLine);
    QVERIFY(TForm14::KeyLine.endsWith(QStringLiteral("Загрузка назад - N ")));
    QCOMPARE(m_sheet->findChild<QLabel *>("Label2")->text(), QStringLiteral("3-0"));
    QCOMPARE(m_sheet->layout().columns, 4);
    QCOMPARE(m_sheet->loadedCount(), 3);
    QVERIFY(!m_state.PreviewStopped);
    // The viewer stopped and released its photo before the sheet opened.
    QVERIFY(!m_state.BitmapLoaded);
    QVERIFY(m_viewer->currentBitmap().isNull());
    // Frames with the pen colour, thumbnails fitted into them: 40 x 30 is
    // 206 x 154 at 2, 28 from the frame's corner.
    const QImage &sheet = m_sheet->sheet();
    QCOMPARE(sheet.pixelColor(5, 5), kSheetBackground);
    QCOMPARE(sheet.pixelColor(20, 125), kFramePen);
    QCOMPARE(sheet.pixelColor(125, 20), kFramePen);
    QCOMPARE(sheet.pixelColor(21 + 2, 20 + 27), kSheetBackground); // above the thumbnail
    QCOMPARE(sheet.pixelColor(20 + 2 + 100, 20 + 28 + 70), QColor(Qt::red));
    QCOMPARE(sheet.pixelColor(240 + 100, 20 + 100), QColor(Qt::blue));
    QCOMPARE(sheet.pixelColor(700 + 100, 20 + 100), kSheetBackground); // no fourth cell
}

void TestPreviewWindow::ctrlHeldBeforeTheFirstCell()
{
    openFolder(3);
    m_platform->ctrlDown = true;
    QVERIFY(showSheet());
    QCOMPARE(m_sheet->loadedCount(), 0);
    QVERIFY(m_state.PreviewStopped);
    QCOMPARE(m_sheet->findChild<QWidget *>("Image1")->height(), 260);
    QCOMPARE(m_sheet->sheet().pixelColor(20, 125), kSheetBackground); // no frame
    m_platform->cursor = onCell(0, 0);                                // a cell the build never reached picks nothing
    m_sheet->PickAtCursor();
    QVERIFY(!m_sheet->photoPicked());
    // With 84 photos or fewer the partial sheet stays: paging does nothing.
    m_platform->ctrlDown = false;
    m_sheet->mb1Click();
    QVERIFY(!m_sheet->building());
    QCOMPARE(m_sheet->loadedCount(), 0);
}

void TestPreviewWindow::pagesThroughEightyFivePhotos()
{
    openFolder(85);
    QVERIFY(showSheet());
    auto *label = m_sheet->findChild<QLabel *>("Label2");
    QCOMPARE(m_sheet->loadedCount(), 84);
    QCOMPARE(m_sheet->resumeIndex(), 84);
    QCOMPARE(m_sheet->findChild<QWidget *>("Image1")->height(), 4880);
    QCOMPARE(label->text(), QStringLiteral("85-1"));
    QScrollBar *bar = m_sheet->findChild<QScrollArea *>("ScrollBox1")->verticalScrollBar();
    QVERIFY(bar->value() > 4000); // the view followed the build down
    m_sheet->mb1Click();
    QCOMPARE(bar->value(), 0); // a new page starts in sight, at its top
    QTRY_VERIFY(!m_sheet->building());
    m_sheet->mb2Click(); // back to the first page
    QTRY_VERIFY(!m_sheet->building());
    QTest::keyClick(m_sheet, Qt::Key_B); // forward: the 85th photo alone
    QTRY_VERIFY(!m_sheet->building());
    QCOMPARE(m_sheet->pageStart(), 84);
    QCOMPARE(m_sheet->loadedCount(), 1);
    QCOMPARE(label->text(), QStringLiteral("85-0"));
    QTest::keyClick(m_sheet, Qt::Key_N); // back: 85 - 84 - 1 = 0, the first page
    QTRY_VERIFY(!m_sheet->building());
    QCOMPARE(m_sheet->pageStart(), 0);
    QCOMPARE(label->text(), QStringLiteral("85-1"));
    m_sheet->mb1Click();
    m_sheet->mb1Click(); // while that build runs: nothing
    QTRY_VERIFY(!m_sheet->building());
    QCOMPARE(m_sheet->pageStart(), 84);
    m_sheet->mb1Click(); // from the last page on to the first again
    QTRY_VERIFY(!m_sheet->building());
    QCOMPARE(m_sheet->pageStart(), 0);
    QVERIFY(!m_state.PreviewPaged);
}

void TestPreviewWindow::pick_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QPoint>("inFrame");
    QTest::addColumn<int>("picked"); // -1: none
    QTest::newRow("first cell") << 0 << 0 << QPoint(100, 100) << 0;
    QTest::newRow("gap right of the first frame") << 0 << 0 << QPoint(215, 100) << 0;
    QTest::newRow("left margin") << 0 << 0 << QPoint(-19, 100) << -1;
    QTest::newRow("21 pixels in") << 0 << 0 << QPoint(1, 100) << 0;
    QTest::newRow("top margin") << 0 << 0 << QPoint(100, -1) << -1;
    QTest::newRow("second row") << 1 << 0 << QPoint(100, 100) << 4;
    QTest::newRow("one left of the last column's end") << 0 << 3 << QPoint(219, 100) << 3;
    QTest::newRow("at the last column's end") << 0 << 3 << QPoint(220, 100) << -1;
    QTest::newRow("no cell there") << 1 << 2 << QPoint(100, 100) << -1;
    QTest::newRow("missing file") << 1 << 1 << QPoint(100, 100) << -1;
}

void TestPreviewWindow::pick()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QPoint, inFrame);
    QFETCH(int, picked);
    openFolder(6);
    QVERIFY(showSheet());
    QFile::remove(path(5));
    m_state.PhotoIndex = 99;
    m_platform->cursor = onCell(row, column, inFrame);
    m_sheet->PickAtCursor();
    QCOMPARE(m_sheet->photoPicked(), picked >= 0);
    QCOMPARE(m_state.PhotoIndex, picked >= 0 ? picked : 99);
}

void TestPreviewWindow::pickOnAPageStartingAt80()
{
    openFolder(90, 1200); // five columns: pages of 80
    QVERIFY(showSheet());
    m_sheet->mb1Click();
    QTRY_VERIFY(!m_sheet->building());
    QCOMPARE(m_sheet->pageStart(), 80);
    m_sheet->findChild<QScrollArea *>("ScrollBox1")->verticalScrollBar()->setValue(0);
    m_platform->cursor = onCell(0, 0);
    m_sheet->PickAtCursor();
    QVERIFY(m_sheet->photoPicked());
    QCOMPARE(m_state.PhotoIndex, 80);
}

void TestPreviewWindow::viewByDoubleClickAndSpace()
{
    openFolder(6);
    QVERIFY(showSheet());
    m_platform->cursor = onCell(0, 2);
    QTest::mouseDClick(m_sheet->findChild<QWidget *>("Image1"), Qt::LeftButton);
    QTRY_VERIFY(!m_sheet->isVisible());
    QCOMPARE(m_state.PhotoIndex, 2);
    QTRY_VERIFY(!m_viewer->loading());
    QCOMPARE(m_viewer->findChild<QLabel *>("Label1")->text(), path(2));
    QVERIFY(!m_viewer->currentBitmap().isNull());
    QVERIFY(m_sheet); // hidden, kept with its sheet

    QVERIFY(showSheet());
    m_platform->cursor = onCell(1, 0);
    QTest::keyClick(m_sheet, Qt::Key_Space);
    QTRY_VERIFY(!m_sheet->isVisible());
    QTRY_VERIFY(!m_viewer->loading());
    QCOMPARE(m_viewer->findChild<QLabel *>("Label1")->text(), path(4));
}

void TestPreviewWindow::copyAndName()
{
    openFolder(3);
    QVERIFY(showSheet());
    m_platform->cursor = onCell(0, 1);
    // Keeping the proposed name (the file itself): into "Скопированные файлы".
    m_platform->saveAnswers.push_back(path(1));
    QTest::keyClick(m_sheet, Qt::Key_C);
    QVERIFY2(!m_platform->saveRequests.empty(), "no save dialog: the pick missed the photo");
    QCOMPARE(m_platform->saveRequests.back().proposedName, path(1));
    const QString copied = m_dir->filePath(QStringLiteral("Скопированные файлы/p001.png"));
    QVERIFY(QFile::exists(copied));
    QCOMPARE(QFileInfo(copied).size(), QFileInfo(path(1)).size());
    m_platform->saveAnswers.push_back(path(1));
    QTest::keyClick(m_sheet, Qt::Key_C);
    QCOMPARE(m_platform->messages.size(), 1); // the same copy again: the name is taken
    QVERIFY(m_platform->messages.back().startsWith(QStringLiteral("Файл с таким именем уже существует.")));
    // Typed x.PNG: the extension differs in case, so ".png" is appended.
    m_platform->saveAnswers.push_back(m_dir->filePath("x.PNG"));
    QTest::keyClick(m_sheet, Qt::Key_C);
    QVERIFY(QFile::exists(m_dir->filePath("x.PNG.png")));

    // The name: folder, name, size in thousands of bytes, index.
    test::writeBytes(path(1), QByteArray(999, 'x'));
    QTest::keyClick(m_sheet, Qt::Key_V);
    QCOMPARE(m_platform->messages.back(), QStringList({m_dir->path() + u'/', "p001.png", "0 КБ", "1"}).join(u'\n'));
    test::writeBytes(path(1), QByteArray(2000, 'x')); // thousands, not kibibytes
    QTest::keyClick(m_sheet, Qt::Key_V);
    QCOMPARE(m_platform->messages.back(), QStringList({m_dir->path() + u'/', "p001.png", "2 КБ", "1"}).join(u'\n'));
}

void TestPreviewWindow::turnLeftThenRight()
{
    openFolder(2);
    QImage asymmetric = test::asymmetricPicture(40, 30);
    QVERIFY(asymmetric.save(path(1)));
    QVERIFY(showSheet());
    m_platform->cursor = onCell(0, 1);
    const QImage before = m_sheet->sheet();
    QTest::keyClick(m_sheet, Qt::Key_F);
    QTRY_VERIFY(!m_sheet->turning() && !m_sheet->redrawing()); // written on a worker, drawn once remade
    QCOMPARE(imaging::decodeFile(path(1)).size(), QSize(30, 40));
    // The cell shows the turned photo: a tall thumbnail, 154 wide at 28 from the left.
    const QImage after = m_sheet->sheet();
    const QRect cell(frameCorner(0, 1), QSize(kFrameSide + 1, kFrameSide + 1));
    QCOMPARE(cell.topLeft(), QPoint(240, 20));
    for (int y = cell.top() + 2; y < cell.bottom() - 2; y += 8) {
        QCOMPARE(after.pixelColor(cell.left() + 2 + 10, y), kSheetBackground);
        QCOMPARE(after.pixelColor(cell.right() - 2 - 10, y), kSheetBackground);
    }
    QVERIFY(after.pixelColor(cell.center()) != kSheetBackground);
    // No other cell changed: the first one, and the place below, where a
    // second row would be.
    for (const QPoint other : {QPoint(0, 0), QPoint(1, 0), QPoint(1, 1)}) {
        const QRect elsewhere(frameCorner(other.x(), other.y()), QSize(kFrameSide + 1, kFrameSide + 1));
        QVERIFY(after.rect().contains(elsewhere));
        QCOMPARE(after.copy(elsewhere), before.copy(elsewhere));
    }
    QTest::keyClick(m_sheet, Qt::Key_G);
    QTRY_VERIFY(!m_sheet->turning());
    QCOMPARE(imaging::decodeFile(path(1)).image(),
             asymmetric.convertToFormat(imaging::decodeFile(path(1)).image().format()));
    // Nothing picked: F does nothing, and a G after it turns clockwise.
    m_platform->cursor = onCell(0, 3);
    QTest::keyClick(m_sheet, Qt::Key_F);
    m_platform->cursor = onCell(0, 1);
    QTest::keyClick(m_sheet, Qt::Key_G);
    QTRY_VERIFY(!m_sheet->turning());
    QCOMPARE(imaging::decodeFile(path(1)).size(), QSize(30, 40));

    // Turns asked while one is written wait for it, in order; the sheet
    // answers meanwhile, and a sheet closed and freed hears nothing back.
    QTest::keyClick(m_sheet, Qt::Key_G);
    QTest::keyClick(m_sheet, Qt::Key_G);
    QVERIFY(m_sheet->turning());
    QTRY_VERIFY(!m_sheet->turning() && !m_sheet->redrawing());
    QCOMPARE(imaging::decodeFile(path(1)).size(), QSize(30, 40));
    QTest::keyClick(m_sheet, Qt::Key_G);
    delete m_sheet;
    QTRY_COMPARE(imaging::decodeFile(path(1)).size(), QSize(40, 30)); // the file is still written whole
}

void TestPreviewWindow::closeHidesAndTheNextShowingBuildsNothing()
{
    openFolder(3);
    QVERIFY(showSheet());
    TForm14 *first = m_sheet;
    const QImage before = m_sheet->sheet();
    test::writePicture(path(0), test::gradientPicture(40, 30), "png"); // would show, were it rebuilt
    QTest::keyClick(m_sheet, Qt::Key_Return);
    QTRY_VERIFY(!m_sheet->isVisible());
    QVERIFY(m_sheet);
    QVERIFY(showSheet());
    QCOMPARE(m_sheet.data(), first);
    QCOMPARE(m_sheet->sheet(), before);
}

void TestPreviewWindow::openingAnotherFolderDiscardsTheSheet()
{
    openFolder(3);
    QVERIFY(showSheet());
    m_sheet->close();
    QTRY_VERIFY(!m_sheet->isVisible());
    m_platform->openAnswers.push_back(path(1));
    m_viewer->Panel6Click();
    QVERIFY(!m_state.PreviewOpen);
    QTRY_VERIFY(m_sheet.isNull()); // it freed itself
    QVERIFY(showSheet());
    QCOMPARE(m_sheet->loadedCount(), 3); // built anew
}

void TestPreviewWindow::keysScrollAndMoveTheCursor()
{
    openFolder(20);
    QVERIFY(showSheet());
    QScrollBar *bar = m_sheet->findChild<QScrollArea *>("ScrollBox1")->verticalScrollBar();
    bar->setValue(100);
    QTest::keyClick(m_sheet, Qt::Key_X);
    QCOMPARE(bar->value(), 110);
    QTest::keyClick(m_sheet, Qt::Key_Z);
    QTest::keyClick(m_sheet, Qt::Key_Z);
    QCOMPARE(bar->value(), 90);
    auto wheel = [](QWidget *over, QPoint angle) {
        QWheelEvent event(QPointF(10, 10), over->mapToGlobal(QPointF(10, 10)), {}, angle, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(over, &event);
    };
    wheel(m_sheet->findChild<QScrollArea *>("ScrollBox1")->viewport(), QPoint(0, 120));
    QCOMPARE(bar->value(), 82);
    // Wherever it turns over the window: the scroll bar, the bottom panels.
    wheel(bar, QPoint(0, -120));
    QCOMPARE(bar->value(), 90);
    wheel(m_sheet->findChild<QWidget *>("Panel1"), QPoint(0, -120));
    QCOMPARE(bar->value(), 98);
    // A sideways wheel (tilt) moves nothing.
    wheel(m_sheet->findChild<QScrollArea *>("ScrollBox1")->viewport(), QPoint(120, 0));
    wheel(m_sheet->findChild<QScrollArea *>("ScrollBox1")->viewport(), QPoint(-120, 0));
    QCOMPARE(bar->value(), 98);

    // The arrows move the cursor 5 pixels, within their limits.
    const struct {
        Qt::Key key;
        QPoint from;
        QPoint to;
    } moves[] = {
        {Qt::Key_Up, {100, 61}, {100, 56}},      {Qt::Key_Up, {100, 60}, {100, 60}},
        {Qt::Key_Down, {100, 659}, {100, 664}},  {Qt::Key_Down, {100, 660}, {100, 660}},
        {Qt::Key_Right, {959, 100}, {964, 100}}, {Qt::Key_Right, {960, 100}, {960, 100}},
        {Qt::Key_Left, {31, 100}, {26, 100}},    {Qt::Key_Left, {30, 100}, {30, 100}},
    };
    for (const auto &move : moves) {
        m_platform->cursor = move.from;
        QTest::keyClick(m_sheet, move.key);
        QCOMPARE(m_platform->cursor, move.to);
    }
}

void TestPreviewWindow::keyboardPointsWhereTheCursorCannotMove()
{
    openFolder(6);
    m_platform->cursorMovable = false; // a Wayland desktop
    QVERIFY(showSheet());
    m_platform->cursor = onCell(0, 0);
    for (int i = 0; i < 44; ++i)
        QTest::keyClick(m_sheet, Qt::Key_Right); // 220 pixels: the next cell
    QCOMPARE(m_platform->cursorMoves.size(), 0);
    QVERIFY(m_sheet->ownPointer().has_value());
    QTest::keyClick(m_sheet, Qt::Key_Space);
    QTRY_VERIFY(!m_sheet->isVisible());
    QCOMPARE(m_state.PhotoIndex, 1);
}

void TestPreviewWindow::whileABuildRuns(int cells, const std::function<void()> &act)
{
    // Before the given cell's Ctrl test, act is queued for the event loop:
    // it runs between two cells of the build, as the user's input would.
    auto reads = std::make_shared<int>(0);
    auto acted = std::make_shared<bool>(false);
    m_platform->onKeyRead = [this, reads, acted, cells, act] {
        if (++*reads == cells)
            QMetaObject::invokeMethod(
                this,
                [acted, act] {
                    act();
                    *acted = true;
                },
                Qt::QueuedConnection);
    };
    m_viewer->Panel8Click();
    m_sheet = m_viewer->form14();
    QVERIFY(m_sheet);
    QTRY_VERIFY(*acted);
    m_platform->onKeyRead = nullptr;
}

void TestPreviewWindow::closeDuringABuild_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("the close button") << false;
    QTest::newRow("Escape") << true;
}

void TestPreviewWindow::closeDuringABuild()
{
    QFETCH(bool, escape);
    openFolder(60);
    whileABuildRuns(3, [this, escape] {
        if (escape)
            QTest::keyClick(m_viewer->form14(), Qt::Key_Escape);
        else
            m_viewer->form14()->close();
    });
    QTRY_VERIFY(!m_sheet->isVisible());
    QVERIFY(!m_sheet->building()); // it ended before its next cell, as with Ctrl
    QVERIFY(m_sheet->loadedCount() < 60);
    QVERIFY(m_state.PreviewOpen);
    QVERIFY(m_state.PreviewStopped);
    const int loaded = m_sheet->loadedCount();
    QTest::qWait(50);
    QCOMPARE(m_sheet->loadedCount(), loaded); // nothing goes on hidden
    // The viewer takes input again, and closes with the sheet.
    delete m_viewer;
    QVERIFY(m_sheet.isNull());
}

void TestPreviewWindow::escapeDuringABuildThenAnotherFolder()
{
    openFolder(60);
    QDir(m_dir->path()).mkdir("other");
    for (int i = 0; i < 2; ++i)
        QVERIFY(test::gradientPicture(40, 30).save(m_dir->filePath(QStringLiteral("other/q%1.png").arg(i))));
    whileABuildRuns(3, [this] { QTest::keyClick(m_viewer->form14(), Qt::Key_Escape); });
    QTRY_VERIFY(!m_sheet->isVisible());
    m_platform->openAnswers.push_back(m_dir->filePath("other/q0.png"));
    m_viewer->Panel6Click();
    QTRY_VERIFY(m_sheet.isNull()); // the old folder's sheet is gone
    QTest::keyClick(m_viewer, Qt::Key_Return);
    m_sheet = m_viewer->form14();
    QVERIFY(m_sheet);
    QTRY_VERIFY(m_state.PreviewOpen && !m_sheet->building());
    QCOMPARE(m_sheet->findChild<QLabel *>("Label2")->text(), QStringLiteral("2-0"));
    QCOMPARE(m_sheet->loadedCount(), 2);
    QCOMPARE(m_sheet->sheet().pixelColor(20 + 2 + 100, 20 + 28 + 70) == QColor(Qt::red), false);
    // A double click picks the new list's photo.
    m_platform->cursor = onCell(0, 1);
    QTest::mouseDClick(m_sheet->findChild<QWidget *>("Image1"), Qt::LeftButton);
    QTRY_VERIFY(!m_sheet->isVisible());
    QTRY_VERIFY(!m_viewer->loading());
    QCOMPARE(m_viewer->findChild<QLabel *>("Label1")->text(), m_dir->filePath("other/q1.png"));
}

void TestPreviewWindow::closeTheViewerDuringABuild()
{
    openFolder(60);
    bool ended = false;
    whileABuildRuns(3, [this, &ended] {
        m_viewer->close();
        ended = !m_viewer->form14()->building(); // ended as the viewer closed
    });
    QVERIFY(ended);
    QTRY_VERIFY(m_viewer.isNull()); // then both are freed
    QVERIFY(m_sheet.isNull());
    QTest::qWait(20); // nothing of the build is left to run
}

void TestPreviewWindow::windowResizedDuringABuild()
{
    // The window manager sizes the window again while the first row is being
    // drawn (it told the frame late): a page that fits the new window is
    // shown from its top with no scroll range; one that does not fit scrolls
    // as far as its rows need.
    struct Case {
        int photos;
        int heightChange;
        int drawingHeight; // 0: the scroll box's
    };
    const Case cases[] = {{3, -30, 0}, {3, +20, 0}, {12, -30, 3 * kCellPitch + 2 * kSheetMargin}};
    for (const Case &c : cases) {
        cleanup();
        init();
        openFolder(c.photos);
        const int height = 700 - 34 + c.heightChange; // the scroll box once resized
        whileABuildRuns(1, [this, c] { m_sheet->setFixedSize(1000, 700 + c.heightChange); });
        QTRY_VERIFY(m_state.PreviewOpen && !m_sheet->building());
        auto *box = m_sheet->findChild<QScrollArea *>("ScrollBox1");
        QCOMPARE(box->height(), height);
        QCOMPARE(m_sheet->findChild<QWidget *>("Image1")->height(), c.drawingHeight ? c.drawingHeight : height);
        const int range = std::max(0, (c.drawingHeight ? c.drawingHeight : height) - box->viewport()->height());
        QCOMPARE(box->verticalScrollBar()->maximum(), range);
        QCOMPARE(box->verticalScrollBar()->value(), range);
    }
    // Sized again once the page is built (the frame told later still): the
    // view stays where the build left it, at the foot of the scroll range.
    for (const int heightChange : {+20, -30}) {
        cleanup();
        init();
        openFolder(3);
        QVERIFY(showSheet());
        auto *box = m_sheet->findChild<QScrollArea *>("ScrollBox1");
        const int built = box->verticalScrollBar()->value();
        QCOMPARE(built, box->verticalScrollBar()->maximum());
        QVERIFY(built > 0); // the drawing as tall as the box, frame included: a little taller than its view
        m_sheet->setFixedSize(1000, 700 + heightChange);
        QCOMPARE(box->verticalScrollBar()->value(), built);
        QCOMPARE(box->verticalScrollBar()->maximum(), built);
    }
}

void TestPreviewWindow::emptyList()
{
    // A folder whose only file is no picture: the preview stays enabled.
    test::writeBytes(m_dir->filePath("readme.txt"), "text");
    m_platform->screen = QSize(1000, 700);
    m_viewer = new TForm7g(*m_platform, m_state, nullptr);
    m_viewer->show();
    m_platform->openAnswers.push_back(m_dir->filePath("readme.txt"));
    m_viewer->Panel6Click();
    QCOMPARE(m_state.PhotoLastIndex, -1);
    QVERIFY(showSheet());
    QCOMPARE(m_sheet->layout().rows, 1);
    QCOMPARE(m_sheet->layout().plannedHeight, 260);
    QCOMPARE(m_sheet->loadedCount(), 0);
    QCOMPARE(m_sheet->findChild<QLabel *>("Label2")->text(), QStringLiteral("0-0"));
    m_platform->cursor = onCell(0, 0);
    m_sheet->PickAtCursor();
    QVERIFY(!m_sheet->photoPicked());
}

QTEST_MAIN(TestPreviewWindow)
#include "test_preview_window.moc"
