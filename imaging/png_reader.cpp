#include "png_reader.h"

#include <QColorSpace>
#include <QtEndian>

#include <libdeflate.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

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

// A chunk that says the pixels' colours, which Qt's reader makes into the
// picture's colour space.
bool saysColours(QByteArrayView type)
{
    return type == "gAMA" || type == "cHRM" || type == "sRGB" || type == "iCCP";
}

QByteArray chunk(QByteArrayView type, QByteArrayView data)
{
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(data.size()), out.data());
    out += type.toByteArray() + data.toByteArray();
    QByteArray crc(4, Qt::Uninitialized);
    qToBigEndian<quint32>(libdeflate_crc32(0, out.constData() + 4, size_t(4 + data.size())), crc.data());
    return out + crc;
}

// The colour space Qt's reader gives a PNG of these colour chunks: read from
// a picture of one pixel that carries them, so that it is Qt's to the letter.
QColorSpace colourSpaceOf(const QList<QByteArrayView> &colourChunks, uchar colourType)
{
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(1, header.data());
    qToBigEndian<quint32>(1, header.data() + 4);
    header[8] = 8;
    header[9] = char(colourType);
    QByteArray png = QByteArray(kSignature, 8) + chunk("IHDR", header);
    for (const QByteArrayView whole : colourChunks)
        png += whole.toByteArray();
    // A stored zlib block of one row: its filter byte and a pixel of zeros.
    const QByteArray row(colourType == 6 ? 5 : 4, '\0');
    QByteArray zlib("\x78\x01\x01", 3);
    zlib += char(row.size()) + QByteArray(1, '\0') + char(~row.size()) + QByteArray(1, '\xff') + row;
    QByteArray adler(4, Qt::Uninitialized);
    qToBigEndian<quint32>(libdeflate_adler32(1, row.constData(), size_t(row.size())), adler.data());
    png += chunk("IDAT", zlib + adler) + chunk("IEND", {});
    return QImage::fromData(png, "png").colorSpace();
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

// One channel of a pixel undone: its new value, kept as the next pixel's left.
inline int sub(uchar *at, int left)
{
    *at = uchar(*at + left);
    return *at;
}
inline int average(uchar *at, int left, int up)
{
    *at = uchar(*at + ((left + up) >> 1));
    return *at;
}

// Undoes a row's filter in place, a pixel of Unit bytes at a time with the
// pixel to its left held in registers; above is the row before it, undone
// already (zeros for the first row).
template <int Unit>
bool unfilter(uchar filter, uchar *row, const uchar *above, qsizetype bytes)
{
    static_assert(Unit == 3 || Unit == 4);
    int l0 = 0, l1 = 0, l2 = 0, l3 = 0;
    switch (filter) {
    case 0: return true;
    case 1:
        for (qsizetype i = 0; i < bytes; i += Unit) {
            l0 = sub(row + i, l0);
            l1 = sub(row + i + 1, l1);
            l2 = sub(row + i + 2, l2);
            if constexpr (Unit == 4)
                l3 = sub(row + i + 3, l3);
        }
        return true;
    case 2:
        for (qsizetype i = 0; i < bytes; ++i)
            row[i] = uchar(row[i] + above[i]);
        return true;
    case 3:
        for (qsizetype i = 0; i < bytes; i += Unit) {
            l0 = average(row + i, l0, above[i]);
            l1 = average(row + i + 1, l1, above[i + 1]);
            l2 = average(row + i + 2, l2, above[i + 2]);
            if constexpr (Unit == 4)
                l3 = average(row + i + 3, l3, above[i + 3]);
        }
        return true;
    case 4: {
        int c0 = 0, c1 = 0, c2 = 0, c3 = 0; // the corners: above the left pixel
        const auto channel = [](uchar *at, int &left, int &corner, int up) {
            left = uchar(*at + paeth(left, up, corner));
            *at = uchar(left);
            corner = up;
        };
        for (qsizetype i = 0; i < bytes; i += Unit) {
            channel(row + i, l0, c0, above[i]);
            channel(row + i + 1, l1, c1, above[i + 1]);
            channel(row + i + 2, l2, c2, above[i + 2]);
            if constexpr (Unit == 4)
                channel(row + i + 3, l3, c3, above[i + 3]);
        }
        return true;
    }
    default: return false;
    }
}

} // namespace

std::optional<QImage> decodeSimplePng(QByteArrayView png, int mostSide, const SimplePngOptions &options)
{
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
    if (depth != 8 || (colourType != 2 && colourType != 6) || header[10] != 0 || header[11] != 0 || header[12] != 0)
        return std::nullopt;
    if (width == 0 || height == 0 || width > quint32(mostSide) || height > quint32(mostSide))
        return QImage();

    // The compressed pixels of every IDAT, each chunk's CRC checked.
    std::vector<std::pair<qsizetype, qsizetype>> idatSpans; // where each IDAT's data lies, and its length
    int idats = 0;
    bool ended = false;
    bool srgb = false;
    QList<QByteArrayView> colourChunks;
    for (qsizetype at = 8; !ended;) {
        if (at + 12 > png.size())
            return QImage(); // cut short
        const quint32 length = qFromBigEndian<quint32>(bytes + at);
        if (length > quint32(png.size() - at - 12))
            return QImage();
        const QByteArrayView type = png.sliced(at + 4, 4);
        const quint32 crc = qFromBigEndian<quint32>(bytes + at + 8 + length);
        if (libdeflate_crc32(0, bytes + at + 4, 4 + size_t(length)) != crc)
            return QImage();
        if (options.colourChunks && saysColours(type)) {
            if (idats > 0)
                return std::nullopt; // after the pixels: left to Qt's reader
            colourChunks.append(png.sliced(at, 12 + qsizetype(length)));
        } else if (changesPixels(type)) {
            return std::nullopt;
        }
        if (type == "IDAT") {
            ++idats;
            idatSpans.emplace_back(at + 8, qsizetype(length));
        } else if (type == "IEND") {
            ended = true;
        } else if (type == "sRGB") {
            srgb = true;
        } else if (type != "IHDR" && !(type[0] & 0x20)) {
            return std::nullopt; // a critical chunk this reader does not know
        }
        at += 12 + qsizetype(length);
    }
    // One IDAT is read where it lies; several are joined, in the bytes
    // themselves where the caller gave them to rearrange.
    QByteArray joined;
    QByteArrayView compressed;
    if (idatSpans.size() == 1) {
        compressed = png.sliced(idatSpans.front().first, idatSpans.front().second);
    } else if (options.rearrange && options.rearrange->constData() == png.data()) {
        char *base = options.rearrange->data();
        qsizetype end = idatSpans.front().first;
        for (const auto &[at, length] : idatSpans) {
            std::memmove(base + end, base + at, size_t(length));
            end += length;
        }
        compressed = QByteArrayView(base + idatSpans.front().first, end - idatSpans.front().first);
    } else {
        for (const auto &[at, length] : idatSpans)
            joined.append(png.sliced(at, length));
        compressed = joined;
    }

    const int unit = colourType == 6 ? 4 : 3;
    const QImage::Format format = colourType == 6 ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    const qsizetype rowBytes = qsizetype(width) * unit;
    const size_t filteredBytes = size_t(height) * size_t(rowBytes + 1);
    QImage image;
    if (options.into && options.into->size() == QSize(int(width), int(height)) && options.into->format() == format)
        image.swap(*options.into);
    else
        image = QImage(int(width), int(height), format);
    if (image.isNull())
        return QImage();
    // RGB pixels are inflated into the end of the picture's own memory, which
    // the rows of four bytes a pixel then fill from its start, each row
    // written behind the filtered ones still to come; RGBA ones into memory
    // of their own.
    std::unique_ptr<uchar[]> own;
    uchar *filtered = nullptr;
    if (unit == 3 && size_t(image.sizeInBytes()) >= filteredBytes && image.bytesPerLine() == qsizetype(width) * 4) {
        filtered = image.bits() + (size_t(image.sizeInBytes()) - filteredBytes);
    } else {
        own.reset(new (std::nothrow) uchar[filteredBytes]);
        filtered = own.get();
    }
    // Two rows undone in turn, and a row of zeros above the first.
    const std::unique_ptr<uchar[]> rows(new (std::nothrow) uchar[size_t(rowBytes) * 3]());
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(
        libdeflate_alloc_decompressor());
    if (!filtered || !rows || !decompressor ||
        libdeflate_zlib_decompress(decompressor.get(), compressed.data(), size_t(compressed.size()), filtered,
                                   filteredBytes, nullptr) != LIBDEFLATE_SUCCESS)
        return QImage(); // broken, or not exactly the pixels the header says

    const uchar *above = rows.get() + 2 * rowBytes;
    uchar *undone = rows.get();
    for (quint32 y = 0; y < height; ++y) {
        uchar *row = filtered + size_t(y) * size_t(rowBytes + 1);
        if (!(unit == 4 ? unfilter<4>(row[0], row + 1, above, rowBytes)
                        : unfilter<3>(row[0], row + 1, above, rowBytes)))
            return QImage();
        // Kept as the next row's above before this row's pixels are written
        // over the filtered bytes.
        std::memcpy(undone, row + 1, size_t(rowBytes));
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(int(y)));
        const uchar *p = undone;
        if (unit == 4) {
            for (quint32 x = 0; x < width; ++x, p += 4)
                line[x] = qRgba(p[0], p[1], p[2], p[3]);
        } else {
            for (quint32 x = 0; x < width; ++x, p += 3)
                line[x] = qRgb(p[0], p[1], p[2]);
        }
        above = undone;
        undone = undone == rows.get() ? rows.get() + rowBytes : rows.get();
    }
    if (!colourChunks.isEmpty())
        image.setColorSpace(colourSpaceOf(colourChunks, colourType));
    else if (srgb)
        image.setColorSpace(QColorSpace::SRgb); // as Qt's reader tells it
    return image;
}

} // namespace lumeno::imaging
