#include "sheet_view.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>

namespace lumeno {

SheetView::SheetView(const QImage &sheet, const QColor &background, QWidget *parent)
    : QWidget(parent), m_sheet(sheet), m_background(background)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::PointingHandCursor);
}

void SheetView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect area = event->rect();
    // The drawing is in the screen's pixels (its ratio set): drawn one to one.
    const QSize sheet = m_sheet.deviceIndependentSize().toSize();
    const QRect drawn = area & QRect(0, 0, sheet.width(), std::min(sheet.height(), m_drawnHeight));
    if (!drawn.isEmpty()) {
        painter.save();
        painter.setClipRect(drawn);
        painter.drawImage(QPointF(0, 0), m_sheet);
        painter.restore();
    }
    // Below the drawing, the background.
    const QRegion rest = QRegion(area) - QRegion(drawn);
    for (const QRect &part : rest)
        painter.fillRect(part, m_background);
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
