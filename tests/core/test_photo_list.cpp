/*
 * Checks the viewer's logic without a window: which files count as photos, how a folder becomes a
 * list, how indexes move through it, and where a photo is drawn. A listing pairs a padded list
 * with the index of its last photo, and ViewerState holds the same pair, so that index, not the
 * list's length, marks the end; it is -1 when there are no photos. The stepping functions take
 * just the current and last index. The size tables include exact halves, because the rounding is
 * part of what is checked.
 */
#include "core/photo_list.h"
#include "core/fits.h"
#include "core/viewer_state.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace lumeno;

class TestViewerLogic : public QObject {
    Q_OBJECT

private slots:
    void extensions_data();
    void extensions();
    void listGrowsInThousands_data();
    void listGrowsInThousands();
    void listingOrderAndIndex();
    void outOfRangeReadsEmpty();
    void fit_data();
    void fit();
    void thumbnailFit_data();
    void thumbnailFit();
    void reducedSizes_data();
    void reducedSizes();
    void lookAheadOrder();
    void wrap();
};

void TestViewerLogic::extensions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    for (const char *ext : {".jpg", ".bmp", ".ico", ".emf", ".wmf", ".tif", ".png", ".gif", ".jpe", ".jpa", ".dib",
                            ".rle", ".jpeg", ".tiff", ".jfif"})
        QTest::newRow(ext) << QStringLiteral("x") + QString::fromLatin1(ext) << true;
    QTest::newRow("upper case") << "X.JPG" << true;
    QTest::newRow("mixed case") << "x.Jpeg" << true;
    // The whole extension has to match: neither an accepted one with a letter added, as here, nor
    // one that merely ends in the letters of another, as .gbmp does with .bmp, gets through.
    QTest::newRow("six letters starting .jpeg") << "x.jpegx" << false;
    QTest::newRow("three letters") << "x.jp" << false;
    QTest::newRow("no dot") << "jpg" << false;
    QTest::newRow("ending in a dot") << "x." << false;
    QTest::newRow("five letters, one off .jfif") << "x.jfiff" << false;
    QTest::newRow("one off .jfif") << "x.jfig" << false;
    QTest::newRow("straddling two windows") << "x.gbmp" << false;
    QTest::newRow("window boundary") << "x.pgbm" << false;
    QTest::newRow("text") << "x.txt" << false;
}

void TestViewerLogic::extensions()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    QCOMPARE(isViewerPictureExtension(QStringLiteral("/photos/") + name), accepted);
}

void TestViewerLogic::listGrowsInThousands_data()
{
    QTest::addColumn<int>("pictures");
    // The length of the list with its padding, not the number of photos: none still gives 1000
    // entries, and 1001 give 2000.
    QTest::addColumn<int>("length");
    QTest::newRow("none") << 0 << 1000;
    QTest::newRow("1000") << 1000 << 1000;
    QTest::newRow("1001") << 1001 << 2000;
}

void TestViewerLogic::listGrowsInThousands()
{
    QFETCH(int, pictures);
    QFETCH(int, length);
    QTemporaryDir dir;
    for (int i = 0; i < pictures; ++i) {
        // The numbers have no leading zeros, so the check of the last entry depends on natural
        // order: of 1001 files, a plain text sort would put p999 last instead of p1000.
        QFile file(dir.filePath(QStringLiteral("p%1.jpg").arg(i)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const PhotoListing listing = listFolderPhotos(dir.path() + u'/');
    QCOMPARE(listing.list.size(), length);
    QCOMPARE(listing.lastIndex, pictures - 1);
    // Without photos the index would be -1, so the entry is not read.
    if (pictures > 0)
        QCOMPARE(listing.list[pictures - 1], dir.filePath(QStringLiteral("p%1.jpg").arg(pictures - 1)));
    QCOMPARE(listing.list[pictures], QString()); // past the last photo: empty
}

void TestViewerLogic::listingOrderAndIndex()
{
    QTemporaryDir dir;
    for (const char *name : {"b10.jpg", "b9.GIF", ".hidden.png", "a.txt", "c.jfif"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(QDir(dir.path()).mkdir("folder.jpg"));
    const QString folder = dir.path() + u'/';
    const PhotoListing listing = listFolderPhotos(folder);
    // Four photos, so the last index is 3: a.txt falls out by its extension and folder.jpg because
    // it is a folder.
    QCOMPARE(listing.lastIndex, 3);
    QCOMPARE(listing.list.mid(0, 5), (QStringList{folder + ".hidden.png", folder + "b9.GIF", folder + "b10.jpg",
                                                  folder + "c.jfif", QString()}));
    QCOMPARE(findPhotoIndex(listing, folder + "b10.jpg"), 2);
    // A path that is not found gives one past the last index, here 3 + 1 = 4.
    QCOMPARE(findPhotoIndex(listing, folder + "B10.jpg"), 4); // letter case counts
    QCOMPARE(findPhotoIndex(listing, folder + "a.txt"), 4);
    // A missing folder still gives a listing, with no photos, so "not found" is -1 + 1 = 0. The
    // result means a photo only when it is not above lastIndex.
    QCOMPARE(findPhotoIndex(listFolderPhotos(QStringLiteral("/no/such/")), "/no/such/x.jpg"), 0);
}

void TestViewerLogic::outOfRangeReadsEmpty()
{
    ViewerState state;
    // The third entry is within the list but past PhotoLastIndex, as padding or a leftover would
    // be.
    state.PhotoList = QStringList{"/a.jpg", "/b.jpg", "/stale.jpg"};
    state.PhotoLastIndex = 1;
    QCOMPARE(state.photoAt(1), QStringLiteral("/b.jpg"));
    QCOMPARE(state.photoAt(2), QString()); // never the stale entry
    QCOMPARE(state.photoAt(-1), QString());
    state.PhotoIndex = 2;
    QCOMPARE(state.currentPhoto(), QString());
}

void TestViewerLogic::fit_data()
{
    QTest::addColumn<QSize>("photo");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<QRect>("place");
    const QSize window(758, 471);
    QTest::newRow("4000x3000") << QSize(4000, 3000) << window << QRect(65, 0, 628, 471);
    // 471 x 3/4 = 353.25 goes to 353. The margin, 758 - 353.25 = 404.75, goes to 405, and its half
    // is cut to 202.
    QTest::newRow("3000x4000") << QSize(3000, 4000) << window << QRect(202, 0, 353, 471);
    // 758 / 4 = 189.5 goes up to the even 190. The margin comes from the unrounded height: 471 -
    // 189.5 = 281.5 goes to 282, halved 141. Taken from 190 it would end at 140.
    QTest::newRow("4000x1000") << QSize(4000, 1000) << window << QRect(0, 141, 758, 190);
    QTest::newRow("1000x1000") << QSize(1000, 1000) << window << QRect(143, 0, 471, 471);
    // 471 x 1.5 = 706.5: the tie goes down to the even 706; the margin 51.5 up to 52.
    QTest::newRow("3000x2000, tie down to even") << QSize(3000, 2000) << window << QRect(26, 0, 706, 471);
    // 900 / 8 = 112.5 goes down to 112; the margin 443.5 up to 444, halved.
    QTest::newRow("8000x1000, tie down to even") << QSize(8000, 1000) << QSize(900, 556) << QRect(0, 222, 900, 112);
    QTest::newRow("full screen") << QSize(4000, 3000) << QSize(1920, 1080) << QRect(240, 0, 1440, 1080);
    QTest::newRow("undecodable") << QSize(0, 0) << window << QRect();
}

void TestViewerLogic::fit()
{
    QFETCH(QSize, photo);
    QFETCH(QSize, box);
    QFETCH(QRect, place);
    QCOMPARE(fitPhoto(photo.width(), photo.height(), box.width(), box.height()), place);
}

void TestViewerLogic::thumbnailFit_data()
{
    QTest::addColumn<QSize>("photo");
    QTest::addColumn<QRect>("place"); // in the frame at (20, 240)
    // 206 / 1.333... = 154.5 goes down to 154; (210 - 154) / 2 = 28.
    QTest::newRow("4000x3000") << QSize(4000, 3000) << QRect(22, 268, 206, 154);
    // 115.875 goes up to 116; (210 - 116) / 2 = 47.
    QTest::newRow("1920x1080") << QSize(1920, 1080) << QRect(22, 287, 206, 116);
    QTest::newRow("3000x4000") << QSize(3000, 4000) << QRect(48, 242, 154, 206);
    // The frame is 210 wide and the thumbnail at most 206, which leaves 2 on each side: 20 + 2 =
    // 22 and 240 + 2 = 242.
    QTest::newRow("square") << QSize(500, 500) << QRect(22, 242, 206, 206);
    // Unlike fitPhoto, which returns an empty rectangle, a photo without a size still gets the
    // full square here.
    QTest::newRow("undecodable") << QSize(0, 0) << QRect(22, 242, 206, 206);
    // 206 / 4 = 51.5 goes up to the even 52.
    QTest::newRow("tie up to even") << QSize(400, 100) << QRect(22, 319, 206, 52);
    // 206 / 1.6 = 128.75 → 129, centred: (210 - 129) / 2 = 40.
    QTest::newRow("tall") << QSize(100, 160) << QRect(60, 242, 129, 206);
}

void TestViewerLogic::thumbnailFit()
{
    QFETCH(QSize, photo);
    QFETCH(QRect, place);
    QCOMPARE(fitThumbnail(photo.width(), photo.height(), 20, 240), place);
}

void TestViewerLogic::reducedSizes_data()
{
    QTest::addColumn<QSize>("photo");
    QTest::addColumn<double>("factor");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::newRow("4000x3000 by 2") << QSize(4000, 3000) << 2.0 << 2000.0 << 1500.0;
    QTest::newRow("by 2,5") << QSize(4000, 3000) << 2.5 << 1600.0 << 1200.0;
    // The sides are divided by the factor, so one below 1 enlarges the photo.
    QTest::newRow("by 0,5") << QSize(4000, 3000) << 0.5 << 8000.0 << 6000.0;
    // 1001 / 2 = 500.5 goes down to the even 500, while 1003 / 2 = 501.5 in the next row goes up
    // to 502.
    QTest::newRow("1001 wide: half to even") << QSize(1001, 10) << 2.0 << 500.0 << 5.0;
    QTest::newRow("1003 wide") << QSize(1003, 10) << 2.0 << 502.0 << 5.0;
    QTest::newRow("25000x20000 by 0,25") << QSize(25000, 20000) << 0.25 << 100000.0 << 80000.0;
    QTest::newRow("95x50 by 5") << QSize(95, 50) << 5.0 << 19.0 << 10.0;
    QTest::newRow("95x50 by 6") << QSize(95, 50) << 6.0 << 16.0 << 8.0;
    // 30000 / 0.000001 is 3e10, more than a 32-bit integer holds, which is why the sizes are
    // doubles.
    QTest::newRow("beyond 32 bits") << QSize(30000, 30000) << 1e-6 << 3e10 << 3e10;
}

void TestViewerLogic::reducedSizes()
{
    QFETCH(QSize, photo);
    QFETCH(double, factor);
    QFETCH(double, width);
    QFETCH(double, height);
    const ReducedSize size = reducedSize(photo.width(), photo.height(), factor);
    QCOMPARE(size.width, width);
    QCOMPARE(size.height, height);
}

void TestViewerLogic::lookAheadOrder()
{
    // The next two in the direction of stepping, then the one behind.
    QCOMPARE(lookAheadIndexes(3, 9, false), (QList<int>{4, 2, 5}));
    // The order is one ahead, one behind, then two ahead. Going backward from 3, ahead means
    // lower: 2, then 4, then 1.
    QCOMPARE(lookAheadIndexes(3, 9, true), (QList<int>{2, 4, 1}));
    QCOMPARE(lookAheadIndexes(9, 9, false), (QList<int>{0, 8, 1})); // wrapping
    // With two photos, the neighbours ahead and behind are the same one, and two ahead is the
    // current photo itself. Repeats are kept, so a caller has to expect them.
    QCOMPARE(lookAheadIndexes(0, 1, false), (QList<int>{1, 1, 0}));
    // A single photo has no neighbours, so the list is empty, as it is without photos.
    QCOMPARE(lookAheadIndexes(0, 0, false), QList<int>());
    QCOMPARE(lookAheadIndexes(0, -1, false), QList<int>());
}

void TestViewerLogic::wrap()
{
    QCOMPARE(nextPhotoIndex(0, 2), 1);
    QCOMPARE(nextPhotoIndex(2, 2), 0);
    QCOMPARE(nextPhotoIndex(3, 2), 0); // one past the last (file not in the list)
    QCOMPARE(previousPhotoIndex(0, 2), 2);
    // From one past the last, stepping back lands on the last photo, not on the one before it.
    QCOMPARE(previousPhotoIndex(3, 2), 2);
    QCOMPARE(nextPhotoIndex(0, -1), 0); // no photos
    // Stepping back from 0 gives the last index, which is -1 here. Without photos neither
    // direction yields an index that can be used to read the list directly.
    QCOMPARE(previousPhotoIndex(0, -1), -1);
}

QTEST_GUILESS_MAIN(TestViewerLogic)
#include "test_photo_list.moc"
