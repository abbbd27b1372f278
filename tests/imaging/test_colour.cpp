#include "imaging/colour.h"
#include "imaging/surface.h"
#include "imaging/encoders.h"
#include "imaging/gif_writer.h"
#include "imaging/jpeg.h"
#include "imaging/picture.h"
#include "imaging/thumbnails.h"
#include "tests/support/test_pictures.h"
#include "tools/tool_runs.h"

#include <QBuffer>
#include <QDir>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QColorSpace>
#include <QtConcurrent/QtConcurrentRun>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <lcms2.h>
#include <turbojpeg.h>

#include <vector>

using namespace lumeno;
using namespace lumeno::imaging;

namespace {

QByteArray fileBytes(const char *path)
{
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray profileBytes(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray icc(qsizetype(size), Qt::Uninitialized);
    cmsSaveProfileToMem(profile, icc.data(), &size);
    cmsCloseProfile(profile);
    return icc;
}

// Display P3: its primaries, D65 and the sRGB tone curve.
// An empty profile of a kind, for the tags a test writes into it.
cmsHPROFILE placeholderProfile(double version, cmsProfileClassSignature kind, cmsColorSpaceSignature space,
                               cmsColorSpaceSignature connection)
{
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, version);
    cmsSetDeviceClass(profile, kind);
    cmsSetColorSpace(profile, space);
    cmsSetPCS(profile, connection);
    return profile;
}

QByteArray displayP3()
{
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
    const cmsFloat64Number params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    cmsToneCurve *curve = cmsBuildParametricToneCurve(nullptr, 4, params);
    cmsToneCurve *curves[3] = {curve, curve, curve};
    const QByteArray icc = profileBytes(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(curve);
    return icc;
}

QByteArray profileNamed(const QString &name)
{
    if (name == "Adobe RGB")
        return fileBytes("/usr/share/color/icc/colord/AdobeRGB1998.icc");
    if (name == "ProPhoto RGB")
        return fileBytes("/usr/share/color/icc/colord/ProPhotoRGB.icc");
    if (name == "Display P3")
        return displayP3();
    if (name == "sRGB")
        return profileBytes(cmsCreate_sRGBProfile());
    return {};
}

// Three patches, 32 pixels wide each: a red, a green and a blue that a wide
// gamut holds more saturated than sRGB does.
const QRgb kPatches[3] = {qRgb(200, 60, 50), qRgb(70, 170, 60), qRgb(50, 70, 170)};

QImage patches()
{
    QImage image(96, 32, QImage::Format_RGB32);
    for (int i = 0; i < 3; ++i)
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                image.setPixel(32 * i + x, y, kPatches[i]);
    return image;
}

QRgb patchAt(const QImage &image, int i)
{
    return image.pixel(32 * i + 16, 16);
}

// The CIE76 distance of two sRGB colours.
double deltaE(QRgb a, QRgb b)
{
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toLab = cmsCreateTransform(srgb, TYPE_RGB_8, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    const uchar pixels[6] = {uchar(qRed(a)), uchar(qGreen(a)), uchar(qBlue(a)),
                             uchar(qRed(b)), uchar(qGreen(b)), uchar(qBlue(b))};
    cmsCIELab labs[2];
    cmsDoTransform(toLab, pixels, labs, 2);
    cmsDeleteTransform(toLab);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    return cmsDeltaE(&labs[0], &labs[1]);
}

QString colourText(QRgb c)
{
    return QStringLiteral("(%1, %2, %3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c));
}

// Writes the patches tagged with the profile (none when empty) in the format.
void writeTagged(const QString &path, const QByteArray &icc, const char *format)
{
    QImage image = patches();
    if (!icc.isEmpty())
        image.setColorSpace(QColorSpace::fromIccProfile(icc));
    QImageWriter writer(path, format);
    writer.setQuality(100);
    QVERIFY(writer.write(image));
}

} // namespace

class TestColour : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void widerGamutsConverted_data();
    void widerGamutsConverted();
    void thumbnailsDrawnAsTheViewerShows_data() { widerGamutsConverted_data(); }
    void thumbnailsDrawnAsTheViewerShows();
    void srgbAndUntaggedLeftAsTheyAre();
    void brokenProfilesIgnored();
    void profileQtCannotReadIsKept();
    void transparencyConvertedBeforeItIsComposed();
    void outputsWithoutProfilesInSrgb();
    void displayProfileUsed();
    void colourDescriptionConvertsAsItsProfile();
    void jpegProfileInPieces();
    void cmykThroughItsProfile();
    void largePictureConvertedInBandsAsInOne();
    void gifProfileRead();

private:
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }
};

void TestColour::initTestCase()
{
    startup();
    QVERIFY(m_dir.isValid());
    QVERIFY2(!profileNamed("Adobe RGB").isEmpty(), "colord-data's profiles are missing");
}

void TestColour::cleanup()
{
    setDisplayProfile({});
}

void TestColour::widerGamutsConverted_data()
{
    // The reference: lcms2 in floating point, relative colorimetric with
    // black-point compensation, rounded to 8 bits (worked out once).
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QList<QRgb>>("expected");
    const QList<QRgb> adobe{qRgb(231, 57, 46), qRgb(0, 172, 44), qRgb(34, 68, 174)};
    const QList<QRgb> proPhoto{qRgb(255, 0, 60), qRgb(0, 199, 27), qRgb(0, 92, 195)};
    const QList<QRgb> p3{qRgb(217, 42, 39), qRgb(0, 173, 35), qRgb(44, 71, 176)};
    QTest::newRow("Adobe RGB, PNG") << "Adobe RGB" << QByteArray("png") << adobe;
    QTest::newRow("Adobe RGB, JPEG") << "Adobe RGB" << QByteArray("jpeg") << adobe;
    QTest::newRow("ProPhoto RGB, PNG") << "ProPhoto RGB" << QByteArray("png") << proPhoto;
    QTest::newRow("ProPhoto RGB, TIFF") << "ProPhoto RGB" << QByteArray("tiff") << proPhoto;
    QTest::newRow("Display P3, PNG") << "Display P3" << QByteArray("png") << p3;
    QTest::newRow("Display P3, JPEG") << "Display P3" << QByteArray("jpeg") << p3;
}

void TestColour::widerGamutsConverted()
{
    QFETCH(QString, profile);
    QFETCH(QByteArray, format);
    QFETCH(QList<QRgb>, expected);
    const QByteArray icc = profileNamed(profile);
    const QString file = path(QStringLiteral("tagged.") + QString::fromLatin1(format));
    writeTagged(file, icc, format.constData());
    const Picture picture = decodeFile(file);
    QCOMPARE(picture.iccProfile(), icc); // the profile goes with the picture
    QVERIFY(needsConversion(picture.iccProfile()));
    QImage shown = picture.image().convertToFormat(QImage::Format_RGB32);
    const QImage unconverted = shown;
    convertForDisplay(shown, picture.iccProfile());
    for (int i = 0; i < 3; ++i) {
        const QRgb seen = patchAt(shown, i);
        QVERIFY2(
            deltaE(seen, expected[i]) <= 2,
            qPrintable(
                QStringLiteral("patch %1: %2, expected %3").arg(i).arg(colourText(seen), colourText(expected[i]))));
        // Red and green lie where these gamuts reach past sRGB; blue barely
        // does for Adobe RGB and Display P3, whose blue is near sRGB's.
        QVERIFY2(deltaE(seen, patchAt(unconverted, i)) > (i < 2 ? 10 : 2),
                 qPrintable(QStringLiteral("patch %1 unchanged: %2").arg(i).arg(colourText(seen))));
    }
}

void TestColour::thumbnailsDrawnAsTheViewerShows()
{
    // The sheet's thumbnails of a wide-gamut photo, made and then drawn
    // again (from the desktop's cache where it serves), show the colours the
    // viewer shows: on an sRGB screen and on an Adobe RGB one, whose gamut the
    // cache's sRGB copy would clip.
    QFETCH(QString, profile);
    QFETCH(QByteArray, format);
    // The photo outside the temporary folder, so that the cache keeps it.
    QTemporaryDir kept(QDir::currentPath() + QStringLiteral("/colour-XXXXXX"));
    QVERIFY(kept.isValid());
    const QByteArray temporary = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(m_dir.path()));
    const auto restore = qScopeGuard([&] { qputenv("TMPDIR", temporary); });
    const QString file = kept.filePath(QStringLiteral("tagged.") + QString::fromLatin1(format));
    writeTagged(file, profileNamed(profile), format.constData());
    const auto cache = std::make_shared<const ThumbnailCache>(kept.filePath(QStringLiteral("thumbnails")));
    const auto sheetThumbnail = [&] {
        ThumbnailMaker maker(QSize(206, 206), [](QSize own) { return own; }, 1, {cache, ThumbnailCache::Bucket::Large});
        QSignalSpy made(&maker, &ThumbnailMaker::made);
        maker.start({file});
        [&] { QTRY_COMPARE(made.size(), 1); }();
        return maker.take(file).image; // the maker waits for its worker, which writes the cache
    };
    for (const char *screen : {"sRGB", "Adobe RGB"}) {
        setDisplayProfile(profileNamed(QString::fromLatin1(screen)));
        const Picture picture = decodeFile(file);
        QImage viewer = picture.image().convertToFormat(QImage::Format_RGB32);
        convertForDisplay(viewer, picture.iccProfile());
        for (const char *time : {"made", "drawn again"}) {
            const QImage thumbnail = sheetThumbnail();
            QCOMPARE(thumbnail.size(), QSize(96, 32));
            for (int i = 0; i < 3; ++i) {
                const QRgb seen = patchAt(thumbnail, i);
                QVERIFY2(deltaE(seen, patchAt(viewer, i)) <= 2.5,
                         qPrintable(QStringLiteral("%1 screen, %2, patch %3: %4, the viewer %5")
                                        .arg(QString::fromLatin1(screen), QString::fromLatin1(time))
                                        .arg(i)
                                        .arg(colourText(seen), colourText(patchAt(viewer, i)))));
            }
        }
        QVERIFY(QFile::exists(cache->entryPath(file, ThumbnailCache::Bucket::Large)));
    }
}

void TestColour::srgbAndUntaggedLeftAsTheyAre()
{
    writeTagged(path("plain.png"), {}, "png");
    writeTagged(path("srgb.png"), profileNamed("sRGB"), "png");
    writeTagged(path("srgb.jpg"), profileNamed("sRGB"), "jpeg");
    writeTagged(path("plain.jpg"), {}, "jpeg");
    for (const char *name : {"plain.png", "srgb.png", "plain.jpg", "srgb.jpg"}) {
        const Picture picture = decodeFile(path(QString::fromLatin1(name)));
        QVERIFY(!needsConversion(picture.iccProfile()));
        QImage shown = picture.image().convertToFormat(QImage::Format_RGB32);
        const QImage before = shown;
        convertForDisplay(shown, picture.iccProfile());
        QVERIFY2(shown == before, name);
        QVERIFY2(shown.constBits() == before.constBits(), name); // not even copied
    }
    QCOMPARE(decodeFile(path("srgb.png")).image(), decodeFile(path("plain.png")).image());
}

void TestColour::brokenProfilesIgnored()
{
    const QByteArray adobe = profileNamed("Adobe RGB");
    const QList<QByteArray> broken{adobe.left(adobe.size() / 2), QByteArray(300, 'x'), adobe.left(100)};
    for (const QByteArray &icc : broken) {
        QImage image = patches();
        const QImage before = image;
        QVERIFY(!needsConversion(icc));
        convertForDisplay(image, icc);
        QCOMPARE(image, before);
    }
    // On a display of its own, a profile that is not used means sRGB, and
    // sRGB is converted to the display's; so does one whose colorants are
    // zero (a matrix that would turn the photo black).
    QByteArray zeroed = profileNamed("Adobe RGB");
    const quint32 tags = qFromBigEndian<quint32>(zeroed.constData() + 128);
    for (quint32 i = 0; i < tags && 132 + (i + 1) * 12 <= quint32(zeroed.size()); ++i) {
        const QByteArray signature = zeroed.mid(132 + i * 12, 4);
        const quint32 offset = qFromBigEndian<quint32>(zeroed.constData() + 132 + i * 12 + 4);
        if (signature == "rXYZ" || signature == "gXYZ" || signature == "bXYZ")
            zeroed.replace(offset + 8, 12, QByteArray(12, '\0'));
    }
    setDisplayProfile(adobe);
    QImage asSrgb = patches();
    convertForDisplay(asSrgb, {});
    for (const QByteArray &icc : broken + QList<QByteArray>{zeroed}) {
        QImage image = patches();
        QVERIFY(needsConversion(icc));
        convertForDisplay(image, icc);
        QCOMPARE(image, asSrgb);
    }
    setDisplayProfile({});
    QImage image = patches();
    convertForDisplay(image, zeroed);
    QCOMPARE(image, patches()); // not black: as sRGB on an sRGB display

    // A file whose profile is cut short decodes, as sRGB.
    QByteArray cut = adobe;
    cut.truncate(200);
    QImage tagged = patches();
    tagged.setColorSpace(QColorSpace::fromIccProfile(adobe));
    const QString file = path("cut.jpg");
    QVERIFY(tagged.save(file, "jpeg", 100));
    QByteArray bytes = test::readBytes(file);
    const qsizetype at = bytes.indexOf("ICC_PROFILE");
    QVERIFY(at > 0);
    bytes[at + 13] = 2; // says two pieces; only one is there
    test::writeBytes(file, bytes);
    const Picture picture = decodeFile(file);
    QCOMPARE(picture.size(), QSize(96, 32));
    QVERIFY(picture.iccProfile().isEmpty());
}

void TestColour::profileQtCannotReadIsKept()
{
    // A profile of lookup tables only (AToB0, no colorants), as some cameras
    // and printers write them: Qt cannot read it, the file still holds it.
    cmsContext context = nullptr;
    cmsHPROFILE lut = placeholderProfile(4.3, cmsSigDisplayClass, cmsSigRgbData, cmsSigXYZData);
    cmsPipeline *pipeline = cmsPipelineAlloc(context, 3, 3);
    const cmsFloat64Number toXyz[9] = {0.2, 0.15, 0.1, 0.1, 0.3, 0.05, 0.01, 0.05, 0.3};
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocMatrix(context, 3, 3, toXyz, nullptr));
    QVERIFY(cmsWriteTag(lut, cmsSigAToB0Tag, pipeline));
    QVERIFY(cmsWriteTag(lut, cmsSigMediaWhitePointTag, cmsD50_XYZ()));
    cmsPipelineFree(pipeline);
    const QByteArray icc = profileBytes(lut);
    QVERIFY(!QColorSpace::fromIccProfile(icc).isValid());
    QImage plain = patches();
    QByteArray png;
    QBuffer buffer(&png);
    QVERIFY(buffer.open(QIODevice::WriteOnly) && plain.save(&buffer, "png"));
    png = test::withPngChunk(png, "iCCP", QByteArray("lut\0\0", 5) + qCompress(icc).mid(4));
    test::writeBytes(path("lut.png"), png);
    QCOMPARE(decodeFile(path("lut.png")).iccProfile(), icc);
}

void TestColour::transparencyConvertedBeforeItIsComposed()
{
    // A P3 photo with a transparent half and a half-transparent band, on an
    // Adobe RGB screen: the background shows in its own colour, and the band
    // is the photo's colour converted, then composed.
    setDisplayProfile(profileNamed("Adobe RGB"));
    QImage photo(64, 16, QImage::Format_ARGB32);
    photo.fill(Qt::transparent);
    for (int y = 0; y < 16; ++y) {
        for (int x = 32; x < 64; ++x)
            photo.setPixel(x, y, qRgba(200, 60, 50, x < 48 ? 128 : 255));
    }
    Picture picture(photo);
    picture.setIccProfile(displayP3());
    const QColor background(2, 55, 68);
    const QImage drawn = drawnForScreen(picture, photo.size(), background);
    QCOMPARE(QColor(drawn.pixel(8, 8)), background);
    QImage opaque(1, 1, QImage::Format_ARGB32);
    opaque.setPixel(0, 0, qRgba(200, 60, 50, 255));
    convertForDisplay(opaque, displayP3());
    const QRgb converted = opaque.pixel(0, 0);
    QVERIFY(deltaE(drawn.pixel(56, 8), converted) < 1);
    const QRgb half = drawn.pixel(40, 8);
    const auto mix = [](int a, int b) { return (a * 128 + b * 127) / 255; };
    const QRgb expected = qRgb(mix(qRed(converted), background.red()), mix(qGreen(converted), background.green()),
                               mix(qBlue(converted), background.blue()));
    QVERIFY2(std::abs(qRed(half) - qRed(expected)) <= 1 && std::abs(qGreen(half) - qGreen(expected)) <= 1 &&
                 std::abs(qBlue(half) - qBlue(expected)) <= 1,
             qPrintable(colourText(half) + " against " + colourText(expected)));
}

void TestColour::outputsWithoutProfilesInSrgb()
{
    // A BMP made from an Adobe RGB JPEG looks as the JPEG does on screen.
    writeTagged(path("adobe.jpg"), profileNamed("Adobe RGB"), "jpeg");
    const Picture picture = decodeFile(path("adobe.jpg"));
    QImage shown = picture.image().convertToFormat(QImage::Format_RGB32);
    convertForDisplay(shown, picture.iccProfile());
    for (const char *mime : {"image/bmp", "image/gif"}) {
        const auto bytes = convertedPhoto(path("adobe.jpg"), QString::fromLatin1(mime));
        QVERIFY(bytes);
        const QImage written = decodeBytes(*bytes).image().convertToFormat(QImage::Format_RGB32);
        for (int i = 0; i < 3; ++i)
            QVERIFY2(deltaE(patchAt(written, i), patchAt(shown, i)) <= 2,
                     qPrintable(QStringLiteral("%1 patch %2: %3, on screen %4")
                                    .arg(mime)
                                    .arg(i)
                                    .arg(colourText(patchAt(written, i)), colourText(patchAt(shown, i)))));
    }
    // A PNG keeps the pixels and the profile as they were.
    const auto png = convertedPhoto(path("adobe.jpg"), QStringLiteral("image/png"));
    QVERIFY(png);
    const Picture kept = decodeBytes(*png);
    QCOMPARE(kept.iccProfile(), profileNamed("Adobe RGB"));
    QVERIFY(test::maxChannelDifference(kept.image().convertToFormat(QImage::Format_RGB32),
                                       picture.image().convertToFormat(QImage::Format_RGB32)) == 0);
}

void TestColour::displayProfileUsed()
{
    // On an Adobe RGB display, sRGB pixels change and Adobe RGB ones do not.
    const QByteArray adobe = profileNamed("Adobe RGB");
    setDisplayProfile(adobe);
    QCOMPARE(displayProfile(), adobe);
    QImage plain = patches();
    convertForDisplay(plain, {});
    QVERIFY(deltaE(patchAt(plain, 1), kPatches[1]) > 10);
    QImage same = patches();
    convertForDisplay(same, adobe);
    for (int i = 0; i < 3; ++i)
        QVERIFY(deltaE(patchAt(same, i), kPatches[i]) < 1);
    // An sRGB display profile, or one that cannot be read, counts as none.
    setDisplayProfile(profileNamed("sRGB"));
    QVERIFY(displayProfile().isEmpty());
    setDisplayProfile(QByteArray(200, 'y'));
    QVERIFY(displayProfile().isEmpty());
}

void TestColour::colourDescriptionConvertsAsItsProfile()
{
    // Display P3 told by its primaries and white point (as a HEIF or AVIF
    // colour description tells it) converts as the Display P3 profile does,
    // to the colours worked out for it.
    const Chromaticities p3{0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.3127, 0.3290};
    QImage described = patches();
    convertForDisplay(described, iccFromChromaticities(p3, 13));
    QImage profiled = patches();
    convertForDisplay(profiled, profileNamed("Display P3"));
    const QList<QRgb> expected{qRgb(217, 42, 39), qRgb(0, 173, 35), qRgb(44, 71, 176)};
    for (int i = 0; i < 3; ++i) {
        const QRgb seen = patchAt(described, i);
        QVERIFY2(
            deltaE(seen, patchAt(profiled, i)) < 1 && deltaE(seen, expected[i]) <= 2,
            qPrintable(
                QStringLiteral("patch %1: %2, expected %3").arg(i).arg(colourText(seen), colourText(expected[i]))));
    }
}

void TestColour::jpegProfileInPieces()
{
    // A profile split over two APP2 segments, given out of order, is joined in order.
    const QByteArray icc = profileNamed("ProPhoto RGB");
    const QByteArray first = icc.left(icc.size() / 2);
    const QByteArray second = icc.mid(icc.size() / 2);
    auto segment = [](const QByteArray &piece, int sequence) {
        QByteArray s("\xFF\xE2", 2);
        const int length = 2 + 12 + 2 + int(piece.size());
        s += char(length >> 8);
        s += char(length & 0xFF);
        s += QByteArray("ICC_PROFILE\0", 12);
        s += char(sequence);
        s += char(2);
        return s + piece;
    };
    const QByteArray jpeg =
        QByteArray("\xFF\xD8", 2) + segment(second, 2) + segment(first, 1) + QByteArray("\xFF\xDA", 2);
    QCOMPARE(jpegIccProfile(jpeg), icc);
    QCOMPARE(jpegIccProfile(QByteArray("\xFF\xD8", 2) + segment(first, 1) + QByteArray("\xFF\xDA", 2)), QByteArray());
}

namespace {

// A CMYK profile whose inks print the naive colours with red and blue
// swapped: a picture shown through it is told from one converted naively.
cmsInt32Number swappedInks(const cmsUInt16Number in[], cmsUInt16Number out[], void *toLab)
{
    const double k = in[3] / 65535.0;
    const double rgb[3] = {(1 - in[2] / 65535.0) * (1 - k), (1 - in[1] / 65535.0) * (1 - k),
                           (1 - in[0] / 65535.0) * (1 - k)}; // red from yellow, blue from cyan
    cmsCIELab lab;
    cmsDoTransform(static_cast<cmsHTRANSFORM>(toLab), rgb, &lab, 1);
    cmsFloat2LabEncoded(out, &lab);
    return 1;
}

QByteArray swappedCmykProfile()
{
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toLab = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsHPROFILE profile = placeholderProfile(2.1, cmsSigInputClass, cmsSigCmykData, cmsSigLabData);
    cmsPipeline *pipeline = cmsPipelineAlloc(nullptr, 4, 3);
    cmsStage *grid = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
    cmsStageSampleCLut16bit(grid, swappedInks, toLab, 0);
    cmsPipelineInsertStage(pipeline, cmsAT_BEGIN, grid);
    cmsWriteTag(profile, cmsSigAToB0Tag, pipeline);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipelineFree(pipeline);
    cmsDeleteTransform(toLab);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    return profileBytes(profile);
}

// A CMYK JPEG as Photoshop writes one: Adobe's segment, inks stored inverted,
// the profile in APP2 right after the start.
QByteArray cmykJpeg(const QByteArray &icc, int width, int height, const uchar ink[4])
{
    std::vector<uchar> pixels(size_t(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uchar(255 - ink[i % 4]);
    tjhandle handle = tjInitCompress();
    unsigned char *out = nullptr;
    unsigned long size = 0;
    const int made = tjCompress2(handle, pixels.data(), width, 0, height, TJPF_CMYK, &out, &size, TJSAMP_444, 95, 0);
    QByteArray jpeg = made == 0 ? QByteArray(reinterpret_cast<const char *>(out), qsizetype(size)) : QByteArray();
    tjFree(out);
    tjDestroy(handle);
    if (jpeg.isEmpty() || icc.isEmpty())
        return jpeg;
    QByteArray segment("\xFF\xE2", 2);
    const int length = 2 + 14 + int(icc.size());
    segment += char(length >> 8);
    segment += char(length & 0xFF);
    segment += QByteArray("ICC_PROFILE\0\1\1", 14);
    return jpeg.left(2) + segment + icc + jpeg.mid(2);
}

} // namespace

void TestColour::cmykThroughItsProfile()
{
    const QByteArray icc = swappedCmykProfile();
    QVERIFY(isCmykProfile(icc));
    const uchar cyan[4] = {255, 0, 0, 0}; // full cyan ink
    const QByteArray jpeg = cmykJpeg(icc, 64, 48, cyan);
    QVERIFY(jpegHasAdobeSegment(jpeg));
    test::writeBytes(path("cmyk.jpg"), jpeg);
    // Through its profile, cyan ink prints as yellow: red and green, no blue.
    const Picture picture = decodeFile(path("cmyk.jpg"));
    QCOMPARE(picture.size(), QSize(64, 48));
    QVERIFY(picture.iccProfile().isEmpty()); // the pixels are sRGB now
    const QRgb seen = picture.image().pixel(32, 24);
    QVERIFY2(qRed(seen) > 200 && qGreen(seen) > 200 && qBlue(seen) < 60, qPrintable(colourText(seen)));
    // Reduced for a box, the same.
    DecodeHints hints;
    hints.fitBox = QSize(16, 12);
    const Picture small = decodeFile(path("cmyk.jpg"), hints);
    QCOMPARE(small.image().size(), QSize(16, 12));
    QVERIFY(deltaE(small.image().pixel(8, 6), seen) < 2);
    // Without a profile, the naive conversion: cyan.
    test::writeBytes(path("bare.jpg"), cmykJpeg({}, 64, 48, cyan));
    const QRgb naive = decodeFile(path("bare.jpg")).image().pixel(32, 24);
    QVERIFY2(qRed(naive) < 60 && qGreen(naive) > 200 && qBlue(naive) > 200, qPrintable(colourText(naive)));
    // A tool's PNG of it holds sRGB pixels and no CMYK profile.
    const auto png = convertedPhoto(path("cmyk.jpg"), QStringLiteral("image/png"));
    QVERIFY(png);
    const Picture written = decodeBytes(*png);
    QVERIFY(written.iccProfile().isEmpty());
    QVERIFY(!png->contains("iCCP"));
    QVERIFY(deltaE(written.image().pixel(32, 24), seen) < 2);
}

void TestColour::largePictureConvertedInBandsAsInOne()
{
    // On the window's thread a large picture is converted in bands, on all
    // cores; on a worker, in one piece: the same pixels, every row once.
    const QByteArray icc = profileNamed("ProPhoto RGB");
    const QImage source = test::asymmetricPicture(1100, 601);
    QImage banded = source;
    convertForDisplay(banded, icc, QRect(3, 1, 1090, 599));
    QImage whole = source;
    QtConcurrent::run([&] { convertForDisplay(whole, icc, QRect(3, 1, 1090, 599)); }).waitForFinished();
    QVERIFY(whole != source);
    QVERIFY(banded == whole);
    QCOMPARE(banded.pixel(2, 300), source.pixel(2, 300)); // outside the area
    QCOMPARE(banded.pixel(500, 600), source.pixel(500, 600));
}

void TestColour::gifProfileRead()
{
    // A GIF with its profile in an "ICCRGBG1" application extension, in
    // sub-blocks of up to 255 bytes, before its picture.
    const QByteArray icc = profileNamed("Adobe RGB");
    QByteArray gif;
    QBuffer buffer(&gif);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(writeGif(patches(), buffer));
    QByteArray extension("\x21\xFF\x0BICCRGBG1012", 14);
    for (qsizetype at = 0; at < icc.size(); at += 255) {
        const QByteArray piece = icc.mid(at, 255);
        extension += char(piece.size());
        extension += piece;
    }
    extension += '\0';
    const uchar packed = uchar(gif.at(10));
    const qsizetype afterTable = 13 + ((packed & 0x80) ? (3 << ((packed & 7) + 1)) : 0);
    QByteArray tagged = gif;
    tagged.insert(afterTable, extension);
    const Picture picture = decodeBytes(tagged);
    QCOMPARE(picture.size(), QSize(96, 32));
    QCOMPARE(picture.iccProfile(), icc);
    QCOMPARE(decodeBytes(gif).iccProfile(), QByteArray());
    // Cut inside the profile: the picture is not there either, nothing read past the end.
    QVERIFY(decodeBytes(tagged.left(afterTable + 300)).iccProfile().isEmpty());
}

QTEST_MAIN(TestColour)
#include "test_colour.moc"
