#pragma once

#include <QByteArrayView>
#include <QImage>

#include <optional>

namespace lumeno::imaging {

// Decodes a PNG of 8-bit RGB or RGBA pixels, not interlaced and without
// chunks that change its colours (as thumbnail caches write them), with
// libdeflate: some twice as fast as libpng over zlib, and a cached sheet
// reads 84 of them at a time. Pixels as Qt's reader gives them (RGB32 or
// ARGB32). A null image for a broken file (a CRC, the compressed data, a
// side over mostSide); nullopt for any other kind of PNG, for another reader.
std::optional<QImage> decodeSimplePng(QByteArrayView png, int mostSide);

} // namespace lumeno::imaging
