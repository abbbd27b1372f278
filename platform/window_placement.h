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

// Whether the window manager has told the frame around a window (to the
// window system, or to Qt, which may learn it later or never).
bool frameKnown(const QWidget *window);

// The client area inside outer bounds (logical pixels) when a window's
// frame is the one the window manager put around `framed`: counted in the
// screen's pixels where the window system tells the frame in them (a frame
// of one screen pixel at 200% is half a logical pixel, which the frame in
// logical pixels rounds to a whole one), else with the frame Qt knows.
QRect clientInside(const QWidget *framed, const QRect &outer);

// Gives a window the client area inside outer bounds, with the frame it had:
// set before the window is shown, the X server places the client area there
// whatever the window manager has yet to tell of its new frame.
void placeInside(QWidget *window, const QRect &outer, const QMargins &frame);

// Asks the window system again for a window's own size when the window it
// holds differs from it by more than a logical pixel: a window manager busy
// placing a window it has just mapped may drop a size asked for meanwhile,
// while Qt goes on believing the window has it. Nothing where the window
// system cannot be asked (offscreen).
void keepItsSize(QWidget *window);

// One press and release of the left button at a screen point, for the
// control of the window under it (nothing when the point is outside the
// window): a click where the cursor rests, never one for another program.
void clickInWindow(QWidget *window, const QPoint &global);

} // namespace lumeno
