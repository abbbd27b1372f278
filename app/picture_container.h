#pragma once

#include "imaging/picture.h"

#include <QString>
#include <optional>

namespace lumeno {

// The main window's picture: loads a file with the decoder its extension names
// (nine extensions, letter case ignored) and reports the picture's size.
class PictureContainer {
public:
    // Loads the file. On failure returns the error's text and keeps the picture
    // it held before. fitWidth, when above 0, is the widest the picture will be
    // shown, so a large photo may be decoded at a reduced size.
    std::optional<QString> load(const QString &path, int fitWidth = 0);

    const QImage &image() const { return m_picture.image(); }
    const QByteArray &iccProfile() const { return m_picture.iccProfile(); }
    int width() const { return m_picture.width(); }
    int height() const { return m_picture.height(); }

private:
    imaging::Picture m_picture;
};

} // namespace lumeno
