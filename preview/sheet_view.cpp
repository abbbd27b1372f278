/*
 * Shows a drawing it only refers to, so the drawing must outlive its painting, and passes double
 * clicks and menu requests on as signals.
 */
#include "sheet_view.h"

#include "sheet_drawing.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>

namespace lumeno {

SheetView::SheetView(const SheetDrawing &drawing, QWidget *parent) : QWidget(parent), m_drawing(drawing)
{
    // Qt then erases nothing before a paint; the drawing fills the exposed area with its
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::PointingHandCursor);
}

void SheetView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    m_drawing.paint(painter, event->rect());
    // Drawn last, over the cells: a pointer at (100, 50) gives a line from x 94 to 106.
    if (m_pointer) {
        painter.setPen(QPen(Qt::black, 1));
        painter.drawLine(*m_pointer - QPoint(6, 0), *m_pointer + QPoint(6, 0));
        painter.drawLine(*m_pointer - QPoint(0, 6), *m_pointer + QPoint(0, 6));
    }
}

void SheetView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        emit doubleClicked();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void SheetView::contextMenuEvent(QContextMenuEvent *event)
{
    emit menuRequested(event->globalPos());
}

} // namespace lumeno
