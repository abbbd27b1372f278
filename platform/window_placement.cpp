#include "window_placement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <optional>

namespace lumeno {

void centreOnScreen(QWidget *window)
{
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize size = window->size();
    // Client coordinates: the window manager puts its frame around them.
    window->setGeometry(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2,
                        size.width(), size.height());
}

QMargins frameMargins(const QWidget *window)
{
    const QRect outer = window->frameGeometry();
    const QRect client = window->geometry();
    const QMargins frame(client.left() - outer.left(), client.top() - outer.top(), outer.right() - client.right(),
                         outer.bottom() - client.bottom());
    // A frame not (or no longer) told, as while the window manager takes the
    // window in: none rather than one that would size the window past the screen.
    if (!outer.isValid() || frame.left() < 0 || frame.top() < 0 || frame.right() < 0 || frame.bottom() < 0)
        return {};
    return frame;
}

void placeInside(QWidget *window, const QRect &outer, const QMargins &frame)
{
    window->setGeometry(outer.marginsRemoved(frame));
}

namespace {

// The frame the window manager tells for a window, in the screen's pixels
// (_NET_FRAME_EXTENTS: left, right, top, bottom); nothing where it is not told.
std::optional<QMargins> frameExtents(const QWidget *window)
{
    const auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection || !window->windowHandle())
        return std::nullopt;
    static const QByteArray name("_NET_FRAME_EXTENTS");
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, uint16_t(name.size()), name.constData()), nullptr);
    if (!atom)
        return std::nullopt;
    const xcb_atom_t extents = atom->atom;
    std::free(atom);
    if (extents == XCB_ATOM_NONE)
        return std::nullopt;
    xcb_get_property_reply_t *property = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, xcb_window_t(window->winId()), extents, XCB_ATOM_CARDINAL, 0, 4),
        nullptr);
    if (!property)
        return std::nullopt;
    std::optional<QMargins> frame;
    if (property->format == 32 && xcb_get_property_value_length(property) == 16 && window->isVisible()) {
        const auto *v = static_cast<const uint32_t *>(xcb_get_property_value(property));
        frame = QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3]));
    }
    std::free(property);
    return frame;
}

} // namespace

bool frameKnown(const QWidget *window)
{
    return frameExtents(window).has_value() || !frameMargins(window).isNull();
}

QRect clientInside(const QWidget *framed, const QRect &outer)
{
    const qreal ratio = framed->devicePixelRatioF();
    const auto extents = frameExtents(framed);
    if (!extents)
        return outer.marginsRemoved(frameMargins(framed));
    // Whole screen pixels inside the outer bounds, then the logical ones:
    // the nearest place, and the largest size that stays inside (a window
    // manager keeps a window of a fixed size that would pass the screen's
    // edge off its size).
    const QRectF device(outer.x() * ratio + extents->left(), outer.y() * ratio + extents->top(),
                        outer.width() * ratio - extents->left() - extents->right(),
                        outer.height() * ratio - extents->top() - extents->bottom());
    return QRect(qRound(device.x() / ratio), qRound(device.y() / ratio), int(std::floor(device.width() / ratio)),
                 int(std::floor(device.height() / ratio)));
}

void keepItsSize(QWidget *window)
{
    const auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection || !window->isVisible() || !window->windowHandle())
        return;
    const auto id = xcb_window_t(window->winId());
    xcb_get_geometry_reply_t *held = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr);
    if (!held)
        return;
    const QSize real(held->width, held->height);
    std::free(held);
    const qreal ratio = window->devicePixelRatioF();
    const QSize wanted(qRound(window->width() * ratio), qRound(window->height() * ratio));
    if (std::abs(real.width() - wanted.width()) <= ratio && std::abs(real.height() - wanted.height()) <= ratio)
        return;
    const uint32_t size[] = {uint32_t(wanted.width()), uint32_t(wanted.height())};
    xcb_configure_window(connection, id, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    xcb_flush(connection);
}

void clickInWindow(QWidget *window, const QPoint &global)
{
    QWidget *target = window->childAt(window->mapFromGlobal(global));
    if (!target && window->rect().contains(window->mapFromGlobal(global)))
        target = window;
    if (!target)
        return;
    const QPointF local = target->mapFromGlobal(QPointF(global));
    QMouseEvent press(QEvent::MouseButtonPress, local, QPointF(global), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, local, QPointF(global), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
}

} // namespace lumeno
