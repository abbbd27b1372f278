#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace lumeno {

// What the command line asks: a photo to open (the first argument; later ones
// are ignored), or an answer to print before any window (--help, --version,
// or an option not known, with the usage).
struct CommandLine {
    std::optional<QString> photo;
    std::optional<QString> answer; // printed instead of starting
    int exitCode = 0;
};

CommandLine readCommandLine(const QStringList &arguments);

// Where the desktop is Wayland with X11 beside it (DISPLAY set) and the user
// chose no platform, the windows go through X11: their places on the screen,
// staying on top and moving the cursor need it.
void choosePlatform();

} // namespace lumeno
