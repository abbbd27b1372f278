#include "imaging/photo_loader.h"
#include "imaging/surface.h"
#include "imaging/thumbnails.h"
#include "tests/support/dng.h"
#include "tests/support/slow_decoder.h"
#include "tests/support/test_pictures.h"

#include <QFile>
#include <QtEndian>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

#include <zlib.h>

using namespace lumeno::imaging;
using namespace lumeno::test;

namespace {

// Half the photo's size, as a viewer might draw it.
QSize half(QSize photo)
{
    return photo / 2;
}

// A photo drawn now on the background at a size, by the surface the viewer draws with.
QImage drawnNow(const Picture &photo, QSize size, const QColor &background)
{
    QImage drawn(size, QImage::Format_RGB32);
    drawn.fill(background);
    if (!Surface(drawn).drawScaled(photo, 0, 0, size.width(), size.height()))
        return {};
    return drawn;
}

// Loads the photo, and waits until it is current (when it was not at once):
// whether it came at once.
bool loadNow(PhotoLoader &loader, const QString &path)
{
    if (loader.load(path))
        return true;
    [&] { QTRY_VERIFY_WITH_TIMEOUT(!loader.loading(), 30000); }();
    return false;
}

} // namespace

class TestPhotoLoader : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void decodesNowWithoutLookAhead();
    void takesWhatWasDecodedAhead();
    void changedFileIsDecodedAgain();
    void forgottenFileIsDecodedAgain();
    void releaseAllHoldsNothing();
    void loadsLandOffTheCallersThreadLastOneWins();
    void loadWaitsForTheLookAheadWithoutBlocking();
    void fileChangedUnderALookAheadJob();
    void failureLandsWithItsReason();
    void loaderGoneMidDecodeWaitsForNothing();
    void photoOverTheBudgetIsNotDecodedAhead();
    void spareBuffersAreBounded();
    void metafileRenderedForItsBox();
    void rawPreviewStandsInUntilShownLarger();
    void thumbnailsMadeAheadOrNow();
    void thumbnailsKeepTheirPixelsAsWorkersGoOn();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
    const QColor m_background{2, 55, 68};
};

void TestPhotoLoader::initTestCase()
{
    startup();
    writePicture(path("a.jpg"), gradientPicture(400, 300), "jpeg");
    writePicture(path("b.png"), asymmetricPicture(60, 40), "png");
    writePicture(path("c.png"), asymmetricPicture(30, 50), "png");
}

void TestPhotoLoader::decodesNowWithoutLookAhead()
{
    PhotoLoader loader(QSize(1920, 1080));
    loadNow(loader, path("a.jpg"));
    QCOMPARE(loader.current().size(), QSize(400, 300));
    QCOMPARE(loader.decodes(), 1);
    QVERIFY(!loader.lastFromLookAhead());
    QVERIFY(loader.drawnAhead(QSize(200, 150)).isNull());
    loadNow(loader, path("missing.png"));
    QCOMPARE(loader.current().size(), QSize(0, 0));
}

void TestPhotoLoader::takesWhatWasDecodedAhead()
{
    PhotoLoader loader(QSize(1920, 1080));
    loadNow(loader, path("a.jpg"));
    loader.lookAhead({path("b.png"), path("c.png")}, half, m_background);
    loader.waitForLookAhead();
    loadNow(loader, path("b.png"));
    QVERIFY(loader.lastFromLookAhead());
    QCOMPARE(loader.decodes(), 1); // only the first
    QCOMPARE(loader.current().size(), QSize(60, 40));
    QCOMPARE(loader.current().image(), decodeFile(path("b.png")).image());
    // Drawn ahead exactly as it would be drawn now.
    const QImage drawn = loader.drawnAhead(QSize(30, 20));
    QCOMPARE(drawn, drawnNow(loader.current(), QSize(30, 20), m_background));
    QVERIFY(loader.drawnAhead(QSize(31, 20)).isNull());
    // The other one asked for stays ready; what is not asked again is dropped.
    loader.lookAhead({path("c.png")}, half, m_background);
    loadNow(loader, path("c.png"));
    QVERIFY(loader.lastFromLookAhead());
    loadNow(loader, path("b.png"));
    QVERIFY(!loader.lastFromLookAhead());
}

void TestPhotoLoader::changedFileIsDecodedAgain()
{
    writePicture(path("d.png"), asymmetricPicture(60, 40), "png");
    PhotoLoader loader(QSize(1920, 1080));
    loader.lookAhead({path("d.png")}, half, m_background);
    loader.waitForLookAhead();
    // Rewritten since: another size and time.
    writePicture(path("d.png"), asymmetricPicture(40, 60), "png");
    QFile(path("d.png")).setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
    loadNow(loader, path("d.png"));
    QVERIFY(!loader.lastFromLookAhead());
    QCOMPARE(loader.current().size(), QSize(40, 60));

    // Changed in place with the very same size: its time tells.
    writePicture(path("e.png"), asymmetricPicture(40, 60), "png");
    QByteArray bytes = readBytes(path("e.png"));
    loader.lookAhead({path("e.png")}, half, m_background);
    loader.waitForLookAhead();
    bytes[bytes.size() - 20] = char(bytes[bytes.size() - 20] ^ 1); // one bit of the file, in place
    writeBytes(path("e.png"), bytes);
    QFile changed(path("e.png"));
    QVERIFY(changed.open(QIODevice::ReadWrite)); // a file's time is set while it is open
    QVERIFY(changed.setFileTime(QDateTime::currentDateTime().addSecs(10), QFileDevice::FileModificationTime));
    changed.close();
    loadNow(loader, path("e.png"));
    QVERIFY(!loader.lastFromLookAhead());
}

void TestPhotoLoader::forgottenFileIsDecodedAgain()
{
    PhotoLoader loader(QSize(1920, 1080));
    loader.lookAhead({path("b.png")}, half, m_background);
    loader.waitForLookAhead();
    loader.forget(path("b.png"));
    loadNow(loader, path("b.png"));
    QVERIFY(!loader.lastFromLookAhead());
    QCOMPARE(loader.decodes(), 1);
}

void TestPhotoLoader::loadsLandOffTheCallersThreadLastOneWins()
{
    const SlowDecoder slow("b.png");
    PhotoLoader loader(QSize(1920, 1080));
    loader.setDecoder(slow.decoder());
    QVERIFY(loadNow(loader, path("a.jpg")) == false);
    QStringList landed;
    QVERIFY(!loader.load(path("b.png"), half, m_background, [&] { landed << "b"; }));
    QTRY_COMPARE(slow.held(), 1);
    // Asked again for it meanwhile: the same load goes on, told to its new caller.
    QVERIFY(!loader.load(path("b.png"), half, m_background, [&] { landed << "b again"; }));
    QVERIFY(loader.loading());
    QCOMPARE(loader.loadingPath(), path("b.png"));
    QCOMPARE(loader.current().size(), QSize(0, 0)); // released for the next photo
    // A newer load drops the one held: the last one lands, and only it.
    QVERIFY(!loader.load(path("c.png"), half, m_background, [&] { landed << "c"; }));
    QTRY_VERIFY(!loader.loading());
    QCOMPARE(landed, QStringList{"c"});
    QCOMPARE(loader.currentPath(), path("c.png"));
    QCOMPARE(loader.current().size(), QSize(30, 50));
    QCOMPARE(loader.drawnAhead(QSize(15, 25)), drawnNow(loader.current(), QSize(15, 25), m_background));
    slow.open();
    loader.waitForLookAhead();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    QCOMPARE(landed, QStringList{"c"});
    QCOMPARE(loader.currentPath(), path("c.png"));
    QVERIFY(!slow.heldOnWindowThread());
    QCOMPARE(loader.decodes(), 3);
}

void TestPhotoLoader::loadWaitsForTheLookAheadWithoutBlocking()
{
    const SlowDecoder slow("b.png");
    PhotoLoader loader(QSize(1920, 1080));
    loader.setDecoder(slow.decoder());
    loader.lookAhead({path("b.png")}, half, m_background);
    QTRY_COMPARE(slow.held(), 1);
    bool landed = false;
    QVERIFY(!loader.load(path("b.png"), half, m_background, [&] { landed = true; }));
    QVERIFY(loader.loading());
    slow.open();
    QTRY_VERIFY(landed);
    QVERIFY(loader.lastFromLookAhead());
    QCOMPARE(loader.decodes(), 0); // the look-ahead's decode, not another
    QCOMPARE(loader.current().size(), QSize(60, 40));
    QCOMPARE(slow.held(), 1);

    // Another look-ahead asked while the load waits for one: the photo it
    // waits for is kept, and lands.
    const SlowDecoder held("a.jpg");
    loader.setDecoder(held.decoder());
    loader.lookAhead({path("a.jpg")}, half, m_background);
    QTRY_COMPARE(held.held(), 1);
    landed = false;
    QVERIFY(!loader.load(path("a.jpg"), half, m_background, [&] { landed = true; }));
    loader.lookAhead({path("b.png")}, half, m_background);
    held.open();
    QTRY_VERIFY(landed);
    QCOMPARE(loader.currentPath(), path("a.jpg"));

    // Dropped from the look-ahead while the load waits for it: nothing lands.
    const SlowDecoder slower("c.png");
    loader.setDecoder(slower.decoder());
    loader.lookAhead({path("c.png")}, half, m_background);
    QTRY_COMPARE(slower.held(), 1);
    landed = false;
    QVERIFY(!loader.load(path("c.png"), half, m_background, [&] { landed = true; }));
    loader.forget(path("c.png"));
    QVERIFY(!loader.loading());
    slower.open();
    loader.waitForLookAhead();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    QVERIFY(!landed);
}

void TestPhotoLoader::fileChangedUnderALookAheadJob()
{
    writePicture(path("f.png"), asymmetricPicture(60, 40), "png");
    const SlowDecoder slow("f.png");
    PhotoLoader loader(QSize(1920, 1080));
    loader.setDecoder(slow.decoder());
    loader.lookAhead({path("f.png")}, half, m_background);
    QTRY_COMPARE(slow.held(), 1);
    // Rewritten while the look-ahead decodes it: loaded, it is decoded anew.
    writePicture(path("f.png"), asymmetricPicture(40, 60), "png");
    QFile(path("f.png")).setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
    QVERIFY(!loader.load(path("f.png")));
    QTRY_COMPARE(slow.held(), 2);
    slow.open();
    QTRY_VERIFY(!loader.loading());
    QVERIFY(!loader.lastFromLookAhead());
    QCOMPARE(loader.current().size(), QSize(40, 60));
}

void TestPhotoLoader::failureLandsWithItsReason()
{
    writeBytes(path("broken.jpg"), "\xff\xd8\xff\xe0 not a JPEG's content");
    PhotoLoader loader(QSize(1920, 1080));
    QVERIFY(!loadNow(loader, path("broken.jpg")));
    QCOMPARE(loader.currentPath(), path("broken.jpg"));
    QVERIFY(loader.current().isNull());
    QVERIFY(loader.current().failure() != DecodeFailure::None);
    QVERIFY(!loader.current().failureWords().isEmpty());
}

void TestPhotoLoader::loaderGoneMidDecodeWaitsForNothing()
{
    const SlowDecoder slow(".jpg");
    int landed = 0;
    {
        PhotoLoader loader(QSize(1920, 1080));
        loader.setDecoder(slow.decoder());
        loader.lookAhead({path("a.jpg")}, half, m_background);
        QVERIFY(!loader.load(path("b.png"), half, m_background, [&] { ++landed; }));
        QTRY_VERIFY(!loader.loading());
        QVERIFY(!loader.load(path("a.jpg"), half, m_background, [&] { ++landed; }));
        QTRY_COMPARE(slow.held(), 1);
    } // gone while its decode is held: it returns at once
    QCOMPARE(landed, 1);
    slow.open();
    PhotoLoader::waitForLookAhead();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    QCOMPARE(landed, 1);
}

void TestPhotoLoader::releaseAllHoldsNothing()
{
    PhotoLoader loader(QSize(1920, 1080));
    loadNow(loader, path("a.jpg"));
    loader.lookAhead({path("b.png")}, half, m_background);
    loader.releaseAll();
    QVERIFY(loader.current().isNull());
    loadNow(loader, path("b.png"));
    QVERIFY(!loader.lastFromLookAhead());
}

void TestPhotoLoader::photoOverTheBudgetIsNotDecodedAhead()
{
    // A small file whose header declares 16384 x 16384 (a gigabyte decoded).
    writePicture(path("bomb.png"), gradientPicture(2, 2), "png");
    QByteArray png = readBytes(path("bomb.png"));
    png.replace(16, 8, QByteArray("\x00\x00\x40\x00\x00\x00\x40\x00", 8));
    quint32 crc = 0xffffffffu; // the IHDR chunk's CRC-32, over its type and data
    for (const char byte : png.mid(12, 17)) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    qToBigEndian(~crc, png.data() + 29);
    writeBytes(path("bomb.png"), png);
    QCOMPARE(decodedBytes(path("bomb.png"), QSize(1920, 1080)), 16384LL * 16384 * 4);
    QCOMPARE(decodedBytes(path("a.jpg"), QSize(100, 75)), 100LL * 75 * 4); // a JPEG at 1/4: 400 x 300 is 100 x 75
    PhotoLoader loader(QSize(1920, 1080));
    loader.lookAhead({path("bomb.png"), path("b.png")}, half, m_background);
    QVERIFY(!loader.isAhead(path("bomb.png"))); // decoded only when shown
    QVERIFY(loader.isAhead(path("b.png")));

    // Two photos each within the budget alone, not together: one ahead.
    const auto declaring = [&](const QString &name, quint32 side) {
        QByteArray header = png;
        qToBigEndian(side, header.data() + 16);
        qToBigEndian(side, header.data() + 20);
        qToBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef *>(header.constData() + 12), 17)),
                     header.data() + 29);
        writeBytes(path(name), header);
        QCOMPARE(decodedBytes(path(name), QSize(1920, 1080)), qint64(side) * side * 4);
    };
    declaring(QStringLiteral("first.png"), 11000); // 484 MB decoded
    declaring(QStringLiteral("second.png"), 11000);
    PhotoLoader pair(QSize(1920, 1080));
    pair.lookAhead({path("first.png"), path("second.png")}, half, m_background);
    QVERIFY(pair.isAhead(path("first.png")));
    QVERIFY(!pair.isAhead(path("second.png")));
}

void TestPhotoLoader::spareBuffersAreBounded()
{
    // A released photo's pixels are kept for the next decode, unless they
    // are more than the spares may hold.
    QImage large(6200, 6200, QImage::Format_RGB32);
    large.fill(Qt::darkGreen);
    writePicture(path("large.png"), large, "png");
    large = QImage();
    PhotoLoader loader{QSize()};
    loadNow(loader, path("large.png"));
    QCOMPARE(loader.current().size(), QSize(6200, 6200));
    loader.release();
    QCOMPARE(loader.heldBytes(), 0); // 153 MB: not kept
    loadNow(loader, path("b.png"));
    loader.release();
    QVERIFY(loader.heldBytes() > 0 && loader.heldBytes() <= PhotoLoader::kMostSpareBytes);
}

void TestPhotoLoader::metafileRenderedForItsBox()
{
    // A metafile is rendered at the size it is shown, and keeps its own size.
    const QString wmf = QStringLiteral(LUMENO_CORPUS_DIR "/metafile/libwmf/sample.wmf");
    if (!QFile::exists(wmf))
        QFAIL("the shared corpus is missing at " LUMENO_CORPUS_DIR
              " (cmake -DLUMENO_CORPUS_DIR=... names another place)");
    const Picture natural = decodeFile(wmf);
    QVERIFY(!natural.isNull());
    PhotoLoader loader(natural.size() / 4);
    loadNow(loader, wmf);
    QCOMPARE(loader.current().size(), natural.size());
    QVERIFY(loader.current().image().width() <= natural.width() / 4 + 1);
    QVERIFY(loader.current().image().height() <= natural.height() / 4 + 1);
}

void TestPhotoLoader::thumbnailsMadeAheadOrNow()
{
    // A one-pixel checkerboard: scaled smoothly its thumbnail is an even grey.
    QImage board(400, 400, QImage::Format_RGB32);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x)
            board.setPixel(x, y, (x + y) % 2 ? 0xffffffff : 0xff000000);
    writePicture(path("board.png"), board, "png");
    ThumbnailMaker maker(
        QSize(206, 206), [](QSize) { return QSize(100, 100); }, 2);
    // Never asked for (a cell drawn again after a turn): made now.
    const Thumbnail now = maker.take(path("board.png"));
    QCOMPARE(now.photoSize, QSize(400, 400));
    QCOMPARE(now.image.size(), QSize(100, 100));
    for (int y = 0; y < 100; y += 7)
        for (int x = 0; x < 100; x += 7)
            QVERIFY2(qAbs(qGray(now.image.pixel(x, y)) - 128) <= 24,
                     qPrintable(QString::number(qGray(now.image.pixel(x, y)))));
    // Asked ahead: made on the workers, announced, then taken.
    QSignalSpy made(&maker, &ThumbnailMaker::made);
    maker.start({path("b.png")});
    QTRY_COMPARE(made.count(), 1);
    QVERIFY(maker.isReady(path("b.png")));
    const Thumbnail ahead = maker.take(path("b.png"));
    QCOMPARE(ahead.photoSize, QSize(60, 40));
    QVERIFY(!ahead.image.isNull());
}

void TestPhotoLoader::thumbnailsKeepTheirPixelsAsWorkersGoOn()
{
    // Photos of one size drawn at their own size: each thumbnail holds the
    // pixels its photo was decoded into, which the worker decodes its next
    // photo into; a thumbnail taken before must still show its own photo.
    const QList<QColor> colours{Qt::red, Qt::blue, Qt::green, Qt::yellow};
    const auto flat = [](const QColor &colour) {
        QImage picture(160, 120, QImage::Format_RGB32);
        picture.fill(colour);
        return picture;
    };
    QStringList paths;
    for (int i = 0; i < colours.size(); ++i) {
        paths << path(QStringLiteral("flat%1.jpg").arg(i));
        writePicture(paths.last(), flat(colours[i]), "jpeg", 95);
    }
    ThumbnailMaker maker(
        QSize(160, 160), [](QSize own) { return own; }, 1);
    QSignalSpy made(&maker, &ThumbnailMaker::made);
    QList<Thumbnail> taken;
    for (const QString &photo : paths) {
        maker.start({photo});
        QTRY_COMPARE(made.count(), int(taken.size()) + 1);
        taken << maker.take(photo);
    }
    for (int i = 0; i < colours.size(); ++i) {
        QCOMPARE(taken[i].image.size(), QSize(160, 120));
        QVERIFY2(maxChannelDifference(taken[i].image.convertToFormat(QImage::Format_RGB32), flat(colours[i])) <= 3,
                 qPrintable(colours[i].name()));
    }
}

void TestPhotoLoader::rawPreviewStandsInUntilShownLarger()
{
    // A RAW whose preview (yellow) covers the window but not the screen: shown
    // from the preview at once; drawn larger, its raw data (red) is developed
    // on the worker and handed back through the event loop.
    DngContent content;
    content.scene = QImage(400, 300, QImage::Format_RGB32);
    content.scene.fill(QColor(200, 40, 30));
    content.preview = QImage(160, 120, QImage::Format_RGB32);
    content.preview.fill(QColor(250, 200, 0));
    content.bits = 8;
    writeBytes(path("r.dng"), makeDng(content));
    const auto centre = [](const Picture &photo) {
        return photo.image().pixelColor(photo.image().width() / 2, photo.image().height() / 2);
    };
    PhotoLoader loader(QSize(1920, 1080));
    loader.setShownBox(QSize(160, 160));
    loadNow(loader, path("r.dng"));
    QVERIFY(loader.current().standsIn());
    QCOMPARE(loader.current().size(), QSize(400, 300));
    QCOMPARE(loader.current().image().size(), QSize(160, 120));
    QVERIFY(!loader.needsFuller(QSize(160, 120)));
    QVERIFY(loader.needsFuller(QSize(400, 300)));
    int shown = 0;
    loader.decodeFuller([&] { ++shown; });
    loader.decodeFuller([&] { shown += 10; }); // asked again while it runs: nothing more
    QVERIFY(loader.decodingFuller());
    QTRY_COMPARE_WITH_TIMEOUT(shown, 1, 30000);
    QVERIFY(!loader.decodingFuller());
    QVERIFY(!loader.current().standsIn());
    QCOMPARE(loader.current().image().size(), QSize(400, 300));
    QVERIFY2(qAbs(centre(loader.current()).red() - 200) <= 3, qPrintable(centre(loader.current()).name()));
    QVERIFY(!loader.needsFuller(QSize(400, 300)));
    QCOMPARE(loader.decodes(), 1); // the development was not on this thread
    QCOMPARE(loader.fullerDecodes(), 1);

    // A shown box the preview does not cover: loaded now, it stands in all
    // the same; decoded ahead, it is developed there.
    loader.setShownBox(QSize(300, 300));
    loadNow(loader, path("r.dng"));
    QVERIFY(loader.current().standsIn());
    QVERIFY(loader.needsFuller(QSize(300, 225)));
    loadNow(loader, path("a.jpg"));
    loader.lookAhead({path("r.dng")}, half, m_background);
    loader.waitForLookAhead();
    loadNow(loader, path("r.dng"));
    QVERIFY(loader.lastFromLookAhead());
    QVERIFY(!loader.current().standsIn());
    QCOMPARE(loader.current().image().size(), QSize(400, 300));
    loader.setShownBox(QSize(160, 160));

    // Decoded ahead as a stand-in and drawn there: once the fuller decode
    // lands, that drawing is not taken for it.
    loadNow(loader, path("a.jpg"));
    loader.lookAhead({path("r.dng")}, half, m_background);
    loader.waitForLookAhead();
    loadNow(loader, path("r.dng"));
    QVERIFY(loader.lastFromLookAhead() && loader.current().standsIn());
    QVERIFY(!loader.drawnAhead(QSize(200, 150)).isNull());
    loader.decodeFuller([&] { ++shown; });
    QTRY_COMPARE_WITH_TIMEOUT(shown, 2, 30000);
    QVERIFY(loader.drawnAhead(QSize(200, 150)).isNull());
    shown = 1;

    // Another photo loaded, or the loader gone, before the development ends:
    // stopped, and nothing handed back late.
    loadNow(loader, path("r.dng"));
    QVERIFY(loader.current().standsIn());
    loader.decodeFuller([&] { ++shown; });
    loadNow(loader, path("a.jpg"));
    QVERIFY(!loader.decodingFuller());
    {
        PhotoLoader gone(QSize(1920, 1080));
        gone.setShownBox(QSize(160, 160));
        loadNow(gone, path("r.dng"));
        gone.decodeFuller([&] { ++shown; });
    }
    loader.waitForLookAhead();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    QCOMPARE(shown, 1);
    QCOMPARE(loader.fullerDecodes(), 2);
    QCOMPARE(loader.current().size(), QSize(400, 300)); // a.jpg
}

QTEST_MAIN(TestPhotoLoader)
#include "test_photo_loader.moc"
