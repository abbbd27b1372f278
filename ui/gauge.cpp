/*
 * Paints progress as a plain bar over a background. The setters only store values and ask for a
 * repaint, so they can be called in any order; the bar's width is worked out at each paint.
 */
#include "gauge.h"

#include <QPainter>

#include <algorithm>

namespace lumeno {

Gauge::Gauge(QWidget *parent) : QWidget(parent) {}

void Gauge::setColours(const QColor &background, const QColor &bar)
{
    m_background = background;
    m_bar = bar;
    update();
}

void Gauge::setRange(int minimum, int maximum)
{
    m_minimum = minimum;
    m_maximum = maximum;
    update();
}

void Gauge::setProgress(int progress)
{
    m_progress = progress;
    update();
    emit progressSet(progress);
}

void Gauge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_background);
    const qint64 span = qint64(m_maximum) - m_minimum;
    if (span <= 0)
        return;
    // Progress outside the range is held to its ends. At 50 in a range of 0 to 200, a gauge 300
    // pixels wide gets a bar of 300 * 50 / 200 = 75 pixels.
    const qint64 done = std::clamp<qint64>(qint64(m_progress) - m_minimum, 0, span);
    painter.fillRect(QRect(0, 0, int(width() * done / span), height()), m_bar);
}

} // namespace lumeno
