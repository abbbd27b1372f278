#pragma once

#include <QByteArray>
#include <QImage>
#include <functional>
#include <optional>

namespace lumeno::imaging {

// Where an encoded file goes as it is made: false when the bytes could not be
// taken, which ends the encoding.
using ByteSink = std::function<bool(const char *data, qint64 length)>;

// Whether writePngFast takes pictures of this pixel format.
bool pngFastTakes(QImage::Format format);

// Encodes a 32-bit or grey picture as a PNG quickly: 8 bits a channel (RGB,
// RGB with alpha when it has transparency, or grey), the "sub" filter and a
// fast zlib level, which for photos makes files about the size of the usual
// settings in a fraction of their time. The file goes to the sink as it is
// made; chunks (whole PNG chunks: length, type, data, CRC) are put right
// after the header, before the pixels. False for other pixel formats (the
// caller uses Qt's writer) or when it cannot be encoded.
[[nodiscard]] bool writePngFast(const QImage &image, const ByteSink &sink, const QByteArray &chunks = {});

// The same, into memory.
std::optional<QByteArray> encodePngFast(const QImage &image);

// A whole chunk: its length, type, data and CRC.
QByteArray pngChunk(const char type[4], const QByteArray &data);

// A whole tEXt chunk (Latin-1 keyword and text).
QByteArray pngTextChunk(const QByteArray &keyword, const QByteArray &text);

// The ancillary chunks of a PNG file's content (all but IHDR, PLTE, IDAT and
// IEND), whole and in their order; empty when it is not a PNG. A colour
// profile without a name is given the name "ICC profile".
QByteArray pngAncillaryChunks(const QByteArray &png);

} // namespace lumeno::imaging
