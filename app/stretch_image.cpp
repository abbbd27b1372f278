#include "stretch_image.h"

#include "imaging/picture.h"

#include <QPainter>

namespace lumeno {

StretchImage::StretchImage(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void StretchImage::setPicture(const QImage &image)
{
    m_image = imaging::forScreen(image);
    m_scaled = QPixmap();
    update();
}

void StretchImage::paintEvent(QPaintEvent *)
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return;
    if (m_scaled.size() != size())
        m_scaled = QPixmap::fromImage(
            m_image.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_scaled);
}

} // namespace lumeno
