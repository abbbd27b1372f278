#pragma once

#include "jpeg.h"

#include <QByteArray>
#include <QSize>

#include <optional>

namespace lumeno::imaging {

// The transform that undoes another.
JpegTransform inverse(JpegTransform transform);

// The transform that turns a picture stored with an EXIF orientation so that
// it shows turned: the stored pixels go through it and the orientation stays.
JpegTransform storedTurn(int orientation, JpegTransform turn);

// Whether a transform swaps a picture's width and height.
bool swapsSides(JpegTransform transform);

// A grid of pixels as raw bytes: width x height units of unitBytes each, rows
// stride bytes apart. Pixels are moved whole, never changed.
struct PixelGrid {
    QByteArray bytes;
    int width = 0;
    int height = 0;
    int unitBytes = 1;
    qsizetype stride = 0; // at least width * unitBytes
};

// The grid transformed, its rows packed (stride width * unitBytes); nothing
// when the memory cannot be had.
std::optional<PixelGrid> transformed(const PixelGrid &grid, JpegTransform transform);

// Rows of samples packed bitsPerPixel (1, 2 or 4) to the byte, most
// significant first, as one byte a pixel, and back (rows padded as given).
PixelGrid unpackBits(const QByteArray &packed, int width, int height, qsizetype stride, int bitsPerPixel);
QByteArray packBits(const PixelGrid &grid, int bitsPerPixel, int rowAlignment = 1);

} // namespace lumeno::imaging
