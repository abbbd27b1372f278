/*
 * Draws, scales and turns decoded pictures with QPainter and QImage transforms, onto a target
 * owned elsewhere or into a new image. The drawing class holds just a reference to its target and
 * opens a painter per call, so nothing stays open between calls. The free functions return new
 * pictures and leave their source as it was; an empty result stands for failure. Drawing for a
 * window goes through the same class when the picture is opaque, and takes a separate route when
 * it has alpha.
 */
#include "surface.h"

#include "colour.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>

namespace lumeno::imaging {

// Binds to the bitmap's own pixels, so the bitmap must outlive the surface.
Surface::Surface(Picture &bitmap) : m_target(bitmap.image()) {}

Surface::Surface(QImage &target) : m_target(target) {}

bool Surface::drawScaled(const Picture &picture, int left, int top, int width, int height)
{
    if (m_target.isNull() || picture.isNull())
        return false;
    // Nothing to draw counts as success, unlike an empty target or picture.
    if (width == 0 || height == 0)
        return true;
    QPainter painter(&m_target);
    // Bilinear, as the reference imaging library draws by default.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(left, top, width, height), picture.image());
    return true;
}

bool Surface::drawTurned(const Picture &picture, QPoint topLeft, QPoint topRight, QPoint bottomLeft)
{
    if (m_target.isNull() || picture.isNull())
        return false;
    const QImage &source = picture.image();
    const QPoint across = topRight - topLeft;
    const QPoint down = bottomLeft - topLeft;

    // A quarter turn (or a mirror) onto whole pixels: turn the pixels exactly,
    // then draw them into the rectangle the three points span.
    const bool axisAligned = (across.y() == 0 && down.x() == 0) || (across.x() == 0 && down.y() == 0);
    if (axisAligned) {
        // Only the signs matter here; the size comes from the rectangle below. For a 400 x 300
        // picture turned right, with corners (300,0), (300,400) and (0,0), across is (0,400) and
        // down (-300,0), giving the matrix 0, 1, -1, 0.
        const QTransform unitTurn(
            across.x() == 0 ? 0 : (across.x() > 0 ? 1 : -1), across.y() == 0 ? 0 : (across.y() > 0 ? 1 : -1),
            down.x() == 0 ? 0 : (down.x() > 0 ? 1 : -1), down.y() == 0 ? 0 : (down.y() > 0 ? 1 : -1), 0, 0);
        const QImage turned = source.transformed(unitTurn);
        if (turned.isNull())
            return false;
        // The fourth corner, (0,400) in that example; the extremes then span 300 x 400 from (0,0),
        // whichever way the corners run.
        const QPoint farCorner = topRight + down;
        const int left = std::min({topLeft.x(), topRight.x(), bottomLeft.x(), farCorner.x()});
        const int right = std::max({topLeft.x(), topRight.x(), bottomLeft.x(), farCorner.x()});
        const int top = std::min({topLeft.y(), topRight.y(), bottomLeft.y(), farCorner.y()});
        const int bottom = std::max({topLeft.y(), topRight.y(), bottomLeft.y(), farCorner.y()});
        QPainter painter(&m_target);
        painter.drawImage(QRectF(left, top, right - left, bottom - top), turned);
        return true;
    }

    // Maps source pixel units to the target: x = width lands on topRight, y = height on
    // bottomLeft. The division is in double, as whole numbers would lose the fraction.
    const QTransform transform(double(across.x()) / source.width(), double(across.y()) / source.width(),
                               double(down.x()) / source.height(), double(down.y()) / source.height(), topLeft.x(),
                               topLeft.y());
    QPainter painter(&m_target);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setTransform(transform);
    painter.drawImage(QPointF(0, 0), source);
    return true;
}

Picture scaledTo(const Picture &picture, QSize size)
{
    // Widened to 64 bits before multiplying, so a huge size cannot overflow past the limit.
    if (picture.isNull() || size.isEmpty() || qint64(size.width()) * size.height() > kMaxPixels)
        return {};
    QImage scaled = picture.image().scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (scaled.isNull())
        return {};
    return Picture(std::move(scaled));
}

QImage drawnForScreen(const Picture &picture, QSize size, QColor background)
{
    QImage drawn(size, QImage::Format_RGB32);
    if (drawn.isNull())
        return {};
    drawn.fill(background);
    // An opaque picture covers the whole background, so converting the finished image alters no
    // background pixel.
    if (!picture.image().hasAlphaChannel()) {
        Surface(drawn).drawScaled(picture, 0, 0, size.width(), size.height());
        convertForDisplay(drawn, picture.iccProfile());
        return drawn;
    }
    QImage own(size, QImage::Format_ARGB32);
    if (own.isNull())
        return {};
    own.fill(Qt::transparent);
    {
        // The painter's scope ends before the conversion, which works on the same pixels.
        QPainter painter(&own);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, size.width(), size.height()), picture.image());
    }
    convertForDisplay(own, picture.iccProfile());
    QPainter(&drawn).drawImage(0, 0, own);
    return drawn;
}

Picture turnedQuarter(const Picture &source, TurnDirection direction)
{
    if (source.isNull())
        return {};
    // Whole pixels moved, in the picture's own format: none is blended or
    // premultiplied on the way.
    QImage turned = source.image().transformed(QTransform().rotate(direction == TurnDirection::Right ? 90 : -90));
    if (turned.isNull())
        return {};
    // The stated size can differ from the pixels held, as with a photo decoded reduced, so it is
    // swapped separately: 4000 x 3000 becomes 3000 x 4000.
    Picture target(std::move(turned), source.size().transposed());
    target.setIccProfile(source.iccProfile());
    return target;
}

} // namespace lumeno::imaging
