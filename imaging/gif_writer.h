#pragma once

#include <QImage>

class QIODevice;

namespace lumeno::imaging {

// Writes the image as a one-frame GIF89a: reduced to at most 256 colours, with
// pixels less than half opaque written as the transparent colour.
bool writeGif(const QImage &image, QIODevice &device);

} // namespace lumeno::imaging
