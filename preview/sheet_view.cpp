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
    const QRect drawn = area & m_sheet.rect() & QRect(0, 0, m_sheet.width(), m_drawnHeight);
    if (!drawn.isEmpty())
        painter.drawImage(drawn.topLeft(), m_sheet, drawn);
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
