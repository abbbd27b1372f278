#include "imaging/encoders.h"
#include "imaging/picture.h"
#include "imaging/surface.h"
#include "tests/support/test_pictures.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace lumeno::imaging;
using namespace lumeno::test;

class TestPicture : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void decodesByContent_data();
    void decodesByContent();
    void refusesWhatIsNoPicture_data();
    void refusesWhatIsNoPicture();
    void decodeAsFormatRefusesOtherContent();
    void exifOrientationIsApplied();
    void largeJpegDecodedReducedForItsBox();
    void hugeDeclaredSizeIsRefused();
    void largePhotoDecodes();
    void metafilesRenderAtNaturalSize_data();
    void metafilesRenderAtNaturalSize();
    void drawScaledFillsTheRectangle();
    void drawTurned_data();
    void drawTurned();
    void bitmapTooLargeFailsCleanly();

private:
    QTemporaryDir m_dir;
    QImage m_source = asymmetricPicture(5, 3);
    QImage m_smooth = gradientPicture(48, 32);
    QString path(const QString &name) const { return m_dir.filePath(name); }
};

void TestPicture::initTestCase()
{
    startup();
    QVERIFY(m_dir.isValid());
}

void TestPicture::decodesByContent_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<bool>("lossless");
    QTest::newRow("bmp") << "a.bmp" << QByteArray("bmp") << true;
    QTest::newRow("png") << "a.png" << QByteArray("png") << true;
    QTest::newRow("tiff") << "a.tif" << QByteArray("tiff") << true;
    QTest::newRow("ico") << "a.ico" << QByteArray("ico") << true;
    QTest::newRow("jpeg") << "a.jpg" << QByteArray("jpeg") << false;
    QTest::newRow("gif") << "a.gif" << QByteArray("gif-by-giflib") << true;
    QTest::newRow("jpeg named .jpa") << "a.jpa" << QByteArray("jpeg") << false;
    QTest::newRow("jpeg named .jpe") << "a.jpe" << QByteArray("jpeg") << false;
    QTest::newRow("jpeg named .jfif") << "a.jfif" << QByteArray("jpeg") << false;
    QTest::newRow("bitmap named .dib") << "a.dib" << QByteArray("bmp") << true;
    QTest::newRow("run-length bitmap named .rle") << "a.rle" << QByteArray("rle8") << true;
    QTest::newRow("png named .jpg") << "png.jpg" << QByteArray("png") << true;
}

void TestPicture::decodesByContent()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, format);
    QFETCH(bool, lossless);
    if (format == "rle8") {
        writeRle8Bitmap(path(name), m_source);
    } else if (format == "gif-by-giflib") {
        // Qt has no GIF writer: our own encoder makes the fixture.
        EncoderId gif;
        QVERIFY(findEncoder(QStringLiteral("image/gif"), gif) >= 0);
        QCOMPARE(save(Picture(m_source), path(name), gif), Status::Ok);
    } else {
        writePicture(path(name), lossless ? m_source : m_smooth, format.constData(), 100);
    }
    const QImage &expected = lossless ? m_source : m_smooth;
    const Picture picture = decodeFile(path(name));
    QCOMPARE(picture.size(), expected.size());
    QCOMPARE(picture.image().size(), expected.size());
    QVERIFY(maxChannelDifference(picture.image(), expected) <= (lossless ? 0 : 8));
}

void TestPicture::refusesWhatIsNoPicture_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("text named .jpg") << "text.jpg" << QByteArray("this is not a picture\n");
    QTest::newRow("empty .png") << "empty.png" << QByteArray();
    QTest::newRow("zeros .bmp") << "zeros.bmp" << QByteArray(4096, '\0');
    QTest::newRow("jpeg signature only") << "sig.jpg" << QByteArray("\xFF\xD8\xFF\xE0", 4);
    QTest::newRow("missing file") << "missing.jpg" << QByteArray("-");
}

void TestPicture::refusesWhatIsNoPicture()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    if (content != "-")
        writeBytes(path(name), content);
    const Picture picture = decodeFile(path(name));
    QCOMPARE(picture.size(), QSize(0, 0));
    QVERIFY(picture.isNull());
    QCOMPARE(decodeFile(m_dir.path()).size(), QSize(0, 0)); // a folder
}

void TestPicture::decodeAsFormatRefusesOtherContent()
{
    writePicture(path("really-png.jpg"), m_source, "png");
    QCOMPARE(decodeFileAs(path("really-png.jpg"), Format::Jpeg).size(), QSize(0, 0));
    QCOMPARE(decodeFileAs(path("really-png.jpg"), Format::Png).size(), m_source.size());
}

void TestPicture::exifOrientationIsApplied()
{
    // Orientation 6: the stored picture is shown turned a quarter right.
    const QImage stored = gradientPicture(80, 32);
    writeJpegWithOrientation(path("turned.jpg"), stored, 6);
    const Picture picture = decodeFile(path("turned.jpg"));
    QCOMPARE(picture.size(), QSize(32, 80));
    const QImage upright = stored.transformed(QTransform().rotate(90));
    QVERIFY(maxChannelDifference(picture.image(), upright) <= 12);
}

void TestPicture::largeJpegDecodedReducedForItsBox()
{
    writePicture(path("big.jpg"), QImage(4000, 3000, QImage::Format_RGB32), "jpeg", 80);
    DecodeHints hints;
    hints.fitBox = QSize(758, 471);
    const Picture reduced = decodeFile(path("big.jpg"), hints);
    QCOMPARE(reduced.size(), QSize(4000, 3000)); // the photo's own size is kept
    QCOMPARE(reduced.image().size(), QSize(1000, 750)); // 1/4 still covers 628 x 471
    hints.fitBox = QSize(1920, 1080);
    QCOMPARE(decodeFile(path("big.jpg"), hints).image().size(), QSize(2000, 1500));
    QCOMPARE(decodeFile(path("big.jpg")).image().size(), QSize(4000, 3000));
}

void TestPicture::hugeDeclaredSizeIsRefused()
{
    // A PNG header declaring 100000 x 100000 pixels over a few bytes of data.
    QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
    QByteArray ihdr(13, '\0');
    qToBigEndian<quint32>(100000, ihdr.data());
    qToBigEndian<quint32>(100000, ihdr.data() + 4);
    ihdr[8] = 8;
    ihdr[9] = 2;
    png += ihdr + QByteArray(4, '\0') + QByteArray(64, '\x55');
    writeBytes(path("huge.png"), png);
    QCOMPARE(decodeFile(path("huge.png")).size(), QSize(0, 0));
}

void TestPicture::largePhotoDecodes()
{
    // Qt's own limit would refuse this 200-megapixel photo.
    QImage large(20000, 10000, QImage::Format_RGB32);
    QVERIFY(!large.isNull());
    large.fill(qRgb(30, 60, 90));
    writePicture(path("large.jpg"), large, "jpeg", 50);
    large = QImage();
    const Picture picture = decodeFile(path("large.jpg"));
    QCOMPARE(picture.size(), QSize(20000, 10000));
    QVERIFY(qAbs(qBlue(picture.image().pixel(19999, 9999)) - 90) < 4);
}

void TestPicture::metafilesRenderAtNaturalSize_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("size");
    // Natural sizes at 96 dots per inch, from each file's header.
    QTest::newRow("placeable wmf") << "metafile/libwmf/sample.wmf" << QSize(302, 271);
    QTest::newRow("emf") << "metafile/libemf2svg/test-022.emf" << QSize(659, 412);
}

void TestPicture::metafilesRenderAtNaturalSize()
{
    QFETCH(QString, file);
    QFETCH(QSize, size);
    const QString source = QStringLiteral(LUMENO_CORPUS_DIR "/") + file;
    if (!QFile::exists(source))
        QSKIP("the shared corpus is not beside the project");
    const Picture picture = decodeFile(source);
    QCOMPARE(picture.size(), size);
    // Something was drawn: not every pixel is transparent.
    const QImage image = picture.image().convertToFormat(QImage::Format_ARGB32);
    bool drawn = false;
    for (int y = 0; y < image.height() && !drawn; ++y)
        for (int x = 0; x < image.width() && !drawn; ++x)
            drawn = qAlpha(image.pixel(x, y)) != 0;
    QVERIFY(drawn);
    // The decoder for the other metafile kind refuses it.
    const Format other = file.endsWith(u".wmf") ? Format::Emf : Format::Wmf;
    QCOMPARE(decodeFileAs(source, other).size(), QSize(0, 0));
}

void TestPicture::drawScaledFillsTheRectangle()
{
    Picture target = newBitmap(12, 8);
    QCOMPARE(target.size(), QSize(12, 8));
    QImage red(2, 2, QImage::Format_RGB32);
    red.fill(Qt::red);
    QCOMPARE(Surface(target).drawScaled(Picture(red), 2, 1, 6, 4), Status::Ok);
    const QImage &out = target.image();
    QCOMPARE(out.pixel(2, 1), qRgb(255, 0, 0));
    QCOMPARE(out.pixel(7, 4), qRgb(255, 0, 0));
    QCOMPARE(qAlpha(out.pixel(8, 4)), 0);
    QCOMPARE(qAlpha(out.pixel(7, 5)), 0);
    QCOMPARE(qAlpha(out.pixel(1, 1)), 0);
}

void TestPicture::drawTurned_data()
{
    QTest::addColumn<bool>("right");
    QTest::newRow("right") << true;
    QTest::newRow("left") << false;
}

void TestPicture::drawTurned()
{
    QFETCH(bool, right);
    const int w = m_source.width();
    const int h = m_source.height();
    Picture target = newBitmap(h, w);
    // The corners' destinations for a quarter turn right or left into H x W.
    const QPoint tl = right ? QPoint(h, 0) : QPoint(0, w);
    const QPoint tr = right ? QPoint(h, w) : QPoint(0, 0);
    const QPoint bl = right ? QPoint(0, 0) : QPoint(h, w);
    QCOMPARE(Surface(target).drawTurned(Picture(m_source), tl, tr, bl), Status::Ok);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const QPoint to = right ? QPoint(h - 1 - y, x) : QPoint(y, w - 1 - x);
            QCOMPARE(QColor(target.image().pixel(to)), QColor(m_source.pixel(x, y)));
        }
    }
}

void TestPicture::bitmapTooLargeFailsCleanly()
{
    Picture huge = newBitmap(100000, 100000);
    QCOMPARE(huge.size(), QSize(0, 0));
    QCOMPARE(Surface(huge).drawScaled(Picture(m_source), 0, 0, 10, 10), Status::InvalidParameter);
    QVERIFY(Surface(huge).drawTurned(Picture(m_source), {0, 0}, {1, 0}, {0, 1}) != Status::Ok);
    Picture failed = decodeFile(path("nothing-here.png"));
    Picture target = newBitmap(4, 4);
    QVERIFY(Surface(target).drawScaled(failed, 0, 0, 4, 4) != Status::Ok);
}

QTEST_MAIN(TestPicture)
#include "test_picture.moc"
