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
    painter.fillRect(area, m_background);
    if (!m_sheet.isNull())
        painter.drawImage(area.topLeft(), m_sheet, area);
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
