#include "turn_formats.h"

#include "decode_limits.h"
#include "picture.h"
#include "pixel_grid.h"

#include <QtEndian>

#include <cstring>

namespace lumeno::imaging {

namespace {

// Places in a bitmap file (the file header is 14 bytes, the info header follows).
constexpr qsizetype kFileSize = 2;
constexpr qsizetype kPixelsAt = 10;
constexpr qsizetype kInfo = 14;
constexpr qsizetype kWidth = kInfo + 4;
constexpr qsizetype kHeight = kInfo + 8;
constexpr qsizetype kBitCount = kInfo + 14;
constexpr qsizetype kCompression = kInfo + 16;
constexpr qsizetype kImageSize = kInfo + 20;
constexpr qsizetype kXPixelsPerMetre = kInfo + 24;
constexpr qsizetype kYPixelsPerMetre = kInfo + 28;
constexpr qsizetype kColoursUsed = kInfo + 32;
constexpr qsizetype kColourSpace = kInfo + 56;
constexpr qsizetype kProfileAt = kInfo + 112;
constexpr quint32 kEmbeddedProfile = 0x4D424544; // "MBED"

// The offset is not checked against the size here, so the caller must have done that; it need not
// be aligned for T.
template <typename T>
T read(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<T>(bytes.constData() + at);
}

template <typename T>
void write(QByteArray &bytes, qsizetype at, T value)
{
    qToLittleEndian<T>(value, bytes.data() + at);
}

// Where the masks and palette that follow the info header end, as readers take them.
qsizetype tablesEnd(const QByteArray &file, quint32 infoSize, quint32 compression, int bits)
{
    const bool core = infoSize == 12;
    qsizetype end = kInfo + qsizetype(infoSize);
    if (infoSize == 40 && (compression == 3 || compression == 6))
        end += compression == 3 ? 12 : 16; // masks after a header without room for them
    if (bits <= 8) {
        const quint32 used = core ? 0 : read<quint32>(file, kColoursUsed);
        const qsizetype entries = used > 0 && used < (1u << bits) ? qsizetype(used) : qsizetype(1) << bits;
        end += entries * (core ? 3 : 4);
    }
    return end;
}

} // namespace

TurnedContent turnBmp(const QByteArray &file, JpegTransform turn)
{
    const TurnRefusal broken = TurnRefusal::Broken;
    if (file.size() < kInfo + 12 || !file.startsWith("BM"))
        return refusedBecause(TurnRefusal::BmpKind);
    const quint32 infoSize = read<quint32>(file, kInfo);
    // The old OS/2 header holds 16-bit sides; the others 32-bit ones, a
    // bottom-up bitmap's height positive.
    const bool core = infoSize == 12;
    if ((!core && infoSize < 40) || kInfo + qsizetype(infoSize) > file.size())
        return refusedBecause(TurnRefusal::BmpKind);
    const quint32 compression = core ? 0 : read<quint32>(file, kCompression);
    // Stored pixels, or stored with masks (the same number in an OS/2 header means Huffman).
    const bool masked = (compression == 3 && infoSize != 64) || compression == 6;
    if (compression != 0 && !masked)
        return refusedBecause(TurnRefusal::CompressedPixels);
    const int bits = read<quint16>(file, core ? kInfo + 10 : kBitCount);
    const qint32 width = core ? read<quint16>(file, kInfo + 4) : read<qint32>(file, kWidth);
    const qint32 signedHeight = core ? read<quint16>(file, kInfo + 6) : read<qint32>(file, kHeight);
    const bool bottomUp = signedHeight > 0;
    const qint64 height = qAbs(qint64(signedHeight));
    if (width <= 0 || height <= 0 || qint64(width) * height > kMaxPixels ||
        (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return refusedBecause(broken);
    if (!turnAllowed(QSize(width, int(height)), bits, file.size()))
        return refusedBecause(TurnRefusal::TooManyPixels);
    const auto strideOf = [bits](qint64 w) { return qsizetype((w * bits + 31) / 32 * 4); };
    const qsizetype stride = strideOf(width);
    const qsizetype pixelsAt = read<quint32>(file, kPixelsAt);
    const qsizetype pixelBytes = stride * height;
    if (pixelsAt < kInfo + qsizetype(infoSize) || pixelsAt > file.size() || file.size() - pixelsAt < pixelBytes)
        return refusedBecause(broken);
    // A palette with no room of its own before the pixels is read from them:
    // moved, they would change its colours.
    if (tablesEnd(file, infoSize, compression, bits) > pixelsAt)
        return refusedBecause(TurnRefusal::BmpKind);

    // The rows as stored; a bottom-up bitmap stores them flipped.
    const QByteArray stored = file.mid(pixelsAt, pixelBytes);
    const JpegTransform onFile = bottomUp ? compose(compose(JpegTransform::Flip, turn), JpegTransform::Flip) : turn;
    QByteArray turnedPixels;
    if (bits < 8) {
        const auto turned = transformed(unpackBits(stored, width, int(height), stride, bits), onFile);
        if (!turned)
            return refusedBecause(TurnRefusal::OutOfMemory);
        turnedPixels = packBits(*turned, bits, 4);
    } else {
        const auto turned = transformed({stored, width, int(height), bits / 8, stride}, onFile);
        if (!turned)
            return refusedBecause(TurnRefusal::OutOfMemory);
        const qsizetype newStride = strideOf(turned->width);
        turnedPixels = QByteArray(newStride * turned->height, '\0');
        for (int y = 0; y < turned->height; ++y)
            std::memcpy(turnedPixels.data() + y * newStride, turned->bytes.constData() + y * turned->stride,
                        size_t(turned->stride));
    }

    // Headers, masks and palette as they were; the sides swapped.
    QByteArray out = file.left(pixelsAt);
    if (core) {
        write<quint16>(out, kInfo + 4, quint16(height));
        write<quint16>(out, kInfo + 6, quint16(width));
    } else {
        write<qint32>(out, kWidth, qint32(height));
        write<qint32>(out, kHeight, bottomUp ? width : -width);
        write<quint32>(out, kImageSize, quint32(turnedPixels.size()));
        const quint32 xDensity = read<quint32>(file, kXPixelsPerMetre);
        write<quint32>(out, kXPixelsPerMetre, read<quint32>(file, kYPixelsPerMetre));
        write<quint32>(out, kYPixelsPerMetre, xDensity);
    }
    // An embedded profile after the pixels moves with their new size.
    const qsizetype shift = turnedPixels.size() - pixelBytes;
    if (infoSize >= 124 && read<quint32>(file, kColourSpace) == kEmbeddedProfile) {
        const qsizetype profileAt = kInfo + read<quint32>(file, kProfileAt);
        if (profileAt >= pixelsAt + pixelBytes)
            write<quint32>(out, kProfileAt, quint32(read<quint32>(file, kProfileAt) + shift));
    }
    out += turnedPixels;
    out += file.mid(pixelsAt + pixelBytes);
    write<quint32>(out, kFileSize, quint32(out.size()));
    return {out, {}};
}

} // namespace lumeno::imaging
