#include "surface_view.h"

#include <QMouseEvent>
#include <QPainter>

namespace lumeno {

SurfaceView::SurfaceView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SurfaceView::paintEvent(QPaintEvent *event)
{
    if (m_surface.isNull())
        return;
    // The surface is in the screen's pixels (its ratio set): drawn one to one,
    // within the part to repaint.
    QPainter painter(this);
    painter.setClipRect(event->rect());
    painter.drawImage(QPointF(0, 0), m_surface);
}

void SurfaceView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Handled here: the photo area around must not see it and toggle again.
    if (event->button() == Qt::LeftButton) {
        event->accept();
        emit doubleClicked();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

} // namespace lumeno
