#pragma once

#include "viewer_state.h"

#include <QPoint>
#include <QString>
#include <optional>

namespace lumeno {

// The preview's sheet of thumbnails: square cells 220 pixels apart, a frame of
// 210 pixels in each, 20 pixels from the sheet's top-left corner.
constexpr int kCellPitch = 220;
constexpr int kFrameSide = 210;
constexpr int kSheetMargin = 20;
constexpr int kPageLimit = 84; // the most photos of a page before rounding down to whole rows

// How a build lays out its photos.
struct SheetLayout {
    int columns = 0;       // cells per row: (scroll box width - 40) div 220
    int pageRows = 0;      // rows of a full page: page limit div columns
    int pageCells = 0;     // photos of a full page
    int rows = 0;          // rows laid out for the photos the build was given
    int rowCells = 0;      // cells of a full row
    int lastRowCells = 0;  // cells of the last row when it is not full, else 0
    int plannedHeight = 0; // rows x 220 + 40

    // The cells of row r (from 1).
    int cellsInRow(int row) const { return row == rows && lastRowCells != 0 ? lastRowCells : rowCells; }
};

// The layout for count photos in a scroll box of the given width.
SheetLayout planSheet(int count, int scrollBoxWidth, int pageLimit = kPageLimit);

// The top-left corner of the frame of the cell in row and column (both from 0).
inline QPoint frameCorner(int row, int column)
{
    return QPoint(kSheetMargin + kCellPitch * column, kSheetMargin + kCellPitch * row);
}

// The photos a build shows: count of them from the list index first. A
// build after a stopped one goes on from resumeIndex; one that finds nothing
// left there starts again at the first photo (restarted: the resume index
// and PreviewPaged back to 0). Changes nothing: the build applies it.
struct BuildChoice {
    int count = 0;
    int first = 0;
    bool restarted = false;
};
BuildChoice chooseBuild(const ViewerState &state, int resumeIndex);

// One step of a build's walk over its cells.
struct SheetStep {
    enum Kind {
        Cell,     // draw the cell's frame and the photo of list index
        RowEnd,   // the row is done: the sheet grows a row, the view scrolls a row
        Finished, // the build is over: its state is in the viewer's flags
    };
    Kind kind = Finished;
    int row = 0;          // from 0
    int column = 0;       // from 0
    int index = 0;        // Cell: the list index of its photo
    bool stopped = false; // RowEnd: the walk stopped in this row (a stop key or a full page)
    int resumeIndex = 0;  // Finished: where the next build goes on (see chooseBuild)
};

// One build of the sheet, cell by cell in the order they are drawn, as the
// window's steps take it: the photos chosen (PreviewStopped read and
// cleared), the rows walked until the list, the page or a stop key ends
// them, then PreviewOpen and, for a paged build, PreviewStopped set; the
// resume index comes with the finished step.
class SheetBuild {
public:
    SheetBuild(ViewerState &state, int resumeIndex, int scrollBoxWidth, int pageLimit = kPageLimit);

    const SheetLayout &layout() const { return m_layout; }
    int pageStart() const { return m_pageStart; }
    int count() const { return m_count; }
    int loaded() const { return m_loaded; } // cells reached so far
    // Where the next build goes on, as far as this one has come.
    int resumeIndex() const { return m_resumeIndex; }
    bool finished() const { return m_finished; }
    // The next step draws a cell: a stop key is read before it; its photo's
    // list index.
    bool nextIsCell() const;
    int nextIndex() const { return m_next; }

    // Takes the next step; stopHeld, read just before a cell, ends the walk there.
    SheetStep step(bool stopHeld);

private:
    SheetStep finishedStep() const
    {
        SheetStep step;
        step.resumeIndex = m_resumeIndex;
        return step;
    }

    ViewerState &m_state;
    int m_resumeIndex = 0;
    SheetLayout m_layout;
    int m_pageStart = 0;
    int m_count = 0;
    int m_next = 0;   // S: the list index of the next cell's photo
    int m_row = 1;    // from 1
    int m_column = 0; // cells of the row drawn
    int m_loaded = 0; // k
    bool m_finished = false;
};

// The cell (from 0, row by row) under a point of the sheet's visible part
// (x, y from its top-left corner; scroll the vertical scroll position): the
// 220-pixel pitch from each frame's left and top edges, the first 21 pixels
// of the visible part and anything right of the last column picking nothing.
// Nothing also beyond the last cell the build reached (limit).
std::optional<int> cellAt(QPoint visible, int scroll, const SheetLayout &layout, int limit);

// The row and column (from 0) of the cell showing a list index, in the
// layout of a build that began at pageStart; nothing when it has no cell.
std::optional<QPoint> cellOfIndex(int index, int pageStart, const SheetLayout &layout);

// The count label: the list's length and, when it needs more than a page,
// how many photos come after resumeIndex ("250-170").
QString countLabel(int total, int resumeIndex, int pageLimit = kPageLimit);

// Where back paging resumes: a page before the current page's first photo.
int backPageResume(int resumeIndex, int pageCells, int loadedCount);

} // namespace lumeno
