#pragma once

#include <QString>

class QWidget;

namespace lumeno {

class Platform;

// The viewer's commands on the current photo's file, after the window has
// stopped its slide show and released the photo. They ask and answer through
// the platform's dialogs and message boxes, over the given window.

// Copies the file into the folder "Скопированное фото" of the folder chosen
// in a save dialog, which starts in lastCopyFolder while that exists (else
// in the file's own folder); a completed copy remembers the chosen folder.
void copyPhotoFile(Platform &platform, QWidget *window, const QString &path, QString &lastCopyFolder);

// Moves the file to the path chosen in a save dialog. True when it asked and
// tried (the file may be gone from its place).
bool movePhotoFile(Platform &platform, QWidget *window, const QString &path);

// Asks the desktop to use the file as its wallpaper; says so when it refuses.
void setPhotoAsWallpaper(Platform &platform, QWidget *window, const QString &path);

} // namespace lumeno
