#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace lumeno {

enum class TurnDirection { Right, Left };

// The MIME type a turned file is written with, by the file's lower-cased
// extension (.jpg .jpeg .bmp .png .tif .gif); empty for files that are not turned.
QString rotationMimeType(const QString &path);

enum class RotateResult { NotRotatable, Rotated, Failed };

// Turns the photo file a quarter turn and writes it over itself, upright (an
// EXIF orientation is applied and reset). A JPEG is turned losslessly when its
// size allows; otherwise it is re-encoded at its own estimated quality with its
// metadata kept. The file is replaced only by a complete new one.
RotateResult rotatePhotoFile(const QString &path, TurnDirection direction);

// The quality (1-100) a JPEG was written at, estimated from its luminance
// quantisation table against the standard one; nothing when it is no JPEG.
std::optional<int> estimateJpegQuality(const QByteArray &jpeg);

} // namespace lumeno
