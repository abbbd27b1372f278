#pragma once

#include <QLoggingCategory>

// What went wrong where the program says nothing or only a fixed text: silent
// by default, shown with QT_LOGGING_RULES="lumeno.*=true" for a user's report.
Q_DECLARE_LOGGING_CATEGORY(lcDecode)    // lumeno.decode: a picture file that did not decode
Q_DECLARE_LOGGING_CATEGORY(lcWrite)     // lumeno.write: a file that could not be written or turned
Q_DECLARE_LOGGING_CATEGORY(lcFiles)     // lumeno.files: copies, moves and the trash
Q_DECLARE_LOGGING_CATEGORY(lcWallpaper) // lumeno.wallpaper: the desktop refused the wallpaper
