/*
 * Turns a PNG held in memory into a QImage, with one walk over its chunks and one over its rows.
 * decodeSimplePng checks the header, joins the compressed bytes of the IDAT chunks, inflates them
 * in one call into a buffer of filtered rows, then undoes each row's filter in place and copies
 * the row into the image. The rows must go from top to bottom, since a filter may refer to the
 * finished row above. Two refusals are kept apart throughout: nullopt leaves the picture to
 * another reader, a null image says that decoding failed.
 */
#include "png_reader.h"

#include <QColorSpace>
#include <QtEndian>

#include <libdeflate.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace lumeno::imaging {

namespace {

// Nine bytes with the terminating zero, so comparisons give the length 8 themselves.
constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";

struct DecompressorFree {
    void operator()(libdeflate_decompressor *d) const { libdeflate_free_decompressor(d); }
};

// A chunk that changes how the pixels are to be read or coloured: left to
// another reader.
bool changesPixels(QByteArrayView type)
{
    // All but PLTE begin with a lower-case letter, which marks a chunk as ancillary; the caller's
    // test for unknown critical chunks would let them pass, so they have to be named here.
    for (const char *other : {"PLTE", "tRNS", "gAMA", "cHRM", "iCCP", "sBIT", "cICP", "mDCv", "cLLi", "acTL"}) {
        if (type == QByteArrayView(other, 4))
            return true;
    }
    return false;
}

// Picks the neighbour (a left, b above, c above left) nearest to a + b - c. With 10, 20 and 12 the
// estimate is 18, the distances are 8, 2 and 6, and b is taken. Ties go to a, then b; another
// order would give other pixels than the encoder meant.
int paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Undoes a row's filter in place; the row before it is undone already (or
// absent for the first row).
bool unfilter(uchar filter, uchar *row, const uchar *above, qsizetype bytes, int unit)
{
    switch (filter) {
    case 0: return true;
    case 1:
        // The first pixel has no left neighbour, which counts as zero, so its bytes stand. The
        // order must rise, as each byte needs the one a pixel before it already undone.
        for (qsizetype i = unit; i < bytes; ++i)
            row[i] = uchar(row[i] + row[i - unit]);
        return true;
    case 2:
        if (above)
            for (qsizetype i = 0; i < bytes; ++i)
                row[i] = uchar(row[i] + above[i]);
        return true;
    case 3:
        for (qsizetype i = 0; i < bytes; ++i) {
            const int left = i >= unit ? row[i - unit] : 0;
            const int up = above ? above[i] : 0;
            // The sum is halved as an int, before anything wraps to a byte: left 200 and up 101
            // give 150, and a stored 200 then becomes 350 - 256 = 94.
            row[i] = uchar(row[i] + ((left + up) >> 1));
        }
        return true;
    case 4:
        for (qsizetype i = 0; i < bytes; ++i) {
            const int left = i >= unit ? row[i - unit] : 0;
            const int up = above ? above[i] : 0;
            const int corner = above && i >= unit ? above[i - unit] : 0;
            row[i] = uchar(row[i] + paeth(left, up, corner));
        }
        return true;
    default: return false;
    }
}

} // namespace

std::optional<QImage> decodeSimplePng(QByteArrayView png, int mostSide)
{
    // The signature and a whole IHDR chunk (4 length, 4 type, 13 data, 4 CRC) must be there, which
    // keeps the fixed offsets read below inside the data.
    if (png.size() < 8 + 25 || png.first(8) != QByteArrayView(kSignature, 8))
        return std::nullopt;
    const auto *bytes = reinterpret_cast<const uchar *>(png.data());
    // IHDR first: width, height, depth, colour type, compression, filter, interlace.
    if (qFromBigEndian<quint32>(bytes + 8) != 13 || png.sliced(12, 4) != "IHDR")
        return QImage();
    const uchar *header = bytes + 16;
    const quint32 width = qFromBigEndian<quint32>(header);
    const quint32 height = qFromBigEndian<quint32>(header + 4);
    const uchar depth = header[8];
    const uchar colourType = header[9];
    // Tested before the sides, so that a kind meant for another reader gives nullopt even when it
    // is too large.
    if (depth != 8 || (colourType != 2 && colourType != 6) || header[10] != 0 || header[11] != 0 || header[12] != 0)
        return std::nullopt;
    if (width == 0 || height == 0 || width > quint32(mostSide) || height > quint32(mostSide))
        return QImage();

    // The compressed pixels of every IDAT, each chunk's CRC checked.
    QByteArray compressed;
    bool ended = false;
    bool srgb = false;
    // Starts at IHDR again, so that its CRC is checked too. Only IEND ends the walk well; bytes
    // after it are not looked at.
    for (qsizetype at = 8; !ended;) {
        if (at + 12 > png.size())
            return QImage(); // cut short
        const quint32 length = qFromBigEndian<quint32>(bytes + at);
        // The data must leave room for the chunk's other 12 bytes: at 33 in a file of 100 bytes, a
        // length of up to 55 passes.
        if (length > quint32(png.size() - at - 12))
            return QImage();
        const QByteArrayView type = png.sliced(at + 4, 4);
        const quint32 crc = qFromBigEndian<quint32>(bytes + at + 8 + length);
        // The CRC covers the type and the data but not the length field.
        if (libdeflate_crc32(0, bytes + at + 4, 4 + size_t(length)) != crc)
            return QImage();
        // Asked after the CRC has passed, so that a damaged chunk counts as a broken file and not
        // as another kind of PNG.
        if (changesPixels(type))
            return std::nullopt;
        // The IDAT chunks are pieces of one zlib stream, cut anywhere, so they are joined in file
        // order before inflating.
        if (type == "IDAT")
            compressed.append(png.sliced(at + 8, length));
        else if (type == "IEND")
            ended = true;
        else if (type == "sRGB")
            srgb = true;
        else if (type != "IHDR" && !(type[0] & 0x20))
            return std::nullopt; // a critical chunk this reader does not know
        at += 12 + qsizetype(length);
    }

    const int unit = colourType == 6 ? 4 : 3;
    const qsizetype rowBytes = qsizetype(width) * unit;
    // Each row has its filter byte in front: 50 rows of 100 RGB pixels take 50 * 301 = 15050
    // bytes.
    const size_t filteredBytes = size_t(height) * size_t(rowBytes + 1);
    std::unique_ptr<uchar[]> filtered(new (std::nothrow) uchar[filteredBytes]);
    if (!filtered)
        return QImage();
    // One for each thread, kept for its later pictures, because a decompressor must not be used by
    // two threads at once.
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(
        libdeflate_alloc_decompressor());
    // With nullptr for the actual size, libdeflate reports success only when the output fills the
    // buffer exactly, so no row is left uninitialised.
    if (!decompressor ||
        libdeflate_zlib_decompress(decompressor.get(), compressed.constData(), size_t(compressed.size()),
                                   filtered.get(), filteredBytes, nullptr) != LIBDEFLATE_SUCCESS)
        return QImage(); // broken, or not exactly the pixels the header says

    QImage image(int(width), int(height), colourType == 6 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        return QImage();
    const uchar *above = nullptr;
    for (quint32 y = 0; y < height; ++y) {
        uchar *row = filtered.get() + size_t(y) * size_t(rowBytes + 1);
        if (!unfilter(row[0], row + 1, above, rowBytes, unit))
            return QImage();
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(int(y)));
        const uchar *p = row + 1;
        if (unit == 4) {
            for (quint32 x = 0; x < width; ++x, p += 4)
                line[x] = qRgba(p[0], p[1], p[2], p[3]);
        } else {
            for (quint32 x = 0; x < width; ++x, p += 3)
                line[x] = qRgb(p[0], p[1], p[2]);
        }
        // The next row's filter needs these undone bytes in the file's own order, not the image's
        // QRgb pixels.
        above = row + 1;
    }
    if (srgb)
        image.setColorSpace(QColorSpace::SRgb); // as Qt's reader tells it
    return image;
}

} // namespace lumeno::imaging
