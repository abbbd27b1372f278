#pragma once

#include "picture.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QSize>

namespace lumeno::imaging {

// JPEG XL files, bare code streams and containers, read with libjxl.

// Whether a file starts with a JPEG XL signature.
bool isJxl(QByteArrayView head);

// The picture's size as shown (its orientation applied), from its header; 0 x
// 0 when it cannot be read.
QSize jxlSize(const QByteArray &file);

// Decodes the picture (an animation's first frame), upright, alpha kept, the
// colour profile of its pixels with it. With a box that asks for a picture of
// half its size or less, a file that codes its pixels progressively is
// decoded only to its 1:8 pass when that still covers the fit, and kept at
// that resolution. 0 x 0 when it does not decode whole or is too large.
Picture decodeJxl(const QByteArray &file, const DecodeHints &hints);

// A JPEG XL container's EXIF block (its TIFF header on; the offset before it
// skipped) and XMP packet ("Exif" and "xml " boxes, compressed or not); empty
// for a bare code stream or without them.
struct JxlMetadata {
    QByteArray exif;
    QByteArray xmp;
};
JxlMetadata jxlMetadata(const QByteArray &file);

} // namespace lumeno::imaging
