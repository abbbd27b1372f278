/*
 * Turns and mirrors pixels held as raw bytes, without knowing what they mean. Samples of less than
 * a byte are first spread to one byte each by unpackBits, go through transformed as units of one
 * byte, and are packed again by packBits. The transforms are those of JPEG, so a turn can be
 * combined with an EXIF orientation before it is applied.
 */
#include "pixel_grid.h"

#include <cstring>

namespace lumeno::imaging {

JpegTransform inverse(JpegTransform transform)
{
    switch (transform) {
    case JpegTransform::Right: return JpegTransform::Left;
    case JpegTransform::Left: return JpegTransform::Right;
    default: return transform; // the mirrors, the transposes and the half turn undo themselves
    }
}

// The stored pixels are made upright, turned, and taken back to the stored orientation. For a
// picture stored mirrored, a turn to the right thus becomes mirror, right, mirror, which is a turn
// to the left.
JpegTransform storedTurn(int orientation, JpegTransform turn)
{
    const JpegTransform upright = uprightTransform(orientation);
    return compose(compose(upright, turn), inverse(upright));
}

bool swapsSides(JpegTransform transform)
{
    return transform == JpegTransform::Transpose || transform == JpegTransform::Transverse ||
           transform == JpegTransform::Right || transform == JpegTransform::Left;
}

std::optional<PixelGrid> transformed(const PixelGrid &grid, JpegTransform transform)
{
    const int w = grid.width;
    const int h = grid.height;
    const int unit = grid.unitBytes;
    PixelGrid out;
    out.unitBytes = unit;
    out.width = swapsSides(transform) ? h : w;
    out.height = swapsSides(transform) ? w : h;
    out.stride = qsizetype(out.width) * unit;
    try {
        out.bytes = QByteArray(out.stride * out.height, Qt::Uninitialized);
    } catch (const std::bad_alloc &) {
        return std::nullopt;
    }
    if (out.bytes.size() != out.stride * out.height)
        return std::nullopt;
    const char *src = grid.bytes.constData();
    char *dst = out.bytes.data();
    // Where the destination pixel (x, y) comes from: source = origin + x * dx + y * dy.
    qsizetype origin = 0;
    // The defaults walk the source in its own order; each case below changes only the start and
    // the steps that differ. The steps use the source's stride, so padded rows are read correctly.
    qsizetype dx = unit;
    qsizetype dy = grid.stride;
    const qsizetype lastColumn = qsizetype(w - 1) * unit;
    const qsizetype lastRow = qsizetype(h - 1) * grid.stride;
    switch (transform) {
    case JpegTransform::None: break;
    case JpegTransform::Mirror: origin = lastColumn, dx = -unit; break;
    case JpegTransform::Flip: origin = lastRow, dy = -grid.stride; break;
    case JpegTransform::HalfTurn: origin = lastRow + lastColumn, dx = -unit, dy = -grid.stride; break;
    case JpegTransform::Transpose: dx = grid.stride, dy = unit; break;
    case JpegTransform::Transverse: origin = lastRow + lastColumn, dx = -grid.stride, dy = -unit; break;
    // For 3 x 2 pixels of one byte with stride 3, origin is 3, dx is -3 and dy is 1: the rows of
    // the 2 x 3 result read offsets 3 0, 4 1 and 5 2.
    case JpegTransform::Right: origin = lastRow, dx = -grid.stride, dy = unit; break;
    case JpegTransform::Left: origin = lastColumn, dx = grid.stride, dy = -unit; break;
    }
    for (int y = 0; y < out.height; ++y) {
        const char *from = src + origin + qsizetype(y) * dy;
        char *to = dst + qsizetype(y) * out.stride;
        if (unit == 1) {
            for (int x = 0; x < out.width; ++x, from += dx)
                to[x] = *from;
        } else {
            for (int x = 0; x < out.width; ++x, from += dx, to += unit)
                std::memcpy(to, from, size_t(unit));
        }
    }
    return out;
}

PixelGrid unpackBits(const QByteArray &packed, int width, int height, qsizetype stride, int bitsPerPixel)
{
    PixelGrid grid;
    grid.width = width;
    grid.height = height;
    grid.unitBytes = 1;
    grid.stride = width;
    grid.bytes = QByteArray(qsizetype(width) * height, Qt::Uninitialized);
    // Whole only when bitsPerPixel divides 8, so that no sample straddles two bytes.
    const int perByte = 8 / bitsPerPixel;
    const int mask = (1 << bitsPerPixel) - 1;
    for (int y = 0; y < height; ++y) {
        const auto *row = reinterpret_cast<const uchar *>(packed.constData() + qsizetype(y) * stride);
        char *out = grid.bytes.data() + qsizetype(y) * width;
        for (int x = 0; x < width; ++x) {
            // At 2 bits a pixel, x = 5 is the second sample of byte 1: the shift is 8 - 2 * 2 = 4,
            // which picks bits 5 and 4. The value is kept as it is, not scaled to 0..255.
            const int shift = 8 - bitsPerPixel * (x % perByte + 1);
            out[x] = char((row[x / perByte] >> shift) & mask);
        }
    }
    return grid;
}

QByteArray packBits(const PixelGrid &grid, int bitsPerPixel, int rowAlignment)
{
    const qsizetype rowBytes = (qsizetype(grid.width) * bitsPerPixel + 7) / 8;
    // Ten pixels of 1 bit need 2 bytes, which an alignment of 4 pads to 4. The alignment must be
    // at least 1.
    const qsizetype stride = (rowBytes + rowAlignment - 1) / rowAlignment * rowAlignment;
    // Zeroed because the samples are or-ed in below; the padding stays zero too.
    QByteArray packed(stride * grid.height, '\0');
    const int perByte = 8 / bitsPerPixel;
    const int mask = (1 << bitsPerPixel) - 1;
    for (int y = 0; y < grid.height; ++y) {
        const auto *in = reinterpret_cast<const uchar *>(grid.bytes.constData() + qsizetype(y) * grid.stride);
        auto *row = reinterpret_cast<uchar *>(packed.data() + qsizetype(y) * stride);
        for (int x = 0; x < grid.width; ++x) {
            const int shift = 8 - bitsPerPixel * (x % perByte + 1);
            // The mask keeps a value too large for its bits from spilling into its neighbours.
            row[x / perByte] |= uchar((in[x] & mask) << shift);
        }
    }
    return packed;
}

} // namespace lumeno::imaging
