#pragma once

#include "turn_refusal.h"

#include <QByteArray>

#include <optional>
#include <vector>

namespace lumeno::imaging {

// A TIFF page's pixels as they are stored, read and coded again through
// libtiff, in memory.

// How a page's pixels are stored and coded.
struct TiffCoding {
    quint32 width = 0;
    quint32 length = 0;
    quint16 bitsPerSample = 0;
    quint16 samples = 1;
    quint16 compression = 1;
    quint16 photometric = 0;
    quint16 planar = 1; // 1: samples of a pixel together; 2: a plane for each sample
    quint16 predictor = 1;
    quint16 sampleFormat = 1;
    std::vector<quint16> extraSamples;
    bool tiled = false;
    quint32 tileWidth = 0;
    quint32 tileLength = 0;
    quint32 rowsPerStrip = 0;
    std::optional<quint32> t4Options;
    std::optional<quint32> t6Options;
    int orientation = 1;
    bool bigEndian = false; // the file's byte order, which samples of 16 bits and more are coded in
    quint16 fillOrder = 1;  // 2: the bits of each coded byte reversed

    int planes() const { return planar == 2 ? samples : 1; }
    int bitsPerPixel() const { return planar == 2 ? bitsPerSample : bitsPerSample * samples; } // in a plane
    qsizetype rowBytes() const { return (qsizetype(width) * bitsPerPixel() + 7) / 8; }
};

// The most bits a pixel of a plane may have when they are no whole bytes.
constexpr int kMostPackedBits = 56;

// Rows of pixels of any number of bits (up to kMostPackedBits when they are
// no whole bytes), packed most significant first, as units of whole bytes
// with each pixel's bits at the start, and back (rows padded to whole bytes).
QByteArray unpackedPixels(const QByteArray &packed, quint32 width, quint32 height, qsizetype rowBytes, int bits);
QByteArray packedPixels(const QByteArray &units, quint32 width, quint32 height, int bits);

// A page's pixels: a plane for each plane of its coding, rows of rowBytes.
struct TiffRaster {
    TiffCoding coding;
    std::vector<QByteArray> planes;
};

// A page read, or why it cannot be turned (then no raster).
struct TiffPageRead {
    std::optional<TiffRaster> raster;
    TurnRefusal refused = TurnRefusal::None;
};

// The pixels of the page (counted from 0) of a TIFF file, decoded: at most
// pixelBudget of them, and no more than a turn of a file of its size may take.
TiffPageRead readTiffPage(const QByteArray &file, int page, qint64 pixelBudget);

// The raster coded as its coding says: its strips (or tiles), plane after
// plane, as a file would hold them; nothing when the coder fails.
std::optional<std::vector<QByteArray>> encodeTiffRaster(const TiffRaster &raster);

// The number of rows in each strip of the raster once coded (its length
// when it is in one strip, or tiled).
quint32 codedRowsPerStrip(const TiffCoding &coding, quint32 oldLength);

} // namespace lumeno::imaging
