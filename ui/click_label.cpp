/*
 * Makes a text label clickable: a left-button release inside its rectangle emits clicked(), while
 * one dragged off first does nothing.
 */
#include "click_label.h"

#include <QMouseEvent>

namespace lumeno {

ClickLabel::ClickLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setCursor(Qt::PointingHandCursor);
}

void ClickLabel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

} // namespace lumeno
