#include "imaging/picture.h"
#include "imaging/png_writer.h"
#include "imaging/thumbnail_cache.h"
#include "imaging/thumbnails.h"
#include "imaging/turn_file.h"
#include "tests/support/test_pictures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QTest>

#include <glib.h>

#include <cmath>
#include <ctime>

#include <sys/stat.h>

using namespace lumeno::imaging;
namespace test = lumeno::test;

// The desktop's thumbnail cache: its names, its entries, and the thumbnail
// maker that reads and fills it.
class TestThumbnailCache : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void names_data();
    void names();
    void kept();
    void madeOnceThenTakenFromTheCache();
    void xLargeEntryAsTheBoxDecodes_data();
    void xLargeEntryAsTheBoxDecodes();
    void thumbnailIsTheAreaAverageOfItsPhoto();
    void entriesNotForThePhotoAsItIsNow_data();
    void entriesNotForThePhotoAsItIsNow();
    void anotherProgramsEntryUsed();
    void undecodableFileRemembered();
    void unwritableCacheChangesNothing();
    void turnedPhotoForgotten();
    void entryOfBytesSinceChangedIsNotKept();
    void plantedEntriesCostNothing();
    void waitingCacheWritesAreBounded();

private:
    // A photo outside the temporary folder (whose files are never cached).
    QString photo(const QString &name) const { return m_photos->filePath(name); }
    // Made by a maker of that box, with the cache's bucket for it.
    Thumbnail makeWithCache(const QString &path, int box = 206);

    std::unique_ptr<QTemporaryDir> m_temporary;
    std::unique_ptr<QTemporaryDir> m_photos;
    std::unique_ptr<QTemporaryDir> m_cacheHome;
    std::shared_ptr<ThumbnailCache> m_cache;
};

void TestThumbnailCache::initTestCase()
{
    startup();
}

void TestThumbnailCache::init()
{
    // The photos beside the temporary folder, not in it, wherever the build is
    // (under /tmp too): the temporary folder is one of the test's own.
    m_temporary = std::make_unique<QTemporaryDir>(QDir::currentPath() + QStringLiteral("/temporary-XXXXXX"));
    QVERIFY(m_temporary->isValid());
    qputenv("TMPDIR", QFile::encodeName(m_temporary->path()));
    m_photos = std::make_unique<QTemporaryDir>(QDir::currentPath() + QStringLiteral("/photos-XXXXXX"));
    m_cacheHome = std::make_unique<QTemporaryDir>(QDir::currentPath() + QStringLiteral("/cache-XXXXXX"));
    QVERIFY(m_photos->isValid() && m_cacheHome->isValid());
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cacheHome->path()));
    m_cache = std::make_shared<ThumbnailCache>();
    QCOMPARE(m_cache->root(), m_cacheHome->path() + QStringLiteral("/thumbnails"));
}

Thumbnail TestThumbnailCache::makeWithCache(const QString &path, int box)
{
    ThumbnailMaker maker(QSize(box, box), [box](QSize own) { return own.scaled(box, box, Qt::KeepAspectRatio); }, 1,
                         {m_cache, ThumbnailCache::bucketFor(box, 1.0)});
    QSignalSpy made(&maker, &ThumbnailMaker::made);
    maker.start({path});
    [&] { QTRY_COMPARE(made.size(), 1); }();
    const Thumbnail thumbnail = maker.take(path);
    return thumbnail; // the maker waits for its worker, which writes the cache
}

void TestThumbnailCache::names_data()
{
    // The MD5s worked out by hand: echo -n 'file:///…' | md5sum
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("uri");
    QTest::addColumn<QString>("name");
    QTest::newRow("a space") << "/photos/a b.jpg" << QByteArray("file:///photos/a%20b.jpg")
                             << "82d1dc73d88628af44bd0b1c788c7034.png";
    QTest::newRow("Cyrillic") << QStringLiteral("/photos/лес.jpg")
                              << QByteArray("file:///photos/%D0%BB%D0%B5%D1%81.jpg")
                              << "bb975a9afc70233cbf24a6b93f4b910b.png";
    QTest::newRow("# and %") << "/photos/x#y%z.jpg" << QByteArray("file:///photos/x%23y%25z.jpg")
                             << "c107ee5fb5b3459c4ef0e3957df0f762.png";
    QTest::newRow("kept as they are, but ;")
        << "/photos/(1)!@'+,;=~.jpg" << QByteArray("file:///photos/(1)!@'+,%3B=~.jpg")
        << "4ce683ffecd7322c68305900296fa1e5.png";
    QTest::newRow("& = + $ , '")
        << "/photos/a&b=c+d$e,f'g.jpg" << QByteArray("file:///photos/a&b=c+d$e,f'g.jpg")
        << QString::fromLatin1(
               QCryptographicHash::hash("file:///photos/a&b=c+d$e,f'g.jpg", QCryptographicHash::Md5).toHex() + ".png");
}

void TestThumbnailCache::names()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, uri);
    QFETCH(QString, name);
    QCOMPARE(ThumbnailCache::uriOf(path), uri);
    // As the desktop's own programs name it (GLib).
    char *glib = g_filename_to_uri(QFile::encodeName(path).constData(), nullptr, nullptr);
    QCOMPARE(QByteArray(glib), uri);
    g_free(glib);
    const ThumbnailCache cache(QStringLiteral("/home/u/.cache/thumbnails"));
    QCOMPARE(cache.entryPath(path, ThumbnailCache::Bucket::Large), "/home/u/.cache/thumbnails/large/" + name);
    QCOMPARE(cache.entryPath(path, ThumbnailCache::Bucket::XLarge), "/home/u/.cache/thumbnails/x-large/" + name);
    QVERIFY(cache.failurePath(path).startsWith(QStringLiteral("/home/u/.cache/thumbnails/fail/lumeno-")));
    QVERIFY(cache.failurePath(path).endsWith(name));
}

void TestThumbnailCache::kept()
{
    QCOMPARE(ThumbnailCache::bucketFor(206, 1.0), ThumbnailCache::Bucket::Large);
    QCOMPARE(ThumbnailCache::bucketFor(206, 2.0), ThumbnailCache::Bucket::XLarge);
    test::writePicture(photo("a.png"), test::gradientPicture(40, 30), "png");
    QVERIFY(m_cache->keeps(photo("a.png")));
    QTemporaryDir temporary; // in the temporary folder
    QVERIFY(temporary.path().startsWith(m_temporary->path()));
    test::writePicture(temporary.filePath("b.png"), test::gradientPicture(40, 30), "png");
    QVERIFY(!m_cache->keeps(temporary.filePath("b.png")));
    QVERIFY(QDir().mkpath(m_cache->root() + QStringLiteral("/large")));
    test::writePicture(m_cache->root() + QStringLiteral("/large/c.png"), test::gradientPicture(40, 30), "png");
    QVERIFY(!m_cache->keeps(m_cache->root() + QStringLiteral("/large/c.png")));
    // A file not kept still gets its thumbnail, and nothing is written for it.
    const Thumbnail made = makeWithCache(temporary.filePath("b.png"));
    QCOMPARE(made.image.size(), QSize(206, 154));
    QVERIFY(!QFile::exists(m_cache->entryPath(temporary.filePath("b.png"), ThumbnailCache::Bucket::Large)));
}

void TestThumbnailCache::madeOnceThenTakenFromTheCache()
{
    // A 1000 x 600 photo: its entry is 256 x 154, with the standard's keys.
    const QImage picture = test::gradientPicture(1000, 600);
    test::writePicture(photo("p.jpg"), picture, "jpeg", 95);
    const Thumbnail first = makeWithCache(photo("p.jpg"));
    QCOMPARE(first.photoSize, QSize(1000, 600));
    QCOMPARE(first.image.size(), QSize(206, 123));
    const QString entry = m_cache->entryPath(photo("p.jpg"), ThumbnailCache::Bucket::Large);
    const QImage kept(entry, "png");
    QCOMPARE(kept.size(), QSize(256, 154));
    const QFileInfo info(photo("p.jpg"));
    QCOMPARE(kept.text("Thumb::URI").toUtf8(), ThumbnailCache::uriOf(photo("p.jpg")));
    QCOMPARE(kept.text("Thumb::MTime"), QString::number(info.lastModified().toSecsSinceEpoch()));
    QCOMPARE(kept.text("Thumb::Size"), QString::number(info.size()));
    QCOMPARE(kept.text("Thumb::Image::Width"), QStringLiteral("1000"));
    QCOMPARE(kept.text("Thumb::Mimetype"), QStringLiteral("image/jpeg"));
    QCOMPARE(kept.text("Software"), QStringLiteral("Lumeno"));
    struct stat entryMode {};
    QCOMPARE(::stat(QFile::encodeName(entry).constData(), &entryMode), 0);
    QCOMPARE(entryMode.st_mode & 0777, mode_t(0600));
    struct stat folder {};
    QCOMPARE(::stat(QFile::encodeName(QFileInfo(entry).absolutePath()).constData(), &folder), 0);
    QCOMPARE(folder.st_mode & 0777, mode_t(0700));
    QCOMPARE(QDir(QFileInfo(entry).absolutePath()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QFileInfo(entry).fileName()});

    // The photo's bytes replaced by others of its size and time: a fresh
    // entry is used, the photo is not decoded (it would not decode now).
    const QDateTime modified = info.lastModified();
    QFile file(photo("p.jpg"));
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.write(QByteArray(file.size(), 'x')) == info.size());
    QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    file.close();
    const Thumbnail second = makeWithCache(photo("p.jpg"));
    QCOMPARE(second.photoSize, QSize(1000, 600));
    QCOMPARE(second.image.size(), QSize(206, 123));
    // Drawn the same from the photo and from the cache.
    QCOMPARE(second.image.convertToFormat(QImage::Format_RGB32), first.image.convertToFormat(QImage::Format_RGB32));
}

void TestThumbnailCache::xLargeEntryAsTheBoxDecodes_data()
{
    // On a screen at 200% the box is 412: a JPEG is decoded at the smallest
    // eighth, quarter or half that covers it, and its x-large entry kept at
    // that size (up to 512), not decoded larger for the cache.
    QTest::addColumn<QSize>("photo");
    QTest::addColumn<QSize>("entry");
    QTest::newRow("12 megapixels: the eighth") << QSize(4000, 3000) << QSize(500, 375);
    QTest::newRow("2 megapixels: the half, reduced to 512") << QSize(1600, 1200) << QSize(512, 384);
}

void TestThumbnailCache::xLargeEntryAsTheBoxDecodes()
{
    QFETCH(QSize, photo);
    QFETCH(QSize, entry);
    test::writePicture(this->photo("x.jpg"), test::gradientPicture(photo.width(), photo.height()), "jpeg", 90);
    const Thumbnail made = makeWithCache(this->photo("x.jpg"), 412);
    QCOMPARE(made.image.size(), QSize(412, 309));
    const QImage kept(m_cache->entryPath(this->photo("x.jpg"), ThumbnailCache::Bucket::XLarge), "png");
    QCOMPARE(kept.size(), entry);
    QCOMPARE(kept.text("Thumb::Image::Width"), QString::number(photo.width()));
    // Drawn again from the entry, as from the photo.
    const Thumbnail again = makeWithCache(this->photo("x.jpg"), 412);
    QCOMPARE(again.image.size(), QSize(412, 309));
    QCOMPARE(again.image.convertToFormat(QImage::Format_RGB32), made.image.convertToFormat(QImage::Format_RGB32));
}

namespace {

// The largest difference, in levels of any channel, between a picture
// scaled down and the exact average of the photo's pixels over each of its
// pixels' area.
int largestErrorOfAreaAverage(const QImage &photo, const QImage &scaled)
{
    const double sx = double(photo.width()) / scaled.width();
    const double sy = double(photo.height()) / scaled.height();
    int largest = 0;
    for (int y = 0; y < scaled.height(); ++y) {
        for (int x = 0; x < scaled.width(); ++x) {
            double sum[3] = {0, 0, 0};
            double area = 0;
            for (int j = int(y * sy); j < std::min(photo.height(), int(std::ceil((y + 1) * sy))); ++j) {
                for (int i = int(x * sx); i < std::min(photo.width(), int(std::ceil((x + 1) * sx))); ++i) {
                    const double w = (std::min(i + 1.0, (x + 1) * sx) - std::max(double(i), x * sx)) *
                                     (std::min(j + 1.0, (y + 1) * sy) - std::max(double(j), y * sy));
                    const QRgb pixel = photo.pixel(i, j);
                    sum[0] += w * qRed(pixel);
                    sum[1] += w * qGreen(pixel);
                    sum[2] += w * qBlue(pixel);
                    area += w;
                }
            }
            const QRgb got = scaled.pixel(x, y);
            const int channels[3] = {qRed(got), qGreen(got), qBlue(got)};
            for (int c = 0; c < 3; ++c)
                largest = std::max(largest, int(std::lround(std::abs(channels[c] - sum[c] / area))));
        }
    }
    return largest;
}

} // namespace

void TestThumbnailCache::thumbnailIsTheAreaAverageOfItsPhoto()
{
    // A photo of fine detail (noise), kept whole as its x-large entry: its
    // thumbnail, made and then drawn from the entry (RGBA), is the average of
    // the photo's pixels over each of its own, within rounding. (Qt's smooth
    // scaling of a picture with alpha was off by up to 20 levels here.)
    QImage noise(500, 375, QImage::Format_RGB32);
    QRandomGenerator random(29);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, random.generate() | 0xff000000);
    test::writePicture(photo("n.png"), noise, "png");
    const Thumbnail made = makeWithCache(photo("n.png"), 412);
    QCOMPARE(made.image.size(), QSize(412, 309));
    QVERIFY(QFile::exists(m_cache->entryPath(photo("n.png"), ThumbnailCache::Bucket::XLarge)));
    const Thumbnail again = makeWithCache(photo("n.png"), 412);
    for (const QImage &thumbnail : {made.image, again.image}) {
        const int error = largestErrorOfAreaAverage(noise, thumbnail);
        QVERIFY2(error <= 2, qPrintable(QString::number(error)));
    }
}

void TestThumbnailCache::entriesNotForThePhotoAsItIsNow_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("stale time") << "mtime";
    QTest::newRow("another file's") << "uri";
    QTest::newRow("another size") << "size";
    QTest::newRow("cut short") << "cut";
    QTest::newRow("not a PNG") << "garbage";
}

void TestThumbnailCache::entriesNotForThePhotoAsItIsNow()
{
    // A red photo, and an entry that shows blue: used, it would show.
    QFETCH(QString, fault);
    QImage red(400, 300, QImage::Format_RGB32);
    red.fill(Qt::red);
    test::writePicture(photo("r.png"), red, "png");
    const QFileInfo info(photo("r.png"));
    QImage blue(256, 192, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    blue.setText("Thumb::URI", QString::fromUtf8(fault == "uri" ? ThumbnailCache::uriOf(photo("other.png"))
                                                                : ThumbnailCache::uriOf(photo("r.png"))));
    blue.setText("Thumb::MTime", QString::number(info.lastModified().toSecsSinceEpoch() - (fault == "mtime" ? 60 : 0)));
    blue.setText("Thumb::Size", QString::number(info.size() + (fault == "size" ? 1 : 0)));
    const QString entry = m_cache->entryPath(photo("r.png"), ThumbnailCache::Bucket::Large);
    QVERIFY(QDir().mkpath(QFileInfo(entry).absolutePath()));
    QVERIFY(blue.save(entry, "png"));
    if (fault == "cut")
        test::writeBytes(entry, test::readBytes(entry).left(test::readBytes(entry).size() / 2));
    if (fault == "garbage")
        test::writeBytes(entry, QByteArray(500, 'g'));
    QVERIFY(!m_cache->lookup(photo("r.png"), ThumbnailCache::Bucket::Large));
    const Thumbnail made = makeWithCache(photo("r.png"));
    QCOMPARE(made.image.pixelColor(100, 70), QColor(Qt::red));
    // Made anew, and written again for the photo as it is.
    const auto rewritten = m_cache->lookup(photo("r.png"), ThumbnailCache::Bucket::Large);
    QVERIFY(rewritten);
    QCOMPARE(rewritten->image.pixelColor(128, 96), QColor(Qt::red));
    QCOMPARE(rewritten->photoSize, QSize(400, 300));
}

void TestThumbnailCache::anotherProgramsEntryUsed()
{
    // An entry as a file manager writes it: the keys the standard requires,
    // nothing more. Used as it is; the photo's size comes from its header.
    QImage red(600, 400, QImage::Format_RGB32);
    red.fill(Qt::red);
    test::writePicture(photo("f.png"), red, "png");
    QImage green(256, 171, QImage::Format_ARGB32);
    green.fill(Qt::green);
    green.setText("Thumb::URI", QString::fromUtf8(ThumbnailCache::uriOf(photo("f.png"))));
    green.setText("Thumb::MTime", QString::number(QFileInfo(photo("f.png")).lastModified().toSecsSinceEpoch()));
    const QString entry = m_cache->entryPath(photo("f.png"), ThumbnailCache::Bucket::Large);
    QVERIFY(QDir().mkpath(QFileInfo(entry).absolutePath()));
    QVERIFY(green.save(entry, "png"));
    const Thumbnail made = makeWithCache(photo("f.png"));
    QCOMPARE(made.photoSize, QSize(600, 400));
    QCOMPARE(made.image.size(), QSize(206, 137));
    QCOMPARE(made.image.pixelColor(100, 60), QColor(Qt::green));
}

void TestThumbnailCache::undecodableFileRemembered()
{
    test::writeBytes(photo("bad.jpg"), QByteArray("\xFF\xD8\xFF\xE0", 4) + "not a photo");
    const Thumbnail made = makeWithCache(photo("bad.jpg"));
    QVERIFY(made.image.isNull());
    QVERIFY(QFile::exists(m_cache->failurePath(photo("bad.jpg"))));
    QVERIFY(m_cache->failed(photo("bad.jpg")));
    // Once it changes, it is tried again.
    QFile file(photo("bad.jpg"));
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    file.close();
    QVERIFY(!m_cache->failed(photo("bad.jpg")));
}

void TestThumbnailCache::unwritableCacheChangesNothing()
{
    // The cache's place is taken by a file: nothing is kept, thumbnails are made.
    test::writeBytes(m_cache->root(), "in the way");
    test::writePicture(photo("u.png"), test::gradientPicture(300, 200), "png");
    const Thumbnail made = makeWithCache(photo("u.png"));
    QCOMPARE(made.image.size(), QSize(206, 137));
    QVERIFY(!m_cache->store(photo("u.png"), ThumbnailCache::Bucket::Large, made.image, made.photoSize));
    QVERIFY(!m_cache->lookup(photo("u.png"), ThumbnailCache::Bucket::Large));
    QCOMPARE(test::readBytes(m_cache->root()), QByteArray("in the way"));
}

void TestThumbnailCache::turnedPhotoForgotten()
{
    test::writePicture(photo("t.jpg"), test::gradientPicture(400, 300), "jpeg", 90);
    makeWithCache(photo("t.jpg"));
    const QString entry = m_cache->entryPath(photo("t.jpg"), ThumbnailCache::Bucket::Large);
    QVERIFY(QFile::exists(entry));
    QCOMPARE(turnListedPhoto(photo("t.jpg"), TurnDirection::Right, {}).result, TurnResult::Turned);
    QVERIFY(!QFile::exists(entry));
    QCOMPARE(makeWithCache(photo("t.jpg")).photoSize, QSize(300, 400));
}

void TestThumbnailCache::entryOfBytesSinceChangedIsNotKept()
{
    // A thumbnail made, then the photo turned (or written by another
    // program) before the entry is written: no entry, and no failure either.
    test::writePicture(photo("c.jpg"), test::gradientPicture(400, 300), "jpeg", 90);
    const ThumbnailCache::FileFacts before = ThumbnailCache::factsOf(photo("c.jpg"));
    QVERIFY(before.exists);
    const QImage made = test::gradientPicture(256, 192);
    QCOMPARE(turnListedPhoto(photo("c.jpg"), TurnDirection::Right, {}).result, TurnResult::Turned);
    QVERIFY(ThumbnailCache::factsOf(photo("c.jpg")) != before);
    QVERIFY(!m_cache->store(photo("c.jpg"), ThumbnailCache::Bucket::Large, made, QSize(400, 300), before));
    QVERIFY(!m_cache->storeFailure(photo("c.jpg"), before));
    QVERIFY(!QFile::exists(m_cache->entryPath(photo("c.jpg"), ThumbnailCache::Bucket::Large)));
    QVERIFY(!QFile::exists(m_cache->failurePath(photo("c.jpg"))));
    // Made from the file as it is, it is kept with the file's keys.
    const ThumbnailCache::FileFacts now = ThumbnailCache::factsOf(photo("c.jpg"));
    QVERIFY(m_cache->store(photo("c.jpg"), ThumbnailCache::Bucket::Large, made.transformed(QTransform().rotate(90)),
                           QSize(300, 400), now));
    QCOMPARE(m_cache->lookup(photo("c.jpg"), ThumbnailCache::Bucket::Large)->photoSize, QSize(300, 400));
}

void TestThumbnailCache::plantedEntriesCostNothing()
{
    test::writePicture(photo("q.jpg"), test::gradientPicture(400, 300), "jpeg", 90);
    makeWithCache(photo("q.jpg"));
    const QString entry = m_cache->entryPath(photo("q.jpg"), ThumbnailCache::Bucket::Large);
    const QByteArray kept = test::readBytes(entry);
    QCOMPARE(int(kept.at(25)), 6); // RGBA, as the standard has it, though the photo is opaque
    QVERIFY(m_cache->lookup(photo("q.jpg"), ThumbnailCache::Bucket::Large));

    // Text chunks that each inflate to 8 MB, as many as fit: the lookup reads
    // the keys it needs and nothing more.
    QByteArray bomb = qCompress(QByteArray(8 * 1024 * 1024, 'x')).mid(4); // zlib data, without Qt's length
    QByteArray chunks;
    for (int i = 0; i < 200; ++i)
        chunks += pngChunk("zTXt", QByteArray(i % 2 ? "Thumb::MTime" : "Thumb::Junk") + '\0' + '\0' + bomb);
    test::writeBytes(entry, kept.left(33) + chunks + kept.mid(33));
    const std::clock_t start = std::clock();
    QVERIFY(m_cache->lookup(photo("q.jpg"), ThumbnailCache::Bucket::Large));
    const double seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
    QVERIFY2(seconds < 1, qPrintable(QString::number(seconds)));

    // A named pipe at the entry's name, or at the failure's: neither waited on.
    QVERIFY(QFile::remove(entry));
    QCOMPARE(::mkfifo(QFile::encodeName(entry).constData(), 0600), 0);
    QVERIFY(!m_cache->lookup(photo("q.jpg"), ThumbnailCache::Bucket::Large));
    QVERIFY(QDir().mkpath(QFileInfo(m_cache->failurePath(photo("q.jpg"))).absolutePath()));
    QCOMPARE(::mkfifo(QFile::encodeName(m_cache->failurePath(photo("q.jpg"))).constData(), 0600), 0);
    QVERIFY(!m_cache->failed(photo("q.jpg")));
}

void TestThumbnailCache::waitingCacheWritesAreBounded()
{
    // One worker, many photos: the entries wait for the thumbnails, but no
    // more than the bound; past it they are written at once. All are written.
    QStringList photos;
    for (int i = 0; i < 80; ++i) {
        photos << photo(QStringLiteral("m%1.jpg").arg(i));
        test::writePicture(photos.back(), test::gradientPicture(300 + i, 200), "jpeg", 80);
    }
    int most = 0;
    {
        ThumbnailMaker maker(QSize(206, 206), {}, 1, {m_cache, ThumbnailCache::Bucket::Large});
        QSignalSpy made(&maker, &ThumbnailMaker::made);
        connect(&maker, &ThumbnailMaker::made, this, [&] { most = std::max(most, maker.waitingCacheWrites()); });
        maker.start(photos);
        QTRY_COMPARE_WITH_TIMEOUT(made.size(), 80, 60000);
    } // the maker waits for its workers, which write what waits
    QVERIFY2(most <= ThumbnailMaker::kMostWaitingCacheWrites, qPrintable(QString::number(most)));
    QVERIFY(most > 0);
    for (const QString &path : photos)
        QVERIFY2(QFile::exists(m_cache->entryPath(path, ThumbnailCache::Bucket::Large)), qPrintable(path));
}

QTEST_MAIN(TestThumbnailCache)
#include "test_thumbnail_cache.moc"
