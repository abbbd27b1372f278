#pragma once

#include <QByteArray>
#include <QImage>
#include <optional>

namespace lumeno::imaging {

// Encodes a 32-bit or grey picture as a PNG quickly: 8 bits a channel (RGB,
// RGB with alpha when it has transparency, or grey), the "sub" filter and a
// fast zlib level, which for photos makes files about the size of the usual
// settings in a fraction of their time. Nothing for other pixel formats (the
// caller uses Qt's writer) or when it cannot be encoded.
std::optional<QByteArray> encodePngFast(const QImage &image);

} // namespace lumeno::imaging
