#pragma once

#include "picture.h"

#include <QColor>
#include <QPoint>
#include <QRect>

namespace lumeno::imaging {

// A drawing surface on a bitmap, or on the pixels a window shows. Scaled
// drawing is bilinear, the reference imaging library's default; no caller
// changes it.
class Surface {
public:
    explicit Surface(Picture &bitmap);
    explicit Surface(QImage &target);

    // Draws the whole picture stretched into the integer rectangle; false when
    // the target or the picture is empty.
    bool drawScaled(const Picture &picture, int left, int top, int width, int height);

    // Draws the picture so that its top-left, top-right and bottom-left corners
    // land on the three points; false when the target or the picture is empty,
    // or memory ran out.
    bool drawTurned(const Picture &picture, QPoint topLeft, QPoint topRight, QPoint bottomLeft);

private:
    QImage &m_target;
};

// The picture redrawn at a size, proportions or not: averaged over the pixels
// it covers when reducing (a fine pattern turns to its mean, not to aliases),
// smooth when enlarging. Its own size becomes that size; 0 x 0 when the size
// is empty or larger than any bitmap made.
Picture scaledTo(const Picture &picture, QSize size);

// The picture as a window shows it at a size: scaled, converted from its
// profile to the screen's, on a background (which is not converted). A
// picture with transparency is converted before it is composed, its own
// unpremultiplied colours, so the background and its edges keep theirs.
QImage drawnForScreen(const Picture &picture, QSize size, QColor background);

enum class TurnDirection { Right, Left };

// The picture turned a quarter (right: clockwise), its pixels moved whole in
// their own format, its profile kept; 0 x 0 when it cannot be made.
Picture turnedQuarter(const Picture &source, TurnDirection direction);

} // namespace lumeno::imaging
