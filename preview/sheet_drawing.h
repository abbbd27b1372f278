#pragma once

#include <QColor>
#include <QImage>
#include <QMap>
#include <QPoint>
#include <QRect>

class QPainter;

namespace lumeno {

// The sheet's drawing: the background, and the cells drawn so far, each its
// rounded frame and its thumbnail, painted where a painter asks. It keeps
// the thumbnails themselves, in the screen's pixels, and no picture of the
// whole page: at 200% such a picture was some 90 MB of fresh memory a page,
// more than the page's thumbnails together.
class SheetDrawing {
public:
    SheetDrawing(const QColor &background, const QColor &framePen);

    // A new drawing for a screen of this ratio: the background alone.
    void begin(double ratio);
    // Whether a drawing was begun (a page was built, or is being built).
    bool begun() const { return m_begun; }
    // The ratio its thumbnails were made for.
    double ratio() const { return m_ratio; }
    // Every cell goes; the background stays.
    void clear() { m_cells.clear(); }

    // A cell's frame, at its corner (its place on the sheet).
    void addFrame(QPoint corner);
    // The thumbnail in a cell, at its place on the sheet, in the screen's
    // pixels (one of its pixels to one of the screen's).
    void setThumbnail(QPoint corner, const QRect &place, const QImage &thumbnail);
    // The cell at this corner goes: the background shows there.
    void clearCell(QPoint corner) { m_cells.remove(key(corner)); }
    // What a cell at this corner covers, its frame's pen included.
    static QRect cellArea(QPoint corner);

    // Paints the part of the sheet in this area (in the sheet's coordinates).
    void paint(QPainter &painter, const QRect &area) const;
    // The sheet from its top-left corner, of this logical size, in the
    // screen's pixels (its ratio set).
    QImage rendered(QSize size) const;

private:
    struct Cell {
        QPoint corner;
        bool framed = false;
        QRect place; // the thumbnail's
        QImage thumbnail;
    };
    // Cells in the order of the page: by row, then column.
    static QPair<int, int> key(QPoint corner) { return {corner.y(), corner.x()}; }

    QColor m_background;
    QColor m_framePen;
    double m_ratio = 1;
    bool m_begun = false;
    QMap<QPair<int, int>, Cell> m_cells;
};

} // namespace lumeno
