#pragma once

#include "picture.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QSize>

namespace lumeno::imaging {

// WebP files, still and animated, read with libwebp.

// Whether a file starts as a WebP file (a RIFF file of form "WEBP").
bool isWebp(QByteArrayView head);

// The picture's size (an animation's canvas) from its header; 0 x 0 when it
// cannot be read.
QSize webpSize(const QByteArray &file);

// Decodes the picture, or an animation's first frame on its canvas, alpha
// kept, its ICC profile with it; 0 x 0 when it does not decode whole or is
// too large.
Picture decodeWebp(const QByteArray &file, QSize fitBox = {});

} // namespace lumeno::imaging
