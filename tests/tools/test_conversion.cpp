/*
 * Tests photo conversion and the copying and moving of files by format, through direct calls and
 * through the TForm10g window. The direct tests hand a file to convertedPhoto, or a conversionJob
 * to runBatch, and look at the bytes. The window tests write files into the temporary folder, name
 * them with list(), open the window, pick an action and a format, queue the save dialog's answer
 * and call run(); the folder, messages and labels then show the result. An answer has to be queued
 * before the run() that uses it. The scripted platform also plays the held keys.
 */
#include "core/batch_run.h"
#include "core/viewer_state.h"
#include "imaging/jpeg.h"
#include "imaging/picture.h"
#include "platform/scripted_platform.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/test_pictures.h"
#include "tests/support/window_fixture.h"
#include "tools/conversion_window.h"
#include "tools/tool_runs.h"
#include "ui/gauge.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

using namespace lumeno;

// The conversion tool: its runs (no window), and its window.
class TestConversion : public QObject, public test::ToolFixture<TForm10g> {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void fiveTargetFormats_data();
    void fiveTargetFormats();
    void bulkRunWritesWhatOnePhotoGives_data();
    void bulkRunWritesWhatOnePhotoGives();
    void metafilesAndIconsConvert_data();
    void metafilesAndIconsConvert();
    void windowLayout();
    void nothingChosenDoesNothing();
    void convertOne();
    void convertAllSkipsWhatIsThere();
    void convertAllNamesGaugeAndQuality();
    void sHeldStopsTheConversion();
    void copyWithOneExtension();
    void copyOrMoveWithNoMatchingFile();
    void moveKeepsTheGaugeAndTheList();
    void ctrlStopsACopy();
    void emptyListWritesNothing();

private:
    // Stores the window in m_tool, where cleanup() finds it to delete it.
    TForm10g *openTool();
};

void TestConversion::initTestCase()
{
    imaging::startup();
}

void TestConversion::init()
{
    makeFixture();
}

void TestConversion::cleanup()
{
    // The window was built on the fixture's platform and state, so it goes before them. Tests that
    // open no window pass here too, so m_tool has to be null for them.
    delete m_tool;
    dropFixture();
}

TForm10g *TestConversion::openTool()
{
    m_tool = new TForm10g(*m_platform, m_state, nullptr);
    m_tool->show();
    return m_tool;
}

void TestConversion::fiveTargetFormats_data()
{
    QTest::addColumn<QString>("mime");
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<bool>("keepsTransparency");
    // The largest difference allowed in a colour channel. 0 demands exact pixels; a value above 0
    // also makes the test use another source picture.
    QTest::addColumn<int>("tolerance");
    QTest::newRow("bmp") << "image/bmp" << QByteArray("BM") << false << 0;
    QTest::newRow("jpeg") << "image/jpeg" << QByteArray("\xFF\xD8\xFF") << false << 64;
    // The version is part of the check: the older GIF87a has no way to mark a colour as
    // transparent.
    QTest::newRow("gif") << "image/gif" << QByteArray("GIF89a") << true << 0;
    QTest::newRow("tiff") << "image/tiff" << QByteArray("II*") << true << 0;
    QTest::newRow("png") << "image/png" << QByteArray("\x89PNG") << true << 0;
}

void TestConversion::fiveTargetFormats()
{
    // A picture of few colours with a transparent corner: each format decodes
    // back to its size and pixels; the transparency stays where it can.
    QFETCH(QString, mime);
    QFETCH(QByteArray, signature);
    QFETCH(bool, keepsTransparency);
    QFETCH(int, tolerance);
    // The lossy row gets a smooth gradient, as sharp edges suffer most in JPEG; the exact rows get
    // the picture of few colours, which fits a GIF palette. ARGB32 is needed for setPixel to store
    // the alpha of the corner.
    QImage source = (tolerance > 0 ? test::gradientPicture(16, 12) : test::asymmetricPicture(16, 12))
                        .convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            source.setPixel(x, y, qRgba(0, 0, 0, 0)); // a transparent corner
    test::writePicture(path("s.png"), source, "png");
    const auto bytes = convertedPhoto(path("s.png"), mime);
    QVERIFY(bytes);
    QVERIFY(bytes->startsWith(signature));
    // The same pixel format as the source, so that alpha and channels compare directly whatever
    // the decoder returned.
    const QImage back = imaging::decodeBytes(*bytes).image().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(back.size(), source.size());
    // Pixel (2, 2) lies well inside the 8 x 8 corner. Less than half opaque counts as transparent;
    // a format without transparency has to give an opaque pixel here.
    QCOMPARE(qAlpha(back.pixel(2, 2)) < 128, keepsTransparency);
    if (!keepsTransparency) { // over white
        // The darkest channel decides: at least 255 for BMP, at least 255 - 64 = 191 for JPEG.
        const QColor corner = back.pixelColor(2, 2);
        QVERIFY2(qMin(corner.red(), qMin(corner.green(), corner.blue())) >= 255 - tolerance, qPrintable(corner.name()));
    }
    // The corner has been judged above. Taking it over from the result leaves only the other
    // pixels to the comparison; otherwise transparent black against white would fail the formats
    // that lose transparency.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            source.setPixel(x, y, back.pixel(x, y));
    QVERIFY(test::maxChannelDifference(back, source) <= tolerance);
}

void TestConversion::bulkRunWritesWhatOnePhotoGives_data()
{
    QTest::addColumn<QString>("mime");
    QTest::addColumn<QString>("extension");
    // One word gives both the MIME type and the extension, so the JPEG row expects "big.jpeg", not
    // "big.jpg".
    for (const char *format : {"bmp", "jpeg", "gif", "tiff", "png"})
        QTest::newRow(format) << QStringLiteral("image/") + QLatin1String(format) << QString::fromLatin1(format);
}

void TestConversion::bulkRunWritesWhatOnePhotoGives()
{
    // A photo of some size, turned by its EXIF: the run's output, written as
    // it is made in pieces, is byte for byte what the one photo's conversion
    // makes whole, metadata included.
    QFETCH(QString, mime);
    QFETCH(QString, extension);
    // Orientation 6 is a quarter turn, so the stored 900 x 700 has to come out as 700 x 900.
    test::writeJpegWithOrientation(path("big.jpg"), test::asymmetricPicture(900, 700), 6);
    const auto whole = convertedPhoto(path("big.jpg"), mime);
    QVERIFY(whole);
    QVERIFY(QDir(path(".")).mkdir("out"));
    const BatchResult result = runBatch(conversionJob({path("big.jpg")}, path("out"), extension, mime));
    QCOMPARE(result.written, 1);
    // Hidden files are listed too, so a temporary file left under a dot name would fail the test.
    QCOMPARE(QDir(path("out")).entryList(QDir::Files | QDir::Hidden), QStringList{"big." + extension});
    const QByteArray written = test::readBytes(path("out/big.") + extension);
    // The sizes go first because QCOMPARE prints both numbers; the check of the bytes says only
    // that they differ.
    QCOMPARE(written.size(), whole->size());
    QVERIFY(written == *whole);
    QCOMPARE(imaging::decodeBytes(written).size(), QSize(700, 900));
    // A write cut short (a full disk): the photo fails, nothing is left behind.
    QVERIFY(QDir(path(".")).mkdir("full"));
    // Half the size known from the good run makes the limit strike in the middle of the output.
    // Only the call inside the lambda runs under the limit.
    const BatchResult cut = test::withFileSizeLimit(rlim_t(written.size() / 2), [&] {
        return runBatch(conversionJob({path("big.jpg")}, path("full"), extension, mime));
    });
    QCOMPARE(cut.failed, 1);
    QCOMPARE(QDir(path("full")).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
}

void TestConversion::metafilesAndIconsConvert_data()
{
    QTest::addColumn<QString>("file");
    // A marker, not a path: Qt Test calls this function before init() has made the fixture, so the
    // test writes the icon itself.
    QTest::newRow("icon") << "icon";
    QTest::newRow("wmf") << QStringLiteral(LUMENO_CORPUS_DIR "/metafile/libwmf/sample.wmf");
    QTest::newRow("emf") << QStringLiteral(LUMENO_CORPUS_DIR "/metafile/libemf2svg/test-022.emf");
}

void TestConversion::metafilesAndIconsConvert()
{
    QFETCH(QString, file);
    if (file == u"icon") {
        test::writePicture(path("i.ico"), test::asymmetricPicture(32, 32), "ico");
        file = path("i.ico");
    } else if (!QFile::exists(file)) {
        // A missing corpus fails the test instead of skipping it, so a wrong build setting does
        // not go unnoticed.
        QFAIL("the shared corpus is missing at " LUMENO_CORPUS_DIR
              " (cmake -DLUMENO_CORPUS_DIR=... names another place)");
    }
    // The expected size comes from decoding the source, so the rows need not carry it.
    const imaging::Picture source = imaging::decodeFile(file);
    QVERIFY(!source.isNull());
    const auto png = convertedPhoto(file, QStringLiteral("image/png"));
    QVERIFY(png);
    QCOMPARE(imaging::decodeBytes(*png).size(), source.size()); // written at its own size
}

void TestConversion::windowLayout()
{
    openTool();
    // The two spaces at the end belong to the expected title.
    QCOMPARE(m_tool->windowTitle(), QStringLiteral("Преобразовать фото  "));
    QCOMPARE(m_tool->size(), QSize(472, 303));
    QCOMPARE(find<QLabel>("Label2")->text(), QStringLiteral("Преобразовать в другой формат"));
    QCOMPARE(find<QLabel>("Label3")->text(), QStringLiteral("Копировать все файлы формата"));
    QCOMPARE(find<QLabel>("Label4")->text(), QStringLiteral("Переместить все файлы формата"));
    QCOMPARE(find("Gauge1")->geometry(), QRect(24, 56, 417, 17));
    QCOMPARE(find("Panel1")->geometry(), QRect(24, 256, 113, 25));
    QCOMPARE(find("Panel2")->geometry(), QRect(360, 256, 89, 25));
    QVERIFY(!find("Panel3")->isVisible());
    // The source format starts as JPEG while no target is chosen. Later tests rely on this:
    // copying needs no click on a format for JPEG files, converting needs one.
    QVERIFY(find<QRadioButton>("RadioButton7")->isChecked()); // "JPEG" among the sources
    for (const char *name : {"RadioButton1", "RadioButton2", "RadioButton3", "RadioButton4", "RadioButton5"})
        QVERIFY(!find<QRadioButton>(name)->isChecked());
    // Copying shows both panels and turns its label red, while the label of another action stays
    // dark blue.
    m_tool->Label3Click();
    QVERIFY(find("Panel3")->isVisible() && find("Panel4")->isVisible());
    QCOMPARE(find<QLabel>("Label3")->palette().color(QPalette::WindowText), QColor(Qt::red));
    QCOMPARE(find<QLabel>("Label2")->palette().color(QPalette::WindowText), QColor(0, 0, 128));
    // Panel4 is open from the click before, so this shows that switching to conversion closes it.
    m_tool->Label2Click();
    QVERIFY(find("Panel3")->isVisible() && !find("Panel4")->isVisible());
}

void TestConversion::nothingChosenDoesNothing()
{
    test::writePicture(path("a.jpg"), test::gradientPicture(8, 8), "jpeg");
    list({"a.jpg"});
    openTool();
    // The list holds a readable photo, so only the missing choice can keep these two runs from
    // asking for a name.
    run(); // before any action
    m_tool->Label2Click();
    run(); // convert without a target format
    QCOMPARE(m_platform->saveRequests.size(), 0);
    QVERIFY(m_platform->messages.isEmpty());
}

void TestConversion::convertOne()
{
    test::writePicture(path("IMG_1.JPG"), test::gradientPicture(20, 10), "jpeg");
    list({"IMG_1.JPG"});
    openTool();
    m_tool->Label2Click();
    find<QRadioButton>("RadioButton5")->setChecked(true); // PNG
    // An answer without an extension: the chosen format adds its own, giving "holiday.png".
    m_platform->saveAnswers.push_back(path("holiday"));
    run();
    QCOMPARE(m_platform->saveRequests.back().proposedName, QStringLiteral("IMG_1.JPG"));
    QCOMPARE(imaging::detectFormat(path("holiday.png")), imaging::Format::Png);
    QVERIFY(find("Label1")->isVisible());
    // The photo ends in ".JPG", so ".jpg" counts as part of the name and ".png" is put after it.
    m_platform->saveAnswers.push_back(path("holiday.jpg")); // other letter case: appended
    run();
    QVERIFY(QFile::exists(path("holiday.jpg.png")));
    m_platform->saveAnswers.push_back(path("holiday")); // there now
    run();
    // One message in all, so the two runs before were silent.
    QCOMPARE(m_platform->messages.size(), 1);
    // A photo that does not decode: the message names the format.
    test::writeBytes(path("IMG_1.JPG"), "broken");
    // A name not used so far, so the failure can come only from the broken photo and not from an
    // existing file.
    m_platform->saveAnswers.push_back(path("other"));
    run();
    QCOMPARE(m_platform->messages.back(), QStringLiteral("Этот файл не преобразуются в форматpngтипа"));
}

void TestConversion::convertAllSkipsWhatIsThere()
{
    // Both a.jpg and a.bmp lead to "a.png". Their widths, 20 and 30, tell which one was written.
    test::writePicture(path("a.jpg"), test::gradientPicture(20, 10), "jpeg");
    test::writePicture(path("a.bmp"), test::gradientPicture(30, 10), "bmp");
    test::writeBytes(path("b.png"), "broken");
    list({"a.jpg", "a.bmp", "b.png"});
    openTool();
    m_tool->Label2Click();
    find<QRadioButton>("RadioButton5")->setChecked(true);
    // Turns the run from one photo to the whole list; the dialog's answer then names a folder.
    find<QCheckBox>("CheckBox1")->setChecked(true);
    m_platform->saveAnswers.push_back(path("out"));
    run();
    QCOMPARE(m_platform->saveRequests.back().proposedName, QStringLiteral("Фото1 формата png"));
    QCOMPARE(QDir(path("out")).entryList(QDir::Files), QStringList{"a.png"});
    QCOMPARE(imaging::decodeFile(path("out/a.png")).size(), QSize(20, 10)); // the first of the two
    QVERIFY(find("Label1")->isVisible());
    // The second photo for "a.png" is in neither number: only the broken b.png counts as failed.
    QCOMPARE(find<QLabel>("Counts")->text(), QStringLiteral("Записано: 1, не удалось: 1"));
    m_tool->Label3Click(); // another action: "ГОТОВО" and the counts go together
    QVERIFY(!find("Label1")->isVisible());
    QVERIFY(find<QLabel>("Counts")->text().isEmpty());
    m_tool->Label2Click();
    // The chosen name of an existing file ends it in silence.
    test::writeBytes(path("plain"), "x");
    m_platform->saveAnswers.push_back(path("plain"));
    run();
    // Covers both runs: the failed and the skipped photo of the first brought no message either.
    QVERIFY(m_platform->messages.isEmpty());
}

void TestConversion::sHeldStopsTheConversion()
{
    test::writePicture(path("a.jpg"), test::gradientPicture(20, 10), "jpeg");
    list({"a.jpg"});
    openTool();
    m_tool->Label2Click();
    find<QRadioButton>("RadioButton1")->setChecked(true); // BMP
    find<QCheckBox>("CheckBox1")->setChecked(true);
    m_platform->ctrlDown = true; // not the key of this run
    m_platform->keysDown = {Qt::Key_S};
    m_platform->saveAnswers.push_back(path("out"));
    run();
    // The key was down from the start, so nothing was written and no folder was made. The next run
    // can therefore use the same name.
    QVERIFY(!QDir(path("out")).exists());
    QCOMPARE(m_platform->messages, QStringList{"Эти файлы не преобразуются в форматbmpтипа"});
    m_platform->keysDown.clear(); // Ctrl alone does not stop it
    m_platform->saveAnswers.push_back(path("out"));
    run();
    QVERIFY(QFile::exists(path("out/a.bmp")));
}

void TestConversion::copyWithOneExtension()
{
    // Each file holds its own name as text, so a copy can be traced to its source. None is a real
    // picture: copying goes by the extension and decodes nothing.
    for (const char *name : {"a.JPEG", "b.jfif", "c.jpa", "d.png"})
        test::writeBytes(path(QString::fromLatin1(name)), name);
    test::writeBytes(path("e.jpg"), "");
    list({"a.JPEG", "b.jfif", "c.jpa", "d.png", "e.jpg"});
    openTool();
    m_tool->Label3Click();
    find<QCheckBox>("CheckBox2")->setChecked(true);
    QList<int> gauge;
    m_platform->saveAnswers.push_back(path("copies"));
    run();
    QCOMPARE(m_platform->saveRequests.back().proposedName, QStringLiteral("Фото1 формата jpg"));
    // ".JPEG" and ".jfif" count as JPEG and become ".jpg"; ".jpa" is not taken.
    QCOMPARE(QDir(path("copies")).entryList(QDir::Files), (QStringList{"a.jpg", "b.jpg", "e.jpg"}));
    QCOMPARE(QFileInfo(path("copies/e.jpg")).size(), 0); // an empty file copied as empty
    QCOMPARE(test::readBytes(path("copies/b.jpg")), QByteArray("b.jfif"));
    QVERIFY(QFile::exists(path("a.JPEG"))); // copied, not moved
    // Without "Одно расширение" the names stay.
    find<QCheckBox>("CheckBox2")->setChecked(false);
    // A new folder, so the names of the first run do not mix into the listing.
    m_platform->saveAnswers.push_back(path("kept"));
    run();
    QCOMPARE(QDir(path("kept")).entryList(QDir::Files), (QStringList{"a.JPEG", "b.jfif", "e.jpg"}));
    QVERIFY(find("Label1")->isVisible());
}

void TestConversion::copyOrMoveWithNoMatchingFile()
{
    test::writeBytes(path("a.png"), "png");
    list({"a.png"});
    openTool();
    // Both actions go through one window and one folder name; the folder must still be absent when
    // the second starts.
    for (void (TForm10g::*action)() : {&TForm10g::Label3Click, &TForm10g::Label4Click}) {
        (m_tool->*action)();
        m_platform->saveAnswers.push_back(path("none"));
        run(); // JPEG files: there are none
        QVERIFY(!QDir(path("none")).exists());
        QVERIFY(m_platform->messages.isEmpty());
        QVERIFY(!find("Label1")->isVisible());
    }
}

void TestConversion::moveKeepsTheGaugeAndTheList()
{
    for (const char *name : {"a.gif", "b.gif", "c.png"})
        test::writeBytes(path(QString::fromLatin1(name)), name);
    list({"a.gif", "b.gif", "c.png"});
    // Copied before the run, to show that the list goes on naming a.gif and b.gif after they have
    // left the folder.
    const QStringList before = m_state.PhotoList;
    openTool();
    m_tool->Label4Click();
    find<QRadioButton>("RadioButton8")->setChecked(true); // GIF
    QList<int> gauge;
    // The gauge belongs to the window, so it can be watched only after openTool().
    connect(find<Gauge>("Gauge1"), &Gauge::progressSet, this, [&gauge](int value) { gauge << value; });
    m_platform->saveAnswers.push_back(path("moved"));
    run();
    QCOMPARE(QDir(path("moved")).entryList(QDir::Files), (QStringList{"a.gif", "b.gif"}));
    QVERIFY(!QFile::exists(path("a.gif")));
    QCOMPARE(gauge, QList<int>{0}); // a move never moves the gauge: only its reset at the end
    QCOMPARE(m_state.PhotoList, before);
}

void TestConversion::ctrlStopsACopy()
{
    for (const char *name : {"a.bmp", "b.bmp", "c.bmp"})
        test::writeBytes(path(QString::fromLatin1(name)), name);
    list({"a.bmp", "b.bmp", "c.bmp"});
    openTool();
    m_tool->Label3Click();
    find<QRadioButton>("RadioButton6")->setChecked(true); // BMP
    int reads = 0;                                        // Ctrl down before the second file only, then let go
    // Reads 1, 2 and 3 give up, down, up. If the run merely skipped a file while Ctrl is down,
    // c.bmp would still be copied; its absence shows that the run ended.
    m_platform->onKeyRead = [&] { m_platform->ctrlDown = ++reads == 2; };
    m_platform->keysDown = {Qt::Key_S}; // not the key of this run
    m_platform->saveAnswers.push_back(path("bmps"));
    run();
    QCOMPARE(QDir(path("bmps")).entryList(QDir::Files), QStringList{"a.bmp"});
    // A stopped copy that has written something still ends as done.
    QVERIFY(find("Label1")->isVisible());
}

void TestConversion::emptyListWritesNothing()
{
    list({});
    openTool();
    m_tool->Label3Click();
    m_platform->saveAnswers.push_back(path("empty"));
    run();
    QVERIFY(!QDir(path("empty")).exists());
    QCOMPARE(find<Gauge>("Gauge1")->progress(), 0);
}

void TestConversion::convertAllNamesGaugeAndQuality()
{
    // Quality 95 in the sources differs from the 75 expected below, so a quality carried over from
    // the photo would show.
    test::writePicture(path("x.y.jpg"), test::gradientPicture(40, 30), "jpeg", 95);
    test::writePicture(path("z.jpg"), test::gradientPicture(40, 30), "jpeg", 95);
    list({"x.y.jpg", "gone.jpg", "z.jpg"});
    openTool();
    m_tool->Label2Click();
    find<QRadioButton>("RadioButton2")->setChecked(true); // JPEG
    find<QCheckBox>("CheckBox1")->setChecked(true);
    QList<int> gauge;
    connect(find<Gauge>("Gauge1"), &Gauge::progressSet, this, [&gauge](int value) { gauge << value; });
    m_platform->saveAnswers.push_back(path("out"));
    run();
    // Only the last extension is replaced; the missing file leaves the gauge.
    QCOMPARE(QDir(path("out")).entryList(QDir::Files), (QStringList{"x.y.jpg", "z.jpg"}));
    // The gauge takes the photo's index in the list: 0 for x.y.jpg, nothing for gone.jpg at 1, 2
    // for z.jpg, then the reset to 0.
    QCOMPARE(gauge, (QList<int>{0, 2, 0}));
    // The encoder's own quality, 75: the call names none.
    QCOMPARE(imaging::estimateJpegQuality(test::readBytes(path("out/z.jpg"))), std::optional<int>(75));
    QCOMPARE(imaging::estimateJpegQuality(*scaledPhoto(path("z.jpg"), QSize(20, 15), "image/jpeg")),
             std::optional<int>(75));
}

// A class with Q_OBJECT in a .cpp needs its moc output included at the end, or the test does not
// link.
QTEST_MAIN(TestConversion)
#include "test_conversion.moc"
