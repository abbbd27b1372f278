/*
 * Writes pictures with savePicture or encode and checks the result by decoding it again, by
 * looking at file sizes and folder contents, or by expecting a refusal. Qt Test runs initTestCase
 * first, then the other slots, calling a slot once per row where a slot of the same name ending in
 * _data supplies rows. The tests share one temporary folder and keep apart only by using different
 * file names in it.
 */
#include "imaging/encoders.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/test_pictures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace lumeno::imaging;
using namespace lumeno::test;

class TestEncoders : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void findEncoder_data();
    void findEncoder();
    void roundTrip_data();
    void roundTrip();
    void gifKeepsTransparencyAndReducesColours();
    void jpegQualityReachesTheEncoder();
    void saveReplacesAnExistingFile();
    void failedSaveLeavesTheOldFile_data();
    void failedSaveLeavesTheOldFile();
    void refusals();

private:
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // QVERIFY returns without a value when it fails, which a function returning EncoderId can't
    // do, so it sits in a void lambda. The failure is recorded, but the caller carries on with a
    // default EncoderId.
    static EncoderId encoderFor(const char *mime)
    {
        const auto id = lumeno::imaging::findEncoder(QString::fromLatin1(mime));
        [&] { QVERIFY(id); }();
        return id.value_or(EncoderId{});
    }
};

void TestEncoders::initTestCase()
{
    startup();
    // A failure here makes Qt Test skip the other tests, which all rely on this folder.
    QVERIFY(m_dir.isValid());
}

void TestEncoders::findEncoder_data()
{
    QTest::addColumn<QString>("mime");
    // Position expected in installedEncoders(), or -1 where no encoder may be found.
    QTest::addColumn<int>("index");
    QTest::newRow("bmp") << "image/bmp" << 0;
    QTest::newRow("jpeg") << "image/jpeg" << 1;
    QTest::newRow("gif") << "image/gif" << 2;
    QTest::newRow("tiff") << "image/tiff" << 3;
    QTest::newRow("png") << "image/png" << 4;
    QTest::newRow("letter case counts") << "image/JPEG" << -1;
    QTest::newRow("no icon encoder") << "image/x-icon" << -1;
    QTest::newRow("empty") << "" << -1;
}

void TestEncoders::findEncoder()
{
    QFETCH(QString, mime);
    QFETCH(int, index);
    // Qualified because the test slot of the same name hides the function.
    const auto id = lumeno::imaging::findEncoder(mime);
    // Returns on a mismatch, so an id found for a -1 row never reaches the index below.
    QCOMPARE(id.has_value(), index >= 0);
    if (id)
        QCOMPARE(*id, installedEncoders()[size_t(index)].id);
}

void TestEncoders::roundTrip_data()
{
    QTest::addColumn<QString>("mime");
    QTest::addColumn<QString>("name");
    // Largest difference allowed in a colour channel; 0 asks for exact pixels.
    QTest::addColumn<int>("tolerance");
    QTest::newRow("bmp") << "image/bmp"
                         << "out.bmp" << 0;
    QTest::newRow("png") << "image/png"
                         << "out.png" << 0;
    QTest::newRow("tiff") << "image/tiff"
                          << "out.tif" << 0;
    QTest::newRow("gif") << "image/gif"
                         << "out.gif" << 0;
    QTest::newRow("jpeg") << "image/jpeg"
                          << "out.jpg" << 16;
}

void TestEncoders::roundTrip()
{
    QFETCH(QString, mime);
    QFETCH(QString, name);
    QFETCH(int, tolerance);
    // The tolerance also picks the picture: lossy JPEG gets a smooth gradient, the exact formats a
    // 9 x 7 one. Its 63 pixels can't exceed a GIF's 256 colours, so even GIF can be held to 0.
    const QImage source = tolerance > 0 ? gradientPicture(48, 32) : asymmetricPicture(9, 7);
    QVERIFY(savePicture(Picture(source), path(name), encoderFor(qPrintable(mime))));
    const Picture back = decodeFile(path(name));
    QCOMPARE(back.size(), source.size());
    QVERIFY(maxChannelDifference(back.image(), source) <= tolerance);
}

void TestEncoders::gifKeepsTransparencyAndReducesColours()
{
    // 320 x 2 pixels in 640 colours, the first pixel transparent.
    QImage many(320, 2, QImage::Format_ARGB32);
    // No colour repeats: x = 0 and x = 256 share red 0 but have green 0 and 128, and blue is 200
    // in the first row but at most 106 in the second.
    for (int x = 0; x < 320; ++x) {
        many.setPixel(x, 0, qRgba(x % 256, x / 2 % 256, 200, 255));
        many.setPixel(x, 1, qRgba(40, x % 256, x / 3 % 256, 255));
    }
    many.setPixel(0, 0, qRgba(0, 0, 0, 0));
    QVERIFY(savePicture(Picture(many), path("many.gif"), encoderFor("image/gif")));
    const Picture back = decodeFile(path("many.gif"));
    QCOMPARE(back.size(), many.size());
    QCOMPARE(qAlpha(back.image().pixel(0, 0)), 0);
    QCOMPARE(qAlpha(back.image().pixel(1, 0)), 255);
    // Loose because 640 colours must share a palette of at most 256.
    QVERIFY(qAbs(qBlue(back.image().pixel(5, 0)) - 200) < 60);
    // Wider than a GIF's 16-bit side: not written at all, rather than with a wrong header.
    QImage wide(70000, 1, QImage::Format_RGB32);
    wide.fill(Qt::red);
    // In 16 bits, 70000 would wrap to 4464.
    QVERIFY(!encode(Picture(wide), encoderFor("image/gif")));
    // 65535 is the widest side the field can hold, so the limit itself must still be accepted.
    QVERIFY(encode(Picture(wide.copy(0, 0, 65535, 1)), encoderFor("image/gif")));
}

void TestEncoders::jpegQualityReachesTheEncoder()
{
    const QImage photo = gradientPicture(256, 256);
    const EncoderId jpeg = encoderFor("image/jpeg");
    QVERIFY(savePicture(Picture(photo), path("q5.jpg"), jpeg, 5));
    QVERIFY(savePicture(Picture(photo), path("q95.jpg"), jpeg, 95));
    // Were the quality ignored, both files would be the same size.
    QVERIFY(QFileInfo(path("q5.jpg")).size() * 2 < QFileInfo(path("q95.jpg")).size());
    QVERIFY(maxChannelDifference(decodeFile(path("q95.jpg")).image(), photo) <= 8);
    // One past the top of the 0 to 100 scale is refused, not clamped.
    QVERIFY(!savePicture(Picture(photo), path("q101.jpg"), jpeg, 101));
}

void TestEncoders::saveReplacesAnExistingFile()
{
    writeBytes(path("replace.png"), "old content");
    const QImage source = asymmetricPicture(3, 3);
    QVERIFY(savePicture(Picture(source), path("replace.png"), encoderFor("image/png")));
    QCOMPARE(decodeFile(path("replace.png")).image().pixel(2, 1), source.pixel(2, 1));
    // The pattern also matches longer names, so a leftover such as replace.png.tmp would make the
    // count 2.
    QCOMPARE(QDir(m_dir.path()).entryList({"replace.png*"}, QDir::Files).size(), 1);
}

void TestEncoders::failedSaveLeavesTheOldFile_data()
{
    QTest::addColumn<QString>("mime");
    // The PNG writer ignores short writes: a cut file must still never replace the old one.
    for (const char *mime : {"image/bmp", "image/png", "image/jpeg", "image/gif", "image/tiff"})
        QTest::newRow(mime) << QString::fromLatin1(mime);
}

void TestEncoders::failedSaveLeavesTheOldFile()
{
    QFETCH(QString, mime);
    // The file-size limit makes the write of the new picture fail midway,
    // whoever runs the test.
    const QByteArray old(2048, 'x');
    // Written before the limit applies, being larger than the 1024 set below. The name stays
    // keep.bmp for each format, since the encoder is passed separately.
    writeBytes(path("keep.bmp"), old);
    const QImage large = asymmetricPicture(512, 512);

    const EncoderId encoder = encoderFor(qPrintable(mime));
    const bool saved = withFileSizeLimit(1024, [&] { return savePicture(Picture(large), path("keep.bmp"), encoder); });

    QVERIFY(!saved);
    QFile kept(path("keep.bmp"));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), old);
    // Hidden files are listed too, so a temporary file left under a longer name is counted.
    QCOMPARE(QDir(m_dir.path()).entryList({"keep.bmp*"}, QDir::Files | QDir::Hidden).size(), 1);
}

void TestEncoders::refusals()
{
    const EncoderId png = encoderFor("image/png");
    QVERIFY(!savePicture(Picture(), path("null.png"), png));
    // A refused save must not leave even an empty file behind.
    QVERIFY(!QFile::exists(path("null.png")));
    // An id made by hand that matches no installed encoder.
    QVERIFY(!savePicture(Picture(asymmetricPicture(2, 2)), path("x.png"), EncoderId{"webp"}));
    // Missing folders are not created on the way.
    QVERIFY(!savePicture(Picture(asymmetricPicture(2, 2)), path("no/such/folder/x.png"), png));
}

QTEST_MAIN(TestEncoders)
#include "test_encoders.moc"
