#pragma once

#include <QImage>

class QIODevice;

namespace lumeno::imaging {

// The largest side a GIF holds.
constexpr int kMaxGifSide = 65535;

// Writes the image as a one-frame GIF89a: reduced to at most 256 colours, with
// pixels less than half opaque written as the transparent colour. False for
// a picture wider or taller than a GIF holds.
bool writeGif(const QImage &image, QIODevice &device);

} // namespace lumeno::imaging
