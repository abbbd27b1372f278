/*
 * Holds the cells of a sheet in a map and paints them on request, to a widget or into an image. A
 * frame and a thumbnail arrive in separate calls and meet in one cell through its corner. A new
 * ratio starts an empty drawing, since one ratio serves all the thumbnails held.
 */
#include "sheet_drawing.h"

#include "core/fits.h"
#include "core/sheet.h"

#include <QPainter>

namespace lumeno {

SheetDrawing::SheetDrawing(const QColor &background, const QColor &framePen)
    : m_background(background), m_framePen(framePen)
{
}

void SheetDrawing::begin(double ratio)
{
    m_cells.clear();
    m_ratio = ratio;
    m_begun = true;
}

void SheetDrawing::addFrame(QPoint corner)
{
    Cell &cell = m_cells[key(corner)];
    cell.corner = corner;
    cell.framed = true;
}

void SheetDrawing::setThumbnail(QPoint corner, const QRect &place, const QImage &thumbnail)
{
    Cell &cell = m_cells[key(corner)];
    cell.corner = corner;
    cell.place = place;
    cell.thumbnail = thumbnail;
}

QRect SheetDrawing::cellArea(QPoint corner)
{
    // The frame's pen is 2 wide and so reaches outside its rectangle; with the margin, a cell at
    // (20, 20) starts at (18, 18).
    return QRect(corner, QSize(kFrameSide, kFrameSide)).adjusted(-2, -2, 2, 2);
}

void SheetDrawing::paint(QPainter &painter, const QRect &area) const
{
    painter.fillRect(area, m_background);
    for (const Cell &cell : m_cells) {
        if (!cellArea(cell.corner).intersects(area))
            continue;
        if (cell.framed) {
            painter.save();
            painter.setPen(QPen(m_framePen, 2));
            painter.setBrush(Qt::NoBrush); // inside, the background filled above
            painter.drawRoundedRect(QRect(cell.corner, QSize(kFrameSide - 1, kFrameSide - 1)), 10, 10);
            painter.restore();
        }
        if (!cell.thumbnail.isNull() && cell.place.intersects(area)) {
            painter.save();
            painter.scale(1 / m_ratio, 1 / m_ratio);
            // The scale above makes one unit a screen pixel, so the place is multiplied back: at
            // ratio 1.5, (22, 48) becomes (33, 72).
            painter.drawImage(QPointF(cell.place.topLeft()) * m_ratio, cell.thumbnail);
            painter.restore();
        }
    }
}

QImage SheetDrawing::rendered(QSize size) const
{
    // At least one pixel, as QPainter cannot begin on a null image.
    QImage sheet(deviceSize(size, m_ratio).expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    sheet.setDevicePixelRatio(m_ratio);
    QPainter painter(&sheet);
    paint(painter, QRect(QPoint(0, 0), size));
    return sheet;
}

} // namespace lumeno
