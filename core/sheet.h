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
    int columns = 0;      // cells per row: (scroll box width - 40) div 220
    int pageRows = 0;     // rows of a full page: page limit div columns
    int pageCells = 0;    // photos of a full page
    int rows = 0;         // rows laid out for the photos the build was given
    int rowCells = 0;     // cells of a full row
    int lastRowCells = 0; // cells of the last row when it is not full, else 0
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

// The photos a build shows: count of them from the list index first. Reads
// and clears PreviewStopped; a build that finds nothing left after resumeIndex
// starts again at the first photo (resumeIndex and PreviewPaged back to 0).
struct BuildChoice {
    int count = 0;
    int first = 0;
};
BuildChoice chooseBuild(ViewerState &state, int &resumeIndex);

// The photos the next build will show, changing nothing.
BuildChoice nextBuild(const ViewerState &state, int resumeIndex);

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
