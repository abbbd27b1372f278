#pragma once

#include "metadata.h"
#include "surface.h"

#include <QString>

namespace lumeno::imaging {

enum class TurnResult { Turned, Failed };

// Turns a photo file a quarter turn and writes it over itself with the
// encoder of the MIME type, upright (an EXIF orientation is applied and
// reset). A JPEG is turned losslessly when its size allows; otherwise it is
// re-encoded at its own estimated quality; either way it keeps as much of its
// metadata as can be written. Other formats are decoded, turned and written
// with their encoder's defaults. The file is read once, and replaced only by
// a complete new one.
TurnResult turnPhotoFile(const QString &path, const QString &mimeType, TurnDirection direction,
                         const MetadataWriter &writer = writeMetadata);

} // namespace lumeno::imaging
