/*
 * Checks the viewer's photo logic without opening a window: which file names count as pictures,
 * how a folder becomes a padded list, how a photo is fitted into a box, and how stepping wraps
 * round. Qt Test runs each slot ending in _data first, then calls its partner once per row, which
 * reads the columns with QFETCH. The list tests share one convention: the last index, not the
 * list's length, marks where the photos end, and one past it means "not found".
 */
#include "viewer/photo_list.h"
#include "viewer/viewer_fit.h"
#include "viewer/viewer_state.h"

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
    void wrap();
};

void TestViewerLogic::extensions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    for (const char *ext : {".jpg", ".bmp", ".ico", ".emf", ".wmf", ".tif", ".png", ".gif", ".jpe",
                            ".jpa", ".dib", ".rle", ".jpeg", ".tiff", ".jfif"})
        QTest::newRow(ext) << QStringLiteral("x") + QString::fromLatin1(ext) << true;
    QTest::newRow("upper case") << "X.JPG" << true;
    QTest::newRow("mixed case") << "x.Jpeg" << true;
    // The whole extension has to match: a known one followed by another letter is refused.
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
    // The folder prefix makes the input a full path, so the row without a dot is tested as
    // /photos/jpg.
    QCOMPARE(isViewerPictureExtension(QStringLiteral("/photos/") + name), accepted);
}

void TestViewerLogic::listGrowsInThousands_data()
{
    QTest::addColumn<int>("pictures");
    QTest::addColumn<int>("length");
    QTest::newRow("none") << 0 << 1000;
    QTest::newRow("1000") << 1000 << 1000;
    // One photo over a full block adds a whole further block, so the length says nothing about how
    // many photos there are.
    QTest::newRow("1001") << 1001 << 2000;
}

void TestViewerLogic::listGrowsInThousands()
{
    QFETCH(int, pictures);
    QFETCH(int, length);
    QTemporaryDir dir;
    for (int i = 0; i < pictures; ++i) {
        QFile file(dir.filePath(QStringLiteral("p%1.jpg").arg(i)));
        // Opening for writing creates an empty file, which is enough because photos are listed by
        // name, not content.
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const PhotoListing listing = listFolderPhotos(dir.path() + u'/');
    QCOMPARE(listing.list.size(), length);
    QCOMPARE(listing.lastIndex, pictures - 1);
    // With no pictures the last index is -1, so there is no entry to compare. With 1001, p1000.jpg
    // must come after p999.jpg, which needs numeric order; plain text order would put p999.jpg
    // last.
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
    // A folder with a picture's extension must not be listed.
    QVERIFY(QDir(dir.path()).mkdir("folder.jpg"));
    const QString folder = dir.path() + u'/';
    const PhotoListing listing = listFolderPhotos(folder);
    // Four of the six entries are photos, a.txt and folder.jpg being left out, so the last index
    // is 3 and a failed search gives 4.
    QCOMPARE(listing.lastIndex, 3);
    QCOMPARE(listing.list.mid(0, 5), (QStringList{folder + ".hidden.png", folder + "b9.GIF",
                                                  folder + "b10.jpg", folder + "c.jfif", QString()}));
    QCOMPARE(findPhotoIndex(listing, folder + "b10.jpg"), 2);
    QCOMPARE(findPhotoIndex(listing, folder + "B10.jpg"), 4); // letter case counts
    QCOMPARE(findPhotoIndex(listing, folder + "a.txt"), 4);
    // An empty listing ends at -1, so not found is 0 here.
    QCOMPARE(findPhotoIndex(listFolderPhotos(QStringLiteral("/no/such/")), "/no/such/x.jpg"), 0);
}

void TestViewerLogic::outOfRangeReadsEmpty()
{
    ViewerState state;
    state.PhotoList = QStringList{"/a.jpg", "/b.jpg", "/stale.jpg"};
    state.PhotoLastIndex = 1;
    QCOMPARE(state.photoAt(1), QStringLiteral("/b.jpg"));
    QCOMPARE(state.photoAt(2), QString()); // never the stale entry
    QCOMPARE(state.photoAt(-1), QString());
    // An index one past the last, as a failed search gives, must read as no photo although the
    // list still holds an entry there.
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
    QTest::newRow("3000x4000") << QSize(3000, 4000) << window << QRect(202, 0, 353, 471);
    // 758 / 4 = 189.5 goes up to the even 190; the margin 281.5 goes up to 282, halved to 141.
    QTest::newRow("4000x1000") << QSize(4000, 1000) << window << QRect(0, 141, 758, 190);
    // The margin 758 - 471 = 287 is odd, and halving it drops the half pixel: 143.
    QTest::newRow("1000x1000") << QSize(1000, 1000) << window << QRect(143, 0, 471, 471);
    // 471 x 1.5 = 706.5: the tie goes down to the even 706; the margin 51.5 up to 52.
    QTest::newRow("3000x2000, tie down to even") << QSize(3000, 2000) << window << QRect(26, 0, 706, 471);
    // 900 / 8 = 112.5 goes down to 112; the margin 443.5 up to 444, halved.
    QTest::newRow("8000x1000, tie down to even") << QSize(8000, 1000) << QSize(900, 556) << QRect(0, 222, 900, 112);
    QTest::newRow("full screen") << QSize(4000, 3000) << QSize(1920, 1080) << QRect(240, 0, 1440, 1080);
    // A photo without a size gives an empty rectangle instead of a division by zero.
    QTest::newRow("undecodable") << QSize(0, 0) << window << QRect();
}

void TestViewerLogic::fit()
{
    QFETCH(QSize, photo);
    QFETCH(QSize, box);
    QFETCH(QRect, place);
    QCOMPARE(fitPhoto(photo.width(), photo.height(), box.width(), box.height()), place);
}

void TestViewerLogic::wrap()
{
    QCOMPARE(nextPhotoIndex(0, 2), 1);
    QCOMPARE(nextPhotoIndex(2, 2), 0);
    QCOMPARE(nextPhotoIndex(3, 2), 0); // one past the last (file not in the list)
    QCOMPARE(previousPhotoIndex(0, 2), 2);
    QCOMPARE(previousPhotoIndex(3, 2), 2);
    QCOMPARE(nextPhotoIndex(0, -1), 0); // no photos
    // Stepping back from 0 goes to the last index, which is -1 when there are no photos.
    QCOMPARE(previousPhotoIndex(0, -1), -1);
}

QTEST_GUILESS_MAIN(TestViewerLogic)
#include "test_viewer_logic.moc"
