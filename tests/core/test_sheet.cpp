#include "core/sheet.h"

#include <QTest>

using namespace lumeno;

// The sheet's layout, the choice of photos a build shows and its paging, the
// pick and the count label, as plain functions.
class TestSheet : public QObject {
    Q_OBJECT

private slots:
    void layout_data();
    void layout();
    void paging_data();
    void paging();
    void pick_data();
    void pick();
    void cellOfAnIndex();
    void buildSteps_data();
    void buildSteps();
};

namespace {
// Scroll box widths that give four and five columns.
constexpr int kFour = 999;
constexpr int kFive = 1199;
} // namespace

void TestSheet::layout_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("width");
    QTest::addColumn<QList<int>>("expected"); // columns, P, page cells, rows, row cells, last row cells, height
    QTest::newRow("3 photos, 4 columns") << 3 << kFour << QList<int>{4, 21, 84, 1, 3, 0, 260};
    QTest::newRow("5 photos, 4 columns") << 5 << kFour << QList<int>{4, 21, 84, 2, 4, 1, 480};
    QTest::newRow("84 photos, 4 columns") << 84 << kFour << QList<int>{4, 21, 84, 21, 4, 0, 4660};
    QTest::newRow("85 photos, 4 columns") << 85 << kFour << QList<int>{4, 21, 84, 22, 4, 1, 4880};
    QTest::newRow("250 photos, 5 columns") << 250 << kFive << QList<int>{5, 16, 80, 50, 5, 0, 11040};
    QTest::newRow("no photo") << 0 << kFour << QList<int>{4, 21, 84, 1, 0, 0, 260};
    QTest::newRow("1919 wide: 8 columns") << 20 << 1919 << QList<int>{8, 10, 80, 3, 8, 4, 700};
    // Both margins count: 900 - 40 leaves room for 3 pitches, not 4.
    QTest::newRow("900 wide: 3 columns") << 6 << 900 << QList<int>{3, 28, 84, 2, 3, 0, 480};
}

void TestSheet::layout()
{
    QFETCH(int, count);
    QFETCH(int, width);
    QFETCH(QList<int>, expected);
    const SheetLayout l = planSheet(count, width);
    QCOMPARE((QList<int>{l.columns, l.pageRows, l.pageCells, l.rows, l.rowCells, l.lastRowCells, l.plannedHeight}),
             expected);
}

void TestSheet::paging_data()
{
    // A run of builds as the window makes them: each step is "open" (the
    // first showing), "forward" or "back"; the expected first photo and label.
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("width");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<int>>("starts");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("85 photos") << 85 << kFour << QStringList{"open", "forward", "forward", "forward", "back"}
                               << QList<int>{0, 84, 0, 84, 0} << QStringList{"85-1", "85-0", "85-1", "85-0", "85-1"};
    QTest::newRow("250 photos") << 250 << kFive << QStringList{"open", "forward", "forward", "forward",
                                                               "back", "forward", "forward", "back"}
                                << QList<int>{0, 80, 160, 240, 160, 240, 0, 0}
                                << QStringList{"250-170", "250-90", "250-10",  "250-0",
                                               "250-10",  "250-0",  "250-170", "250-170"};
    QTest::newRow("84 photos: no paging") << 84 << kFour << QStringList{"open", "forward", "back"}
                                          << QList<int>{0, 0, 0} << QStringList{"84-0", "84-0", "84-0"};
}

// A build taken step by step as the window takes it, without drawing: what
// it does to the flags and positions. Returns the count label.
static QString walk(ViewerState &state, int &resume, int &pageStart, int &loaded, int &pageCells, int width)
{
    SheetBuild build(state, resume, width);
    pageStart = build.pageStart();
    pageCells = build.layout().pageCells;
    SheetStep step = build.step(false);
    while (step.kind != SheetStep::Finished)
        step = build.step(false);
    resume = step.resumeIndex; // the finished step tells where the next build goes on
    loaded = build.loaded();
    return countLabel(state.PhotoLastIndex + 1, resume);
}

void TestSheet::paging()
{
    QFETCH(int, total);
    QFETCH(int, width);
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, starts);
    QFETCH(QStringList, labels);
    ViewerState state;
    state.PhotoLastIndex = total - 1;
    int resume = 0, pageStart = 0, loaded = 0, pageCells = 0;
    for (int i = 0; i < steps.size(); ++i) {
        if (steps[i] == u"forward" && total > kPageLimit) {
            state.PreviewOpen = false;
            state.PreviewPaged = true;
        } else if (steps[i] == u"back" && total > kPageLimit && resume > pageCells) {
            resume = backPageResume(resume, pageCells, loaded);
            state.PreviewOpen = false;
            state.PreviewPaged = true;
        }
        QString label = countLabel(total, resume);
        if (!state.PreviewOpen)
            label = walk(state, resume, pageStart, loaded, pageCells, width);
        QCOMPARE(pageStart, starts[i]);
        QCOMPARE(label, labels[i]);
    }
}

void TestSheet::pick_data()
{
    // Four columns, three full rows reached (limit 11); points on the
    // sheet's visible part, the scroll position, the cell picked (-1: none).
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<int>("scroll");
    QTest::addColumn<int>("cell");
    QTest::newRow("inside the first frame") << QPoint(100, 100) << 0 << 0;
    QTest::newRow("gap right of a frame") << QPoint(235, 100) << 0 << 0;
    QTest::newRow("first pixel of the second pitch") << QPoint(240, 100) << 0 << 1;
    QTest::newRow("the left margin") << QPoint(20, 100) << 0 << -1;
    QTest::newRow("21 pixels in") << QPoint(21, 100) << 0 << 0;
    QTest::newRow("the top margin") << QPoint(100, 20) << 0 << -1;
    QTest::newRow("the top margin, scrolled") << QPoint(100, 20) << 440 << -1;
    QTest::newRow("one left of the last column's end") << QPoint(899, 100) << 0 << 3;
    QTest::newRow("at the last column's end") << QPoint(900, 100) << 0 << -1;
    QTest::newRow("second row") << QPoint(100, 250) << 0 << 4;
    QTest::newRow("scrolled to the third row") << QPoint(100, 30) << 440 << 8;
    QTest::newRow("beyond the cells reached") << QPoint(100, 700) << 0 << -1;
}

void TestSheet::pick()
{
    QFETCH(QPoint, point);
    QFETCH(int, scroll);
    QFETCH(int, cell);
    const SheetLayout layout = planSheet(12, kFour);
    const auto picked = cellAt(point, scroll, layout, 11);
    QCOMPARE(picked.value_or(-1), cell);
}

void TestSheet::cellOfAnIndex()
{
    const SheetLayout layout = planSheet(10, kFour); // rows of 4, 4 and 2
    QCOMPARE(cellOfIndex(80, 80, layout), std::optional<QPoint>(QPoint(0, 0)));
    QCOMPARE(cellOfIndex(85, 80, layout), std::optional<QPoint>(QPoint(1, 1)));
    QCOMPARE(cellOfIndex(89, 80, layout), std::optional<QPoint>(QPoint(1, 2)));
    QCOMPARE(cellOfIndex(90, 80, layout), std::nullopt);
    QCOMPARE(cellOfIndex(79, 80, layout), std::nullopt);
    QCOMPARE(frameCorner(2, 1), QPoint(240, 460));
    QCOMPARE(countLabel(3, 0), QStringLiteral("3-0"));
    QCOMPARE(countLabel(0, 0), QStringLiteral("0-0"));
}

void TestSheet::buildSteps_data()
{
    // The steps of one build: c a cell, r a row's end, s a row left by a stop,
    // f the end. stopAt: the stop key is down before that cell (from 0), -1 never.
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("stopAt");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QList<int>>("after"); // loaded, resume index, PreviewStopped, Image1 stop height (0: none)
    QTest::newRow("5 photos, 4 columns") << 5 << -1 << "ccccrcrf" << QList<int>{5, 0, 0, 0};
    QTest::newRow("no photo: one row without cells") << 0 << -1 << "rf" << QList<int>{0, 0, 0, 0};
    QTest::newRow("stop before the first cell") << 5 << 0 << "sf" << QList<int>{0, 0, 1, 260};
    QTest::newRow("stop before the sixth cell") << 9 << 5 << "ccccrcsf" << QList<int>{5, 5, 1, 480};
    QTest::newRow("85 photos: the page ends at row 22")
        << 85 << -1 << QString("ccccr").repeated(21) + "sf" << QList<int>{84, 84, 1, 4880};
}

void TestSheet::buildSteps()
{
    QFETCH(int, count);
    QFETCH(int, stopAt);
    QFETCH(QString, steps);
    QFETCH(QList<int>, after);
    ViewerState state;
    state.PhotoLastIndex = count - 1;
    int resume = 0;
    SheetBuild build(state, resume, kFour);
    QString taken;
    int stopHeight = 0;
    int cell = 0;
    for (int guard = 0; guard < 1000; ++guard) {
        const bool stop = build.nextIsCell() && cell == stopAt;
        const int index = build.nextIndex();
        const SheetStep step = build.step(stop);
        if (step.kind == SheetStep::Cell) {
            QCOMPARE(step.index, index);
            QCOMPARE(step.index, cell); // list order, from the page's first photo
            QCOMPARE(step.row * 4 + step.column, cell);
            ++cell;
            taken += u'c';
        } else if (step.kind == SheetStep::RowEnd) {
            if (step.stopped)
                stopHeight = (step.row + 1) * kCellPitch + 2 * kSheetMargin;
            taken += step.stopped ? u's' : u'r';
        } else {
            taken += u'f';
            break;
        }
    }
    QCOMPARE(taken, steps);
    QVERIFY(build.finished());
    QCOMPARE((QList<int>{build.loaded(), build.resumeIndex(), state.PreviewStopped, stopHeight}), after);
    QVERIFY(state.PreviewOpen);
    QCOMPARE(build.step(false).kind, SheetStep::Finished); // and stays so
}

QTEST_GUILESS_MAIN(TestSheet)
#include "test_sheet.moc"
