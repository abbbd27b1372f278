#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace lumeno {

enum class TurnDirection { Right, Left };

// The MIME type a turned file is written with, by the file's lower-cased
// extension (.jpg .jpeg .bmp .png .tif .gif); empty for files that are not turned.
QString rotationMimeType(const QString &path);

enum class RotateResult { NotRotatable, Rotated, Failed };

// A photo's metadata (EXIF, XMP, IPTC, colour profile), read to be written
// into the turned photo.
struct Metadata;

// Writes metadata into a JPEG (orientation reset, pixel sizes set): the new
// file content, or nothing when it cannot be written.
using MetadataWriter =
    std::function<std::optional<QByteArray>(const QByteArray &jpeg, const Metadata &, int width, int height)>;
std::optional<QByteArray> writeJpegMetadata(const QByteArray &jpeg, const Metadata &meta, int width,
                                            int height);

// Turns the photo file a quarter turn and writes it over itself, upright (an
// EXIF orientation is applied and reset). A JPEG is turned losslessly when its
// size allows; otherwise it is re-encoded at its own estimated quality with its
// metadata kept, as much of it as can be written. The file is replaced only by
// a complete new one.
RotateResult rotatePhotoFile(const QString &path, TurnDirection direction,
                             const MetadataWriter &writer = writeJpegMetadata);

// The quality (1-100) a JPEG was written at, estimated from its luminance
// quantisation table against the standard one; nothing when it is no JPEG.
std::optional<int> estimateJpegQuality(const QByteArray &jpeg);

} // namespace lumeno
