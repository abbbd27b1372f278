#include "imaging/encoders.h"
#include "imaging/picture.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/test_pictures.h"
#include "core/formats.h"
#include "imaging/jpeg.h"
#include "imaging/turn_file.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <exiv2/exiv2.hpp>

using namespace lumeno;

namespace {

QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString exifValue(const QString &path, const char *key)
{
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    image->readMetadata();
    const auto found = image->exifData().findKey(Exiv2::ExifKey(key));
    return found == image->exifData().end() ? QString() : QString::fromStdString(found->toString());
}

void setExif(const QString &path, const std::vector<std::pair<const char *, std::string>> &values)
{
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    image->readMetadata();
    Exiv2::ExifData exif = image->exifData();
    for (const auto &[key, value] : values)
        exif[key] = value;
    image->setExifData(exif);
    image->writeMetadata();
}

// Turns a photo file as the viewer does: with the encoder its extension names.
imaging::TurnResult turn(const QString &path, imaging::TurnDirection direction,
                         const imaging::MetadataWriter &writer = imaging::writeMetadata)
{
    return imaging::turnPhotoFile(path, turnMimeType(path), direction, writer).result;
}

// A TIFF of two 1 x 1 grey pages.
QByteArray twoPageTiff()
{
    QByteArray tiff("II*\x00", 4);
    auto u16 = [&](quint16 v) { tiff.append(char(v & 0xff)).append(char(v >> 8)); };
    auto u32 = [&](quint32 v) { u16(quint16(v & 0xffff)); u16(quint16(v >> 16)); };
    u32(8);
    constexpr quint32 kIfdSize = 2 + 8 * 12 + 4;
    for (quint32 page = 0; page < 2; ++page) {
        const quint32 ifd = 8 + page * (kIfdSize + 2);
        const quint32 pixel = ifd + kIfdSize;
        u16(8);
        const quint16 entries[8][2] = {{256, 1}, {257, 1}, {258, 8}, {259, 1}, {262, 1}, {273, 0}, {278, 1}, {279, 1}};
        for (const auto &entry : entries) {
            u16(entry[0]);
            u16(3); // SHORT, or LONG for the strip's place
            u32(1);
            if (entry[0] == 273) {
                tiff.chop(6);
                u16(4);
                u32(1);
                u32(pixel);
            } else {
                u16(entry[1]);
                u16(0);
            }
        }
        u32(page == 0 ? pixel + 2 : 0); // the next page
        tiff.append(char(page == 0 ? 0x40 : 0xc0)).append('\0');
    }
    return tiff;
}

QImage turnedView(const QImage &image, bool right)
{
    return image.transformed(QTransform().rotate(right ? 90 : -90));
}

} // namespace

class TestTurnFile : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { imaging::startup(); }
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }
    void turns_data();
    void turns();
    void otherExtensionsAreLeftAlone_data();
    void otherExtensionsAreLeftAlone();
    void losslessTurnsComeBackWhole();
    void orientedPhotoIsWrittenUpright();
    void reencodedKeepsQualityAndMetadata();
    void qualityEstimate_data();
    void qualityEstimate();
    void failedSaveLeavesThePhoto();
    void metadataThatCannotBeWrittenStillTurns_data();
    void metadataThatCannotBeWrittenStillTurns();
    void onlyRegularFilesAreTurned();
    void contentIsKeptOrTheTurnRefused_data();
    void contentIsKeptOrTheTurnRefused();
    void fullDiskIsReported();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestTurnFile::turns_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<bool>("right");
    QTest::addColumn<int>("tolerance");
    const struct {
        const char *name;
        const char *format;
        int tolerance;
    } files[] = {{"a.jpg", "jpeg", 12}, {"a.JPEG", "jpeg", 12}, {"a.bmp", "bmp", 0},
                 {"a.png", "png", 0},   {"a.tif", "tiff", 0},    {"a.gif", "gif", 0}};
    for (const auto &f : files) {
        for (bool right : {true, false})
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(f.name, right ? "right" : "left")))
                << QString::fromLatin1(f.name) << QByteArray(f.format) << right << f.tolerance;
    }
}

void TestTurnFile::turns()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, format);
    QFETCH(bool, right);
    QFETCH(int, tolerance);
    const bool lossy = tolerance > 0;
    // 32 x 16: whole JPEG blocks, and not square, so a turn shows in the size.
    const QImage picture = lossy ? test::gradientPicture(32, 16) : test::asymmetricPicture(7, 4);
    if (format == "gif") {
        const auto gif = imaging::findEncoder(QStringLiteral("image/gif"));
        QVERIFY(gif);
        QCOMPARE(imaging::save(imaging::Picture(picture), path(name), *gif), imaging::Status::Ok);
    } else {
        test::writePicture(path(name), picture, format.constData(), 95);
    }
    const QImage before = imaging::decodeFile(path(name)).image();
    QCOMPARE(turn(path(name), right ? imaging::TurnDirection::Right : imaging::TurnDirection::Left),
             imaging::TurnResult::Turned);
    const imaging::Picture after = imaging::decodeFile(path(name));
    QCOMPARE(after.size(), picture.size().transposed());
    QVERIFY(test::maxChannelDifference(after.image(), turnedView(before, right)) <= tolerance);
}

void TestTurnFile::otherExtensionsAreLeftAlone_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"a.tiff", "a.jpe", "a.jpa", "a.jfif", "a.dib", "a.rle", "a.ico"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestTurnFile::otherExtensionsAreLeftAlone()
{
    QFETCH(QString, name);
    test::writePicture(path(name), test::asymmetricPicture(4, 2), "png");
    const QByteArray before = read(path(name));
    QVERIFY(turnMimeType(path(name)).isEmpty()); // no encoder to write it with
    QCOMPARE(turn(path(name), imaging::TurnDirection::Left), imaging::TurnResult::Failed);
    QCOMPARE(read(path(name)), before);
}

void TestTurnFile::losslessTurnsComeBackWhole()
{
    test::writePicture(path("p.jpg"), test::gradientPicture(64, 32), "jpeg", 90);
    setExif(path("p.jpg"), {{"Exif.Image.Make", "Lumeno"}, {"Exif.Image.Orientation", "1"}});
    const QImage start = imaging::decodeFile(path("p.jpg")).image();
    QByteArray afterFirst;
    for (int round = 1; round <= 4; ++round) {
        QCOMPARE(turn(path("p.jpg"), imaging::TurnDirection::Right), imaging::TurnResult::Turned);
        if (round == 1)
            afterFirst = read(path("p.jpg"));
    }
    QCOMPARE(imaging::decodeFile(path("p.jpg")).image(), start); // no generation loss
    QCOMPARE(exifValue(path("p.jpg"), "Exif.Image.Make"), QStringLiteral("Lumeno"));
    QCOMPARE(exifValue(path("p.jpg"), "Exif.Image.Orientation"), QStringLiteral("1"));
    // Four more turns from there give back the very same file content.
    const QByteArray afterFour = read(path("p.jpg"));
    for (int round = 1; round <= 4; ++round)
        turn(path("p.jpg"), imaging::TurnDirection::Right);
    QCOMPARE(read(path("p.jpg")), afterFour);
    QVERIFY(!afterFirst.isEmpty());
}

void TestTurnFile::orientedPhotoIsWrittenUpright()
{
    // Stored 64 x 32 with orientation 6: the viewer shows it 32 x 64.
    test::writeJpegWithOrientation(path("o.jpg"), test::gradientPicture(64, 32), 6);
    const QImage shown = imaging::decodeFile(path("o.jpg")).image();
    QCOMPARE(shown.size(), QSize(32, 64));
    QCOMPARE(turn(path("o.jpg"), imaging::TurnDirection::Right), imaging::TurnResult::Turned);
    QCOMPARE(exifValue(path("o.jpg"), "Exif.Image.Orientation"), QStringLiteral("1"));
    const imaging::Picture after = imaging::decodeFile(path("o.jpg"));
    QCOMPARE(after.size(), QSize(64, 32));
    QVERIFY(test::maxChannelDifference(after.image(), turnedView(shown, true)) <= 12);
}

void TestTurnFile::reencodedKeepsQualityAndMetadata()
{
    // 3000 high is no whole number of 16-pixel blocks: a right turn, which
    // moves the bottom edge to the left, has no lossless form.
    test::writePicture(path("big.jpg"), test::gradientPicture(4000, 3000), "jpeg", 85);
    setExif(path("big.jpg"), {{"Exif.Photo.DateTimeOriginal", "2024:05:01 10:20:30"},
                              {"Exif.Photo.PixelXDimension", "4000"},
                              {"Exif.Photo.PixelYDimension", "3000"}});
    const QImage before = imaging::decodeFile(path("big.jpg")).image();
    QCOMPARE(turn(path("big.jpg"), imaging::TurnDirection::Right), imaging::TurnResult::Turned);
    QVERIFY(test::maxChannelDifference(imaging::decodeFile(path("big.jpg")).image(), turnedView(before, true)) <= 12);
    QCOMPARE(imaging::decodeFile(path("big.jpg")).size(), QSize(3000, 4000));
    const auto quality = imaging::estimateJpegQuality(read(path("big.jpg")));
    QVERIFY(quality && qAbs(*quality - 85) <= 1);
    QCOMPARE(exifValue(path("big.jpg"), "Exif.Photo.DateTimeOriginal"), QStringLiteral("2024:05:01 10:20:30"));
    QCOMPARE(exifValue(path("big.jpg"), "Exif.Photo.PixelXDimension"), QStringLiteral("3000"));
    QCOMPARE(exifValue(path("big.jpg"), "Exif.Photo.PixelYDimension"), QStringLiteral("4000"));
}

void TestTurnFile::qualityEstimate_data()
{
    QTest::addColumn<int>("quality");
    for (int q : {10, 30, 50, 75, 90, 95, 100})
        QTest::newRow(qPrintable(QString::number(q))) << q;
}

void TestTurnFile::qualityEstimate()
{
    QFETCH(int, quality);
    test::writePicture(path("q.jpg"), test::gradientPicture(16, 16), "jpeg", quality);
    const auto estimate = imaging::estimateJpegQuality(read(path("q.jpg")));
    QVERIFY(estimate.has_value());
    QVERIFY2(qAbs(*estimate - quality) <= 1, qPrintable(QString::number(*estimate)));
    QCOMPARE(imaging::estimateJpegQuality("not a jpeg"), std::nullopt);
}

void TestTurnFile::failedSaveLeavesThePhoto()
{
    test::writePicture(path("keep.png"), test::asymmetricPicture(300, 200), "png");
    const QByteArray before = read(path("keep.png"));
    const imaging::TurnResult result = test::withFileSizeLimit(rlim_t(before.size() / 2), [&] {
        return turn(path("keep.png"), imaging::TurnDirection::Right);
    });
    QCOMPARE(result, imaging::TurnResult::Failed);
    QCOMPARE(read(path("keep.png")), before);
}

void TestTurnFile::metadataThatCannotBeWrittenStillTurns_data()
{
    QTest::addColumn<QSize>("stored");
    QTest::newRow("lossless turn") << QSize(64, 32);
    QTest::newRow("re-encoded") << QSize(60, 36);
}

void TestTurnFile::metadataThatCannotBeWrittenStillTurns()
{
    // Metadata that reads but cannot be written back: the photo is turned
    // anyway, upright, and no stale orientation is left in it.
    QFETCH(QSize, stored);
    test::writeJpegWithOrientation(path("o.jpg"), test::gradientPicture(stored.width(), stored.height()), 6);
    const QImage shown = imaging::decodeFile(path("o.jpg")).image();
    const auto refuses = [](const QByteArray &, const imaging::Metadata &, int, int) -> std::optional<QByteArray> {
        return std::nullopt;
    };
    QCOMPARE(turn(path("o.jpg"), imaging::TurnDirection::Right, refuses), imaging::TurnResult::Turned);
    const imaging::Picture after = imaging::decodeFile(path("o.jpg"));
    QCOMPARE(after.size(), stored);
    QVERIFY(test::maxChannelDifference(after.image(), turnedView(shown, true)) <= 12);
    const QString orientation = exifValue(path("o.jpg"), "Exif.Image.Orientation");
    QVERIFY2(orientation.isEmpty() || orientation == u"1", qPrintable(orientation));
}

void TestTurnFile::onlyRegularFilesAreTurned()
{
    // A pipe would block the read; a link to /dev/zero would read until
    // memory runs out.
    QCOMPARE(mkfifo(QFile::encodeName(path("pipe.jpg")).constData(), 0600), 0);
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path("zero.jpg")));
    QCOMPARE(turn(path("pipe.jpg"), imaging::TurnDirection::Right), imaging::TurnResult::Failed);
    QCOMPARE(turn(path("zero.jpg"), imaging::TurnDirection::Left), imaging::TurnResult::Failed);
}

void TestTurnFile::contentIsKeptOrTheTurnRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("refused"); // the reason given; empty: turned, keeping all
    QTest::newRow("animated GIF") << "anim.gif" << "в нём несколько кадров";
    QTest::newRow("multi-page TIFF") << "pages.tif" << "в нём несколько страниц";
    QTest::newRow("16-bit PNG") << "deep.png" << "в нём 16 бит на канал";
    QTest::newRow("palette PNG") << "palette.png" << "его цвета заданы палитрой";
    QTest::newRow("JPEG with an MPF picture") << "mpf.jpg" << "в нём несколько изображений";
    QTest::newRow("JPEG with data after it") << "tail.jpg" << "";
}

void TestTurnFile::contentIsKeptOrTheTurnRefused()
{
    QFETCH(QString, name);
    QFETCH(QString, refused);
    const QByteArray tail = QByteArray("....motion photo video....").repeated(4000);
    if (name == u"anim.gif") {
        test::writeBytes(path(name), test::twoFrameGif());
        QCOMPARE(QImageReader(path(name)).imageCount(), 2);
    } else if (name == u"pages.tif") {
        test::writeBytes(path(name), twoPageTiff());
        QCOMPARE(QImageReader(path(name)).imageCount(), 2);
    } else if (name == u"deep.png") {
        QVERIFY(test::gradientPicture(32, 16).convertToFormat(QImage::Format_RGBA64).save(path(name)));
    } else if (name == u"palette.png") {
        QVERIFY(test::asymmetricPicture(32, 16).convertToFormat(QImage::Format_Indexed8).save(path(name)));
    } else {
        test::writePicture(path(name), test::gradientPicture(32, 16), "jpeg", 90);
        QByteArray jpeg = read(path(name));
        if (name == u"mpf.jpg")
            jpeg.insert(2, QByteArray("\xff\xe2\x00\x0aMPF\x00II*\x00", 12)); // APP2 "MPF" first
        else
            jpeg += tail; // as a phone appends its video
        test::writeBytes(path(name), jpeg);
    }
    const QByteArray before = read(path(name));
    const imaging::TurnOutcome outcome =
        imaging::turnPhotoFile(path(name), turnMimeType(path(name)), imaging::TurnDirection::Right);
    if (!refused.isEmpty()) {
        QCOMPARE(outcome.result, imaging::TurnResult::Failed);
        QCOMPARE(outcome.reason, refused);
        QCOMPARE(read(path(name)), before); // byte for byte
        return;
    }
    QCOMPARE(outcome.result, imaging::TurnResult::Turned);
    const QByteArray after = read(path(name));
    QVERIFY(after.endsWith(tail)); // kept after the turned picture, byte for byte
    QCOMPARE(imaging::jpegLayout(after).mainEnd, after.size() - tail.size());
    QCOMPARE(imaging::decodeFile(path(name)).size(), QSize(16, 32));
}

void TestTurnFile::fullDiskIsReported()
{
    // Too little room for the new file: the photo stays as it was, and the reason is given.
    test::writePicture(path("full.png"), test::asymmetricPicture(300, 200), "png");
    const QByteArray before = read(path("full.png"));
    const imaging::TurnOutcome outcome = test::withFileSizeLimit(rlim_t(before.size() / 2), [&] {
        return imaging::turnPhotoFile(path("full.png"), QStringLiteral("image/png"), imaging::TurnDirection::Left);
    });
    QCOMPARE(outcome.result, imaging::TurnResult::Failed);
    QVERIFY(!outcome.reason.isEmpty());
    QCOMPARE(read(path("full.png")), before);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"full.png"}); // nothing left over
    // A name of 250 bytes turns: the temporary name is short whatever the name.
    const QString longName = QString(246, u'l') + QStringLiteral(".png");
    QVERIFY(QFile::copy(path("full.png"), path(longName)));
    QCOMPARE(turn(path(longName), imaging::TurnDirection::Left), imaging::TurnResult::Turned);
    QCOMPARE(imaging::decodeFile(path(longName)).size(), QSize(200, 300));
}

QTEST_MAIN(TestTurnFile)
#include "test_turn_file.moc"
