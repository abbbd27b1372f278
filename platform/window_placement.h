#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>

class QWidget;

namespace lumeno {

// Moves a top-level window so that its client area is centred in the
// available area of its screen; its size stays as it is.
void centreOnScreen(QWidget *window);

// The frame a window manager has put around a window's client area (nothing
// before it has).
QMargins frameMargins(const QWidget *window);

// Gives a window the client area inside outer bounds, with the frame it had:
// set before the window is shown, the X server places the client area there
// whatever the window manager has yet to tell of its new frame.
void placeInside(QWidget *window, const QRect &outer, const QMargins &frame);

// One press and release of the left button at a screen point, for the
// control of the window under it (nothing when the point is outside the
// window): a click where the cursor rests, never one for another program.
void clickInWindow(QWidget *window, const QPoint &global);

} // namespace lumeno
