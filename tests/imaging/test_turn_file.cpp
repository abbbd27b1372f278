#include "imaging/encoders.h"
#include "imaging/picture.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/test_pictures.h"
#include "core/formats.h"
#include "imaging/jpeg.h"
#include "imaging/turn_file.h"

#include <QFile>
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
    return imaging::turnPhotoFile(path, turnMimeType(path), direction, writer);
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

QTEST_MAIN(TestTurnFile)
#include "test_turn_file.moc"
