#pragma once

#include <QByteArrayView>
#include <QImage>

#include <optional>

namespace lumeno::imaging {

struct SimplePngOptions {
    // The chunks that say the pixels' colours (gAMA, cHRM, sRGB, iCCP) are
    // read as Qt's reader reads them, into the picture's colour space.
    bool colourChunks = false;
    // An earlier picture whose memory the pixels fill when its size and
    // format are theirs (it is left null then), which spares touching fresh
    // memory.
    QImage *into = nullptr;
    // The file's bytes, when they are the very bytes given and the reader may
    // rearrange them (its compressed pixels joined where they lie) rather
    // than copy them; nothing else of the file may be read from them after.
    QByteArray *rearrange = nullptr;
};

// Decodes a PNG of 8-bit RGB or RGBA pixels, not interlaced and without
// chunks that change its colours (as thumbnail caches and most programs
// write them), with libdeflate: some twice as fast as libpng over zlib, and
// a cached sheet reads 84 of them at a time. Pixels as Qt's reader gives
// them (RGB32 or ARGB32). A null image for a broken file (a CRC, the
// compressed data, a side over mostSide); nullopt for any other kind of
// PNG, for another reader.
std::optional<QImage> decodeSimplePng(QByteArrayView png, int mostSide, const SimplePngOptions &options = {});

} // namespace lumeno::imaging
