// HEIF, AVIF, WebP and JPEG XL files, made here by the formats' own tools
// (heif-enc, avifenc, cwebp, img2webp, cjxl) and by libheif, are decoded,
// listed, thumbnailed and converted like any other picture, and their broken
// copies are refused cleanly.

#include "core/photo_list.h"
#include "core/main_list.h"
#include "imaging/colour.h"
#include "imaging/isobmff.h"
#include "imaging/picture.h"
#include "tests/support/hostile_files.h"
#include "tests/support/memory_limit.h"
#include "tests/support/test_pictures.h"
#include "tools/tool_runs.h"

#include <QColorSpace>
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <tuple>

#include <libheif/heif.h>
#include <exiv2/exiv2.hpp>

using namespace lumeno;
using namespace lumeno::imaging;
using namespace lumeno::test;

namespace {

constexpr QRgb kRed = 0xffd02020;
constexpr QRgb kBlue = 0xff2040d0;

bool near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Left half red, right half blue.
QImage halves(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(kRed);
    for (int y = 0; y < height; ++y) {
        for (int x = width / 2; x < width; ++x)
            image.setPixel(x, y, kBlue);
    }
    return image;
}

// Left half fully transparent, right half an opaque green over a band (the
// last quarter of the rows) of a half-transparent orange.
constexpr QRgb kHalfOrange = qRgba(200, 100, 40, 128);

QImage halfTransparent(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < height; ++y) {
        for (int x = width / 2; x < width; ++x)
            image.setPixel(x, y, y < height * 3 / 4 ? qRgba(32, 192, 64, 255) : kHalfOrange);
    }
    return image;
}

// The HEIF file with the data of every item but its primary picture (its
// thumbnail's) made nonsense; empty when its boxes cannot be read.
QByteArray withThumbnailBroken(QByteArray file)
{
    const auto top = boxesIn(file, 0, file.size());
    const Box *meta = top ? find(*top, "meta") : nullptr;
    const auto inner = meta ? boxesIn(file, meta->contentAt() + 4, meta->end()) : std::nullopt;
    const Box *pitm = inner ? find(*inner, "pitm") : nullptr;
    const Box *iloc = inner ? find(*inner, "iloc") : nullptr;
    if (!pitm || !iloc)
        return {};
    Cursor cursor{file, pitm->contentAt(), pitm->end()};
    const int version = int(cursor.take(1));
    cursor.take(3);
    const quint64 primary = cursor.take(version == 0 ? 2 : 4);
    std::vector<IlocExtent> others;
    if (!forEachIlocExtent(file, *iloc,
                           [&](const IlocExtent &extent) {
                               if (extent.item != primary && extent.method == 0)
                                   others.push_back(extent);
                           }) ||
        others.empty())
        return {};
    for (const IlocExtent &extent : others) {
        for (quint64 i = 0; i < extent.length; ++i)
            file[qsizetype(extent.base + extent.offset + i)] = char(i % 7 == 0 ? 0xff : 0x5a);
    }
    return file;
}

// An animated GIF of flat frames of the colours (at most four), each a tenth
// of a second. Its codes are written without compression: a clear code after
// every two pixels keeps them three bits wide.
QByteArray flatAnimatedGif(const QList<QRgb> &colours, int width, int height)
{
    QByteArray gif("GIF89a", 6);
    gif.append(char(width)).append('\0').append(char(height)).append('\0');
    gif.append("\x81\0\0", 3); // a global table of four colours
    for (int i = 0; i < 4; ++i) {
        const QRgb c = colours.value(i);
        gif.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c)));
    }
    gif.append("\x21\xff\x0bNETSCAPE2.0\x03\x01\0\0\0", 19); // loops for ever
    for (int frame = 0; frame < colours.size(); ++frame) {
        gif.append("\x21\xf9\x04\x00\x0a\x00\x00\x00", 8);
        gif.append('\x2c').append(QByteArray(4, '\0'));
        gif.append(char(width)).append('\0').append(char(height)).append('\0').append('\0');
        BitWriter codes;
        for (int pixel = 0; pixel < width * height; ++pixel) {
            if (pixel % 2 == 0)
                codes.put(4, 3); // clear
            codes.put(quint32(frame), 3);
        }
        codes.put(5, 3); // end
        const QByteArray data = codes.bytes();
        gif.append('\x02'); // the least code size
        for (qsizetype at = 0; at < data.size(); at += 255) {
            const QByteArray block = data.mid(at, 255);
            gif.append(char(block.size())).append(block);
        }
        gif.append('\0');
    }
    return gif + ';';
}

// A two-frame video of flat colours, as avifenc reads one: red, then blue.
QByteArray redThenBlueVideo(int width, int height)
{
    QByteArray video = QStringLiteral("YUV4MPEG2 W%1 H%2 F25:1 Ip A1:1 C420jpeg\n").arg(width).arg(height).toLatin1();
    const int luma = width * height, chroma = luma / 4;
    for (const auto &[y, u, v] : {std::tuple{76, 84, 255}, std::tuple{29, 255, 107}})
        video += "FRAME\n" + QByteArray(luma, char(y)) + QByteArray(chroma, char(u)) + QByteArray(chroma, char(v));
    return video;
}

} // namespace

class TestTodaysFormats : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void decodes_data();
    void decodes();
    void alphaIsKept_data();
    void alphaIsKept();
    void turnedOnce_data();
    void turnedOnce();
    void animationShowsItsFirstFrame_data();
    void animationShowsItsFirstFrame();
    void colourDescriptionBecomesAProfile();
    void thumbnailsAndPassesForSmallBoxes_data();
    void thumbnailsAndPassesForSmallBoxes();
    void brokenCopiesAreRefused_data();
    void brokenCopiesAreRefused();
    void hugeDeclaredSizeIsRefused_data();
    void hugeDeclaredSizeIsRefused();
    void animationOnAVastCanvasDecodesItsFirstFrameAlone();
    void wrongExtension();
    void brandsDecideHeifOrAvif_data();
    void brandsDecideHeifOrAvif();
    void listedWithTheOthers();
    void convertedAndCompressed_data();
    void convertedAndCompressed();
    void toolsKeepColoursAndMetadata_data();
    void toolsKeepColoursAndMetadata();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    void run(const QString &program, const QStringList &arguments);
    void writeHeicTurned(const QString &name, const QImage &image);

    QTemporaryDir m_dir;
    QImage m_gradient = gradientPicture(96, 64);
    QImage m_big = gradientPicture(640, 480);
};

void TestTodaysFormats::run(const QString &program, const QStringList &arguments)
{
    const QString failed = runTool(m_dir.path(), program, arguments);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

// A HEIC whose picture is coded as given and shown a quarter turned clockwise
// ('irot'), and whose EXIF block says orientation 6 (the same turn) as well.
void TestTodaysFormats::writeHeicTurned(const QString &name, const QImage &image)
{
    heif_context *context = heif_context_alloc();
    heif_encoder *encoder = nullptr;
    QCOMPARE(heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code, heif_error_Ok);
    heif_encoder_set_lossy_quality(encoder, 90);
    heif_image *picture = nullptr;
    QCOMPARE(
        heif_image_create(image.width(), image.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &picture)
            .code,
        heif_error_Ok);
    QCOMPARE(heif_image_add_plane(picture, heif_channel_interleaved, image.width(), image.height(), 8).code,
             heif_error_Ok);
    int stride = 0;
    uint8_t *plane = heif_image_get_plane(picture, heif_channel_interleaved, &stride);
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(plane + y * stride, rgb.constScanLine(y), size_t(rgb.width()) * 3);
    heif_encoding_options *options = heif_encoding_options_alloc();
    QVERIFY(options->version >= 5);
    options->image_orientation = heif_orientation_rotate_90_cw;
    heif_image_handle *handle = nullptr;
    QCOMPARE(heif_context_encode_image(context, picture, encoder, options, &handle).code, heif_error_Ok);
    const QByteArray exif = exifWithOrientation(6);
    QCOMPARE(heif_context_add_exif_metadata(context, handle, exif.constData(), int(exif.size())).code, heif_error_Ok);
    QCOMPARE(heif_context_write_to_file(context, qPrintable(path(name))).code, heif_error_Ok);
    heif_image_handle_release(handle);
    heif_encoding_options_free(options);
    heif_image_release(picture);
    heif_encoder_release(encoder);
    heif_context_free(context);
}

void TestTodaysFormats::initTestCase()
{
    startup();
    QVERIFY(m_dir.isValid());
    writePicture(path("gradient.png"), m_gradient, "png");
    writePicture(path("big.png"), m_big, "png");
    writePicture(path("alpha.png"), halfTransparent(64, 48), "png");
    writePicture(path("halves.png"), halves(64, 32), "png");
    writePicture(path("red.png"), halves(64, 32).copy(0, 0, 32, 32).scaled(64, 32), "png");
    writePicture(path("blue.png"), halves(64, 32).copy(32, 0, 32, 32).scaled(64, 32), "png");
    writeBytes(path("exif6"), exifWithOrientation(6));

    run("heif-enc", {"-q", "90", "gradient.png", "-o", "gradient.heic"});
    run("heif-enc", {"-q", "90", "alpha.png", "-o", "alpha.heic"});
    run("heif-enc", {"-q", "90", "-t", "160", "big.png", "-o", "thumbnailed.heic"});
    writeBytes(path("thumbnail-broken.heic"), withThumbnailBroken(readBytes(path("thumbnailed.heic"))));
    run("avifenc", {"-s", "8", "--min", "0", "--max", "10", "gradient.png", "gradient.avif"});
    run("avifenc", {"-s", "8", "alpha.png", "alpha.avif"});
    run("avifenc", {"-s", "8", "--irot", "3", "--exif", "exif6", "halves.png", "turned.avif"});
    run("avifenc", {"-s", "8", "--min", "0", "--max", "10", "--cicp", "9/13/9", "gradient.png", "bt2020.avif"});
    run("cwebp", {"-quiet", "-q", "90", "gradient.png", "-o", "gradient.webp"});
    run("cwebp", {"-quiet", "-lossless", "-exact", "alpha.png", "-o", "alpha.webp"});
    run("img2webp", {"-lossless", "red.png", "blue.png", "-o", "animated.webp"});
    writeBytes(path("animated.y4m"), redThenBlueVideo(64, 32));
    run("avifenc", {"-s", "8", "animated.y4m", "animated.avif"});
    writeBytes(path("animated.gif"), flatAnimatedGif({kRed, kBlue}, 64, 32));
    run("cjxl", {"animated.gif", "animated.jxl", "-d", "0"});
    run("cjxl", {"gradient.png", "gradient.jxl", "-d", "1"});
    run("cjxl", {"alpha.png", "alpha.jxl", "-d", "0"});
    run("cjxl", {"big.png", "big.jxl", "-d", "1", "-p"});
    writeHeicTurned("turned.heic", halves(64, 32));
    writeJpegWithOrientation(path("turned.jpg"), halves(64, 32), 6);
    run("cjxl", {"turned.jpg", "turned.jxl"}); // the JPEG kept, its orientation in the code stream

    // A flat Display P3 patch with a camera's EXIF: a HEIC and a JPEG XL made
    // from its JPEG (profile and EXIF carried), an AVIF told P3 by its colour
    // description alone.
    QImage patch(64, 48, QImage::Format_RGB32);
    patch.fill(qRgb(180, 60, 60));
    patch.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    writePicture(path("p3.jpg"), patch, "jpeg", 100);
    patch.setColorSpace(QColorSpace());
    writePicture(path("p3 untagged.png"), patch, "png");
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Lumeno Camera";
    exif["Exif.Image.Model"] = "L1";
    exif["Exif.Photo.DateTimeOriginal"] = "2024:05:01 10:20:30";
    auto jpeg = Exiv2::ImageFactory::open(QFile::encodeName(path("p3.jpg")).toStdString());
    jpeg->readMetadata();
    jpeg->setExifData(exif);
    jpeg->writeMetadata();
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::bigEndian, exif);
    writeBytes(path("p3 exif"), QByteArray(reinterpret_cast<const char *>(blob.data()), qsizetype(blob.size())));
    run("heif-enc", {"-q", "95", "p3.jpg", "-o", "p3.heic"});
    run("cjxl", {"p3.jpg", "p3.jxl"});
    run("avifenc", {"-s", "8", "--min", "0", "--max", "0", "--cicp", "12/13/1", "--exif", "p3 exif", "p3 untagged.png",
                    "p3.avif"});
}

void TestTodaysFormats::decodes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Format>("format");
    QTest::addColumn<double>("tolerance"); // mean difference to the source
    QTest::newRow("heic") << "gradient.heic" << Format::Heif << 3.0;
    QTest::newRow("avif") << "gradient.avif" << Format::Avif << 3.0;
    QTest::newRow("webp") << "gradient.webp" << Format::Webp << 3.0;
    QTest::newRow("jpeg xl") << "gradient.jxl" << Format::Jxl << 3.0;
}

void TestTodaysFormats::decodes()
{
    QFETCH(QString, name);
    QFETCH(Format, format);
    QFETCH(double, tolerance);
    QCOMPARE(detectFormat(path(name)), format);
    QCOMPARE(pictureSize(path(name)), m_gradient.size());
    const Picture picture = decodeFile(path(name));
    QCOMPARE(picture.size(), m_gradient.size());
    QCOMPARE(picture.image().size(), m_gradient.size());
    const double difference = meanColourDifference(picture.image(), m_gradient);
    QVERIFY2(difference < tolerance, qPrintable(QString::number(difference)));
    QVERIFY(!picture.image().hasAlphaChannel());
    QVERIFY(!needsConversion(picture.iccProfile())); // sRGB, as the source was
    // By the decoder its extension names, too.
    QCOMPARE(decodeFileAs(path(name), format).size(), m_gradient.size());
}

void TestTodaysFormats::alphaIsKept_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"alpha.heic", "alpha.avif", "alpha.webp", "alpha.jxl"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestTodaysFormats::alphaIsKept()
{
    QFETCH(QString, name);
    const Picture picture = decodeFile(path(name));
    QCOMPARE(picture.size(), QSize(64, 48));
    QVERIFY(picture.image().hasAlphaChannel());
    const QImage image = picture.image().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(qAlpha(image.pixel(8, 24)), 0);
    QCOMPARE(qAlpha(image.pixel(56, 24)), 255);
    QVERIFY(near(image.pixel(56, 24), qRgb(32, 192, 64), 8));
    // Half transparent: its own colour, neither premultiplied twice nor taken as straight.
    const QRgb half = image.pixel(56, 44);
    QVERIFY2(qAbs(qAlpha(half) - 128) <= 8, qPrintable(QString::number(half, 16)));
    QVERIFY2(near(half, qRgb(qRed(kHalfOrange), qGreen(kHalfOrange), qBlue(kHalfOrange)), 8),
             qPrintable(QString::number(half, 16)));
}

void TestTodaysFormats::turnedOnce_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("heic") << "turned.heic";
    QTest::newRow("avif") << "turned.avif";
    QTest::newRow("jpeg xl") << "turned.jxl";
}

void TestTodaysFormats::turnedOnce()
{
    // Coded 64 x 32, red left and blue right; shown a quarter turned clockwise
    // by the file's own rotation: red on top. The EXIF orientation 6 inside says
    // the same turn and is not applied again (that would put red on the right).
    // The JPEG XL file, made from a JPEG of orientation 6, says it in its header.
    QFETCH(QString, name);
    QCOMPARE(pictureSize(path(name)), QSize(32, 64));
    const Picture picture = decodeFile(path(name));
    QCOMPARE(picture.size(), QSize(32, 64));
    QVERIFY(near(picture.image().pixel(16, 8), kRed, 24));
    QVERIFY(near(picture.image().pixel(16, 56), kBlue, 24));
}

void TestTodaysFormats::animationShowsItsFirstFrame_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"animated.webp", "animated.avif", "animated.jxl"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestTodaysFormats::animationShowsItsFirstFrame()
{
    // Red, then blue: the first frame shows.
    QFETCH(QString, name);
    const Picture picture = decodeFile(path(name));
    QCOMPARE(picture.size(), QSize(64, 32));
    for (const QPoint at : {QPoint(2, 2), QPoint(32, 16), QPoint(61, 29)}) {
        const QRgb seen = picture.image().pixel(at);
        QVERIFY2(qRed(seen) > 180 && qBlue(seen) < 90, qPrintable(QString::number(seen, 16)));
    }
}

void TestTodaysFormats::colourDescriptionBecomesAProfile()
{
    // BT.2020 primaries described by 'nclx': the pixels are wider than sRGB's,
    // and the profile made for them says so.
    const Picture wide = decodeFile(path("bt2020.avif"));
    QCOMPARE(wide.size(), m_gradient.size());
    QVERIFY(!wide.iccProfile().isEmpty());
    QVERIFY(needsConversion(wide.iccProfile()));
    QImage shown = wide.image().copy();
    convertForDisplay(shown, wide.iccProfile());
    QVERIFY(maxChannelDifference(shown, wide.image()) > 20);
    // Described as sRGB: no profile at all.
    QVERIFY(decodeFile(path("gradient.avif")).iccProfile().isEmpty());
    const Chromaticities srgb{0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290};
    QVERIFY(iccFromChromaticities(srgb, 13).isEmpty());
    QVERIFY(iccFromChromaticities(srgb, 1).isEmpty());
    QVERIFY(needsConversion(iccFromChromaticities(srgb, 8))); // linear light
    // The same description gives the same bytes (one cached transform for
    // all): no creation time in the header.
    QCOMPARE(wide.iccProfile().mid(24, 12), QByteArray(12, '\0'));
    QCOMPARE(decodeFile(path("bt2020.avif")).iccProfile(), wide.iccProfile());
}

void TestTodaysFormats::thumbnailsAndPassesForSmallBoxes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<QSize>("pixels");
    QTest::addColumn<QSize>("shown");    // DecodeHints::shownBox
    QTest::addColumn<bool>("meanwhile"); // DecodeHints::previewMeanwhile
    QTest::addColumn<bool>("standsIn");
    const QSize none;
    // The HEIC holds a 160 x 120 thumbnail: used when it covers the fit.
    QTest::newRow("heic thumbnail") << "thumbnailed.heic" << QSize(120, 120) << QSize(160, 120) << none << false
                                    << false;
    QTest::newRow("heic thumbnail too small")
        << "thumbnailed.heic" << QSize(400, 400) << QSize(640, 480) << none << false << false;
    QTest::newRow("heic, no box") << "thumbnailed.heic" << QSize() << QSize(640, 480) << none << false << false;
    // Short of the fit, it stands in when it covers the box shown now, or
    // when anything is wanted meanwhile.
    QTest::newRow("heic thumbnail for the window")
        << "thumbnailed.heic" << QSize(400, 400) << QSize(160, 120) << QSize(120, 120) << false << true;
    QTest::newRow("heic thumbnail short of the window")
        << "thumbnailed.heic" << QSize(400, 400) << QSize(640, 480) << QSize(300, 300) << false << false;
    QTest::newRow("heic thumbnail meanwhile")
        << "thumbnailed.heic" << QSize(400, 400) << QSize(160, 120) << QSize(300, 300) << true << true;
    // A thumbnail that does not decode: the primary picture does.
    QTest::newRow("heic, its thumbnail broken")
        << "thumbnail-broken.heic" << QSize(120, 120) << QSize(640, 480) << none << false << false;
    QTest::newRow("heic, its thumbnail broken, meanwhile")
        << "thumbnail-broken.heic" << QSize(400, 400) << QSize(640, 480) << none << true << false;
    // The progressive JPEG XL: its 1:8 pass when an eighth covers the fit.
    QTest::newRow("jpeg xl 1:8 pass") << "big.jxl" << QSize(80, 80) << QSize(80, 60) << none << false << false;
    QTest::newRow("jpeg xl whole") << "big.jxl" << QSize(200, 200) << QSize(640, 480) << none << false << false;
}

void TestTodaysFormats::thumbnailsAndPassesForSmallBoxes()
{
    QFETCH(QString, name);
    QFETCH(QSize, box);
    QFETCH(QSize, pixels);
    QFETCH(QSize, shown);
    QFETCH(bool, meanwhile);
    QFETCH(bool, standsIn);
    DecodeHints hints;
    hints.fitBox = box;
    hints.shownBox = shown;
    hints.previewMeanwhile = meanwhile;
    const Picture picture = decodeFile(path(name), hints);
    QCOMPARE(picture.size(), QSize(640, 480)); // its own size, whatever was decoded
    QCOMPARE(picture.image().size(), pixels);
    QCOMPARE(picture.standsIn(), standsIn);
    // Close to the photo at that size.
    const QImage expected = m_big.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const double difference = meanColourDifference(picture.image(), expected);
    QVERIFY2(difference < 6, qPrintable(QString::number(difference)));
}

void TestTodaysFormats::brokenCopiesAreRefused_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"gradient.heic", "thumbnailed.heic", "gradient.avif", "alpha.avif", "gradient.webp",
                             "alpha.webp", "animated.webp", "gradient.jxl", "alpha.jxl", "big.jxl"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestTodaysFormats::brokenCopiesAreRefused()
{
    // Cut short at several places, the file is refused; with bytes garbled,
    // it is refused or decoded whole, never more than the picture's size.
    QFETCH(QString, name);
    const QByteArray whole = readBytes(path(name));
    const QSize size = decodeFile(path(name)).size();
    QVERIFY(!size.isEmpty());
    for (int eighth = 1; eighth < 8; ++eighth) {
        writeBytes(path("broken"), whole.left(whole.size() * eighth / 8));
        const Picture cut = decodeFile(path("broken"));
        QVERIFY2(cut.isNull(), qPrintable(QString::number(eighth)));
        QCOMPARE(cut.size(), QSize(0, 0));
        QVERIFY2(cut.failure() != DecodeFailure::None, qPrintable(QString::number(eighth))); // the reason kept
    }
    QRandomGenerator random(quint32(qHash(name)));
    for (int round = 0; round < 24; ++round) {
        QByteArray garbled = whole;
        for (int i = 0; i < 4; ++i)
            garbled[random.bounded(int(garbled.size()))] = char(random.bounded(256));
        writeBytes(path("broken"), garbled);
        const Picture picture = decodeFile(path("broken"));
        if (!picture.isNull()) {
            QVERIFY(picture.size().width() <= 65535 && picture.size().height() <= 65535);
            QVERIFY(!picture.image().isNull());
        } else {
            QCOMPARE(picture.size(), QSize(0, 0));
        }
    }
}

void TestTodaysFormats::hugeDeclaredSizeIsRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // The HEIC's picture said to be 60000 x 60000 ('ispe').
    QByteArray heic = readBytes(path("gradient.heic"));
    for (qsizetype at = heic.indexOf("ispe"); at >= 0; at = heic.indexOf("ispe", at + 1)) {
        qToBigEndian<quint32>(60000, heic.data() + at + 8);
        qToBigEndian<quint32>(60000, heic.data() + at + 12);
    }
    QTest::newRow("heic") << heic;
    // A grid whose own data says 20480 x 20480 behind its 'ispe' of 64 x 48,
    // and one of 256 x 256 tiles.
    const QByteArray gridded = readBytes(path("p3.heic")); // heif-enc writes a grid of one tile
    const QByteArray vast = withGridLie(gridded, GridLie::Sides20480);
    QVERIFY(!vast.isEmpty());
    QTest::newRow("heic grid larger than declared") << vast;
    QTest::newRow("heic grid of 65536 tiles") << withGridLie(gridded, GridLie::Tiles65536);
    // The lossless WebP's header said to hold 16384 x 16384.
    QByteArray webp = readBytes(path("alpha.webp"));
    QCOMPARE(webp.mid(12, 4), QByteArray("VP8L"));
    qToLittleEndian<quint32>(16383u | 16383u << 14 | 1u << 28, webp.data() + 21);
    QTest::newRow("webp") << webp;
    QTest::newRow("jpeg xl") << jxlHeaderOfSize(1u << 30, 1u << 30);
    QTest::newRow("jpeg xl, below the side limit") << jxlHeaderOfSize(60000, 60000);
    // Below the pixel limit, padded past what its length may declare: more
    // than libjxl's buffers can have under the limit.
    QTest::newRow("jpeg xl, over its memory") << jxlHeaderOfSize(511, 524288) + QByteArray(100000, '\0');
}

void TestTodaysFormats::hugeDeclaredSizeIsRefused()
{
    QFETCH(QByteArray, bytes);
    writeBytes(path("huge"), bytes);
    const Picture picture = withMemoryMargin(512 * 1024 * 1024, [&] { return decodeFile(path("huge")); });
    QCOMPARE(picture.size(), QSize(0, 0));
    // A grid that makes another size than it declares has no size the
    // look-ahead and the tools could trust: it is broken; the others are
    // refused as too large.
    const bool grid = QByteArrayView(QTest::currentDataTag()).startsWith("heic grid");
    QCOMPARE(picture.failure(), grid ? DecodeFailure::Broken : DecodeFailure::TooLarge);
    if (grid)
        QCOMPARE(pictureSize(path("huge")), QSize(0, 0));
}

void TestTodaysFormats::animationOnAVastCanvasDecodesItsFirstFrameAlone()
{
    // Two 64 x 32 frames on a canvas said to be 16383 x 16383: for a box,
    // the first frame alone is decoded onto the canvas reduced to fit.
    const QByteArray webp = onVastCanvas(readBytes(path("animated.webp")));
    QVERIFY(!webp.isEmpty());
    writeBytes(path("vast.webp"), webp);
    const Picture fitted =
        withMemoryMargin(256 * 1024 * 1024, [&] { return decodeFile(path("vast.webp"), {QSize(206, 154)}); });
    QCOMPARE(fitted.size(), QSize(16383, 16383));
    QCOMPARE(fitted.image().size(), QSize(2048, 2048));
    QVERIFY(near(fitted.image().pixel(2, 2), kRed, 40)); // the first frame, at its place
    QCOMPARE(qAlpha(fitted.image().pixel(100, 100)), 0); // the canvas beyond it
}

void TestTodaysFormats::brandsDecideHeifOrAvif_data()
{
    // An ftyp box of the general brand 'mif1' and the compatible brands
    // listed: whether 'avif' is among them decides, however long the list.
    QTest::addColumn<QByteArrayList>("brands");
    QTest::addColumn<Format>("format");
    const QByteArrayList many(24, QByteArray("MiPr"));
    QTest::newRow("heic") << QByteArrayList{"mif1", "heic"} << Format::Heif;
    QTest::newRow("avif") << QByteArrayList{"mif1", "avif"} << Format::Avif;
    QTest::newRow("heic, a long list") << many + QByteArrayList{"mif1", "heic"} << Format::Heif;
    QTest::newRow("avif, a long list") << many + QByteArrayList{"mif1", "avif"} << Format::Avif;
    QTest::newRow("heic, a list longer than is read")
        << QByteArrayList(2000, "MiPr") + QByteArrayList{"avif"} << Format::Heif;
}

void TestTodaysFormats::brandsDecideHeifOrAvif()
{
    QFETCH(QByteArrayList, brands);
    QFETCH(Format, format);
    QByteArray ftyp = "ftypmif1" + QByteArray(4, '\0') + brands.join();
    const quint32 size = quint32(ftyp.size() + 4);
    const char length[4] = {char(size >> 24), char(size >> 16), char(size >> 8), char(size)};
    ftyp.prepend(QByteArray(length, 4));
    const QByteArray meta = QByteArray("\0\0\0\x0c"
                                       "meta") +
                            QByteArray(4, '\0');
    QCOMPARE(detectContentFormat(ftyp + meta), format);
    writeBytes(path("brands"), ftyp + meta);
    QCOMPARE(detectFormat(path("brands")), format);
}

void TestTodaysFormats::wrongExtension()
{
    // The viewer decodes by content; the main window refuses content of
    // another format than the extension says, as for the other formats.
    QFile::copy(path("gradient.heic"), path("photo.jpg"));
    QFile::copy(path("gradient.png"), path("photo.heic"));
    QFile::copy(path("gradient.avif"), path("other.heic"));
    QCOMPARE(decodeFile(path("photo.jpg")).size(), m_gradient.size());
    QCOMPARE(decodeFileAs(path("photo.jpg"), Format::Jpeg).size(), QSize(0, 0));
    QCOMPARE(decodeFile(path("photo.heic")).size(), m_gradient.size());
    QCOMPARE(decodeFileAs(path("photo.heic"), Format::Heif).size(), QSize(0, 0));
    QCOMPARE(decodeFileAs(path("other.heic"), Format::Heif).size(), QSize(0, 0));
    QCOMPARE(decodeFileAs(path("other.heic"), Format::Avif).size(), m_gradient.size());
}

void TestTodaysFormats::listedWithTheOthers()
{
    QTemporaryDir folder;
    for (const char *name : {"a.jpg", "b.heic", "c.HEIF", "d.hif", "e.avif", "f.webp", "g.jxl", "h.txt", "i.webp.bak"})
        writeBytes(folder.filePath(QString::fromLatin1(name)), "x");
    const QStringList expected{"a.jpg", "b.heic", "c.HEIF", "d.hif", "e.avif", "f.webp", "g.jxl"};
    const PhotoListing listing = listFolderPhotos(folder.path() + u'/');
    QCOMPARE(listing.lastIndex, int(expected.size()) - 1);
    MainState main;
    main.MainFileName = folder.filePath("b.heic");
    buildMainList(main);
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(QFileInfo(listing.list[i]).fileName(), expected[i]);
        QCOMPARE(QFileInfo(main.MainPhotoList[i]).fileName(), expected[i]);
    }
}

void TestTodaysFormats::convertedAndCompressed_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"gradient.heic", "gradient.avif", "gradient.webp", "gradient.jxl"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestTodaysFormats::convertedAndCompressed()
{
    QFETCH(QString, name);
    const Picture source = decodeFile(path(name));
    const std::optional<QByteArray> png = convertedPhoto(path(name), QStringLiteral("image/png"));
    QVERIFY(png);
    QVERIFY(png->startsWith("\x89PNG"));
    QCOMPARE(maxChannelDifference(decodeBytes(*png).image(), source.image()), 0);
    const std::optional<QByteArray> jpeg = compressedPhoto(path(name), 90);
    QVERIFY(jpeg);
    QVERIFY(jpeg->startsWith("\xff\xd8\xff"));
    const Picture compressed = decodeBytes(*jpeg);
    QCOMPARE(compressed.size(), m_gradient.size());
    QVERIFY(meanColourDifference(compressed.image(), m_gradient) < 4);
}

void TestTodaysFormats::toolsKeepColoursAndMetadata_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"p3.heic", "p3.avif", "p3.jxl"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestTodaysFormats::toolsKeepColoursAndMetadata()
{
    QFETCH(QString, name);
    const Picture source = decodeFile(path(name));
    QVERIFY(!source.iccProfile().isEmpty()); // P3, by its profile or its colour description
    QImage reference = source.image().convertToFormat(QImage::Format_RGB32);
    convertToSrgb(reference, source.iccProfile());
    QVERIFY(qRed(reference.pixel(10, 10)) > 190); // far from the stored (180, 60, 60)
    const QSize half = source.size() / 2;
    const struct {
        const char *tool;
        std::optional<QByteArray> output;
    } outputs[] = {
        {"compressed", compressedPhoto(path(name), 95)},
        {"PNG", convertedPhoto(path(name), QStringLiteral("image/png"))},
        {"TIFF", convertedPhoto(path(name), QStringLiteral("image/tiff"))},
        {"scaled", scaledPhoto(path(name), half, QStringLiteral("image/jpeg"))},
    };
    for (const auto &[tool, output] : outputs) {
        QVERIFY2(output, tool);
        const Picture written = decodeBytes(*output);
        QImage shown = written.image().convertToFormat(QImage::Format_RGB32);
        convertToSrgb(shown, written.iccProfile());
        const QImage expected = shown.size() == reference.size() ? reference : reference.scaled(shown.size());
        const double difference = meanColourDifference(shown, expected);
        QVERIFY2(difference <= 2, qPrintable(QStringLiteral("%1: %2").arg(tool).arg(difference)));
        auto image =
            Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte *>(output->constData()), long(output->size()));
        image->readMetadata();
        for (const auto &[key, value] : {std::pair{"Exif.Image.Make", "Lumeno Camera"},
                                         {"Exif.Image.Model", "L1"},
                                         {"Exif.Photo.DateTimeOriginal", "2024:05:01 10:20:30"}}) {
            const auto found = image->exifData().findKey(Exiv2::ExifKey(key));
            QVERIFY2(found != image->exifData().end(), qPrintable(QStringLiteral("%1: no %2").arg(tool, key)));
            QCOMPARE(QString::fromStdString(found->toString()), QString::fromLatin1(value));
        }
    }
}

QTEST_GUILESS_MAIN(TestTodaysFormats)
#include "test_todays_formats.moc"
