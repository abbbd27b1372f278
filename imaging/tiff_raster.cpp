/*
 * Decodes one page of a TIFF held in memory into planes of packed rows, and codes such planes
 * again into the strips or tiles a file would hold. libtiff does the coding and reaches the bytes
 * through callbacks that share a Memory, a buffer with a position. Reading runs from readTiffPage
 * to readCoding, which refuses what cannot be turned, then through the size limits, and only after
 * those to readStrips or readTiles. encodeTiffRaster writes a scratch TIFF in memory and cuts the
 * coded chunks out of it. unpackedPixels and packedPixels stand apart from libtiff and convert
 * between packed rows and whole-byte units.
 */
#include "tiff_raster.h"

#include "decode_limits.h"

#include "core/log.h"

#include <tiffio.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

namespace lumeno::imaging {

namespace {

// What libtiff reads from or writes to: bytes in memory.
struct Memory {
    // One of the two pointers must be set, as size() falls back to read without a check; written
    // wins when both are.
    QByteArray *written = nullptr;     // when writing
    const QByteArray *read = nullptr; // when reading
    // May lie past the end after a seek; readMemory and writeMemory each allow for that.
    qint64 at = 0;

    qint64 size() const { return written ? written->size() : read->size(); }
};

tmsize_t readMemory(thandle_t handle, void *data, tmsize_t length)
{
    auto *memory = static_cast<Memory *>(handle);
    // Past the end the difference is negative and clamps to 0, so libtiff sees a short read. With
    // 100 bytes, at 90 and length 20, it gets 10.
    const qint64 n = std::clamp<qint64>(memory->size() - memory->at, 0, length);
    if (n > 0)
        std::memcpy(data, (memory->written ? memory->written->constData() : memory->read->constData()) + memory->at,
                    size_t(n));
    memory->at += n;
    return tmsize_t(n);
}

tmsize_t writeMemory(thandle_t handle, void *data, tmsize_t length)
{
    auto *memory = static_cast<Memory *>(handle);
    // A Memory opened for reading has no buffer to grow, so a write to it reports 0 bytes.
    if (!memory->written || length < 0)
        return 0;
    // A write past the end first grows the buffer, with zeros in any gap: with 8 bytes, at 20 and
    // length 4, it becomes 24 bytes and bytes 8 to 19 are zero.
    if (memory->at + length > memory->written->size())
        memory->written->resize(memory->at + length, '\0');
    std::memcpy(memory->written->data() + memory->at, data, size_t(length));
    memory->at += length;
    return length;
}

toff_t seekMemory(thandle_t handle, toff_t offset, int whence)
{
    auto *memory = static_cast<Memory *>(handle);
    const qint64 base = whence == SEEK_CUR ? memory->at : whence == SEEK_END ? memory->size() : 0;
    // toff_t is unsigned, so a step backwards arrives wrapped round; the cast makes it negative
    // again. A target past the end is accepted and the buffer grows only when something is written
    // there. A refused seek leaves the position as it was.
    const qint64 to = base + qint64(offset);
    if (to < 0 || to > (qint64(1) << 40))
        return toff_t(-1);
    memory->at = to;
    return toff_t(to);
}

// The bytes belong to whoever made the Memory, so closing frees nothing.
int closeMemory(thandle_t)
{
    return 0;
}

toff_t sizeOfMemory(thandle_t handle)
{
    return toff_t(static_cast<Memory *>(handle)->size());
}

// Returning 0 says that no mapping is available, which leaves libtiff to fetch everything through
// readMemory.
int mapNothing(thandle_t, void **, toff_t *)
{
    return 0;
}

void unmapNothing(thandle_t, void *, toff_t) {}

// Serves for both errors and warnings. The text only goes to the log; callers learn of a failure
// from what the libtiff functions return.
int logged(TIFF *, void *, const char *module, const char *format, va_list arguments)
{
    // vsnprintf cuts a longer message to 511 characters and ends it with a null.
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    qCDebug(lcDecode) << "libtiff:" << module << text;
    return 1; // handled: nothing printed
}

// The largest block libtiff may allocate at once for a turn.
constexpr tmsize_t kMostLibtiffBlock = tmsize_t(256) << 20;

// TIFFClose may still call the Memory callbacks, so the Memory must outlive the handle: callers
// declare it first.
struct TiffCloser {
    void operator()(TIFF *tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// The handle keeps the address of memory, not a copy. It is null when libtiff cannot open the
// bytes.
TiffHandle openMemory(Memory &memory, const char *mode)
{
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    // The limit holds for each single allocation, not for their sum, so a damaged directory that
    // claims a huge block fails instead of using up memory.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMostLibtiffBlock);
    TIFFOpenOptionsSetErrorHandlerExtR(options, logged, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, logged, nullptr);
    TIFF *tiff = TIFFClientOpenExt("memory", mode, &memory, readMemory, writeMemory, seekMemory, closeMemory,
                                   sizeOfMemory, mapNothing, unmapNothing, options);
    // libtiff has taken what it needs from the options by now, whether or not the open succeeded.
    TIFFOpenOptionsFree(options);
    return TiffHandle(tiff);
}

// T must be exactly the type libtiff stores for the tag (quint16 for bits per sample, quint32 for
// a tile's width): the value goes through an untyped variable argument, so the compiler cannot
// catch a wrong size.
template <typename T>
T field(TIFF *tiff, ttag_t tag, T fallback)
{
    T value{};
    return TIFFGetField(tiff, tag, &value) == 1 ? value : fallback;
}

// The page's coding, or why it is not turned.
TurnRefusal readCoding(TIFF *tiff, TiffCoding &c)
{
    // The sides have no fallback: without them, or with a zero, no buffer can be sized.
    if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &c.width) != 1 || TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &c.length) != 1 ||
        c.width == 0 || c.length == 0)
        return TurnRefusal::Broken;
    c.bitsPerSample = field<quint16>(tiff, TIFFTAG_BITSPERSAMPLE, 1);
    c.samples = field<quint16>(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    c.compression = field<quint16>(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    c.photometric = field<quint16>(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    c.planar = field<quint16>(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    c.predictor = field<quint16>(tiff, TIFFTAG_PREDICTOR, PREDICTOR_NONE);
    c.sampleFormat = field<quint16>(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    c.orientation = field<quint16>(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // This tag yields a count and a pointer to an array that libtiff owns, so the values are
    // copied out.
    quint16 extraCount = 0;
    quint16 *extra = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) == 1 && extra)
        c.extraSamples.assign(extra, extra + extraCount);
    // The fax options stay unset when the tag is absent, and encodeTiffRaster then does not write
    // them either.
    quint32 options = 0;
    if (TIFFGetField(tiff, TIFFTAG_GROUP3OPTIONS, &options) == 1)
        c.t4Options = options;
    if (TIFFGetField(tiff, TIFFTAG_GROUP4OPTIONS, &options) == 1)
        c.t6Options = options;
    c.tiled = TIFFIsTiled(tiff);
    c.bigEndian = TIFFIsBigEndian(tiff);
    if (c.tiled) {
        c.tileWidth = field<quint32>(tiff, TIFFTAG_TILEWIDTH, 0);
        c.tileLength = field<quint32>(tiff, TIFFTAG_TILELENGTH, 0);
        // Sides in multiples of 16 are what let readTiles and encodeTiffRaster copy whole bytes: a
        // tile at x = 16 with 1 bit a pixel starts at byte 2, with no bits to shift.
        if (c.tileWidth == 0 || c.tileLength == 0 || c.tileWidth % 16 || c.tileLength % 16)
            return TurnRefusal::Broken;
    } else {
        // A page in one strip may state a far larger number, such as 4294967295. Cut to the page's
        // length, it keeps the strip buffer no larger than a plane.
        c.rowsPerStrip = std::min(field<quint32>(tiff, TIFFTAG_ROWSPERSTRIP, c.length), c.length);
        if (c.rowsPerStrip == 0)
            return TurnRefusal::Broken;
    }
    // Lossy coding would lose more with each turn.
    if (c.compression == COMPRESSION_JPEG || c.compression == COMPRESSION_OJPEG || c.compression == COMPRESSION_WEBP ||
        c.compression == COMPRESSION_JXL)
        return TurnRefusal::Lossy;
    // Codings whose samples libtiff hands over as they are, which it codes again the same way.
    static constexpr quint16 kPlainCodings[] = {COMPRESSION_NONE,     COMPRESSION_CCITTRLE, COMPRESSION_CCITTFAX3,
                                                COMPRESSION_CCITTFAX4, COMPRESSION_LZW,     COMPRESSION_ADOBE_DEFLATE,
                                                COMPRESSION_DEFLATE,  COMPRESSION_PACKBITS, COMPRESSION_LZMA,
                                                COMPRESSION_ZSTD,     COMPRESSION_CCITTRLEW};
    // A listed coding is still refused when this build of libtiff has no coder for it.
    if (std::find(std::begin(kPlainCodings), std::end(kPlainCodings), c.compression) == std::end(kPlainCodings) ||
        !TIFFIsCODECConfigured(c.compression))
        return TurnRefusal::TiffKind;
    c.fillOrder = field<quint16>(tiff, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB); // libtiff reads and writes either
    quint16 sub[2] = {1, 1};
    // The defaulted call matters: without the tag the standard's value is 2 by 2, so such a page
    // is refused too.
    if (c.photometric == PHOTOMETRIC_YCBCR &&
        TIFFGetFieldDefaulted(tiff, TIFFTAG_YCBCRSUBSAMPLING, &sub[0], &sub[1]) == 1 && (sub[0] != 1 || sub[1] != 1))
        return TurnRefusal::TiffKind; // colours stored at a lower resolution than the brightness
    const int bits = c.bitsPerPixel();
    // unpackedPixels reads a pixel through a 64-bit window after skipping up to 7 bits, so 56 bits
    // always fit. Three samples of 12 bits (36) pass; five (60) do not.
    if (c.samples == 0 || c.bitsPerSample == 0 || c.bitsPerSample > 64 || (bits % 8 != 0 && bits > kMostPackedBits))
        return TurnRefusal::TiffKind;
    return TurnRefusal::None;
}

// Copies rows of a decoded strip or tile into the plane: rows of length
// bytes from `from` (rows of fromStride) to the plane at a row and byte.
void place(QByteArray &plane, qsizetype rowBytes, const QByteArray &from, qsizetype fromStride, quint32 row,
           qsizetype byte, quint32 rows, qsizetype length)
{
    for (quint32 r = 0; r < rows; ++r)
        std::memcpy(plane.data() + qsizetype(row + r) * rowBytes + byte, from.constData() + qsizetype(r) * fromStride,
                    size_t(length));
}

// Strips are numbered plane after plane. With 100 rows and 32 to a strip, each plane has 4 strips,
// the last of 4 rows, and plane 1 begins at strip 4.
bool readStrips(TIFF *tiff, TiffRaster &raster)
{
    const TiffCoding &c = raster.coding;
    const qsizetype rowBytes = c.rowBytes();
    const quint32 stripsPerPlane = (c.length + c.rowsPerStrip - 1) / c.rowsPerStrip;
    if (TIFFNumberOfStrips(tiff) < stripsPerPlane * quint32(c.planes()))
        return false;
    QByteArray strip(qsizetype(c.rowsPerStrip) * rowBytes, Qt::Uninitialized);
    for (int plane = 0; plane < c.planes(); ++plane) {
        for (quint32 s = 0; s < stripsPerPlane; ++s) {
            const quint32 row = s * c.rowsPerStrip;
            const quint32 rows = std::min(c.rowsPerStrip, c.length - row);
            const tmsize_t wanted = tmsize_t(rows) * rowBytes;
            // A short count is a failure just as -1 is, so a truncated strip never passes for a
            // whole one.
            if (TIFFReadEncodedStrip(tiff, plane * stripsPerPlane + s, strip.data(), wanted) != wanted)
                return false;
            place(raster.planes[size_t(plane)], rowBytes, strip, rowBytes, row, 0, rows, rowBytes);
        }
    }
    return true;
}

bool readTiles(TIFF *tiff, TiffRaster &raster)
{
    const TiffCoding &c = raster.coding;
    const qsizetype rowBytes = c.rowBytes();
    // A tile's rows have their own stride, which may be wider than the page's.
    const qsizetype tileRowBytes = (qsizetype(c.tileWidth) * c.bitsPerPixel() + 7) / 8;
    const tmsize_t tileBytes = tmsize_t(tileRowBytes) * c.tileLength;
    QByteArray tile(tileBytes, Qt::Uninitialized);
    for (int plane = 0; plane < c.planes(); ++plane) {
        for (quint32 y = 0; y < c.length; y += c.tileLength) {
            for (quint32 x = 0; x < c.width; x += c.tileWidth) {
                // A tile is coded at full size even where it hangs over the page's edge, so the
                // whole of it is asked for.
                if (TIFFReadEncodedTile(tiff, TIFFComputeTile(tiff, x, y, 0, quint16(plane)), tile.data(), tileBytes) !=
                    tileBytes)
                    return false;
                const qsizetype byte = qsizetype(x) * c.bitsPerPixel() / 8; // tiles start on whole bytes
                // The overhang is left out. On a page 100 wide with 8-bit pixels and tiles of 64,
                // the second tile goes to byte 64 and gives 36 bytes a row.
                place(raster.planes[size_t(plane)], rowBytes, tile, tileRowBytes, y, byte,
                      std::min(c.tileLength, c.length - y), std::min(tileRowBytes, rowBytes - byte));
            }
        }
    }
    return true;
}

// Takes at most 8 bytes; with more, the first would be shifted out.
quint64 loadBigEndian(const uchar *at, int bytes)
{
    quint64 value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | at[i];
    return value;
}

} // namespace

// For 12-bit pixels a unit is 2 bytes, and the row AB CD EF becomes AB C0 DE F0.
QByteArray unpackedPixels(const QByteArray &packed, quint32 width, quint32 height, qsizetype rowBytes, int bits)
{
    const int unit = (bits + 7) / 8;
    QByteArray units(qsizetype(width) * height * unit, '\0');
    auto *out = reinterpret_cast<uchar *>(units.data());
    for (quint32 y = 0; y < height; ++y) {
        const auto *row = reinterpret_cast<const uchar *>(packed.constData()) + qsizetype(y) * rowBytes;
        for (quint32 x = 0; x < width; ++x, out += unit) {
            const qint64 bit = qint64(x) * bits;
            const qsizetype byte = qsizetype(bit / 8);
            // Near the row's end fewer than 8 bytes remain; only those are read, then shifted up
            // so that the pixel's place in the window stays the same.
            const int available = int(std::min<qsizetype>(8, rowBytes - byte));
            // The pixel's bits at the top of a 64-bit window, then at the unit's start.
            const quint64 window = loadBigEndian(row + byte, available) << (8 * (8 - available));
            // For the second 12-bit pixel of AB CD EF, bit is 12 and byte is 1: the window starts
            // CD EF, the left shift by 4 drops the C, and the right shift by 52 leaves DEF. Placed
            // in its unit it is DEF0.
            const quint64 value = (window << (bit % 8)) >> (64 - bits);
            const quint64 placed = value << (8 * unit - bits);
            for (int i = 0; i < unit; ++i)
                out[i] = uchar(placed >> (8 * (unit - 1 - i)));
        }
    }
    return units;
}

// The inverse of unpackedPixels, for rows with the smallest whole-byte stride: 3 pixels of 12 bits
// take 36 bits, so 5 bytes.
QByteArray packedPixels(const QByteArray &units, quint32 width, quint32 height, int bits)
{
    const int unit = (bits + 7) / 8;
    const qsizetype rowBytes = (qsizetype(width) * bits + 7) / 8;
    // Must start as zeros, since the loop only sets bits; the padding at each row's end stays zero
    // too.
    QByteArray packed(rowBytes * height, '\0');
    const auto *in = reinterpret_cast<const uchar *>(units.constData());
    for (quint32 y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<uchar *>(packed.data()) + qsizetype(y) * rowBytes;
        for (quint32 x = 0; x < width; ++x, in += unit) {
            // Drops the unit's unused low bits: DEF0 becomes DEF.
            const quint64 value = loadBigEndian(in, unit) >> (8 * unit - bits);
            for (int b = 0; b < bits; ++b) { // most significant first
                const qint64 bit = qint64(x) * bits + b;
                if ((value >> (bits - 1 - b)) & 1)
                    row[bit / 8] |= uchar(0x80 >> (bit % 8));
            }
        }
    }
    return packed;
}

TiffPageRead readTiffPage(const QByteArray &file, int page, qint64 pixelBudget)
{
    Memory memory{nullptr, &file, 0};
    // The m turns off memory mapping, in line with mapNothing.
    const TiffHandle tiff = openMemory(memory, "rm");
    if (!tiff || !TIFFSetDirectory(tiff.get(), tdir_t(page)))
        return {std::nullopt, TurnRefusal::Broken};
    TiffRaster raster;
    if (const TurnRefusal refused = readCoding(tiff.get(), raster.coding); refused != TurnRefusal::None)
        return {std::nullopt, refused};
    // These numbers are still only what the file claims. QSize holds ints, so sides above INT_MAX
    // are cut to it for the check.
    const TiffCoding &c = raster.coding;
    // Nothing allocated for more than a turn may take, nor tiles larger than a block.
    if (qint64(c.width) * c.length > pixelBudget ||
        !turnAllowed(QSize(int(std::min<quint32>(c.width, INT_MAX)), int(std::min<quint32>(c.length, INT_MAX))),
                     c.bitsPerSample * c.samples, file.size()))
        return {std::nullopt, TurnRefusal::TooManyPixels};
    // A tile's size does not depend on the page's, so the pixel budget does not bound it. The 1
    // covers a row that ends within a byte.
    if (c.tiled && (qint64(c.tileWidth) * c.bitsPerPixel() / 8 + 1) * c.tileLength > kMostLibtiffBlock)
        return {std::nullopt, TurnRefusal::Broken};
    // The planes need their full size now, because place() copies to offsets in them and does not
    // grow them.
    raster.planes.assign(size_t(c.planes()), QByteArray(c.rowBytes() * c.length, '\0'));
    if (!(c.tiled ? readTiles(tiff.get(), raster) : readStrips(tiff.get(), raster)))
        return {std::nullopt, TurnRefusal::Broken};
    // The bits that pad a row to a whole byte hold nothing: cleared, whatever
    // the decoder left there.
    if (const int used = int((qint64(c.width) * c.bitsPerPixel()) % 8); used != 0) {
        // With 10 pixels of 1 bit, used is 2 and the mask is 0xC0: the last byte keeps its top two
        // bits.
        const char mask = char(0xff << (8 - used));
        for (QByteArray &plane : raster.planes) {
            for (quint32 row = 0; row < c.length; ++row)
                plane[qsizetype(row + 1) * c.rowBytes() - 1] &= mask;
        }
    }
    return {std::move(raster), TurnRefusal::None};
}

// A page that was in one strip stays in one, however long it has become: 100 rows a strip with an
// old length of 100 and a new one of 150 gives 150, while 32 rows a strip stays 32.
quint32 codedRowsPerStrip(const TiffCoding &coding, quint32 oldLength)
{
    if (coding.tiled || coding.rowsPerStrip >= oldLength)
        return coding.length;
    return coding.rowsPerStrip;
}

// Each plane must hold rowBytes() times length bytes, and the strip or tile sides must not be
// zero, as they divide and step the loops.
std::optional<std::vector<QByteArray>> encodeTiffRaster(const TiffRaster &raster)
{
    const TiffCoding &c = raster.coding;
    QByteArray bytes;
    Memory memory{&bytes, nullptr, 0};
    const TiffHandle tiff = openMemory(memory, c.bigEndian ? "wb" : "wl");
    if (!tiff)
        return std::nullopt;
    TIFF *t = tiff.get();
    // Photometric matters to the coders only as white or black for the fax codings.
    const quint16 photometric = c.photometric <= PHOTOMETRIC_MINISBLACK ? c.photometric : PHOTOMETRIC_MINISBLACK;
    // Compression has to be set before the predictor and fax options below: libtiff knows those
    // tags only once their coder is chosen. The chain stops at the first field refused.
    bool set = TIFFSetField(t, TIFFTAG_IMAGEWIDTH, c.width) && TIFFSetField(t, TIFFTAG_IMAGELENGTH, c.length) &&
               TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, c.bitsPerSample) &&
               TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, c.samples) && TIFFSetField(t, TIFFTAG_COMPRESSION, c.compression) &&
               TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric) && TIFFSetField(t, TIFFTAG_PLANARCONFIG, c.planar) &&
               TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, c.sampleFormat) && TIFFSetField(t, TIFFTAG_FILLORDER, c.fillOrder);
    if (set && !c.extraSamples.empty())
        set = TIFFSetField(t, TIFFTAG_EXTRASAMPLES, quint16(c.extraSamples.size()), c.extraSamples.data());
    if (set && c.predictor != PREDICTOR_NONE)
        set = TIFFSetField(t, TIFFTAG_PREDICTOR, c.predictor);
    if (set && c.t4Options)
        set = TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, *c.t4Options);
    if (set && c.t6Options)
        set = TIFFSetField(t, TIFFTAG_GROUP4OPTIONS, *c.t6Options);
    if (set)
        set = c.tiled ? TIFFSetField(t, TIFFTAG_TILEWIDTH, c.tileWidth) && TIFFSetField(t, TIFFTAG_TILELENGTH, c.tileLength)
                      : TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, c.rowsPerStrip);
    if (!set)
        return std::nullopt;

    const qsizetype rowBytes = c.rowBytes();
    QByteArray chunk;
    for (int plane = 0; plane < c.planes(); ++plane) {
        const QByteArray &pixels = raster.planes[size_t(plane)];
        if (c.tiled) {
            const qsizetype tileRowBytes = (qsizetype(c.tileWidth) * c.bitsPerPixel() + 7) / 8;
            for (quint32 y = 0; y < c.length; y += c.tileLength) {
                for (quint32 x = 0; x < c.width; x += c.tileWidth) {
                    // Cleared for each tile, so that what hangs over the page's edge is coded as
                    // zeros and not as the previous tile's pixels.
                    chunk.fill('\0', tileRowBytes * c.tileLength);
                    const qsizetype byte = qsizetype(x) * c.bitsPerPixel() / 8;
                    for (quint32 r = 0; r < c.tileLength && y + r < c.length; ++r)
                        std::memcpy(chunk.data() + qsizetype(r) * tileRowBytes,
                                    pixels.constData() + qsizetype(y + r) * rowBytes + byte,
                                    size_t(std::min(tileRowBytes, rowBytes - byte)));
                    if (TIFFWriteEncodedTile(t, TIFFComputeTile(t, x, y, 0, quint16(plane)), chunk.data(), chunk.size()) < 0)
                        return std::nullopt;
                }
            }
        } else {
            const quint32 strips = (c.length + c.rowsPerStrip - 1) / c.rowsPerStrip;
            for (quint32 s = 0; s < strips; ++s) {
                const quint32 row = s * c.rowsPerStrip;
                const quint32 rows = std::min(c.rowsPerStrip, c.length - row);
                // A copy, not a pointer into the plane, because libtiff may alter the buffer it is
                // given, for example to swap bytes. The last strip holds only the rows left.
                chunk = pixels.mid(qsizetype(row) * rowBytes, qsizetype(rows) * rowBytes);
                if (TIFFWriteEncodedStrip(t, plane * strips + s, chunk.data(), chunk.size()) < 0)
                    return std::nullopt;
            }
        }
    }
    // The coded chunks, where the coder put them.
    const tmsize_t count = c.tiled ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
    // Both arrays belong to libtiff and last only while the handle is open; the offsets count from
    // the start of bytes.
    uint64_t *offsets = nullptr;
    uint64_t *sizes = nullptr;
    if (!TIFFGetField(t, c.tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS, &offsets) ||
        !TIFFGetField(t, c.tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &sizes) || !offsets || !sizes)
        return std::nullopt;
    std::vector<QByteArray> chunks;
    for (tmsize_t i = 0; i < count; ++i) {
        // mid() would quietly shorten a chunk that runs past the end, so that case fails here
        // instead.
        if (offsets[i] + sizes[i] > quint64(bytes.size()))
            return std::nullopt;
        chunks.push_back(bytes.mid(qsizetype(offsets[i]), qsizetype(sizes[i])));
    }
    return chunks;
}

} // namespace lumeno::imaging
