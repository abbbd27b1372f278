/*
 * Checks the compression tool at two levels: its recoding and batch functions called directly, and
 * its window driven through a scripted platform. Each case starts with three small photos in a
 * temporary folder, listed in the viewer state that the tool shares. Window cases open the tool,
 * queue the answer the save dialog will give, run it to its end, then look at the files, the
 * messages and the widgets. The answer must be queued before the run. The metadata case also
 * covers the conversion and scaling tools, and the last case starts the tool from the viewer.
 */
#include "core/batch_run.h"
#include "core/viewer_state.h"
#include "imaging/picture.h"
#include "platform/scripted_platform.h"
#include "tests/support/test_pictures.h"
#include "tests/support/window_fixture.h"
#include "tools/compression_window.h"
#include "tools/tool_runs.h"
#include "ui/fonts.h"
#include "ui/gauge.h"
#include "viewer/viewer_window.h"

#include <QAction>
#include <QCheckBox>
#include <QRadioButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <atomic>
#include <thread>

#include <exiv2/exiv2.hpp>

using namespace lumeno;

namespace {

// A colour profile's bytes: a header that says its size, and filler.
QByteArray fakeProfile()
{
    // The first four bytes hold the profile's size, big-endian (256 is 00 00 01 00), and "acsp" at
    // byte 36 is the signature an ICC header carries.
    QByteArray icc(256, '\x11');
    qToBigEndian<quint32>(256, icc.data());
    icc.replace(36, 4, "acsp");
    return icc;
}

} // namespace

// The compression tool: its run over the list (no window), and its window.
class TestCompression : public QObject, public test::ToolFixture<TForm9g> {
    Q_OBJECT

private slots:
    // QtTest calls initTestCase() once, and init() and cleanup() around each case and each row of
    // a case's data, so rows share no files or windows.
    void initTestCase();
    void init();
    void cleanup();
    void qualityReachesTheEncoder();
    void runWritesSkipsAndCounts();
    void missingPhotoLeavesTheGauge();
    // A slot ending in _data fills a table for the test of the same name, which then runs once per
    // row.
    void metadataIsCarried_data();
    void metadataIsCarried();
    void sourceCutShortWhileRecodedFailsAlone();
    void transparentPhotoOverWhite();
    void windowLayout();
    void textSizes_data();
    void textSizes();
    void outputNames_data();
    void outputNames();
    void allPhotosIntoANewFolder();
    void existingFolderIsRefused();
    void ctrlHeldFromTheStart();
    void startedFromTheViewer();

private:
    TForm9g *openTool();
};

void TestCompression::initTestCase()
{
    imaging::startup();
    // Loaded before a window is made: textSizes() measures the letters as drawn.
    loadFonts();
}

void TestCompression::init()
{
    makeFixture();
    test::writePicture(path("a.png"), test::gradientPicture(64, 48), "png");
    test::writePicture(path("b.jpg"), test::gradientPicture(64, 48), "jpeg", 95);
    test::writePicture(path("c.bmp"), test::gradientPicture(32, 32), "bmp");
    // The list is set directly, with exactly these three entries, rather than through list(),
    // which makes room for 1000. The last index is therefore 2, and the case starts at a.png.
    m_state.PhotoList = QStringList{path("a.png"), path("b.jpg"), path("c.bmp")};
    m_state.PhotoLastIndex = 2;
    m_state.PhotoIndex = 0;
}

// The window goes first, because it was given the platform and the state by reference. m_tool is a
// QPointer, null when the case opened no window or the window is already gone, and deleting null
// does nothing.
void TestCompression::cleanup()
{
    delete m_tool;
    dropFixture();
}

// The window has no parent, so cleanup() has to delete it. Keeping it in m_tool is what lets
// find() and run() reach it.
TForm9g *TestCompression::openTool()
{
    m_tool = new TForm9g(*m_platform, m_state, nullptr);
    m_tool->show();
    return m_tool;
}

// Compresses one photo at both ends of the scale. If the quality were lost or turned round on its
// way to the encoder, the size comparison would fail.
void TestCompression::qualityReachesTheEncoder()
{
    // 0 and 100 unchanged: the files differ in size, the pixels stay close.
    const auto low = compressedPhoto(path("a.png"), 0);
    const auto high = compressedPhoto(path("a.png"), 100);
    QVERIFY(low && high);
    QVERIFY2(high->size() > 2 * low->size(), qPrintable(QStringLiteral("%1 %2").arg(high->size()).arg(low->size())));
    const QImage original = imaging::decodeFile(path("a.png")).image();
    // The limits apply to the worst channel of the worst pixel, not to a mean: 6 at quality 100,
    // 80 at quality 0. A picture of another size or one that did not decode counts as 256 and
    // fails both.
    QVERIFY(test::maxChannelDifference(imaging::decodeBytes(*high).image(), original) <= 6);
    QVERIFY(test::maxChannelDifference(imaging::decodeBytes(*low).image(), original) <= 80);
}

void TestCompression::runWritesSkipsAndCounts()
{
    // a.png then a.jpg: both would be a.jpg; the second is skipped. An
    // undecodable file is counted as failed.
    test::writePicture(path("a.jpg"), test::gradientPicture(10, 10), "jpeg");
    test::writeBytes(path("broken.jpg"), "not a photo");
    QVERIFY(QDir(m_dir->path()).mkdir("out"));
    // The order matters: a.png comes first and takes the name a.jpg in the output folder, so the
    // listed a.jpg is the one skipped.
    BatchJob job = compressionJob({path("a.png"), path("a.jpg"), path("broken.jpg"), path("b.jpg")}, path("out"), 70);
    QList<int> gauge;
    const BatchResult result = runBatch(job, [&gauge](int index) { gauge << index; });
    // The counts add up to the four photos: a.png and b.jpg written, broken.jpg failed, a.jpg
    // skipped.
    QCOMPARE(result.written, 2);
    QCOMPARE(result.failed, 1);
    QCOMPARE(result.skipped, 1);
    // The size tells whose output it is: the listed a.jpg is only 10 x 10.
    QCOMPARE(imaging::decodeFile(path("out/a.jpg")).size(), QSize(64, 48)); // from a.png
    QCOMPARE(imaging::detectFormat(path("out/b.jpg")), imaging::Format::Jpeg);
    QVERIFY(!QFile::exists(path("out/broken.jpg")));
    // The gauge is told of skipped and failed photos too, by their index in the job.
    QCOMPARE(gauge, (QList<int>{0, 1, 2, 3}));
    // The originals are untouched.
    QCOMPARE(imaging::detectFormat(path("a.png")), imaging::Format::Png);
}

// b.jpg is deleted from the disk but stays in the list. Its index, 1, never reaches the gauge,
// while the photos around it are still written.
void TestCompression::missingPhotoLeavesTheGauge()
{
    QVERIFY(QDir(m_dir->path()).mkdir("out"));
    QFile::remove(path("b.jpg"));
    BatchJob job = compressionJob(m_state.listedPhotos(), path("out"), 70);
    QList<int> gauge;
    const BatchResult result = runBatch(job, [&gauge](int index) { gauge << index; });
    QCOMPARE(gauge, (QList<int>{0, 2}));
    QCOMPARE(result.written, 2);
    QCOMPARE(QDir(path("out")).entryList(QDir::Files), (QStringList{"a.jpg", "c.jpg"}));
}

void TestCompression::metadataIsCarried_data()
{
    // Every tool's output of a format that holds metadata: the compressed
    // copy, the converted copies, the scaled copies (to another proportion).
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<QSize>("size"); // of the output: the photo is 32 x 64 upright
    QTest::newRow("compressed") << "compression"
                                << "image/jpeg" << QSize(32, 64);
    QTest::newRow("converted to JPEG") << "conversion"
                                       << "image/jpeg" << QSize(32, 64);
    QTest::newRow("converted to PNG") << "conversion"
                                      << "image/png" << QSize(32, 64);
    QTest::newRow("converted to TIFF") << "conversion"
                                       << "image/tiff" << QSize(32, 64);
    // The scaled sizes leave the photo's 1:2 proportion (16 x 40 is 2:5, 40 x 16 lies on its
    // side), so pixel sizes copied from the source into the metadata cannot match by chance.
    QTest::newRow("scaled as JPEG") << "scaling"
                                    << "image/jpeg" << QSize(16, 40);
    QTest::newRow("scaled as PNG") << "scaling"
                                   << "image/png" << QSize(16, 40);
    QTest::newRow("scaled as TIFF") << "scaling"
                                    << "image/tiff" << QSize(40, 16);
}

// Gives a photo its metadata with Exiv2, sends it through the tool the row names, and reads the
// result back with Exiv2 from memory.
void TestCompression::metadataIsCarried()
{
    QFETCH(QString, tool);
    QFETCH(QString, mimeType);
    QFETCH(QSize, size);
    // A photo turned by its EXIF orientation, with a date taken, its stored
    // pixel sizes, XMP, IPTC and a colour profile.
    test::writeJpegWithOrientation(path("dated.jpg"), test::gradientPicture(64, 32), 6);
    {
        // The braces end this image's life before the tools open the same file.
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path("dated.jpg")).toStdString());
        // Read first, because setExifData() replaces the whole block: starting from an empty one
        // would drop the orientation of 6 just written.
        image->readMetadata();
        Exiv2::ExifData exif = image->exifData();
        exif["Exif.Photo.DateTimeOriginal"] = "2024:05:01 10:20:30";
        exif["Exif.Photo.PixelXDimension"] = uint32_t(64);
        exif["Exif.Photo.PixelYDimension"] = uint32_t(32);
        image->setExifData(exif);
        Exiv2::XmpData xmp;
        xmp["Xmp.dc.subject"] = "lake";
        image->setXmpData(xmp);
        Exiv2::IptcData iptc;
        iptc["Iptc.Application2.City"] = "Tver";
        image->setIptcData(iptc);
        const QByteArray icc = fakeProfile();
        Exiv2::DataBuf profile(reinterpret_cast<const Exiv2::byte *>(icc.constData()), long(icc.size()));
        // The false turns off Exiv2's own check of the profile, whose body is only filler.
        image->setIccProfile(profile, false);
        // The set calls change the image in memory; the file gets the metadata here.
        image->writeMetadata();
    }
    // Stays empty when the tool fails, which the check after the branches catches. Compression
    // takes no type, as its output is JPEG.
    std::optional<QByteArray> bytes;
    if (tool == "compression")
        bytes = compressedPhoto(path("dated.jpg"), 70);
    else if (tool == "conversion")
        bytes = convertedPhoto(path("dated.jpg"), mimeType);
    else
        bytes = scaledPhoto(path("dated.jpg"), size, mimeType);
    QVERIFY(bytes);
    // Orientation 6 is a quarter turn: the stored 64 x 32 must come out as 32 x 64 pixels, unless
    // the row scales it.
    QCOMPARE(imaging::decodeBytes(*bytes).size(), size);
    auto out =
        Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte *>(bytes->constData()), long(bytes->size()));
    out->readMetadata();
    const Exiv2::ExifData &exif = out->exifData();
    // A missing key gives "none", so the comparison fails with a readable message instead of
    // reading past the end of the data.
    const auto value = [&exif](const char *key) {
        const auto found = exif.findKey(Exiv2::ExifKey(key));
        return found == exif.end() ? QStringLiteral("none") : QString::fromStdString(found->toString());
    };
    QCOMPARE(value("Exif.Photo.DateTimeOriginal"), QStringLiteral("2024:05:01 10:20:30"));
    QCOMPARE(value("Exif.Image.Orientation"), QStringLiteral("1")); // the pixels are written upright
    // The size fields must describe the output: the source says 64 x 32, while the upright copy
    // has to say 32 x 64.
    QCOMPARE(value("Exif.Photo.PixelXDimension"), QString::number(size.width()));
    QCOMPARE(value("Exif.Photo.PixelYDimension"), QString::number(size.height()));
    const auto subject = out->xmpData().findKey(Exiv2::XmpKey("Xmp.dc.subject"));
    // Checked before use, since an end iterator must not be dereferenced.
    QVERIFY(subject != out->xmpData().end());
    QCOMPARE(QString::fromStdString(subject->toString()), QStringLiteral("lake"));
    const auto city = out->iptcData().findKey(Exiv2::IptcKey("Iptc.Application2.City"));
    QVERIFY(city != out->iptcData().end());
    QCOMPARE(QString::fromStdString(city->toString()), QStringLiteral("Tver"));
    QVERIFY(out->iccProfileDefined());
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(out->iccProfile()->pData_), int(out->iccProfile()->size_)),
             fakeProfile());
}

void TestCompression::sourceCutShortWhileRecodedFailsAlone()
{
    // Another program cuts the photo short and writes it again, over and
    // over, while it is recoded: a recode fails or succeeds, the program stays.
    test::writePicture(path("cut.jpg"), test::gradientPicture(1600, 1200), "jpeg", 95);
    // Read before the thread starts, so that it is the complete photo that each round puts back.
    const QByteArray whole = test::readBytes(path("cut.jpg"));
    std::atomic<bool> done = false;
    std::thread cutter([&] {
        while (!done) {
            QFile file(path("cut.jpg"));
            // ReadWrite opens without emptying the file. The cut to a seventh is the resize, and
            // the rest is then appended at the end, so each completed round leaves the photo
            // whole.
            if (file.open(QIODevice::ReadWrite)) {
                file.resize(whole.size() / 7);
                file.seek(file.size());
                file.write(whole.mid(whole.size() / 7));
            }
        }
    });
    // The two threads are not kept in step, so each of the thirty recodes may meet the file at any
    // stage. No bytes is an accepted outcome; bytes that do not decode are not.
    for (int i = 0; i < 30; ++i) {
        if (const auto bytes = compressedPhoto(path("cut.jpg"), 70))
            QVERIFY(!imaging::decodeBytes(*bytes).isNull());
    }
    // The cutter looks at the flag only between rounds, so it finishes the write it is in. Only
    // after the join is the file known to be whole, as the last check needs.
    done = true;
    cutter.join();
    QVERIFY(compressedPhoto(path("cut.jpg"), 70)); // whole again: recoded
}

void TestCompression::transparentPhotoOverWhite()
{
    QImage clear(20, 20, QImage::Format_ARGB32);
    // Qt::transparent is black with zero alpha, so merely dropping the alpha channel would give a
    // black picture and fail the check below.
    clear.fill(Qt::transparent);
    test::writePicture(path("clear.png"), clear, "png");
    const auto bytes = compressedPhoto(path("clear.png"), 90);
    QVERIFY(bytes);
    const QColor corner = imaging::decodeBytes(*bytes).image().pixelColor(10, 10);
    // Above 250 rather than exactly 255, which leaves room for JPEG's loss.
    QVERIFY2(corner.red() > 250 && corner.green() > 250 && corner.blue() > 250, qPrintable(corner.name()));
}

// Pins the window as it first opens: texts, places, colour and which parts are hidden. The one
// action is an arrow key on the track bar, which must move the number beside it as well.
void TestCompression::windowLayout()
{
    openTool();
    QCOMPARE(m_tool->windowTitle(), QStringLiteral("Сжать фото"));
    QCOMPARE(m_tool->size(), QSize(514, 223));
    QCOMPARE(m_tool->palette().color(QPalette::Window), QColor(22, 250, 175));
    // Without a type, find() looks for any QWidget of that name; a type is given only where the
    // widget's own methods are needed.
    QVERIFY(!find("Label1")->isVisible());
    QCOMPARE(find<QLabel>("Label1")->text(), QStringLiteral("ГОТОВО"));
    QCOMPARE(find("Panel3")->geometry(), QRect(8, 56, 489, 89));
    QCOMPARE(find<QLabel>("Label2")->text(), QStringLiteral("Выберите величину сжатия"));
    QCOMPARE(find<QLabel>("Label3")->text(), QStringLiteral("70"));
    auto *track = find<QSlider>("TrackBar1");
    QCOMPARE(track->geometry(), QRect(8, 40, 473, 45));
    QCOMPARE(track->minimum(), 0);
    QCOMPARE(track->maximum(), 100);
    QCOMPARE(track->value(), 70);
    track->setFocus();
    QTest::keyClick(track, Qt::Key_Right);
    QCOMPARE(track->value(), 72); // arrows move it by 2
    QCOMPARE(find<QLabel>("Label3")->text(), QStringLiteral("72"));
    QVERIFY(!find("Panel4")->isVisible());
    QCOMPARE(find("Gauge1")->geometry(), QRect(8, 32, 473, 20));
    QCOMPARE(find<QCheckBox>("CheckBox1")->text(), QStringLiteral("Сжать все файлы"));
    QVERIFY(!find<QCheckBox>("CheckBox1")->isChecked());
    QCOMPARE(find("Panel1")->geometry(), QRect(184, 176, 105, 25));
    QCOMPARE(find("Panel2")->geometry(), QRect(400, 176, 89, 25));
    // Tab order: the check box, "Выполнить", "Закрыть", the track bar.
    QCOMPARE(find("CheckBox1")->nextInFocusChain(), find("Panel1"));
}

void TestCompression::textSizes_data()
{
    // Texts without descenders: the height of what is drawn is the capitals'.
    QTest::addColumn<QString>("widget");
    QTest::addColumn<int>("pixels"); // the font's size
    QTest::addColumn<int>("inset");  // a bevel left out
    QTest::newRow("ГОТОВО") << "Label1" << 19 << 0;
    QTest::newRow("the quality") << "Label3" << 19 << 0;
    // The panel has a raised edge, so three pixels on each side are left out, or the bevel would
    // count as ink.
    QTest::newRow("Выполнить") << "Panel1" << 16 << 3;
}

// Measures the height of the letters as drawn, from the first row with ink to the last, and
// compares it with the font size the row expects.
void TestCompression::textSizes()
{
    QFETCH(QString, widget);
    QFETCH(int, pixels);
    QFETCH(int, inset);
    openTool();
    QWidget *shown = find(widget.toLatin1().constData());
    // "ГОТОВО" is hidden when the window opens, so the widget is shown before it is grabbed.
    shown->show();
    // Rows holding ink: pixels far from the background, inside any bevel.
    const QImage drawn = shown->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage inside = drawn.copy(drawn.rect().adjusted(inset, inset, -inset, -inset));
    // The first pixel inside the inset stands for the background, so no letter may reach that
    // corner.
    const QColor background = inside.pixelColor(0, 0);
    // -1 means no ink yet; an empty label keeps it and fails the check after the loop.
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < inside.height(); ++y) {
        for (int x = 0; x < inside.width(); ++x) {
            const QColor ink = inside.pixelColor(x, y);
            // The three channel differences are summed, up to 765 in all. Faint pixels at the
            // smoothed edges of letters stay at or below 200 and do not stretch the height.
            if (qAbs(ink.red() - background.red()) + qAbs(ink.green() - background.green()) +
                    qAbs(ink.blue() - background.blue()) >
                200) {
                // The top is set once and the bottom moves with each row that has ink. One such
                // pixel settles a row, hence the break.
                if (top < 0)
                    top = y;
                bottom = y;
                break;
            }
        }
    }
    QVERIFY(top >= 0);
    // Capitals are about 0.7 of the font's size: 9 for 13, 11 or 12 for 16, 13 or 14 for 19.
    const int height = bottom - top + 1;
    // The bounds are rounded: a 16-pixel font may give 10 to 12 rows (10.4 and 12.48), a 19-pixel
    // one 12 to 15 (12.35 and 14.82).
    QVERIFY2(height >= qRound(pixels * 0.65) && height <= qRound(pixels * 0.78),
             qPrintable(QStringLiteral("%1 pixels high").arg(height)));
}

// The rows fix how a typed name becomes a file name: ".jpg" is added after no extension, after
// ".bmp" and even after ".JPG", while "abc.jpg" typed for a JPEG photo stays as it is.
void TestCompression::outputNames_data()
{
    QTest::addColumn<QString>("photo");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::newRow("x.png typed abc") << "a.png"
                                     << "abc"
                                     << "abc.jpg";
    QTest::newRow("typed abc.bmp") << "a.png"
                                   << "abc.bmp"
                                   << "abc.bmp.jpg";
    QTest::newRow("x.jpg typed abc.JPG") << "b.jpg"
                                         << "abc.JPG"
                                         << "abc.JPG.jpg";
    QTest::newRow("x.jpg typed abc.jpg") << "b.jpg"
                                         << "abc.jpg"
                                         << "abc.jpg";
}

// Runs the tool twice with the same typed name: the first run must write the file, the second must
// find the name taken.
void TestCompression::outputNames()
{
    QFETCH(QString, photo);
    QFETCH(QString, typed);
    QFETCH(QString, written);
    // The current photo is the one compressed while the check box is off: index 0 is a.png, 1 is
    // b.jpg.
    m_state.PhotoIndex = photo == u"a.png" ? 0 : 1;
    openTool();
    m_platform->saveAnswers.push_back(path(typed));
    run();
    // The dialog proposes the photo's own name, its extension included.
    QCOMPARE(m_platform->saveRequests.back().proposedName, photo);
    QVERIFY(QFile::exists(path(written)));
    QCOMPARE(imaging::detectFormat(path(written)), imaging::Format::Jpeg);
    QVERIFY(find("Label1")->isVisible());
    // Again: the name is taken now.
    m_platform->saveAnswers.push_back(path(typed));
    run();
    QVERIFY(!find("Label1")->isVisible());
    // The platform is new for each case and gathers its messages, so a total of one means that the
    // first run showed none.
    QCOMPARE(m_platform->messages.size(), 1);
}

void TestCompression::allPhotosIntoANewFolder()
{
    openTool();
    find<QCheckBox>("CheckBox1")->setChecked(true);
    find<QSlider>("TrackBar1")->setValue(0);
    bool gaugeShown = false;
    // The gauge's panel is hidden again by the end of the run, so its visibility is sampled during
    // it, each time the tool reads the key. Once true, the flag stays true.
    m_platform->onKeyRead = [&] { gaugeShown = gaugeShown || find("Panel4")->isVisible(); };
    m_platform->saveAnswers.push_back(path("Out.1")); // the extension is dropped
    run();
    QCOMPARE(m_platform->saveRequests.back().proposedName, QStringLiteral("Сжатое фото1"));
    QCOMPARE(QDir(path("Out")).entryList(QDir::Files), (QStringList{"a.jpg", "b.jpg", "c.jpg"}));
    QVERIFY(gaugeShown);
    QVERIFY(!find("Panel4")->isVisible());
    // After the run the gauge is back at 0. Its maximum is the last photo's index, 2 for three
    // photos.
    QCOMPARE(find<Gauge>("Gauge1")->progress(), 0);
    QCOMPARE(find<Gauge>("Gauge1")->maximum(), 2);
    QVERIFY(find("Label1")->isVisible());
    QVERIFY(find<QLabel>("Counts")->text().isEmpty());
    // An undecodable photo is counted, beside "ГОТОВО".
    test::writeBytes(path("c.bmp"), "broken");
    // Another name is needed, because a folder that exists is refused.
    m_platform->saveAnswers.push_back(path("Out2"));
    run();
    QVERIFY(find("Label1")->isVisible());
    // a.png and b.jpg are written again; c.bmp, now unreadable as a photo, is the one that failed.
    QCOMPARE(find<QLabel>("Counts")->text(), QStringLiteral("Записано: 2, не удалось: 1"));
    // A click on "ГОТОВО" hides the counts with it.
    QTest::mouseClick(find("Label1"), Qt::LeftButton);
    QVERIFY(!find("Label1")->isVisible());
    QVERIFY(find<QLabel>("Counts")->text().isEmpty());
    // The only photo failing: "Не записано: 1", without "ГОТОВО".
    m_state.PhotoList = QStringList{path("c.bmp")};
    // The open window works on the shared state, so the shorter list applies from the next run.
    // PhotoIndex is still 0, which is valid for a list of one.
    m_state.PhotoLastIndex = 0;
    m_platform->saveAnswers.push_back(path("Out3"));
    run();
    QVERIFY(!find("Label1")->isVisible());
    QCOMPARE(find<QLabel>("Counts")->text(), QStringLiteral("Не записано: 1"));
}

// The folder is made in advance under the very name the tool proposes. The refusal must come as a
// single message and leave the folder empty.
void TestCompression::existingFolderIsRefused()
{
    QVERIFY(QDir(m_dir->path()).mkdir("Сжатое фото1"));
    openTool();
    find<QCheckBox>("CheckBox1")->setChecked(true);
    m_platform->saveAnswers.push_back(path("Сжатое фото1"));
    run();
    QCOMPARE(m_platform->messages, QStringList{"Папка с этим именем уже существует"});
    QVERIFY(QDir(path("Сжатое фото1")).isEmpty());
}

void TestCompression::ctrlHeldFromTheStart()
{
    openTool();
    find<QCheckBox>("CheckBox1")->setChecked(true);
    // Set before the run and never released, so the first time the tool reads the key it already
    // finds it down.
    m_platform->ctrlDown = true;
    m_platform->saveAnswers.push_back(path("Out"));
    run();
    QVERIFY(!QDir(path("Out")).exists()); // nothing written, the folder removed
    QVERIFY(!find("Label1")->isVisible());
}

// Walks the whole path from the viewer: open a photo, start a show, start the tool from the menu,
// close it. It uses a state of its own, filled by the viewer, instead of the listed photos from
// init().
void TestCompression::startedFromTheViewer()
{
    m_platform->screen = QSize(800, 600);
    ViewerState state;
    auto *viewer = new TForm7g(*m_platform, state, nullptr);
    viewer->show();
    // Queued for the open dialog that the next call asks for.
    m_platform->openAnswers.push_back(path("a.png"));
    viewer->Panel6Click();
    QTest::mouseClick(viewer->findChild<QWidget *>("RadioButton9"), Qt::LeftButton);
    viewer->findChild<QRadioButton *>("RadioButton1")->click();
    viewer->Panel3Click(); // a running show
    QVERIFY(viewer->findChild<QTimer *>("Timer1")->isActive());
    viewer->findChild<QAction *>("mn7")->trigger();
    // Starting the tool must stop the running show and leave the viewer with no loaded picture.
    QVERIFY(!viewer->findChild<QTimer *>("Timer1")->isActive());
    QVERIFY(!state.BitmapLoaded);
    // A QPointer turns null when the window is deleted, which the end of the case relies on.
    QPointer<TForm9g> tool = viewer->form9g();
    QVERIFY(tool);
    QVERIFY(tool->isVisible());
    QCOMPARE(tool->windowModality(), Qt::WindowModal);
    viewer->findChild<QAction *>("mn7")->trigger(); // one at a time
    QCOMPARE(viewer->form9g(), tool.data());
    tool->close();
    // The deletion may come later than close(), so this keeps the event loop running until the
    // pointer is null or the wait times out.
    QTRY_VERIFY(tool.isNull());                                  // it frees itself
    QVERIFY(!viewer->findChild<QTimer *>("Timer1")->isActive()); // the show stays stopped
    // The viewer has no parent and was given the local state by reference, so it is deleted here,
    // before that state goes out of scope.
    delete viewer;
}

// Makes the main function with the application object that widgets need. The class is declared
// with Q_OBJECT in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(TestCompression)
#include "test_compression.moc"
