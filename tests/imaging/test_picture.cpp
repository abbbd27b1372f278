#include "imaging/encoders.h"
#include "imaging/jpeg.h"
#include "imaging/picture.h"
#include "imaging/pixel_slab.h"
#include "imaging/surface.h"
#include "tests/support/memory_limit.h"
#include "tests/support/hostile_files.h"
#include "tests/support/test_pictures.h"

#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>
#include <QtEndian>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace lumeno::imaging;
using namespace lumeno::test;

// The fixtures below are shared by the slots and are not rebuilt between them, so a slot must not
// change m_source or m_smooth. Files stay in the folder from one slot or row to the next unless
// removed, so a new test needs file names that do not collide.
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
    void photoOverTheLimitDecodesReducedForItsBox();
    void metafilesRenderAtNaturalSize_data();
    void metafilesRenderAtNaturalSize();
    void drawScaledFillsTheRectangle();
    void drawTurned_data();
    void drawTurned();
    void bitmapTooLargeFailsCleanly();
    void onlyRegularFilesAreRead_data();
    void onlyRegularFilesAreRead();
    void bitmapWithVersion3HeaderDecodesEitherWay();
    void pngChunkClaimingMoreThanTheFileIsRefused_data();
    void pngChunkClaimingMoreThanTheFileIsRefused();
    void hugeFileIsNotReadIntoMemory_data();
    void hugeFileIsNotReadIntoMemory();
    void reusedBufferLeavesNoTrace_data();
    void reusedBufferLeavesNoTrace();
    void progressiveJpegOfEndlessScansIsRefused();
    void pngExifOrientationIsApplied_data();
    void pngExifOrientationIsApplied();
    void screenPixelsAreThirtyTwoBits_data();
    void screenPixelsAreThirtyTwoBits();
    void slabCopiesStayWhileTheyLive();

private:
    // Removed with its contents when the test object is destroyed.
    QTemporaryDir m_dir;
    // Width and height differ, so a result with its sides swapped already fails on size. It serves
    // the exact comparisons, where no channel may be off by even one.
    QImage m_source = asymmetricPicture(5, 3);
    // Used where JPEG loss is in play; its comparisons allow a small difference per channel.
    QImage m_smooth = gradientPicture(48, 32);
    QString path(const QString &name) const { return m_dir.filePath(name); }
};

// Qt Test calls this once before the other slots. If the folder cannot be made, the failure here
// stops the whole run instead of letting every test fail on its own.
void TestPicture::initTestCase()
{
    startup();
    QVERIFY(m_dir.isValid());
}

// The format column mostly holds a Qt writer name, but "rle8" and "gif-by-giflib" are markers that
// the test turns into other ways of writing the file. Several rows pair a name with content it
// does not suggest, so a decoder that went by the extension would fail them.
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

// Writes the row's file, decodes it with nothing but its path, and compares the result with the
// picture that was written.
void TestPicture::decodesByContent()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, format);
    QFETCH(bool, lossless);
    if (format == "rle8") {
        writeRle8Bitmap(path(name), m_source);
    } else if (format == "gif-by-giflib") {
        // Qt has no GIF writer: our own encoder makes the fixture.
        const auto gif = findEncoder(QStringLiteral("image/gif"));
        // Checked before the dereference below, so a build without this encoder ends in a test
        // failure and not a crash.
        QVERIFY(gif);
        QVERIFY(savePicture(Picture(m_source), path(name), *gif));
    } else {
        writePicture(path(name), lossless ? m_source : m_smooth, format.constData(), 100);
    }
    // Must follow the same choice as the writing above: the two special formats write m_source,
    // and their rows are marked lossless.
    const QImage &expected = lossless ? m_source : m_smooth;
    const Picture picture = decodeFile(path(name));
    // The size the picture reports and the size of its pixels are separate values; without a box
    // to fit they must agree.
    QCOMPARE(picture.size(), expected.size());
    QCOMPARE(picture.image().size(), expected.size());
    // Lossless formats must match exactly, while a JPEG may be off by up to 8 of 255 in a channel.
    QVERIFY(maxChannelDifference(picture.image(), expected) <= (lossless ? 0 : 8));
}

// The rows separate three reasons: content not recognised, content recognised but unusable, and a
// file that cannot be read at all.
void TestPicture::refusesWhatIsNoPicture_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<DecodeFailure>("why");
    QTest::newRow("text named .jpg") << "text.jpg" << QByteArray("this is not a picture\n")
                                     << DecodeFailure::Unsupported;
    QTest::newRow("empty .png") << "empty.png" << QByteArray() << DecodeFailure::Unsupported;
    // The length is passed because the content is made of zero bytes, which would otherwise end
    // the string at once.
    QTest::newRow("zeros .bmp") << "zeros.bmp" << QByteArray(4096, '\0') << DecodeFailure::Unsupported;
    // These four bytes are a JPEG start marker and the beginning of a segment. That is enough to
    // be taken for a JPEG, so the failure is Broken and not Unsupported.
    QTest::newRow("jpeg signature only") << "sig.jpg" << QByteArray("\xFF\xD8\xFF\xE0", 4) << DecodeFailure::Broken;
    // The single dash is a marker, not content: the test writes no file for it.
    QTest::newRow("missing file") << "missing.jpg" << QByteArray("-") << DecodeFailure::Unreadable;
}

void TestPicture::refusesWhatIsNoPicture()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    if (content != "-")
        writeBytes(path(name), content);
    QFETCH(DecodeFailure, why);
    const Picture picture = decodeFile(path(name));
    // A failed decode reports 0 x 0, which differs from Qt's default QSize() of -1 x -1; callers
    // can compare with it directly.
    QCOMPARE(picture.size(), QSize(0, 0));
    QVERIFY(picture.isNull());
    QCOMPARE(picture.failure(), why);                       // the reason kept
    QCOMPARE(decodeFile(m_dir.path()).size(), QSize(0, 0)); // a folder
    QCOMPARE(decodeFile(m_dir.path()).failure(), DecodeFailure::Unreadable);
}

// With a format given, the content must be of that format: there is no falling back to what the
// file really holds, and the extension does not help either.
void TestPicture::decodeAsFormatRefusesOtherContent()
{
    writePicture(path("really-png.jpg"), m_source, "png");
    QCOMPARE(decodeFileAs(path("really-png.jpg"), Format::Jpeg).size(), QSize(0, 0));
    QCOMPARE(decodeFileAs(path("really-png.jpg"), Format::Jpeg).failure(), DecodeFailure::Unsupported);
    QCOMPARE(decodeFileAs(path("really-png.jpg"), Format::Png).size(), m_source.size());
}

// Stored as 80 x 32, the picture must come out as 32 x 80. The reported size is therefore the one
// after turning, not the one in the JPEG header.
void TestPicture::exifOrientationIsApplied()
{
    // Orientation 6: the stored picture is shown turned a quarter right.
    const QImage stored = gradientPicture(80, 32);
    writeJpegWithOrientation(path("turned.jpg"), stored, 6);
    const Picture picture = decodeFile(path("turned.jpg"));
    QCOMPARE(picture.size(), QSize(32, 80));
    const QImage upright = stored.transformed(QTransform().rotate(90));
    // The limit is wider than zero because the expected picture is turned from the original
    // pixels, while the decoded one has been through JPEG compression.
    QVERIFY(maxChannelDifference(picture.image(), upright) <= 12);
}

// A reduced decode picks a simple fraction of the photo that still covers the size it will be
// shown at, so that later scaling only shrinks. The test pins down which fraction is picked for
// two boxes.
void TestPicture::largeJpegDecodedReducedForItsBox()
{
    writePicture(path("big.jpg"), QImage(4000, 3000, QImage::Format_RGB32), "jpeg", 80);
    DecodeHints hints;
    // The photo fits this box at min(758/4000, 471/3000) = 0.157, which gives 628 x 471. An
    // eighth, 500 x 375, would be too small, so a quarter is taken.
    hints.fitBox = QSize(758, 471);
    const Picture reduced = decodeFile(path("big.jpg"), hints);
    QCOMPARE(reduced.size(), QSize(4000, 3000));        // the photo's own size is kept
    QCOMPARE(reduced.image().size(), QSize(1000, 750)); // 1/4 still covers 628 x 471
    // Here the fit is 0.36, or 1440 x 1080. A quarter, 1000 x 750, no longer covers it, so half is
    // taken.
    hints.fitBox = QSize(1920, 1080);
    QCOMPARE(decodeFile(path("big.jpg"), hints).image().size(), QSize(2000, 1500));
    // Without a box nothing is reduced.
    QCOMPARE(decodeFile(path("big.jpg")).image().size(), QSize(4000, 3000));
}

// Decoded at four bytes a pixel this would need 40,000,000,000 bytes, so the declared size must be
// judged before memory is asked for.
void TestPicture::hugeDeclaredSizeIsRefused()
{
    // A PNG header declaring 100000 x 100000 pixels over a few bytes of data.
    QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
    // The header chunk's 13 bytes: width, height, then one byte each for depth, colour type and
    // three further settings, which stay zero.
    QByteArray ihdr(13, '\0');
    qToBigEndian<quint32>(100000, ihdr.data());
    qToBigEndian<quint32>(100000, ihdr.data() + 4);
    // Eight bits a channel and colour type 2, plain RGB, make a valid combination, so nothing but
    // the dimensions stands out in these fields.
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
    // At four bytes a pixel this takes 800,000,000 bytes. QImage gives a null image when the
    // allocation fails, and this tells a machine short of memory from a decoder fault.
    QVERIFY(!large.isNull());
    large.fill(qRgb(30, 60, 90));
    writePicture(path("large.jpg"), large, "jpeg", 50);
    // Frees the 800 MB original before decoding, so that two pictures of that size are not held at
    // once.
    large = QImage();
    const Picture picture = decodeFile(path("large.jpg"));
    QCOMPARE(picture.size(), QSize(20000, 10000));
    // The last pixel of the last row shows that the decode went through to the end and did not
    // stop part way.
    QVERIFY(qAbs(qBlue(picture.image().pixel(19999, 9999)) - 90) < 4);
}

// The limit applies to the pixels that would be produced, not to the photo's declared size: the
// same file passes with a box and is refused without one.
void TestPicture::photoOverTheLimitDecodesReducedForItsBox()
{
    // 300 megapixels, more than is ever decoded whole; an eighth of it is
    // all a screen needs.
    writeFlatJpeg(path("vast.jpg"), 20000, 15000, qRgb(200, 100, 50));
    // The fit is min(1920/20000, 1080/15000) = 0.072, or 1440 x 1080, and an eighth, 2500 x 1875,
    // covers it.
    const Picture fitted = decodeFile(path("vast.jpg"), {QSize(1920, 1080)});
    QCOMPARE(fitted.size(), QSize(20000, 15000));
    QCOMPARE(fitted.image().size(), QSize(2500, 1875));
    QVERIFY(qAbs(qRed(fitted.image().pixel(1000, 1000)) - 200) < 4);
    // The box is practically unlimited in height, so the width decides. 598/20000 is far below an
    // eighth, yet the result stays at an eighth. Decoding as a given format follows the same rule.
    QCOMPARE(decodeFileAs(path("vast.jpg"), Format::Jpeg, {QSize(598, 1 << 30)}).image().size(), QSize(2500, 1875));
    QVERIFY(decodeFile(path("vast.jpg")).isNull()); // whole, it is refused
    // The estimate is for the whole decode, 1,200,000,000 bytes, and is given even though that
    // decode is refused.
    QCOMPARE(decodedBytes(path("vast.jpg"), {}), 20000LL * 15000 * 4);
}

// The paths are relative to the corpus folder that the test puts in front of them.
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
    // A missing corpus is a failure and not a skip, so a run without it cannot pass unnoticed.
    if (!QFile::exists(source))
        QFAIL("the shared corpus is missing at " LUMENO_CORPUS_DIR
              " (cmake -DLUMENO_CORPUS_DIR=... names another place)");
    const Picture picture = decodeFile(source);
    QCOMPARE(picture.size(), size);
    // Something was drawn: not every pixel is transparent.
    const QImage image = picture.image().convertToFormat(QImage::Format_ARGB32);
    // Both loops test this flag, so the search ends at the first pixel that is not fully
    // transparent.
    bool drawn = false;
    for (int y = 0; y < image.height() && !drawn; ++y)
        for (int x = 0; x < image.width() && !drawn; ++x)
            drawn = qAlpha(image.pixel(x, y)) != 0;
    QVERIFY(drawn);
    // The decoder for the other metafile kind refuses it.
    const Format other = file.endsWith(u".wmf") ? Format::Emf : Format::Wmf;
    QCOMPARE(decodeFileAs(source, other).size(), QSize(0, 0));
}

// The rectangle is given as left, top, width and height: 2, 1, 6, 4 covers columns 2 to 7 and rows
// 1 to 4. The pixels checked are its first and last corners and neighbours just outside, which
// must still be transparent as in a new bitmap.
void TestPicture::drawScaledFillsTheRectangle()
{
    Picture target = newBitmap(12, 8);
    QCOMPARE(target.size(), QSize(12, 8));
    QImage red(2, 2, QImage::Format_RGB32);
    red.fill(Qt::red);
    // The surface is a temporary and is gone at the end of this statement, before the target's
    // pixels are read below.
    QVERIFY(Surface(target).drawScaled(Picture(red), 2, 1, 6, 4));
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

// Turns the 5 x 3 source into a 3 x 5 target and checks every source pixel at the place where the
// turn must put it.
void TestPicture::drawTurned()
{
    QFETCH(bool, right);
    const int w = m_source.width();
    const int h = m_source.height();
    // Width and height are swapped, since a quarter turn exchanges the sides.
    Picture target = newBitmap(h, w);
    // The corners' destinations for a quarter turn right or left into H x W.
    const QPoint tl = right ? QPoint(h, 0) : QPoint(0, w);
    const QPoint tr = right ? QPoint(h, w) : QPoint(0, 0);
    const QPoint bl = right ? QPoint(0, 0) : QPoint(h, w);
    // The three points say where the source's top left, top right and bottom left corners go. They
    // lie on the outer edges, so they use h and w and not h - 1 and w - 1; the fourth corner
    // follows from them.
    QVERIFY(Surface(target).drawTurned(Picture(m_source), tl, tr, bl));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Pixels are counted from zero, unlike the edges above. With w = 5 and h = 3, source
            // pixel (0, 0) lands on (2, 0) for a right turn and on (0, 4) for a left turn.
            const QPoint to = right ? QPoint(h - 1 - y, x) : QPoint(y, w - 1 - x);
            // QColor made from a pixel value ignores its alpha, so this compares the colours
            // alone.
            QCOMPARE(QColor(target.image().pixel(to)), QColor(m_source.pixel(x, y)));
        }
    }
}

// A picture that could not be made can still be passed on: drawing onto it, or drawing it onto a
// good bitmap, returns false, so callers may check once at the end.
void TestPicture::bitmapTooLargeFailsCleanly()
{
    Picture huge = newBitmap(100000, 100000);
    QCOMPARE(huge.size(), QSize(0, 0));
    QVERIFY(!Surface(huge).drawScaled(Picture(m_source), 0, 0, 10, 10));
    QVERIFY(!Surface(huge).drawTurned(Picture(m_source), {0, 0}, {1, 0}, {0, 1}));
    // No test writes this name, so the decode fails and leaves a null source for the last check.
    Picture failed = decodeFile(path("nothing-here.png"));
    Picture target = newBitmap(4, 4);
    QVERIFY(!Surface(target).drawScaled(failed, 0, 0, 4, 4));
}

namespace {

// The size a picture file declares.
QSize declaredSize(const QString &path)
{
    // QImageReader gives -1 x -1 when it cannot tell the size. Raising both sides to at least 1
    // keeps the result usable for making a QImage.
    return QImageReader(path).size().expandedTo(QSize(1, 1));
}

// CPU seconds this process has used so far.
double cpuSeconds()
{
    // Counts user and kernel time over all threads of the process. Unlike a wall clock, it does
    // not grow while other programs hold the processor, which keeps the time limits below steady
    // on a busy machine.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Seconds and microseconds come in separate fields: 2 s + 1 s and 600,000 + 700,000
    // microseconds give 4.3.
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

void TestPicture::onlyRegularFilesAreRead_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("named pipe") << "pipe.jpg";
    QTest::newRow("link to a device that never ends") << "zero.jpg";
    QTest::newRow("dangling link") << "dangling.png";
}

// Runs the same three entry points on each odd file: decoding by content, decoding as a format,
// and detecting the format. Each opens the path for itself, so each has to turn it away.
void TestPicture::onlyRegularFilesAreRead()
{
    // A pipe would block the open, /dev/zero would be read until memory runs out.
    QFETCH(QString, name);
    // Both mkfifo and link fail when the name is taken. Removing a link removes the link itself,
    // not what it points to.
    QFile::remove(path(name));
    if (name == u"pipe.jpg")
        QCOMPARE(mkfifo(QFile::encodeName(path(name)).constData(), 0600), 0);
    else
        QVERIFY(QFile::link(name == u"zero.jpg" ? QStringLiteral("/dev/zero") : path("nothing.png"), path(name)));
    QCOMPARE(decodeFile(path(name)).size(), QSize(0, 0));
    QCOMPARE(decodeFileAs(path(name), Format::Jpeg).size(), QSize(0, 0));
    // Detection has no failure reason to give; a file that may not be read counts as no format.
    QCOMPARE(detectFormat(path(name)), Format::None);
    // A link to a regular file is read as the file.
    writePicture(path("real.png"), m_source, "png");
    // The control for the cases above: links as such are accepted, and what counts is the file
    // they lead to.
    QFile::remove(path("link.png"));
    QVERIFY(QFile::link(path("real.png"), path("link.png")));
    QCOMPARE(decodeFile(path("link.png")).size(), m_source.size());
}

void TestPicture::bitmapWithVersion3HeaderDecodesEitherWay()
{
    // Both the viewer's decode and the main window's decode by format read it.
    writeBitmapV3(path("v3.bmp"), m_source);
    // The two ways in are compared with the source separately, so a fault in one does not hide
    // behind the other.
    const Picture byContent = decodeFile(path("v3.bmp"));
    const Picture byFormat = decodeFileAs(path("v3.bmp"), Format::Bmp);
    QCOMPARE(byContent.size(), m_source.size());
    QCOMPARE(byFormat.size(), m_source.size());
    QCOMPARE(maxChannelDifference(byContent.image(), m_source), 0);
    QCOMPARE(maxChannelDifference(byFormat.image(), m_source), 0);
}

void TestPicture::progressiveJpegOfEndlessScansIsRefused()
{
    // A progressive JPEG whose last scan is repeated 20,000 times: made to
    // keep a decoder busy for minutes. It is refused, quickly, by every path.
    QByteArray jpeg;
    {
        // The inner block ends the writer and the buffer before the bytes are copied and changed
        // below.
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        // Progressive writing spreads the picture over several scans, which gives a last scan that
        // can be repeated.
        writer.setProgressiveScanWrite(true);
        QVERIFY(writer.write(gradientPicture(256, 256)));
    }
    // Kept as the control: the same picture with its ordinary scans must still decode at the end.
    const QByteArray own = jpeg;
    jpeg = withLastScanRepeated(own, 20000);
    // Guards the test itself: an empty result would be refused for the wrong reason and make the
    // checks below pass.
    QVERIFY(!jpeg.isEmpty());
    writeBytes(path("scans.jpg"), jpeg);

    // One second covers all four attempts together: from a file, from bytes, reduced to a box, and
    // turned without a full decode.
    const double before = cpuSeconds();
    // Shares its reason with pictures of too many pixels: the file is well formed but would cost
    // too much.
    QCOMPARE(decodeFile(path("scans.jpg")).failure(), DecodeFailure::TooLarge);
    QVERIFY(decodeBytes(jpeg).isNull());
    DecodeHints reduced;
    reduced.fitBox = QSize(64, 64);
    QVERIFY(decodeFile(path("scans.jpg"), reduced).isNull());
    QVERIFY(!transformJpeg(jpeg, JpegTransform::Right));
    QVERIFY2(cpuSeconds() - before < 1.0, qPrintable(QString::number(cpuSeconds() - before)));
    // The same picture with its own scans decodes.
    writeBytes(path("fine.jpg"), own);
    QCOMPARE(decodeFile(path("fine.jpg")).size(), QSize(256, 256));

    // A CMYK one without a profile, and one sampled as the fast decoder
    // cannot classify, go to other decoders, which have no limit of their
    // own: refused before them, as quickly.
    for (const QByteArray &other : {progressiveCmykJpeg(256, 256), progressiveOddlySampledJpeg(240, 160)}) {
        // Shows first that the fixture decodes with its own scans, so the refusal below can be put
        // down to the repetition.
        QVERIFY(!decodeBytes(other).isNull());
        const QByteArray endless = withLastScanRepeated(other, 20000);
        const double otherBefore = cpuSeconds();
        QVERIFY(decodeBytes(endless).isNull());
        QVERIFY2(cpuSeconds() - otherBefore < 1.0, qPrintable(QString::number(cpuSeconds() - otherBefore)));
    }

    // A baseline JPEG's scans are not counted: the decoders stop at its second.
    QByteArray baseline;
    {
        QBuffer buffer(&baseline);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(QImageWriter(&buffer, "jpeg").write(gradientPicture(256, 256)));
    }
    // The check is cautious: false means the scans need not be counted, while true means only that
    // there may be many.
    QVERIFY(!jpegMayHaveManyScans(baseline));
    QVERIFY(jpegMayHaveManyScans(own));
    // FF DA is the marker that starts a scan, and the search begins at 2 to step over the start
    // marker. What is left ends before any scan, so the answer has to be the careful one, true.
    QVERIFY(jpegMayHaveManyScans(baseline.first(baseline.indexOf("\xFF\xDA", 2)))); // cut before its scan: unsure
    const QByteArray repeated = withLastScanRepeated(baseline, 20000);
    writeBytes(path("baseline-scans.jpg"), repeated);
    const double baselineBefore = cpuSeconds();
    // An empty QSize() means no box, so both the full and the reduced decode are tried.
    for (const QSize box : {QSize(), QSize(64, 64)}) {
        DecodeHints hints;
        hints.fitBox = box;
        const Picture picture = decodeFile(path("baseline-scans.jpg"), hints);
        // Refusing the file and decoding its first scan are both accepted. What matters is the
        // time, and that a decoded picture has its true size.
        QVERIFY(picture.isNull() || picture.size() == QSize(256, 256));
    }
    QVERIFY2(cpuSeconds() - baselineBefore < 1.0, qPrintable(QString::number(cpuSeconds() - baselineBefore)));
}

// Each type serves as the row's name and as its data, so a failure names the chunk at fault.
void TestPicture::pngChunkClaimingMoreThanTheFileIsRefused_data()
{
    QTest::addColumn<QByteArray>("type");
    for (const char *type : {"tEXt", "zTXt", "iTXt", "sCAL", "pCAL", "sPLT", "iCCP"})
        QTest::newRow(type) << QByteArray(type);
}

void TestPicture::pngChunkClaimingMoreThanTheFileIsRefused()
{
    // A PNG of a few dozen bytes whose chunk claims about a gigabyte: refused
    // before anything is allocated for it, at no noticeable cost (the decoder
    // would otherwise take a gigabyte and seconds to find out).
    QFETCH(QByteArray, type);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The buffer writes straight into png, which therefore holds the complete file once save
    // returns.
    QVERIFY(QImage(QSize(2, 2), QImage::Format_RGB32).save(&buffer, "png"));
    // The claimed length is 1,073,741,808 bytes. That is still below the 2^31 - 1 that PNG allows
    // for a chunk, so it has to be compared with the file's real size to be caught.
    writeBytes(path("claims.png"), withPngChunk(png, type, "key\0value", 0x3FFFFFF0));
    const double before = cpuSeconds();
    const Picture picture = decodeFile(path("claims.png"));
    QCOMPARE(picture.size(), QSize(0, 0));
    QVERIFY2(cpuSeconds() - before < 0.5, qPrintable(QString::number(cpuSeconds() - before)));
    // The same chunk with its true length is no reason to refuse.
    writeBytes(path("honest.png"), withPngChunk(png, type, "key\0value"));
    // For the other types the result with a true length is not asserted, so a failure there would
    // go unseen.
    if (type == "tEXt" || type == "zTXt")
        QCOMPARE(decodeFile(path("honest.png")).size(), QSize(2, 2));
}

// Each head is just enough for the file to be taken for its format. The zeros that follow, up to
// five gigabytes, come from the test.
void TestPicture::hugeFileIsNotReadIntoMemory_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::newRow("placeable metafile") << QByteArray::fromHex("d7cdc69a0000000000000010001000004000000000000000");
    // 70 bytes are the 14 of the file header and the 56 of the info header, so the pixels start at
    // offset 70, as written at offset 10.
    QByteArray bitmap(70, '\0'); // a 4 x 4 bitmap with a version 3 header
    bitmap[0] = 'B';
    bitmap[1] = 'M';
    qToLittleEndian<quint32>(70, bitmap.data() + 10);
    qToLittleEndian<quint32>(56, bitmap.data() + 14);
    qToLittleEndian<qint32>(4, bitmap.data() + 18);
    qToLittleEndian<qint32>(4, bitmap.data() + 22);
    qToLittleEndian<quint16>(1, bitmap.data() + 26);
    qToLittleEndian<quint16>(32, bitmap.data() + 28);
    // Compression 3 means that colour masks say where each channel lies. They start at 54, which
    // is 14 + 40, and take four bytes each; the alpha mask at 66 stays zero.
    qToLittleEndian<quint32>(3, bitmap.data() + 30);
    qToLittleEndian<quint32>(0x00FF0000u, bitmap.data() + 54);
    qToLittleEndian<quint32>(0x0000FF00u, bitmap.data() + 58);
    qToLittleEndian<quint32>(0x000000FFu, bitmap.data() + 62);
    QTest::newRow("bitmap with a version 3 header") << bitmap;
    // The literal is split because a hex escape takes every hex digit that follows, and the f of
    // "ftyp" would become part of it. The length is given because of the zero bytes inside; 0x18
    // is the same 24.
    QTest::newRow("heic") << QByteArray("\0\0\0\x18"
                                        "ftypheic\0\0\0\0mif1heic",
                                        24);
    // The size field is at its largest, so the header itself claims about four gigabytes and the
    // file is long enough to bear it out.
    QTest::newRow("webp") << QByteArray("RIFF\xff\xff\xff\xff"
                                        "WEBPVP8L",
                                        16);
    QTest::newRow("jpeg xl") << QByteArray("\xff\x0a\xfa\x12", 4);
}

void TestPicture::hugeFileIsNotReadIntoMemory()
{
    // Five gigabytes (sparse: no disk is used) that begin like a picture. Only
    // what the format can need is read; nothing in proportion to the file.
    QFETCH(QByteArray, head);
    QFile file(path("huge"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(head);
    // The 5LL matters: 5,368,709,120 does not fit in an int. Growing the file leaves a hole that
    // reads as zeros.
    QVERIFY(file.resize(5LL * 1024 * 1024 * 1024));
    file.close();
    // The margin is one gigabyte, a fifth of the file, and the decode runs inside the call.
    const Picture picture = withMemoryMargin(1024 * 1024 * 1024, [&] { return decodeFile(path("huge")); });
    // 4 x 4 is the bitmap row, whose 64 bytes of pixels are read from the zeros after its header.
    // Refusal is accepted for any row.
    QVERIFY(picture.size() == QSize(0, 0) || picture.size() == QSize(4, 4));
    QFile::remove(path("huge"));
}

void TestPicture::reusedBufferLeavesNoTrace_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("run-length bitmap that ends early") << "short.rle";
    QTest::newRow("palette png") << "palette.png";
    QTest::newRow("gif") << "small.gif";
    QTest::newRow("jpeg") << "photo.jpg";
}

// First decodes without a buffer to get the reference, then decodes again with a red picture
// offered for reuse in three pixel formats. Any pixel the decoder fails to write would show up
// red.
void TestPicture::reusedBufferLeavesNoTrace()
{
    // A decode gives the same pixels whether or not the previous photo's
    // buffer was handed to it.
    QFETCH(QString, name);
    // Has the same size as the picture to be decoded, so that size is no obstacle to reusing it.
    QImage red(m_source.size(), QImage::Format_Indexed8);
    red.setColorTable({qRgb(255, 0, 0), qRgb(200, 0, 0)});
    // Fills with index 0 of the colour table, pure red, and not with a colour.
    red.fill(0);
    if (name.endsWith(u".rle")) {
        // Runs for the first line only, then the end of the bitmap.
        writeRle8Bitmap(path(name), m_source);
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        // Offset 10 of a bitmap file holds the position of its pixel data.
        const qint32 offset = qFromLittleEndian<qint32>(bytes.constData() + 10);
        // A run is two bytes, a count and a palette index. The first line takes one run per pixel
        // here, so for a width of 5 ten bytes are kept.
        bytes.truncate(offset + 2 * m_source.width());
        // 00 00 ends the line and 00 01 ends the bitmap, leaving the other lines without any data.
        bytes.append(QByteArray::fromHex("00000001"));
        // Shrinking to zero also moves the position, which readAll left at the end, back to the
        // start. Without it the old tail would remain behind the shorter content.
        file.resize(0);
        file.write(bytes);
    } else if (name.endsWith(u".png")) {
        writePicture(path(name), m_source.convertToFormat(QImage::Format_Indexed8), "png");
    } else if (name.endsWith(u".gif")) {
        const auto gif = findEncoder(QStringLiteral("image/gif"));
        QVERIFY(gif);
        QVERIFY(savePicture(Picture(m_source), path(name), *gif));
    } else {
        writePicture(path(name), m_smooth, "jpeg");
        // The JPEG row decodes m_smooth, so the buffer is made again in that picture's size and in
        // 32 bits.
        red = QImage(m_smooth.size(), QImage::Format_RGB32);
        red.fill(Qt::red);
    }
    // Memory freed by earlier pictures holds their pixels: a decode that
    // leaves pixels unwritten would show them.
    for (int i = 0; i < 16; ++i) {
        // Each image is freed at the end of its pass, leaving its pattern in memory that the next
        // decode may be given.
        QImage junk(declaredSize(path(name)), QImage::Format_Indexed8);
        junk.fill(0xAB);
    }
    const Picture fresh = decodeFile(path(name));
    QVERIFY(!fresh.isNull());
    // Two decodes without a buffer must agree before the reference is worth comparing with.
    QCOMPARE(fresh.image().convertToFormat(QImage::Format_ARGB32),
             decodeFile(path(name)).image().convertToFormat(QImage::Format_ARGB32));
    // Taken by value, so each pass hands over its own QImage, and whatever the decoder does to it
    // does not reach the next pass.
    for (QImage previous :
         {red, red.convertToFormat(QImage::Format_RGB32), red.convertToFormat(QImage::Format_ARGB32)}) {
        DecodeHints hints;
        // The hint is a plain pointer, so the picture it points to has to outlive the decode.
        hints.reuse = &previous;
        const Picture again = decodeFile(path(name), hints);
        QCOMPARE(again.image().convertToFormat(QImage::Format_ARGB32),
                 fresh.image().convertToFormat(QImage::Format_ARGB32));
    }
}

// QTransform takes m11, m12, m21, m22, so x' = m11 x + m21 y and y' = m12 x + m22 y. Row 5 thus
// swaps x and y, and row 7 swaps and negates them. No offsets are needed, since
// QImage::transformed moves the result back to start at zero.
void TestPicture::pngExifOrientationIsApplied_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QTransform>("upright"); // what shows the stored picture upright
    QTest::newRow("1") << 1 << QTransform();
    QTest::newRow("2 mirrored") << 2 << QTransform(-1, 0, 0, 1, 0, 0);
    QTest::newRow("3 half turn") << 3 << QTransform().rotate(180);
    QTest::newRow("4 flipped") << 4 << QTransform(1, 0, 0, -1, 0, 0);
    QTest::newRow("5 transposed") << 5 << QTransform(0, 1, 1, 0, 0, 0);
    QTest::newRow("6 quarter right") << 6 << QTransform().rotate(90);
    QTest::newRow("7 transversed") << 7 << QTransform(0, -1, -1, 0, 0, 0);
    QTest::newRow("8 quarter left") << 8 << QTransform().rotate(270);
}

void TestPicture::pngExifOrientationIsApplied()
{
    QFETCH(int, orientation);
    QFETCH(QTransform, upright);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(m_source.save(&buffer, "png"));
    writeBytes(path("oriented.png"), withPngChunk(png, "eXIf", exifWithOrientation(orientation)));
    const Picture picture = decodeFile(path("oriented.png"));
    const QImage expected = m_source.transformed(upright);
    // Orientations 5 to 8 exchange the sides, so the 5 x 3 source must come out as 3 x 5.
    QCOMPARE(picture.size(), expected.size());
    // PNG loses nothing and these turns only move pixels, so no difference is allowed.
    QCOMPARE(maxChannelDifference(picture.image(), expected), 0);
}

void TestPicture::screenPixelsAreThirtyTwoBits_data()
{
    QTest::addColumn<QImage>("picture");
    QImage mono(30, 10, QImage::Format_Mono);
    // Index 0 is blue, so a picture shown in black and white instead of its palette differs at
    // every pixel.
    mono.setColorTable({qRgb(0, 0, 255), qRgb(255, 255, 255)});
    mono.fill(0);
    QTest::newRow("1-bit palette") << mono;
    QTest::newRow("8-bit palette") << mono.convertToFormat(QImage::Format_Indexed8);
    QTest::newRow("grey") << QImage(m_smooth.convertToFormat(QImage::Format_Grayscale8));
    QTest::newRow("with alpha") << m_source.convertToFormat(QImage::Format_ARGB32);
    QTest::newRow("32-bit") << m_source.convertToFormat(QImage::Format_RGB32);
}

void TestPicture::screenPixelsAreThirtyTwoBits()
{
    // A pixmap made of a 1-bit picture stays 1-bit on X11 and draws in black
    // and white: what a window shows is handed over in 32 bits.
    QFETCH(QImage, picture);
    const QImage shown = forScreen(picture);
    // Depth alone would not do: the next check makes sure that the palette's colours and the alpha
    // survive.
    QCOMPARE(shown.depth(), 32);
    // Both sides are brought to one format first, since QImage's comparison can depend on the
    // format and not just on the colours.
    QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32), picture.convertToFormat(QImage::Format_ARGB32));
}

void TestPicture::slabCopiesStayWhileTheyLive()
{
    const auto flat = [](int width, int height, QRgb colour) {
        QImage picture(width, height, QImage::Format_RGB32);
        picture.fill(colour);
        return picture;
    };
    PixelSlab slab;
    // The same pixels, in the slab's memory.
    const QImage odd = gradientPicture(413, 309); // rows padded to 32 bits
    const QImage copy = slab.copyIn(odd);
    QCOMPARE(copy, odd);
    QVERIFY(copy.constBits() != odd.constBits());
    QVERIFY(quintptr(copy.constBits()) % 64 == 0);
    // Once the only pictures left go, the slab's memory is used again; a
    // picture still alive is never written over.
    const QImage kept = slab.copyIn(flat(400, 300, qRgb(255, 0, 0)));
    {
        const QImage gone = slab.copyIn(flat(400, 300, qRgb(0, 255, 0)));
        QCOMPARE(gone.pixel(0, 0), qRgb(0, 255, 0));
    }
    const QImage next = slab.copyIn(flat(400, 300, qRgb(0, 0, 255)));
    QCOMPARE(kept, flat(400, 300, qRgb(255, 0, 0)));
    QCOMPARE(copy, odd);
    QCOMPARE(next, flat(400, 300, qRgb(0, 0, 255)));
    // Pictures past one block go on in another, made by several threads at once.
    QList<int> shades(200);
    std::iota(shades.begin(), shades.end(), 0);
    const QList<QImage> many = QtConcurrent::blockingMapped(
        shades, [&](const int &shade) { return slab.copyIn(flat(412, 309, qRgb(shade, 255 - shade, 7))); });
    for (int shade = 0; shade < int(many.size()); ++shade)
        QCOMPARE(many[shade], flat(412, 309, qRgb(shade, 255 - shade, 7)));
    QCOMPARE(kept, flat(400, 300, qRgb(255, 0, 0)));
    // One larger than a block is not copied.
    const QImage huge = flat(4000, 3000, qRgb(1, 2, 3));
    QCOMPARE(slab.copyIn(huge).constBits(), huge.constBits());
    // A block holds no more than its bytes: of three pictures of 12 MB, the
    // third goes to a block of its own, never past the first block's end.
    PixelSlab fresh;
    const QImage first = fresh.copyIn(flat(2000, 1500, qRgb(4, 5, 6)));
    const quintptr block = quintptr(first.constBits()); // the first picture opens its block
    for (int i = 0; i < 2; ++i) {
        const QImage next = fresh.copyIn(flat(2000, 1500, qRgb(7, 8, 9)));
        const quintptr start = quintptr(next.constBits());
        if (start >= block && start < block + PixelSlab::kBlockBytes)
            QVERIFY(start + quintptr(next.sizeInBytes()) <= block + PixelSlab::kBlockBytes);
    }
}

// Supplies main, which sets up the application object and runs the slots. The include after it is
// needed because a class with Q_OBJECT is declared in a source file, and its generated code must
// be compiled here.
QTEST_MAIN(TestPicture)
#include "test_picture.moc"
