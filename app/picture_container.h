#pragma once

#include "imaging/picture.h"

#include <QString>

namespace lumeno {

// What reading a picture for the main window came to: the picture, or the
// text of the error that the window shows.
struct PictureRead {
    imaging::Picture picture;
    QString error; // empty when the picture was read

    bool ok() const { return error.isEmpty(); }
};

// Reads a file with the decoder its extension names (nine extensions and
// today's formats, letter case ignored). fitWidth, when above 0, is the widest
// the picture will be shown, so a large photo may be decoded at a reduced
// size. Touches no window: the main window runs it on a worker thread.
PictureRead readMainPicture(const QString &path, int fitWidth = 0);

// The main window's picture: the last one read, kept until another is read.
class PictureContainer {
public:
    void take(imaging::Picture picture) { m_picture = std::move(picture); }

    const QImage &image() const { return m_picture.image(); }
    const QByteArray &iccProfile() const { return m_picture.iccProfile(); }
    int width() const { return m_picture.width(); }
    int height() const { return m_picture.height(); }

private:
    imaging::Picture m_picture;
};

} // namespace lumeno
