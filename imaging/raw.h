#pragma once

#include "file_probes.h"
#include "picture.h"

#include <QByteArray>
#include <QString>

namespace lumeno::imaging {

// Whether a file's content is a camera's RAW photo: a DNG (a TIFF with a DNG
// version), Canon's CR2 and CR3, Fujifilm's RAF, Olympus's ORF, Panasonic's
// RW2, or a TIFF-built RAW of another maker (Nikon's NEF, Sony's ARW,
// Pentax's PEF: a TIFF naming its camera whose first page is a reduced one or
// that holds further pages). By its bytes, never its name.
bool isRawContent(const ReadAt &readAt, qint64 size);

// Decodes a RAW file through LibRaw, upright by its own orientation. For a
// box the camera's embedded preview covers, the preview (a JPEG, decoded
// reduced for the box); otherwise the raw data, developed with the camera's
// white balance into sRGB, at half size when that covers the box. A broken
// RAW, or one declaring more pixels than are ever decoded, fails cleanly.
Picture decodeRawFile(const QString &path, const DecodeHints &hints);
Picture decodeRawBytes(const QByteArray &bytes, const DecodeHints &hints);

// A RAW file's upright size from its headers; 0 x 0 when LibRaw cannot open it.
QSize rawPhotoSize(const QString &path);

} // namespace lumeno::imaging
