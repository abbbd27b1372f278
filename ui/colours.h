#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace lumeno {

// The colours the windows share.
namespace colours {
inline const QColor Active{24, 167, 153}; // the panel showing the slide show's motion
inline const QColor Panel{0, 240, 240};   // the viewer's strip and its panels
inline const QColor PhotoArea{2, 55, 68}; // behind the viewer's photo
inline const QColor Aqua{0, 255, 255};
inline const QColor GaugeBar{13, 134, 255};
} // namespace colours

// Gives a widget a background of its own colour.
inline void setBackground(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// Gives a widget's text a colour.
inline void setTextColour(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

} // namespace lumeno
