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
    QPainter painter(this);
    painter.drawImage(event->rect().topLeft(), m_surface, event->rect());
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
