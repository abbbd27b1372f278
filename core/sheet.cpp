/*
 * Plans the thumbnail sheet and walks it one step at a time. chooseBuild picks the photos,
 * planSheet arranges them, and SheetBuild::step hands out cells and row ends until the rows, the
 * page or a stop key ends the walk. Builds are linked through PreviewStopped and PreviewPaged in
 * the shared ViewerState and through the resume index, which the caller passes to the next build.
 */
#include "sheet.h"

#include <algorithm>

namespace lumeno {

SheetLayout planSheet(int count, int scrollBoxWidth, int pageLimit)
{
    SheetLayout layout;
    // Width 1180 gives 1140 / 220 = 5 columns; a limit of 84 then makes 16 rows, a page of 80
    // photos.
    layout.columns = std::max(0, (scrollBoxWidth - 2 * kSheetMargin) / kCellPitch);
    if (layout.columns > 0) {
        layout.pageRows = pageLimit / layout.columns;
        layout.pageCells = layout.pageRows * layout.columns;
    }
    if (count > layout.columns && layout.columns > 0) {
        // 10 photos in 4 columns make 2 full rows and a last row of 2, so 3 rows and a height of
        // 700.
        layout.rows = count / layout.columns;
        layout.lastRowCells = count % layout.columns;
        if (layout.lastRowCells != 0)
            ++layout.rows;
        layout.rowCells = layout.columns;
    } else {
        layout.rows = 1;
        layout.lastRowCells = 0;
        layout.rowCells = count;
    }
    layout.plannedHeight = layout.rows * kCellPitch + 2 * kSheetMargin;
    return layout;
}

BuildChoice chooseBuild(const ViewerState &state, int resumeIndex)
{
    const int total = state.PhotoLastIndex + 1;
    if (!state.PreviewStopped)
        return {total, 0, false};
    // With 250 photos and resume index 84, 166 are left, starting at 84.
    const int left = total - resumeIndex;
    return left == 0 ? BuildChoice{total, 0, true} : BuildChoice{left, resumeIndex, false};
}

SheetBuild::SheetBuild(ViewerState &state, int resumeIndex, int scrollBoxWidth, int pageLimit)
    : m_state(state), m_resumeIndex(resumeIndex)
{
    // Has to come before PreviewStopped is cleared, because chooseBuild reads it to tell a resumed
    // build from a new one.
    const BuildChoice choice = chooseBuild(state, resumeIndex);
    state.PreviewStopped = false;
    if (choice.restarted) {
        m_resumeIndex = 0;
        state.PreviewPaged = false;
    }
    m_count = choice.count;
    m_pageStart = m_next = choice.first;
    m_layout = planSheet(choice.count, scrollBoxWidth, pageLimit);
}

bool SheetBuild::nextIsCell() const
{
    // Repeats the checks of step() without the page limit, so on a full page step() still answers
    // with a stopped row end.
    return !m_finished && m_row <= m_layout.rows && !(m_column == 0 && m_state.PreviewStopped) &&
           m_column < m_layout.cellsInRow(m_row);
}

SheetStep SheetBuild::step(bool stopHeld)
{
    if (m_finished)
        return finishedStep();
    // Before each row: the walk ends after the last row or a stop.
    if (m_row > m_layout.rows || (m_column == 0 && m_state.PreviewStopped)) {
        m_finished = true;
        m_state.PreviewOpen = true;
        // A paged build is marked as stopped even when it reached its last row, so that the next
        // build goes on from m_next.
        if (m_state.PreviewPaged) {
            m_state.PreviewStopped = true;
            m_resumeIndex = m_next;
        }
        return finishedStep();
    }
    const int row = m_row - 1;
    if (m_column < m_layout.cellsInRow(m_row)) {
        if (!stopHeld && m_row <= m_layout.pageRows) {
            const SheetStep cell{SheetStep::Cell, row, m_column, m_next, false};
            ++m_loaded;
            ++m_next;
            ++m_column;
            return cell;
        }
        // A stop key, or the page is full: the row is left here.
        m_state.PreviewStopped = true;
        // m_next has not been drawn yet, so the next build begins with it. Resetting the column
        // lets the following step see the stop at a row's start and finish.
        m_resumeIndex = m_next;
        m_column = 0;
        ++m_row;
        return {SheetStep::RowEnd, row, 0, 0, true};
    }
    m_column = 0;
    ++m_row;
    return {SheetStep::RowEnd, row, 0, 0, false};
}

std::optional<int> cellAt(QPoint visible, int scroll, const SheetLayout &layout, int limit)
{
    const int x = visible.x();
    if (x - kSheetMargin >= layout.columns * kCellPitch || x < kSheetMargin + 1 || visible.y() < kSheetMargin + 1)
        return std::nullopt;
    // Adding a pitch less the margin counts columns from 1: x = 21 gives 221 / 220 = 1, and x =
    // 240 gives 2.
    const int column = (x + kCellPitch - kSheetMargin) / kCellPitch;
    const int row = (visible.y() + scroll + kCellPitch - kSheetMargin) / kCellPitch;
    if (column == 0)
        return std::nullopt;
    const int cell = row <= 1 ? column - 1 : (row - 1) * layout.columns + column - 1;
    if (cell > limit)
        return std::nullopt;
    return cell;
}

std::optional<QPoint> cellOfIndex(int index, int pageStart, const SheetLayout &layout)
{
    // With pageStart 84 and 4 columns, index 90 is found at column 2, row 1.
    int at = pageStart;
    for (int r = 1; r <= layout.rows; ++r) {
        for (int c = 0; c < layout.cellsInRow(r); ++c, ++at) {
            if (at == index)
                return QPoint(c, r - 1);
        }
    }
    return std::nullopt;
}

QString countLabel(int total, int resumeIndex, int pageLimit)
{
    // A list that fits on one page shows 0 remaining, whatever the resume index.
    const int remaining = total > pageLimit ? total - resumeIndex : 0;
    return QStringLiteral("%1-%2").arg(total).arg(remaining);
}

int backPageResume(int resumeIndex, int pageCells, int loadedCount)
{
    // Taking off the loaded cells gives the current page's start, and a page more the previous
    // one: 252 - 84 - 84 = 84.
    return std::max(0, resumeIndex - pageCells - loadedCount);
}

} // namespace lumeno
