#pragma once

#include <QString>
#include <functional>

namespace lumeno {

// Asks the desktop to use a picture file as its wallpaper and keep the setting.
// Tried in order: the desktop portal (org.freedesktop.portal.Wallpaper), the
// desktop's own setting by XDG_CURRENT_DESKTOP (GNOME, Cinnamon, MATE, XFCE,
// KDE Plasma), then feh or xwallpaper on a bare X session. Programs are
// started with argument lists, never through a shell. done(true) when a route
// took the picture; done runs later, on the event loop.
void setDesktopWallpaper(const QString &path, std::function<void(bool)> done);

// A path as a GVariant text string, for gsettings.
QString gvariantString(const QString &text);

} // namespace lumeno
