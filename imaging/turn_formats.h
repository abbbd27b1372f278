#pragma once

#include "jpeg.h"
#include "turn_refusal.h"

#include <QByteArray>
#include <QString>

namespace lumeno::imaging {

// A file's content turned, each format its own way, keeping everything the
// file holds; or, when that cannot be done, the reason (bytes then empty).
struct TurnedContent {
    QByteArray bytes;
    TurnRefusal refused = TurnRefusal::None;
};

inline TurnedContent refusedBecause(TurnRefusal reason)
{
    return {{}, reason};
}

// Each takes a whole file of its format and the turn as seen on screen (Right
// or Left); an orientation the file records stays, the stored pixels turned
// to suit.

// PNG: pixels at their own depth (palette, grey, 16 bits, alpha) moved, every
// other chunk kept in its place (physical sizes turned along).
TurnedContent turnPng(const QByteArray &png, JpegTransform turn);

// GIF: every frame turned on the turned canvas, with its palettes, delays,
// disposal, transparency, comments and extensions.
TurnedContent turnGif(const QByteArray &gif, JpegTransform turn);

// BMP: uncompressed bitmaps of any depth, header, masks, palette and profile kept.
TurnedContent turnBmp(const QByteArray &bmp, JpegTransform turn);

// WebP: a lossless picture turned exactly, its ICCP, EXIF and XMP chunks kept.
TurnedContent turnWebp(const QByteArray &webp, JpegTransform turn);

// HEIF and AVIF: the primary picture's (and its thumbnails') rotation
// property changed; the coded pixels are not touched.
TurnedContent turnHeif(const QByteArray &heif, JpegTransform turn);

// TIFF: every page turned at its own depth, photometric and compression, its
// tags kept.
TurnedContent turnTiff(const QByteArray &tiff, JpegTransform turn);

} // namespace lumeno::imaging
