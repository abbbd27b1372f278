#pragma once

#include "picture.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QSize>

namespace lumeno::imaging {

// HEIF files (HEIC photos and AVIF pictures alike), read with libheif.

// Heif or Avif for a file that starts as one (its 'ftyp' box names a HEIF or
// AVIF brand), else Unknown.
Format heifFormatOf(QByteArrayView head);

// The primary picture's size as shown (its rotation and crop applied), from
// the file's boxes (its coded pixels are not read); 0 x 0 when the file
// cannot be read.
QSize heifSize(QIODevice &device);

// Decodes the primary picture, upright as the file's own transforms say (an
// EXIF orientation inside is not applied again), alpha kept, its colour
// profile (ICC, or one made from its 'nclx' description) with it. With a
// fitting box, a thumbnail the file holds is decoded instead when it covers
// what the fit draws. 0 x 0 when it does not decode or is too large.
// Only the boxes and the coded pixels of the picture decoded are read.
Picture decodeHeif(QIODevice &device, const DecodeHints &hints);

// The primary picture's EXIF block (a TIFF header and its directories, the
// offset before it skipped) and XMP packet; empty when it has none.
struct EmbeddedMetadata {
    QByteArray exif;
    QByteArray xmp;
};
EmbeddedMetadata heifMetadata(QIODevice &device);

} // namespace lumeno::imaging
