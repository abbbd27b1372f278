#include "core/formats.h"

#include <QTest>

using namespace lumeno;

// The one table of extensions: who lists a file, what it is, whether it is
// turned, and what its family is written with.
class TestFormats : public QObject {
    Q_OBJECT

private slots:
    void table_data();
    void table();
    void families();
};

void TestFormats::table_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("main");
    QTest::addColumn<bool>("viewer");
    QTest::addColumn<QString>("turnedAs");
    QTest::addColumn<QString>("writtenAs"); // the family's extension, empty: no family
    const struct {
        const char *name;
        bool main, viewer;
        const char *turnedAs, *writtenAs;
    } rows[] = {
        {"a.jpg", true, true, "image/jpeg", "jpg"},   {"a.JPEG", true, true, "image/jpeg", "jpg"},
        {"a.jpe", false, true, "", "jpg"},            {"a.jfif", false, true, "", "jpg"},
        {"a.jpa", false, true, "", ""},               {"a.bmp", true, true, "image/bmp", "bmp"},
        {"a.dib", false, true, "", "bmp"},            {"a.rle", false, true, "", "bmp"},
        {"a.png", true, true, "image/png", "png"},    {"a.gif", false, true, "image/gif", "gif"},
        {"a.tif", true, true, "image/tiff", "tif"},   {"a.TIFF", true, true, "", "tif"},
        {"a.ico", true, true, "", "ico"},             {"a.emf", true, true, "", "emf"},
        {"a.wmf", true, true, "", "wmf"},             {"a.txt", false, false, "", ""},
        {"a", false, false, "", ""},                  {"a.", false, false, "", ""},
        {"a.jpegx", false, false, "", ""},            {"/x.jpg/a", false, false, "", ""},
        // today's formats: listed by both, never turned, of their own families
        {"a.heic", true, true, "", "heic"},           {"a.HEIF", true, true, "", "heic"},
        {"a.hif", true, true, "", "heic"},            {"a.avif", true, true, "", "avif"},
        {"a.webp", true, true, "", "webp"},           {"a.JXL", true, true, "", "jxl"},
    };
    for (const auto &r : rows)
        QTest::newRow(r.name) << QString::fromLatin1(r.name) << r.main << r.viewer
                              << QString::fromLatin1(r.turnedAs) << QString::fromLatin1(r.writtenAs);
}

void TestFormats::table()
{
    QFETCH(QString, name);
    QFETCH(bool, main);
    QFETCH(bool, viewer);
    QFETCH(QString, turnedAs);
    QFETCH(QString, writtenAs);
    QCOMPARE(isMainPictureExtension(name), main);
    QCOMPARE(isViewerPictureExtension(name), viewer);
    QCOMPARE(turnMimeType(name), turnedAs);
    const FormatEntry *entry = formatOf(name);
    QCOMPARE(entry ? familyInfo(entry->family).extension : QString(), writtenAs);
}

void TestFormats::families()
{
    QCOMPARE(familyInfo(PictureFamily::Jpeg).mimeType, QStringLiteral("image/jpeg"));
    QCOMPARE(familyInfo(PictureFamily::Tiff).mimeType, QStringLiteral("image/tiff"));
    QCOMPARE(familyInfo(PictureFamily::Gif).mimeType, QStringLiteral("image/gif"));
    using F = PictureFamily;
    for (PictureFamily none : {F::Emf, F::Wmf, F::Ico, F::Heif, F::Avif, F::Webp, F::Jxl})
        QVERIFY(familyInfo(none).mimeType.isEmpty()); // no encoder writes them
    int main = 0, viewer = 0, todays = 0;
    for (const FormatEntry &entry : formatTable()) {
        main += entry.mainWindow;
        viewer += entry.viewer;
        todays += isTodaysFamily(entry.family);
    }
    QCOMPARE(main, 9 + todays);
    QCOMPARE(viewer, 15 + todays);
    QCOMPARE(todaysPatterns(), (QStringList{"*.heic", "*.heif", "*.hif", "*.avif", "*.webp", "*.jxl"}));
}

QTEST_GUILESS_MAIN(TestFormats)
#include "test_formats.moc"
