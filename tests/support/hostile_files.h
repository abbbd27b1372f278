#pragma once

#include <QByteArray>
#include <QString>
#include <QList>
#include <QStringList>

#include <utility>

namespace lumeno::test {

// Files made, as found in the wild, to cost a decoder far more time or memory
// than their size: each must be refused cleanly or decoded within bounds.

// Bits written least significant first, as JPEG XL headers and GIF codes are read.
class BitWriter {
public:
    void put(quint32 value, int bits);
    QByteArray bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
    int m_used = 0;
};

// A JPEG XL code stream header declaring a picture of the size, and nothing after it.
QByteArray jxlHeaderOfSize(quint32 width, quint32 height);

// The JPEG with its last scan repeated that many times more (a progressive
// JPEG made to keep a decoder busy for minutes).
QByteArray withLastScanRepeated(const QByteArray &jpeg, int times);

// A progressive JPEG whose brightness is sampled three times across (a
// sampling the fast decoder cannot classify, left to another decoder).
QByteArray progressiveOddlySampledJpeg(int width, int height);

// An animated WebP (VP8X) said to lie on a 16383 x 16383 canvas, padded past
// the pixels a file of its length may declare.
QByteArray onVastCanvas(QByteArray animatedWebp);

// A HEIF whose primary picture is a grid (heif-enc writes a grid of one tile
// for a JPEG) with the grid's own sides, or its count of tiles, changed
// behind its 'ispe'; empty when the file holds no such grid.
enum class GridLie { Sides20480, Tiles65536 };
QByteArray withGridLie(const QByteArray &heif, GridLie lie);

// A TIFF of 4,095 pages whose directories of 65,534 entries each lie over one
// another, every one beginning inside the one before (803 KB): a turn that
// copies each directory would write gigabytes.
QByteArray overlappingTiffDirectories();

// A PNG of the size, depth (8 or 16) and colour type whose pixels are all
// zero, compressed as far as deflate goes (16384 x 16384 RGBA at 16 bits in
// 2 MB), made without holding its pixels.
QByteArray flatPng(int width, int height, int depth, int colourType);

// A baseline JPEG of 2 KB that declares 16384 x 16384 pixels.
QByteArray jpegDeclaringVastSize();

// Writes the hostile files into the folder, made with the formats' own tools
// where they need them; their names, or an empty list after a failure (the
// test has failed then).
QStringList writeHostileFiles(const QString &folder);

// Broken and hostile DNGs, each named: cut in its header, cut in its pixels,
// bits flipped in its tags, declaring 100000 x 100000 pixels.
QList<std::pair<QString, QByteArray>> brokenDngs();

} // namespace lumeno::test
