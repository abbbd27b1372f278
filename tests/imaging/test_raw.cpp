// Camera RAW photos: told by their content, shown from the camera's preview
// when it covers the box and from the raw data otherwise, upright by their own
// orientation; broken or hostile ones refused cleanly.

#include "imaging/encoders.h"
#include "imaging/raw.h"
#include "tests/support/hostile_files.h"
#include "imaging/recode.h"
#include "imaging/turn_file.h"
#include "tests/support/dng.h"
#include "tests/support/memory_limit.h"

#include <QBuffer>
#include <QColorSpace>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <exiv2/exiv2.hpp>

using namespace lumeno::imaging;
using lumeno::test::makeDng;

namespace {

const QColor kRed(200, 40, 30);
const QColor kGreen(40, 170, 60);
const QColor kBlue(30, 60, 190);
const QColor kGrey(128, 128, 128);

// Four patches, red and green above, blue and grey below; the top-left corner
// a white mark, so that a turn shows.
QImage scene(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool right = x >= width / 2;
            const bool below = y >= height / 2;
            image.setPixelColor(x, y, below ? (right ? kGrey : kBlue) : (right ? kGreen : kRed));
        }
    for (int y = 0; y < height / 8; ++y)
        for (int x = 0; x < width / 8; ++x)
            image.setPixelColor(x, y, Qt::white);
    return image;
}

// The mean colour of a patch's middle (a quarter of the picture, in from its edges).
QColor patch(const QImage &image, bool right, bool below)
{
    const int w = image.width() / 2;
    const int h = image.height() / 2;
    const QRect area((right ? w : 0) + w / 4, (below ? h : 0) + h / 4, w / 2, h / 2);
    qint64 r = 0, g = 0, b = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            r += qRed(p);
            g += qGreen(p);
            b += qBlue(p);
        }
    const qint64 n = qint64(area.width()) * area.height();
    return QColor(int(r / n), int(g / n), int(b / n));
}

bool near(const QColor &a, const QColor &b, int tolerance)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

QByteArray describe(const QColor &c)
{
    return QStringLiteral("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue()).toUtf8();
}

QByteArray dng(const QImage &scene, int orientation = 1, const QImage &preview = {}, QSize declared = {})
{
    lumeno::test::DngContent content;
    content.scene = scene;
    content.orientation = orientation;
    content.preview = preview;
    content.declared = declared;
    return makeDng(content);
}

} // namespace

class TestRaw : public QObject {
    Q_OBJECT

private slots:
    void toldByContent();
    void developedInTheScenesColours();
    void previewWhenItCoversTheBox();
    void turnedUprightByItsOrientation_data();
    void turnedUprightByItsOrientation();
    void brokenOrHostileRefused_data();
    void brokenOrHostileRefused();
    void filesReadAsRawWhateverTheirName();
    void turnsRefusedWithTheirReason();
    void developedWholeForWhatIsWritten();
    void developingStopsWhenItsTimeIsUp();

private:
    QTemporaryDir m_dir;
    QString write(const QString &name, const QByteArray &bytes)
    {
        QFile file(m_dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        return file.fileName();
    }
};

void TestRaw::toldByContent()
{
    const QByteArray file = dng(scene(64, 48));
    QVERIFY(isRawContent(readerOf(file), file.size()));
    // A plain TIFF, a JPEG and a PNG are no RAW.
    for (const char *format : {"tiff", "jpeg", "png"}) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(scene(64, 48).save(&buffer, format));
        QVERIFY2(!isRawContent(readerOf(bytes), bytes.size()), format);
    }
    // A camera's own TIFF-built RAW names its maker, and either keeps its raw
    // data in pages of its own or shows a reduced picture first; a TIFF that
    // only names a maker is a photo.
    const auto tiff = [](std::initializer_list<std::pair<quint16, quint32>> tags) {
        QByteArray bytes("II*\0\x08\0\0\0", 8);
        bytes += char(tags.size()) + QByteArray(1, '\0');
        for (const auto &[tag, value] : tags) {
            QByteArray entry(12, '\0');
            qToLittleEndian<quint16>(tag, entry.data());
            qToLittleEndian<quint16>(tag == 271 ? 2 : 4, entry.data() + 2); // Make is text
            qToLittleEndian<quint32>(tag == 271 ? 4 : 1, entry.data() + 4);
            qToLittleEndian<quint32>(value, entry.data() + 8);
            bytes += entry;
        }
        return bytes + QByteArray(4, '\0') + QByteArray(64, '\0');
    };
    const quint32 make = qFromLittleEndian<quint32>("Cam");
    const struct {
        QByteArray bytes;
        bool raw;
    } cameras[] = {{tiff({{254, 1}, {271, make}}), true},           // a reduced first page
                   {tiff({{254, 0}, {271, make}, {330, 8}}), true}, // pages of its own
                   {tiff({{271, make}, {330, 8}}), true},
                   {tiff({{254, 0}, {271, make}}), false},
                   {tiff({{254, 1}, {330, 8}}), false}}; // no maker named
    for (const auto &camera : cameras)
        QCOMPARE(isRawContent(readerOf(camera.bytes), camera.bytes.size()), camera.raw);
}

void TestRaw::developedInTheScenesColours()
{
    // The raw data at its full size. The camera's filters are the sRGB
    // primaries and the developer uses sRGB's own tone curve: each patch is
    // the scene's colour but for the rounding of the 16-bit linear samples
    // (2 levels a channel at most).
    // For a box half of it covers (the sheet's), developed at half size.
    for (const QSize box : {QSize(), QSize(64, 64)}) {
        DecodeHints hints;
        hints.fitBox = box;
        const Picture picture = decodeRawBytes(dng(scene(128, 96)), hints);
        QCOMPARE(picture.size(), QSize(128, 96));
        QCOMPARE(picture.image().size(), box.isValid() ? QSize(64, 48) : QSize(128, 96));
        const QImage &image = picture.image();
        const QColor expected[2][2] = {{kRed, kBlue}, {kGreen, kGrey}};
        for (const bool right : {false, true})
            for (const bool below : {false, true}) {
                const QColor shown = patch(image, right, below);
                QVERIFY2(near(shown, expected[right][below], 2),
                         describe(shown) + " for " + describe(expected[right][below]));
            }
    }
}

void TestRaw::previewWhenItCoversTheBox()
{
    // The preview is of one colour, the raw data of four: the colour tells
    // which was shown.
    QImage preview(64, 48, QImage::Format_RGB32);
    preview.fill(QColor(250, 200, 0));
    const QByteArray file = dng(scene(128, 96), 1, preview);
    DecodeHints small;
    small.fitBox = QSize(64, 64);
    const Picture fromPreview = decodeRawBytes(file, small);
    QCOMPARE(fromPreview.size(), QSize(128, 96)); // the photo's own size
    QVERIFY2(near(patch(fromPreview.image(), false, false), QColor(250, 200, 0), 8),
             describe(patch(fromPreview.image(), false, false)));
    DecodeHints large;
    large.fitBox = QSize(120, 120); // more than the preview holds
    const Picture fromRaw = decodeRawBytes(file, large);
    QCOMPARE(fromRaw.size(), QSize(128, 96));
    QVERIFY2(near(patch(fromRaw.image(), false, false), kRed, 2), describe(patch(fromRaw.image(), false, false)));
    // A preview a few pixels short of the fit stands for it; one short by
    // more is not.
    QImage narrow(298, 200, QImage::Format_RGB32);
    narrow.fill(QColor(250, 200, 0));
    const QByteArray wide = dng(scene(300, 200), 1, narrow);
    DecodeHints whole;
    whole.fitBox = QSize(300, 200);
    QVERIFY(near(patch(decodeRawBytes(wide, whole).image(), false, false), QColor(250, 200, 0), 8));
    const QByteArray shorter = dng(scene(300, 200), 1, narrow.scaled(290, 194));
    QVERIFY(near(patch(decodeRawBytes(shorter, whole).image(), false, false), kRed, 2));
    // A preview of other proportions (3:2 for a 4:3 photo) is another picture,
    // however large.
    QImage otherShape(216, 144, QImage::Format_RGB32);
    otherShape.fill(QColor(250, 200, 0));
    QVERIFY(near(patch(decodeRawBytes(dng(scene(128, 96), 1, otherShape), small).image(), false, false), kRed, 2));
    // Without a box (a tool's full size), never the preview.
    QVERIFY(near(patch(decodeRawBytes(file, {}).image(), false, false), kRed, 2));
    QVERIFY(fromPreview.iccProfile().isEmpty()); // sRGB

    // Short of the fit box (the screen) but covering the box it is shown in
    // now (the window), the preview stands in for the raw data; covering the
    // fit box it is final; a shown box it does not cover is developed.
    QVERIFY(!fromPreview.standsIn() && !fromRaw.standsIn());
    DecodeHints window = large;
    window.shownBox = QSize(64, 64);
    const Picture standing = decodeRawBytes(file, window);
    QVERIFY(standing.standsIn());
    QCOMPARE(standing.image().size(), QSize(64, 48));
    QVERIFY(near(patch(standing.image(), false, false), QColor(250, 200, 0), 8));
    window.shownBox = QSize(100, 100);
    const Picture tooSmall = decodeRawBytes(file, window);
    QVERIFY(!tooSmall.standsIn());
    QVERIFY(near(patch(tooSmall.image(), false, false), kRed, 2));
    // Wanted meanwhile (the viewer's thread), it stands in whatever its size.
    window.previewMeanwhile = true;
    const Picture meanwhile = decodeRawBytes(file, window);
    QVERIFY(meanwhile.standsIn());
    QVERIFY(near(patch(meanwhile.image(), false, false), QColor(250, 200, 0), 8));

    // A "preview" that is no JPEG (here another DNG, of the preview's
    // colour): the raw data instead, never a RAW nested in a RAW.
    lumeno::test::DngContent nested;
    nested.scene = scene(128, 96);
    nested.previewJpeg = dng(preview);
    nested.previewSize = preview.size();
    const Picture notNested = decodeRawBytes(makeDng(nested), small);
    QVERIFY2(near(patch(notNested.image(), false, false), kRed, 2), describe(patch(notNested.image(), false, false)));

    // A preview the camera tagged as Adobe RGB is drawn through Adobe RGB's
    // profile; the raw data, developed into sRGB, needs none.
    for (const int space : {2, 3}) {
        lumeno::test::DngContent content;
        content.scene = scene(128, 96);
        content.preview = preview;
        content.previewColourSpace = space;
        const QByteArray tagged = makeDng(content);
        const QByteArray expected = space == 3 ? QColorSpace(QColorSpace::AdobeRgb).iccProfile() : QByteArray();
        QCOMPARE(decodeRawBytes(tagged, small).iccProfile(), expected);
        QVERIFY(decodeRawBytes(tagged, large).iccProfile().isEmpty());
    }
}

void TestRaw::turnedUprightByItsOrientation_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QSize>("upright");
    QTest::addColumn<QPoint>("mark"); // where the white corner shows, in eighths
    QTest::newRow("as stored") << 1 << QSize(128, 96) << QPoint(0, 0);
    QTest::newRow("upside down") << 3 << QSize(128, 96) << QPoint(7, 7);
    QTest::newRow("a quarter right") << 6 << QSize(96, 128) << QPoint(7, 0);
    QTest::newRow("a quarter left") << 8 << QSize(96, 128) << QPoint(0, 7);
}

void TestRaw::turnedUprightByItsOrientation()
{
    QFETCH(int, orientation);
    QFETCH(QSize, upright);
    QFETCH(QPoint, mark);
    const Picture picture = decodeRawBytes(dng(scene(128, 96), orientation), {});
    QCOMPARE(picture.size(), upright);
    QCOMPARE(picture.image().size(), upright);
    const QImage &image = picture.image();
    const QPoint at(mark.x() * image.width() / 8 + image.width() / 16, mark.y() * image.height() / 8 + image.height() / 16);
    QVERIFY2(near(image.pixelColor(at), Qt::white, 24), describe(image.pixelColor(at)));
}

void TestRaw::brokenOrHostileRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    for (const auto &[name, bytes] : lumeno::test::brokenDngs())
        QTest::newRow(qPrintable(name)) << bytes;
}

void TestRaw::brokenOrHostileRefused()
{
    QFETCH(QByteArray, bytes);
    for (const QSize box : {QSize(), QSize(206, 154)}) {
        DecodeHints hints;
        hints.fitBox = box;
        const Picture picture =
            lumeno::test::withMemoryMargin(512 * 1024 * 1024, [&] { return decodeRawBytes(bytes, hints); });
        QVERIFY(picture.isNull());
        QCOMPARE(picture.size(), QSize(0, 0));
    }
}

void TestRaw::filesReadAsRawWhateverTheirName()
{
    QImage preview(64, 48, QImage::Format_RGB32);
    preview.fill(QColor(250, 200, 0));
    const QByteArray file = dng(scene(128, 96), 6, preview);
    for (const QString &name : {QStringLiteral("a.dng"), QStringLiteral("named-as-a.jpg")}) {
        const QString path = write(name, file);
        QCOMPARE(detectFormat(path), Format::Raw);
        QCOMPARE(pictureSize(path), QSize(96, 128)); // upright
        const Picture whole = decodeFile(path);
        QCOMPARE(whole.image().size(), QSize(96, 128));
        QVERIFY(near(whole.image().pixelColor(90, 8), Qt::white, 24)); // the mark, turned to the top right
        DecodeHints box;
        box.fitBox = QSize(48, 64);
        const Picture shown = decodeFile(path, box);
        QCOMPARE(shown.size(), QSize(96, 128));
        QCOMPARE(shown.image().size(), QSize(48, 64)); // the preview, turned upright too
        QVERIFY(near(shown.image().pixelColor(24, 32), QColor(250, 200, 0), 8));
        QCOMPARE(decodeFileAs(path, Format::Raw).size(), QSize(96, 128));
        QVERIFY(decodeFileAs(path, Format::Tiff).isNull());
    }
}

void TestRaw::turnsRefusedWithTheirReason()
{
    // A camera's file is never rewritten, whatever it is named.
    const QByteArray file = dng(scene(64, 48));
    for (const QString &name : {QStringLiteral("t.dng"), QStringLiteral("t.tif")}) {
        const QString path = write(name, file);
        const TurnOutcome outcome = turnListedPhoto(path, TurnDirection::Right, {});
        QCOMPARE(outcome.result, TurnResult::Failed);
        QCOMPARE(outcome.reason, TurnRefusal::CameraRaw);
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), file);
    }
}

void TestRaw::developedWholeForWhatIsWritten()
{
    // Converted to PNG: the raw data developed at full size (not the
    // preview, whatever the box), upright, in the scene's colours; the
    // camera and the date carried, the orientation 1, nothing of the raw
    // data's own description.
    QImage preview(64, 48, QImage::Format_RGB32);
    preview.fill(QColor(250, 200, 0));
    lumeno::test::DngContent content;
    content.scene = scene(128, 96);
    content.orientation = 8;
    content.preview = preview;
    content.dateTime = "2024:05:06 07:08:09";
    DecodeHints hints;
    hints.fitBox = QSize(48, 64);
    hints.rawShortcuts = false;
    const auto png = recodePhoto(makeDng(content), *findEncoder(QStringLiteral("image/png")), std::nullopt, {}, hints);
    QVERIFY(png);
    const QImage written = QImage::fromData(*png, "png");
    QCOMPARE(written.size(), QSize(96, 128));
    QVERIFY(near(written.pixelColor(8, 120), Qt::white, 24)); // the mark, a quarter left: bottom left
    const QImage storedWay = written.transformed(QTransform().rotate(90)); // back as the sensor saw it
    QVERIFY2(near(patch(storedWay, false, false), kRed, 2), describe(patch(storedWay, false, false)));
    QVERIFY2(near(patch(storedWay, true, true), kGrey, 2), describe(patch(storedWay, true, true)));

    auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte *>(png->constData()), long(png->size()));
    image->readMetadata();
    const Exiv2::ExifData &exif = image->exifData();
    const auto value = [&](const char *key) {
        const auto found = exif.findKey(Exiv2::ExifKey(key));
        return found == exif.end() ? std::string() : found->toString();
    };
    QCOMPARE(value("Exif.Image.DateTime"), std::string("2024:05:06 07:08:09"));
    QCOMPARE(value("Exif.Image.Make"), std::string("Lumeno"));
    QCOMPARE(value("Exif.Image.Orientation"), std::string("1"));
    for (const char *raw : {"Exif.Image.DNGVersion", "Exif.Image.BitsPerSample", "Exif.Image.CFAPattern",
                            "Exif.Image.ImageWidth", "Exif.Image.ColorMatrix1"})
        QVERIFY2(value(raw).empty(), raw);
}

void TestRaw::developingStopsWhenItsTimeIsUp()
{
    // Given no time at all, LibRaw is stopped at its first stage and the
    // photo refused at once; given its usual time, the same file develops.
    const QByteArray file = dng(scene(640, 480));
    DecodeHints none;
    none.rawTimeBound = std::chrono::milliseconds(0);
    QElapsedTimer took;
    took.start();
    const Picture refused = decodeRawBytes(file, none);
    QVERIFY(refused.isNull());
    QCOMPARE(refused.failure(), DecodeFailure::TooLarge);
    QVERIFY(took.elapsed() < 1000);
    QCOMPARE(decodeRawBytes(file, {}).image().size(), QSize(640, 480));

    // No longer wanted (the viewer stepped away), it stops the same way, with
    // nothing to tell: no failure.
    const lumeno::CancelToken unwanted;
    unwanted.cancel();
    DecodeHints cancelled;
    cancelled.cancel = &unwanted;
    const Picture stopped = decodeRawBytes(file, cancelled);
    QVERIFY(stopped.isNull());
    QCOMPARE(stopped.failure(), DecodeFailure::None);
}

QTEST_GUILESS_MAIN(TestRaw)
#include "test_raw.moc"
