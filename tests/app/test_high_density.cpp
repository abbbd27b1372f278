#include "app/main_window.h"
#include "app/stretch_image.h"
#include "core/fits.h"
#include "imaging/picture.h"
#include "platform/qt_platform.h"
#include "platform/scripted_platform.h"
#include "preview/preview_window.h"
#include "tests/support/test_pictures.h"
#include "tests/support/window_fixture.h"
#include "ui/colours.h"
#include "viewer/surface_view.h"
#include "viewer/viewer_window.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFrame>
#include <QPushButton>
#include <QTest>

using namespace lumeno;

// The windows on a high-density screen (the whole program scaled, as a 4K
// monitor at 200% or a laptop at 150% has it): sizes and places stay logical,
// while every photo and thumbnail is drawn at the screen's own pixels.
// Run with QT_SCALE_FACTOR set (2, 1.75, 1.5 and 1.25).

namespace {

// A photo of fine detail: blocks of 3 x 3 pixels in random colours, so that
// any two neighbouring screen pixels of it differ, at any reduction.
QImage detailedPhoto(int width, int height)
{
    return test::detailedPhoto(width, height, 3, 7);
}

// Sizes equal within a pixel: Qt rounds a widget's size in device pixels to
// the nearest, where a picture drawn for it is rounded up (1.25 x 449 is
// 561.25: a grab of 561 rows, a picture of 562 whose last row is clipped).
bool withinAPixel(QSize a, QSize b)
{
    return qAbs(a.width() - b.width()) <= 1 && qAbs(a.height() - b.height()) <= 1;
}

// Drawn at the screen's pixels: the pixels inside pairs differ about as much
// as those across pairs, and the whole is the photo resized to those pixels
// (not a smaller picture enlarged, nor one covering part of its place: those
// are 80 and more from it; reductions made another way differ by up to 15).
// drawnAt: the size the photo was drawn at, when what is shown is clipped
// from it (a grab at a fractional ratio); else the shown size.
void verifySharp(const QImage &shown, const QImage &photo, const char *what, QSize drawnAt = {})
{
    const test::PairDifferences seen = test::pairDifferences(shown);
    QVERIFY2(seen.inside > 10 && seen.inside > seen.across * 0.6,
             qPrintable(QStringLiteral("%1: inside %2, across %3").arg(what).arg(seen.inside).arg(seen.across)));
    const QImage expected =
        photo.scaled(drawnAt.isValid() ? drawnAt : shown.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .copy(shown.rect());
    const double difference = test::meanColourDifference(shown, expected);
    QVERIFY2(difference < 25, qPrintable(QStringLiteral("%1: %2 from the photo").arg(what).arg(difference)));
}

} // namespace

class TestHighDensity : public QObject, public test::WindowFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { makeFixture(); }
    void cleanup() { dropFixture(); }
    void viewerDrawsAtTheScreensPixels();
    void viewerPhotoFillsItsPlaceWithoutASeam();
    void viewerFollowsAScreenOfAnotherRatio();
    void mainWindowDrawsAtTheScreensPixels();
    void sheetDrawsAtTheScreensPixels();
    void sheetFollowsAScreenOfAnotherRatio();
    void openDialogPreviewAtTheScreensPixels();

private:
    double m_ratio = 1;
    TForm14 *builtSheet(TForm7g *viewer);
    void verifyFirstCellSharp(const QImage &drawing, const char *what);
};

void TestHighDensity::initTestCase()
{
    imaging::startup();
    m_ratio = qApp->devicePixelRatio();
    QVERIFY2(m_ratio > 1, "run with QT_SCALE_FACTOR set");
}

void TestHighDensity::viewerDrawsAtTheScreensPixels()
{
    test::writePicture(path("a.png"), detailedPhoto(1600, 1200), "png");
    test::writePicture(path("b.png"), detailedPhoto(1200, 1600), "png");
    auto *viewer = new TForm7g(*m_platform, m_state, nullptr);
    viewer->show();
    QVERIFY(QTest::qWaitForWindowExposed(viewer));
    m_platform->openAnswers.push_back(path("a.png"));
    viewer->Panel6Click();
    QTRY_VERIFY(!viewer->loading()); // decoded off the window's thread

    auto *photo = viewer->findChild<SurfaceView *>("Image1");
    const QImage &surface = photo->surface();
    QCOMPARE(surface.devicePixelRatio(), m_ratio);
    QCOMPARE(surface.size(), deviceSize(m_platform->screen, m_ratio)); // the whole screen, for full screen
    // The photo's place is logical; it is drawn with as many pixels as the screen has there.
    const QRect place = photo->geometry();
    QVERIFY(place.width() > 300);
    const QSize pixels = deviceSize(place.size(), m_ratio);
    const QImage drawn = surface.copy(QRect(QPoint(0, 0), pixels));
    verifySharp(drawn, detailedPhoto(1600, 1200), "the viewer's photo");
    // And the control shows the surface one to one.
    const QImage grabbed = photo->grab().toImage();
    QVERIFY(withinAPixel(grabbed.size(), pixels));
    QVERIFY(test::meanColourDifference(grabbed.convertToFormat(QImage::Format_RGB32),
                                       drawn.copy(QRect(QPoint(0, 0), grabbed.size()))) < 1);

    // A step to a photo decoded ahead: drawn ahead at the screen's pixels.
    viewer->loader().waitForLookAhead();
    viewer->Panel3Click();
    QVERIFY(viewer->loader().lastFromLookAhead());
    verifySharp(surface.copy(QRect(QPoint(0, 0), deviceSize(photo->geometry().size(), m_ratio))),
                detailedPhoto(1200, 1600), "the photo decoded ahead");
    delete viewer;
}

void TestHighDensity::viewerPhotoFillsItsPlaceWithoutASeam()
{
    // A photo of the photo area's own proportions fills it: no line of the
    // background at any edge, whatever the rounding of a fractional ratio.
    auto *viewer = new TForm7g(*m_platform, m_state, nullptr);
    viewer->show();
    QVERIFY(QTest::qWaitForWindowExposed(viewer));
    auto *area = viewer->findChild<QFrame *>("Panel13");
    QVERIFY(area);
    const QSize box = area->size();
    QImage white(box * 3, QImage::Format_RGB32);
    white.fill(Qt::white);
    test::writePicture(path("fills.png"), white, "png");
    m_platform->openAnswers.push_back(path("fills.png"));
    viewer->Panel6Click();
    QTRY_VERIFY(!viewer->loading()); // decoded off the window's thread
    QCOMPARE(viewer->findChild<SurfaceView *>("Image1")->geometry(), QRect(QPoint(0, 0), box));
    const QImage shown = area->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QVERIFY(withinAPixel(shown.size(), deviceSize(box, m_ratio)));
    int background = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            background += shown.pixelColor(x, y) != Qt::white;
    QCOMPARE(background, 0);
    delete viewer;
}

void TestHighDensity::viewerFollowsAScreenOfAnotherRatio()
{
    // As if the window came from a screen of ratio 1: told that its screen
    // changed, it makes its surface for this one and decodes and draws the
    // photo again at its pixels.
    test::writePicture(path("r.png"), detailedPhoto(1600, 1200), "png");
    test::writePicture(path("r2.png"), detailedPhoto(1600, 1200), "png");
    auto *viewer = new TForm7g(*m_platform, m_state, nullptr);
    viewer->show();
    QVERIFY(QTest::qWaitForWindowExposed(viewer));
    m_platform->openAnswers.push_back(path("r.png"));
    viewer->Panel6Click();
    QTRY_VERIFY(!viewer->loading()); // decoded off the window's thread
    auto *photo = viewer->findChild<SurfaceView *>("Image1");
    photo->surface() = QImage(m_platform->screen, QImage::Format_RGB32); // the other screen's
    const int decodes = viewer->loader().decodes();
    QEvent changed(QEvent::ScreenChangeInternal);
    QCoreApplication::sendEvent(viewer, &changed);
    QTRY_VERIFY(viewer->loader().decodes() > decodes); // once the refit's timer has run
    QTRY_VERIFY(!viewer->loading());
    QCOMPARE(photo->surface().devicePixelRatio(), m_ratio);
    QCOMPARE(photo->surface().size(), deviceSize(m_platform->screen, m_ratio));
    QCOMPARE(viewer->loader().fitBox(), deviceSize(m_platform->screen, m_ratio));
    verifySharp(photo->surface().copy(QRect(QPoint(0, 0), deviceSize(photo->geometry().size(), m_ratio))),
                detailedPhoto(1600, 1200), "the photo drawn again");
    delete viewer;
}

void TestHighDensity::mainWindowDrawsAtTheScreensPixels()
{
    test::writePicture(path("m.png"), detailedPhoto(2400, 1800), "png");
    TForm1 main(*m_platform, m_state);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    const QSize logical = main.size();
    m_platform->openAnswers.push_back(path("m.png"));
    QTest::mouseClick(main.findChild<QPushButton *>("BitBtn1"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!main.reading(), 20000);
    QCOMPARE(main.size(), logical); // the window's own size does not change with the ratio
    auto *image = main.findChild<StretchImage *>("Image1");
    const QImage shown = image->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QVERIFY(withinAPixel(shown.size(), deviceSize(image->size(), m_ratio)));
    verifySharp(shown, detailedPhoto(2400, 1800), "the main window's photo", deviceSize(image->size(), m_ratio));
}

// A viewer with two photos of 1200 x 900 and its sheet built, on a 1000 x 700 screen.
TForm14 *TestHighDensity::builtSheet(TForm7g *viewer)
{
    test::writePicture(path("s1.png"), detailedPhoto(1200, 900), "png");
    test::writePicture(path("s2.png"), detailedPhoto(1200, 900), "png");
    viewer->show();
    m_platform->openAnswers.push_back(path("s1.png"));
    viewer->Panel6Click();
    viewer->Panel8Click();
    QPointer<TForm14> sheet = viewer->form14();
    QDeadlineTimer deadline(20000);
    while (sheet && !(m_state.PreviewOpen && !sheet->building()) && !deadline.hasExpired())
        QTest::qWait(5);
    return m_state.PreviewOpen ? sheet.data() : nullptr;
}

// The first cell's thumbnail: 206 x 154 logical pixels from (22, 48), a 4:3
// photo's place in the frame at (20, 20); its pixels the screen's. The frame
// stays crisp: its pen colour, not a blend, on its line.
void TestHighDensity::verifyFirstCellSharp(const QImage &drawing, const char *what)
{
    QCOMPARE(drawing.devicePixelRatio(), m_ratio);
    const QRect place = fitThumbnail(1200, 900, 20, 20);
    QCOMPARE(place, QRect(22, 48, 206, 154));
    const QRect pixels(QPoint(qRound(place.x() * m_ratio), qRound(place.y() * m_ratio)),
                       deviceSize(place.size(), m_ratio));
    verifySharp(drawing.copy(pixels), detailedPhoto(1200, 900), what);
    const int frameTop = qRound(20 * m_ratio);
    QCOMPARE(drawing.pixelColor(qRound(120 * m_ratio), frameTop), QColor(20, 166, 173));
}

void TestHighDensity::sheetDrawsAtTheScreensPixels()
{
    m_platform->screen = QSize(1000, 700);
    auto *viewer = new TForm7g(*m_platform, m_state, nullptr);
    TForm14 *sheet = builtSheet(viewer);
    QVERIFY(sheet);
    verifyFirstCellSharp(sheet->sheet(), "the sheet's thumbnail");
    delete viewer;
}

void TestHighDensity::sheetFollowsAScreenOfAnotherRatio()
{
    // As if the built sheet came from a screen of ratio 1, its first cell
    // holding a black thumbnail made there: told that its screen changed, it
    // draws its page again at this screen's pixels.
    m_platform->screen = QSize(1000, 700);
    auto *viewer = new TForm7g(*m_platform, m_state, nullptr);
    TForm14 *sheet = builtSheet(viewer);
    QVERIFY(sheet);
    const QSize logical = sheet->sheet().deviceIndependentSize().toSize();
    const QRect place = fitThumbnail(1200, 900, 20, 20);
    QImage stale(place.size(), QImage::Format_RGB32);
    stale.fill(Qt::black);
    sheet->drawing().begin(1.0);
    sheet->drawing().setThumbnail(QPoint(20, 20), place, stale);
    QCOMPARE(sheet->sheet().pixelColor(place.center()), QColor(Qt::black));
    QEvent changed(QEvent::ScreenChangeInternal);
    QCoreApplication::sendEvent(sheet, &changed);
    QCOMPARE(sheet->sheet().devicePixelRatio(), m_ratio);
    QCOMPARE(sheet->sheet().deviceIndependentSize().toSize(), logical);
    QVERIFY(sheet->sheet().pixelColor(place.center() * m_ratio) != QColor(Qt::black)); // cleared for the page
    // Both cells' thumbnails come back as they are made.
    for (const QPoint centre : {QPoint(125, 125), QPoint(345, 125)})
        QTRY_VERIFY(sheet->sheet().pixelColor(centre * m_ratio) != QColor(204, 230, 230));
    verifyFirstCellSharp(sheet->sheet(), "the sheet's thumbnail drawn again");
    delete viewer;
}

void TestHighDensity::openDialogPreviewAtTheScreensPixels()
{
    test::writePicture(path("o.png"), detailedPhoto(800, 600), "png");
    const QPixmap preview = openDialogPreview(path("o.png"), QSize(200, 200), m_ratio);
    QCOMPARE(preview.devicePixelRatio(), m_ratio);
    QVERIFY(withinAPixel(preview.size(), deviceSize(QSize(200, 150), m_ratio)));
    verifySharp(preview.toImage().convertToFormat(QImage::Format_RGB32), detailedPhoto(800, 600),
                "the open dialog's preview");
    QVERIFY(openDialogPreview(path("none.png"), QSize(200, 200), m_ratio).isNull());
}

QTEST_MAIN(TestHighDensity)
#include "test_high_density.moc"
