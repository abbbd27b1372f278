#include "stretch_image.h"

#include "core/fits.h"
#include "imaging/colour.h"
#include "imaging/picture.h"

#include <QPainter>

namespace lumeno {

StretchImage::StretchImage(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void StretchImage::setPicture(const QImage &image, const QByteArray &icc)
{
    m_image = imaging::forScreen(image);
    m_icc = icc;
    m_scaled = QPixmap();
    update();
}

void StretchImage::paintEvent(QPaintEvent *)
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return;
    // Scaled to the screen's own pixels (twice the size on a screen at 200%).
    const double ratio = devicePixelRatioF();
    const QSize pixels = deviceSize(size(), ratio);
    if (m_scaled.size() != pixels || m_scaled.devicePixelRatio() != ratio) {
        // In the screen's colours, converted at the size shown.
        QImage scaled = m_image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // Transparency converted as its own colours, not premultiplied ones.
        if (scaled.hasAlphaChannel())
            scaled = scaled.convertToFormat(QImage::Format_ARGB32);
        imaging::convertForDisplay(scaled, m_icc);
        m_scaled = QPixmap::fromImage(imaging::forScreen(scaled));
        m_scaled.setDevicePixelRatio(ratio);
    }
    QPainter painter(this);
    painter.drawPixmap(QPointF(0, 0), m_scaled);
}

} // namespace lumeno
