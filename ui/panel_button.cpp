/*
 * Makes a push button out of a frame and a caption label. A left press sinks the bevel and sets
 * m_pressed; the matching release raises it again and emits clicked().
 */
#include "panel_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

namespace lumeno {

PanelButton::PanelButton(const QString &caption, QWidget *parent) : QFrame(parent), m_caption(new QLabel(caption, this))
{
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(2);
    setCursor(Qt::PointingHandCursor);
    setAutoFillBackground(true);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_caption, 0, Qt::AlignCenter);
    // Without this the label, not the button, would be the first to get presses made on the
    // caption.
    m_caption->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PanelButton::setColour(const QColor &colour)
{
    m_colour = colour;
    QPalette pal = palette();
    // Shows only because the constructor turned on the automatic filling of the background.
    pal.setColor(QPalette::Window, colour);
    setPalette(pal);
}

QString PanelButton::text() const
{
    return m_caption->text();
}

void PanelButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        setFrameShadow(QFrame::Sunken);
    }
    QFrame::mousePressEvent(event);
}

void PanelButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_pressed) {
        m_pressed = false;
        setFrameShadow(QFrame::Raised);
        // Letting go outside the button cancels the click, though the bevel has already been
        // raised.
        if (rect().contains(event->position().toPoint()) && isEnabled())
            emit clicked();
    }
    QFrame::mouseReleaseEvent(event);
}

} // namespace lumeno
