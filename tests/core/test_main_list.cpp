/*
 * Checks the main window's photo logic without a window: which files count as pictures, how high a
 * photo is drawn in its box, how the list of a folder is built and how stepping moves through it.
 * A MainState carries everything from call to call, and the tests set its fields directly. A photo
 * has to be measured before it can be fitted, and a list has to be marked ready before stepping
 * returns an index.
 */
#include "core/main_list.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace lumeno;

class TestMainPhoto : public QObject {
    Q_OBJECT

private slots:
    void extensions_data();
    void extensions();
    void fit_data();
    void fit();
    void fitOnlyWhenTheWidthChanged();
    void buildList();
    void unlistableFolder();
    void stepping();
};

void TestMainPhoto::extensions_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("picture");
    for (const char *ext : {".jpg", ".jpeg", ".png", ".bmp", ".tif", ".tiff", ".emf", ".wmf", ".ico"})
        QTest::newRow(ext) << QStringLiteral("/p/x") + QString::fromLatin1(ext) << true;
    QTest::newRow("capitals") << "/p/X.JPG" << true;
    QTest::newRow("mixed") << "/p/x.TiFf" << true;
    // The viewer lists the first five of these, but the main window does not. The empty text
    // stands for a name without an extension and needs a title of its own.
    for (const char *ext : {".jpe", ".jfif", ".gif", ".dib", ".rle", ".txt", ""})
        QTest::newRow(*ext ? ext : "no extension") << QStringLiteral("/p/x") + QString::fromLatin1(ext) << false;
    QTest::newRow("dot in folder") << "/p.jpg/x" << false;
}

void TestMainPhoto::extensions()
{
    QFETCH(QString, path);
    QFETCH(bool, picture);
    QCOMPARE(isMainPictureExtension(path), picture);
}

void TestMainPhoto::fit_data()
{
    QTest::addColumn<QSize>("photo");
    QTest::addColumn<int>("box");
    QTest::addColumn<int>("mode");
    // The aspect is the longer side divided by the shorter, times 10000 and rounded: 4000 by 3000
    // gives 13333.
    QTest::addColumn<qint64>("aspect");
    QTest::addColumn<int>("height");
    // Mode 2 is for a photo wider than high, and the box width is divided by the aspect: 598 /
    // 1.3333 = 448.5, rounded to 449.
    QTest::newRow("landscape 4000x3000") << QSize(4000, 3000) << 598 << 2 << qint64(13333) << 449;
    // Mode 1 multiplies instead: 598 * 1.3333 = 797.3, rounded to 797. A square also falls under
    // mode 1.
    QTest::newRow("portrait 3000x4000") << QSize(3000, 4000) << 598 << 1 << qint64(13333) << 797;
    QTest::newRow("square") << QSize(1000, 1000) << 598 << 1 << qint64(10000) << 598;
    // A half goes to the even neighbour: 2 * 1.25 = 2.5 becomes 2, and in the next row 6 * 1.25 =
    // 7.5 becomes 8.
    QTest::newRow("tie rounds down to even") << QSize(4, 5) << 2 << 1 << qint64(12500) << 2;
    QTest::newRow("tie rounds up to even") << QSize(4, 5) << 6 << 1 << qint64(12500) << 8;
    QTest::newRow("wide tie rounds down to even") << QSize(4, 1) << 10 << 2 << qint64(40000) << 2;
    QTest::newRow("wide tie rounds up to even") << QSize(4, 1) << 6 << 2 << qint64(40000) << 2;
    // A photo exactly as wide as the box is not fitted: the widths already agree.
    QTest::newRow("photo as wide as the box") << QSize(598, 100) << 598 << 2 << qint64(59800) << -1;
    QTest::newRow("aspect rounded to four places") << QSize(3, 2) << 600 << 2 << qint64(15000) << 400;
    QTest::newRow("a third") << QSize(3, 1) << 1000 << 2 << qint64(30000) << 333;
    QTest::newRow("aspect rounded, then the height") << QSize(7, 3) << 600 << 2 << qint64(23333) << 257;
    // 16 / 9 = 1.77777...: the aspect rounds up to 1.7778, which decides the height.
    QTest::newRow("aspect rounds up, portrait") << QSize(900, 1600) << 5000 << 1 << qint64(17778) << 8889;
    // 30000 / 1.7778 = 16874.8, which rounds to 16875. An aspect cut off at 1.7777 would give
    // 16876.
    QTest::newRow("aspect rounds up, landscape") << QSize(1600, 900) << 30000 << 2 << qint64(17778) << 16875;
}

void TestMainPhoto::fit()
{
    QFETCH(QSize, photo);
    QFETCH(int, box);
    QFETCH(int, mode);
    QFETCH(qint64, aspect);
    QFETCH(int, height);
    MainState state;
    state.MainBoxWidth = box;
    // The box height takes no part in the expected results; only the width decides the size.
    state.MainBoxHeight = 334;
    measureMainPhoto(state, photo);
    QCOMPARE(state.MainFitMode, mode);
    QCOMPARE(state.MainAspect, aspect);
    // A negative height in the table stands for no new size, which fitMainPhoto reports as an
    // empty optional.
    QCOMPARE(fitMainPhoto(state), height < 0 ? std::nullopt : std::optional<int>(height));
    // The width is recorded even when no new height is returned, as in the row where photo and box
    // are equally wide.
    QCOMPARE(state.MainFitWidth, box);
}

void TestMainPhoto::fitOnlyWhenTheWidthChanged()
{
    MainState state;
    QCOMPARE(fitMainPhoto(state), std::nullopt); // nothing measured yet
    state.MainBoxWidth = 598;
    state.MainBoxHeight = 334;
    measureMainPhoto(state, {4000, 3000});
    QVERIFY(fitMainPhoto(state).has_value());
    // Only taller: the height is recorded, the picture keeps its size.
    state.MainBoxHeight = 500;
    QCOMPARE(fitMainPhoto(state), std::nullopt);
    QCOMPARE(state.MainFitHeight, 500);
    QCOMPARE(fitMainPhoto(state), std::nullopt);
    // The aspect measured before is used again, with no new measurement: 900 / 1.3333 = 675.
    state.MainBoxWidth = 900;
    QCOMPARE(fitMainPhoto(state), std::optional<int>(675));
}

void TestMainPhoto::buildList()
{
    QTemporaryDir dir;
    const QStringList names{"b10.JPG", "b9.png", "a.tiff", "c.jfif", "d.gif", "e.txt",  "f",
                            "g.jpe",   "h.dib",  "i.doc",  "j.pdf",  "k.rle", ".hidden"};
    // The files stay empty, because the list is chosen by name and not by content.
    for (const QString &name : names) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // A folder with a picture's extension must not be taken for a picture.
    QVERIFY(QDir(dir.path()).mkdir("sub.jpg"));
    MainState state;
    state.MainFileName = dir.filePath("b9.png");
    buildMainList(state);
    QCOMPARE(state.MainPhotoList.size(), 13);
    // The list is longer than its pictures. MainLastIndex is the index of the last picture, so the
    // three pictures are entries 0 to 2 and the list's size must not be used as their bound.
    QCOMPARE(state.MainLastIndex, 2);
    const QString folder = dir.path() + u'/';
    // Numbers inside names are compared by value, so b9 comes before b10; a plain text comparison
    // would put b10 first.
    QCOMPARE(state.MainPhotoList.mid(0, 3), (QStringList{folder + "a.tiff", folder + "b9.png", folder + "b10.JPG"}));
}

void TestMainPhoto::unlistableFolder()
{
    MainState state;
    state.MainFileName = QStringLiteral("/no/such/folder/x.jpg");
    buildMainList(state);
    QCOMPARE(state.MainLastIndex, -1);
    // Marked ready by hand, so that the empty results below come from the index of -1 and not from
    // a list that is not ready.
    state.MainListReady = true;
    QCOMPARE(stepMainForward(state), std::nullopt);
    QCOMPARE(stepMainBack(state), std::nullopt);
}

void TestMainPhoto::stepping()
{
    MainState state;
    QCOMPARE(stepMainForward(state), std::nullopt); // nothing opened yet
    state.MainListReady = true;
    state.MainLastIndex = 2;
    // The position is kept as the number of steps left to the last entry: 2 - 2 = 0. Going forward
    // uses up the steps, and at 0 the next step starts again at the first entry.
    state.MainStepsLeft = 2; // just opened: the position is entry 0
    QCOMPARE(stepMainForward(state), std::optional<int>(1));
    QCOMPARE(stepMainForward(state), std::optional<int>(2));
    QCOMPARE(stepMainForward(state), std::optional<int>(0)); // wraps to the first
    QCOMPARE(stepMainBack(state), std::optional<int>(2));    // wraps to the last
    QCOMPARE(stepMainBack(state), std::optional<int>(1));
    state.MainLastIndex = 0;
    state.MainStepsLeft = 0;
    // With a single entry both directions wrap to that same entry, so a step still returns 0 and
    // not an empty result.
    QCOMPARE(stepMainForward(state), std::optional<int>(0)); // a list of one
    QCOMPARE(stepMainBack(state), std::optional<int>(0));
}

QTEST_GUILESS_MAIN(TestMainPhoto)
#include "test_main_list.moc"
