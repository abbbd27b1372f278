/*
 * Turns the pixels of a PNG held in memory and rebuilds the file around them, keeping bit depth,
 * colour type and interlacing. The file is first split into chunks, and a turn that some chunk
 * would not survive is refused before any pixel is decoded. libpng then decodes the samples, the
 * grid is transformed, and a second, temporary PNG is written from which the IDAT chunks are
 * taken. These go where the old ones stood, among the source's other chunks. The chunk views point
 * into the source bytes, which must outlive them.
 */
#include "turn_formats.h"

#include "decode_limits.h"
#include "file_probes.h"
#include "picture.h"
#include "pixel_grid.h"
#include "png_writer.h"

#include <QtEndian>

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <optional>
#include <vector>

namespace lumeno::imaging {

namespace {

// Samples a pixel, by colour type (grey, -, RGB, palette, grey and alpha, -, RGBA).
constexpr int kChannels[8] = {1, 1, 3, 1, 2, 1, 4, 1};

constexpr QByteArrayView kPngSignature("\x89PNG\r\n\x1a\n", 8);

struct Chunk {
    QByteArrayView type;
    QByteArrayView data;
    QByteArrayView whole; // length, type, data and CRC
};

// The chunks of a PNG up to its IEND, or nothing when one runs past the end;
// what follows IEND is the tail.
struct PngChunks {
    std::vector<Chunk> chunks;
    QByteArrayView tail;
    bool sound = false;
};

// Walks the chunks from byte 8, past the signature. Each takes 12 bytes (length, type, CRC)
// besides its data, so an IHDR of 13 bytes spans 8 to 33 and the next chunk begins at 33. The
// result is sound once IEND is met; a file ending earlier gives the chunks found so far with sound
// left false.
PngChunks chunksOf(const QByteArray &png)
{
    PngChunks out;
    qsizetype at = 8;
    while (at + 12 <= png.size()) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        // The length is compared with what remains, not added to the position, so a huge value
        // cannot overflow. The loop's condition keeps the difference from going below zero.
        if (length > quint32(png.size() - at - 12))
            return out;
        const QByteArrayView whole(png.constData() + at, 12 + qsizetype(length));
        out.chunks.push_back({whole.sliced(4, 4), whole.sliced(8, length), whole});
        at += whole.size();
        if (out.chunks.back().type == "IEND") {
            out.tail = QByteArrayView(png).sliced(at);
            out.sound = true;
            return out;
        }
    }
    return out;
}

// Chunks this turn knows: those it changes, and those whose meaning does not
// depend on where the pixels lie.
bool isKnownChunk(QByteArrayView type)
{
    // tRNS, bKGD and hIST speak of sample values or palette entries; they still hold because the
    // samples are re-encoded unscaled and PLTE is copied as it was.
    static constexpr const char *known[] = {"IHDR", "PLTE", "IDAT", "IEND", "tRNS", "cHRM", "gAMA", "iCCP", "sBIT",
                                            "sRGB", "cICP", "mDCV", "cLLI", "mDCv", "cLLi", "tEXt", "zTXt", "iTXt",
                                            "bKGD", "hIST", "pHYs", "sPLT", "tIME", "eXIf", "sCAL", "oFFs", "pCAL"};
    for (const char *name : known) {
        if (type == name)
            return true;
    }
    return false;
}

// A chunk as it is after the pixels' sides were swapped.
QByteArray swappedSides(const Chunk &chunk)
{
    // Four bytes of density across, four down, then a unit byte that stays: 300 by 600 becomes 600
    // by 300.
    if (chunk.type == "pHYs" && chunk.data.size() == 9) {
        QByteArray data = chunk.data.toByteArray();
        std::swap_ranges(data.data(), data.data() + 4, data.data() + 4);
        return pngChunk("pHYs", data);
    }
    // A unit byte, then width and height as text with a NUL between: "2", NUL, "3" becomes "3",
    // NUL, "2". Without a NUL, or with an empty width, the chunk is copied unchanged.
    if (chunk.type == "sCAL" && chunk.data.size() > 1) {
        const QByteArrayView values = chunk.data.sliced(1);
        const qsizetype split = values.indexOf('\0');
        if (split > 0) {
            QByteArray data(1, chunk.data.at(0));
            data += values.sliced(split + 1).toByteArray() + '\0' + values.first(split).toByteArray();
            return pngChunk("sCAL", data);
        }
    }
    return chunk.whole.toByteArray();
}

struct Reader {
    QByteArrayView bytes;
    qsizetype at = 0;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t length)
{
    auto *reader = static_cast<Reader *>(png_get_io_ptr(png));
    if (length > size_t(reader->bytes.size() - reader->at))
        png_error(png, "read past the end");
    std::memcpy(out, reader->bytes.constData() + reader->at, length);
    reader->at += qsizetype(length);
}

void writeToMemory(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<QByteArray *>(png_get_io_ptr(png))->append(reinterpret_cast<const char *>(data), qsizetype(length));
}

void quiet(png_structp, png_const_charp) {}

// libpng requires that an error handler does not return; this one jumps back to the setjmp of the
// function that was decoding or encoding.
void fail(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

struct Decoded {
    PixelGrid grid;
    int bitDepth = 0;
    int colourType = 0;
    int interlace = 0;
    std::vector<png_color> palette;
    bool sound = false;
};

// The pixels at their own depth: samples under 8 bits one to a byte, 16-bit
// samples as stored (big-endian).
Decoded decodeRaw(const QByteArray &file)
{
    Decoded out;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, quiet);
    if (!png)
        return out;
    png_infop info = png_create_info_struct(png);
    Reader reader{file, 0};
    std::vector<png_bytep> rows;
    // Every later libpng error lands here with setjmp giving non-zero, including the png_error
    // calls below and in readFromMemory. The read struct is freed here and the result marked
    // unsound.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        out.sound = false;
        return out;
    }
    png_set_read_fn(png, &reader, readFromMemory);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    png_get_IHDR(png, info, &width, &height, &out.bitDepth, &out.colourType, &out.interlace, nullptr, nullptr);
    // Checked before the grid is allocated; widening to 64 bits first keeps the product from
    // wrapping.
    if (width == 0 || height == 0 || qint64(width) * height > kMaxPixels)
        png_error(png, "too large");
    // Spreads samples of 1, 2 or 4 bits to a byte each without scaling them, so palette indexes
    // keep their values. A 1-bit row of 10 pixels grows from 2 bytes to 10.
    if (out.bitDepth < 8)
        png_set_packing(png);
    if (out.interlace != PNG_INTERLACE_NONE)
        png_set_interlace_handling(png);
    // Must follow the settings above and precede png_get_rowbytes, which then reports the unpacked
    // row size.
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    out.grid.width = int(width);
    out.grid.height = int(height);
    // A whole pixel, not a sample: 8 bytes for 16-bit RGBA, 1 for a 4-bit palette index.
    out.grid.unitBytes = int(rowBytes / width);
    out.grid.stride = qsizetype(rowBytes);
    out.grid.bytes = QByteArray(qsizetype(rowBytes) * height, Qt::Uninitialized);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = reinterpret_cast<png_bytep>(out.grid.bytes.data() + qsizetype(y) * rowBytes);
    png_read_image(png, rows.data());
    png_colorp palette = nullptr;
    int colours = 0;
    // The palette belongs to info, so it is copied before the structs are destroyed.
    if (png_get_PLTE(png, info, &palette, &colours) == PNG_INFO_PLTE)
        out.palette.assign(palette, palette + colours);
    png_destroy_read_struct(&png, &info, nullptr);
    out.sound = true;
    return out;
}

// The IDAT chunks of the pixels encoded as the source's header says.
QByteArray encodedPixels(const Decoded &decoded, const PixelGrid &grid)
{
    QByteArray file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, quiet);
    if (!png)
        return {};
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return {};
    }
    png_set_write_fn(png, &file, writeToMemory, nullptr);
    // Depth, colour type and interlacing must match the source's, since turnPng copies those bytes
    // into the final IHDR and the IDAT data is read by them.
    png_set_IHDR(png, info, png_uint_32(grid.width), png_uint_32(grid.height), decoded.bitDepth, decoded.colourType,
                 decoded.interlace, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // libpng refuses to write a palette image without a PLTE. This copy is dropped with the
    // temporary file.
    if (!decoded.palette.empty())
        png_set_PLTE(png, info, decoded.palette.data(), int(decoded.palette.size()));
    png_write_info(png, info);
    if (decoded.bitDepth < 8)
        png_set_packing(png);
    // An interlaced image takes 7 passes. Every row is handed over in each, and libpng picks the
    // pixels that belong to the pass.
    const int passes = decoded.interlace != PNG_INTERLACE_NONE ? png_set_interlace_handling(png) : 1;
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < grid.height; ++y)
            png_write_row(png, reinterpret_cast<png_const_bytep>(grid.bytes.constData() + qsizetype(y) * grid.stride));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    QByteArray idat;
    // The temporary file has its own signature, so chunksOf can split it. The IDAT chunks are
    // taken whole, with their lengths and CRCs.
    for (const Chunk &chunk : chunksOf(file).chunks) {
        if (chunk.type == "IDAT")
            idat += chunk.whole.toByteArray();
    }
    return idat;
}

} // namespace

// Checks structure, chunks and size in that order, then decodes, transforms, encodes and
// reassembles. Each failing step returns its own refusal, and the source bytes are left untouched.
TurnedContent turnPng(const QByteArray &file, JpegTransform turn)
{
    const TurnRefusal broken = TurnRefusal::Broken;
    if (!file.startsWith(kPngSignature))
        return refusedBecause(broken);
    const PngChunks parsed = chunksOf(file);
    // The 13 bytes are needed because the header is read at fixed offsets below: width at 0,
    // height at 4, depth at 8, colour type at 9.
    if (!parsed.sound || parsed.chunks.empty() || parsed.chunks.front().type != "IHDR" ||
        parsed.chunks.front().data.size() != 13)
        return refusedBecause(broken);
    // The orientation as the decoder reads it, so that what shows is what turns.
    const int orientation = inspectPng(readerOf(file), file.size()).orientation;
    std::optional<int> otherOrientation; // ImageMagick's own orientation chunk, which must agree
    for (const Chunk &chunk : parsed.chunks) {
        if (chunk.type == "orNT" && chunk.data.size() == 1) {
            otherOrientation = quint8(chunk.data.at(0));
            continue;
        }
        if (chunk.type == "acTL")
            return refusedBecause(TurnRefusal::ManyFrames);
        // Bit 0x20 makes an ASCII letter lower case. A capital first letter marks a critical
        // chunk; a capital fourth marks one that must not be copied once the image data changes.
        // So an unknown "abCD" is refused by the next test, while "abCd" is carried over.
        if (!isKnownChunk(chunk.type) && (chunk.type.at(0) & 0x20) == 0)
            return refusedBecause(broken); // a critical chunk no reader knows
        if (!isKnownChunk(chunk.type) && (chunk.type.at(3) & 0x20) == 0)
            return refusedBecause(TurnRefusal::DataWouldBeWrong);
    }
    if (otherOrientation && *otherOrientation != orientation)
        return refusedBecause(TurnRefusal::DataWouldBeWrong);
    const QByteArrayView ihdr = parsed.chunks.front().data;
    const QSize size(int(qFromBigEndian<quint32>(ihdr.data()) & 0x7fffffff),
                     int(qFromBigEndian<quint32>(ihdr.data() + 4) & 0x7fffffff));
    // The mask keeps any byte within the table's eight entries. The product below is bits per
    // pixel: 4 channels of 8 bits give 32.
    const int channels = kChannels[quint8(ihdr.at(9)) & 7];
    if (!turnAllowed(size, channels * quint8(ihdr.at(8)), file.size()))
        return refusedBecause(TurnRefusal::TooManyPixels);
    const Decoded decoded = decodeRaw(file);
    if (!decoded.sound)
        return refusedBecause(broken);
    // The chunks holding the orientation are copied as they are, so it still applies to the new
    // pixels. The turn of the stored pixels therefore depends on it as well as on the turn asked
    // for.
    const JpegTransform stored = storedTurn(orientation, turn);
    const auto turned = transformed(decoded.grid, stored);
    if (!turned)
        return refusedBecause(TurnRefusal::OutOfMemory);
    const QByteArray pixels = encodedPixels(decoded, *turned);
    if (pixels.isEmpty())
        return refusedBecause(TurnRefusal::NotRewritten);

    QByteArray out = kPngSignature.toByteArray();
    // Width and height are overwritten in the first 8 bytes; the other 5 stay as the source had
    // them.
    QByteArray header = parsed.chunks.front().data.toByteArray();
    qToBigEndian<quint32>(quint32(turned->width), header.data());
    qToBigEndian<quint32>(quint32(turned->height), header.data() + 4);
    out += pngChunk("IHDR", header);
    bool pixelsWritten = false;
    for (const Chunk &chunk : parsed.chunks) {
        if (chunk.type == "IHDR")
            continue;
        if (chunk.type == "IDAT") {
            // All new IDAT chunks go in at the first old one and the remaining old ones are
            // skipped, so PLTE and tRNS stay ahead of the pixels and the IDAT run stays unbroken.
            if (!pixelsWritten)
                out += pixels;
            pixelsWritten = true;
            continue;
        }
        // A half turn or a mirroring leaves across and down in place, so densities and scales are
        // swapped just when the sides are. IEND passes through here too, which puts the tail right
        // after it.
        out += swapsSides(stored) ? swappedSides(chunk) : chunk.whole.toByteArray();
    }
    out += parsed.tail.toByteArray();
    return {out, {}};
}

} // namespace lumeno::imaging
