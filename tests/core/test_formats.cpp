/*
 * Checks the table that maps file extensions to picture formats, first from the outside and then
 * row by row. The table test asks the lookup functions about sample file names, known and unknown.
 * The families test walks the format and family tables themselves, counts their entries and checks
 * that the two fit together, so adding a format means adjusting the numbers and lists here as
 * well.
 */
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

// The two lists differ: jpe, jfif, jpa, dib, rle and gif are known to the viewer only. Names in
// capitals are there to show that case does not matter, and /x.jpg/a that a dot in a folder name
// is no extension.
void TestFormats::table_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("main");
    QTest::addColumn<bool>("viewer");
    QTest::addColumn<bool>("turned");
    QTest::addColumn<QString>("writtenAs"); // the family's extension, empty: no family
    const struct {
        const char *name;
        bool main, viewer;
        bool turned;
        const char *writtenAs;
    } rows[] = {
        {"a.jpg", true, true, true, "jpg"},
        {"a.JPEG", true, true, true, "jpg"},
        {"a.jpe", false, true, false, "jpg"},
        {"a.jfif", false, true, false, "jpg"},
        {"a.jpa", false, true, false, ""},
        {"a.bmp", true, true, true, "bmp"},
        {"a.dib", false, true, false, "bmp"},
        {"a.rle", false, true, false, "bmp"},
        {"a.png", true, true, true, "png"},
        {"a.gif", false, true, true, "gif"},
        {"a.tif", true, true, true, "tif"},
        {"a.TIFF", true, true, false, "tif"},
        {"a.ico", true, true, false, "ico"},
        {"a.emf", true, true, false, "emf"},
        {"a.wmf", true, true, false, "wmf"},
        {"a.txt", false, false, false, ""},
        {"a", false, false, false, ""},
        {"a.", false, false, false, ""},
        {"a.jpegx", false, false, false, ""},
        {"/x.jpg/a", false, false, false, ""},
        // today's formats: listed by both, turned, of their own families
        {"a.heic", true, true, true, "heic"},
        {"a.HEIF", true, true, true, "heic"},
        {"a.hif", true, true, true, "heic"},
        {"a.avif", true, true, true, "avif"},
        {"a.webp", true, true, true, "webp"},
        {"a.JXL", true, true, true, "jxl"},
    };
    // The file name is also the title of its row, so a failure names the extension at fault.
    for (const auto &r : rows)
        QTest::newRow(r.name) << QString::fromLatin1(r.name) << r.main << r.viewer << r.turned
                              << QString::fromLatin1(r.writtenAs);
}

void TestFormats::table()
{
    QFETCH(QString, name);
    QFETCH(bool, main);
    QFETCH(bool, viewer);
    QFETCH(bool, turned);
    QFETCH(QString, writtenAs);
    QCOMPARE(isMainPictureExtension(name), main);
    QCOMPARE(isViewerPictureExtension(name), viewer);
    QCOMPARE(isTurnedExtension(name), turned);
    const FormatEntry *entry = formatOf(name);
    // An empty text covers two cases: an extension that is not known at all, such as .txt, and
    // .jpa, which the viewer lists although it has no family to be written as.
    QCOMPARE(entry ? familyInfo(entry->family).extension : QString(), writtenAs);
}

void TestFormats::families()
{
    QCOMPARE(familyInfo(PictureFamily::Jpeg).mimeType, QStringLiteral("image/jpeg"));
    QCOMPARE(familyInfo(PictureFamily::Tiff).mimeType, QStringLiteral("image/tiff"));
    QCOMPARE(familyInfo(PictureFamily::Gif).mimeType, QStringLiteral("image/gif"));
    using F = PictureFamily;
    // familyInfo gives a MIME type only for what can be written, while familyEntry names one for
    // every family but None. Ico shows the difference: empty here, image/vnd.microsoft.icon
    // further down.
    for (PictureFamily none : {F::Emf, F::Wmf, F::Ico, F::Heif, F::Avif, F::Webp, F::Jxl, F::Raw})
        QVERIFY(familyInfo(none).mimeType.isEmpty()); // no encoder writes them
    int main = 0, viewer = 0, todays = 0, raws = 0;
    for (const FormatEntry &entry : formatTable()) {
        // A bool adds 0 or 1, so these sums count the entries for which the flag or test is true.
        main += entry.mainWindow;
        viewer += entry.viewer;
        todays += isTodaysFamily(entry.family);
        raws += isRawFamily(entry.family);
        if (isRawFamily(entry.family))
            QVERIFY(!entry.turnable); // a camera's file is never rewritten
    }
    // The 9 are jpg, jpeg, bmp, png, tif, tiff, ico, emf and wmf; the viewer adds its own six,
    // which makes 15. Today's and raw formats are added to both sums because both windows list
    // them.
    QCOMPARE(main, 9 + todays + raws);
    QCOMPARE(viewer, 15 + todays + raws);
    // The order of the patterns is compared too, so a new format has to be entered at the matching
    // place.
    QCOMPARE(todaysPatterns(), (QStringList{"*.heic", "*.heif", "*.hif", "*.avif", "*.webp", "*.jxl"}));
    QCOMPARE(rawPatterns(),
             (QStringList{"*.dng", "*.cr2", "*.cr3", "*.nef", "*.arw", "*.raf", "*.orf", "*.rw2", "*.pef"}));
    // One row a family, each with its MIME type; every extension's family has one.
    QCOMPARE(familyTable().size(), size_t(14));
    for (const FamilyEntry &entry : familyTable()) {
        // Looking up a row's family must lead back to a row of that same family, not to a
        // neighbour or a fallback.
        QCOMPARE(familyEntry(entry.family).family, entry.family);
        // A null pointer and an empty text both make an empty QByteArray, so either is accepted
        // for None.
        QCOMPARE(QByteArray(entry.mimeType).isEmpty(), entry.family == F::None);
    }
    for (const FormatEntry &entry : formatTable())
        QCOMPARE(familyEntry(entry.family).family, entry.family);
    QCOMPARE(QByteArray(familyEntry(F::Ico).mimeType), QByteArray("image/vnd.microsoft.icon"));
    // Qt's names for what its reader tells.
    QCOMPARE(familyOfQtName("JPG"), F::Jpeg);
    // One family can have several Qt names, so dib counts as Bmp and cur as Ico. An unknown or
    // empty name gives None.
    QCOMPARE(familyOfQtName("dib"), F::Bmp);
    QCOMPARE(familyOfQtName("cur"), F::Ico);
    QCOMPARE(familyOfQtName("svg"), F::None);
    QCOMPARE(familyOfQtName(""), F::None);
}

QTEST_GUILESS_MAIN(TestFormats)
#include "test_formats.moc"
