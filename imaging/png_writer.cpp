/*
 * Writes a QImage as a PNG through libpng into a caller's sink, and builds and picks out whole PNG
 * chunks as byte arrays. writePngFast settles the pixel format and colour type and gathers what
 * the encoding needs in an Output; writeImage drives libpng from it, and sendBytes passes the
 * bytes made to the sink. A failure in libpng or a refusal by the sink jumps back to the setjmp in
 * writePngFast, which frees libpng's structures. The chunk functions all use the layout of length,
 * type, data and CRC, so their results can be joined and given to writePngFast.
 */
#include "png_writer.h"

#include <QtEndian>

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>

namespace lumeno::imaging {

namespace {

// What one encoding writes, and where; kept in memory across libpng's longjmp.
struct Output {
    // These pointers are borrowed: what they point to must outlive the encoding.
    const ByteSink *sink;
    const QImage *image;
    int colourType;
    const QByteArray *chunks;
    bool failed = false;
};

// Called by libpng for each piece of the file. png_error does not return but jumps to the setjmp
// in writePngFast; once failed is set, the sink is not called again.
void sendBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto *output = static_cast<Output *>(png_get_io_ptr(png));
    if (!output->failed && !(*output->sink)(reinterpret_cast<const char *>(data), qint64(length)))
        output->failed = true;
    if (output->failed)
        png_error(png, "the output took no more bytes");
}

// Given to libpng in place of a null pointer, for which it would use its own flush and treat the
// Output as a FILE.
void noFlush(png_structp) {}

// Everything after the set-up; a failure jumps back to the caller's setjmp.
void writeImage(png_structp png, png_infop info, const Output &output)
{
    // Only references and plain values are held here, because a longjmp out of this function would
    // run no destructors.
    const QImage &image = *output.image;
    const int colourType = output.colourType;
    const QByteArray &chunks = *output.chunks;
    png_set_compression_level(png, 2);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), 8, colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    // Writes the signature and header. The given chunks have to follow before the first row, since
    // some, such as iCCP, are valid only ahead of the pixels.
    png_write_info(png, info);
    // The chunks given, each as it stands (its CRC is written again).
    for (qsizetype at = 0; at + 12 <= chunks.size();) {
        const quint32 length = qFromBigEndian<quint32>(chunks.constData() + at);
        // A chunk that claims more than is left ends the copying; those before it are written
        // already and the picture still follows.
        if (length > quint32(chunks.size() - at - 12))
            break;
        png_byte name[5] = {};
        std::memcpy(name, chunks.constData() + at + 4, 4);
        png_write_chunk(png, name, reinterpret_cast<png_const_bytep>(chunks.constData() + at + 8), length);
        at += 12 + qsizetype(length);
    }
    if (colourType != PNG_COLOR_TYPE_GRAY) {
        png_set_bgr(png); // 32-bit pixels lie in memory as blue, green, red, alpha
        // RGB32 pixels have a fourth byte that a PNG of type RGB has no place for; the filler
        // setting makes libpng drop it from each pixel.
        if (colourType == PNG_COLOR_TYPE_RGB)
            png_set_filler(png, 0, PNG_FILLER_AFTER);
    }
    for (int y = 0; y < image.height(); ++y)
        png_write_row(png, const_cast<png_bytep>(image.constScanLine(y)));
    png_write_end(png, info);
}

} // namespace

QByteArray pngChunk(const char type[4], const QByteArray &data)
{
    QByteArray chunk(8, Qt::Uninitialized);
    // The length counts the data alone, while the CRC below also covers the type: 5 bytes of data
    // give a length of 5, a CRC over 9 bytes and a chunk of 17.
    qToBigEndian<quint32>(quint32(data.size()), chunk.data());
    std::memcpy(chunk.data() + 4, type, 4);
    chunk += data;
    const quint32 crc = quint32(
        crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(chunk.constData() + 4), uInt(chunk.size() - 4)));
    chunk.resize(chunk.size() + 4);
    qToBigEndian<quint32>(crc, chunk.data() + chunk.size() - 4);
    return chunk;
}

namespace {

constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";

} // namespace

bool pngFastTakes(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
           format == QImage::Format_ARGB32_Premultiplied || format == QImage::Format_Grayscale8;
}

bool writePngFast(const QImage &source, const ByteSink &sink, const QByteArray &chunks)
{
    if (!pngFastTakes(source.format()) || source.isNull())
        return false;
    // PNG stores colours not multiplied by alpha, so premultiplied pixels are converted first; the
    // other formats taken go to libpng as they are.
    const bool alpha = source.format() != QImage::Format_RGB32 && source.format() != QImage::Format_Grayscale8;
    const QImage image = alpha ? source.convertToFormat(QImage::Format_ARGB32) : source;
    if (image.isNull())
        return false;
    const int colourType = source.format() == QImage::Format_Grayscale8 ? PNG_COLOR_TYPE_GRAY
                           : alpha                                      ? PNG_COLOR_TYPE_RGB_ALPHA
                                                                        : PNG_COLOR_TYPE_RGB;

    Output output{&sink, &image, colourType, &chunks};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    // setjmp gives 0 when first called and returns again with another value when libpng fails, so
    // both kinds of failure share this clean-up. png and info are set before it and not changed
    // after, so they still hold then. The sink may already have taken part of the file.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_set_write_fn(png, &output, sendBytes, noFlush);
    writeImage(png, info, output);
    png_destroy_write_struct(&png, &info);
    return !output.failed;
}

std::optional<QByteArray> encodePngFast(const QImage &image)
{
    if (!pngFastTakes(image.format()))
        return std::nullopt;
    QByteArray out;
    // Room for the whole file at once: a photo's PNG is smaller than its
    // pixels, and growing the buffer would copy it again and again.
    const int channels = image.format() == QImage::Format_Grayscale8 ? 1 : image.hasAlphaChannel() ? 4 : 3;
    // Three quarters of the pixel bytes and 64 KB more: 1000 x 800 with four channels reserves
    // 2,400,000 + 65,536 bytes. A larger file still fits, as the array grows.
    out.reserve(qsizetype(image.width()) * image.height() * channels / 4 * 3 + 65536);
    const ByteSink append = [&out](const char *data, qint64 length) {
        out.append(data, qsizetype(length));
        return true;
    };
    if (!writePngFast(image, append))
        return std::nullopt;
    return out;
}

QByteArray pngTextChunk(const QByteArray &keyword, const QByteArray &text)
{
    // The zero byte marks where the keyword ends and the text begins, so the keyword must not hold
    // one.
    return pngChunk("tEXt", keyword + '\0' + text);
}

QByteArray pngAncillaryChunks(const QByteArray &png)
{
    QByteArray chunks;
    if (!png.startsWith(QByteArrayView(kSignature, 8)))
        return chunks;
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        // A chunk cut short ends the walk, and the whole ones found before it are still returned.
        if (length > quint32(png.size() - at - 12))
            break;
        const QByteArrayView type(png.constData() + at + 4, 4);
        // The data starts with the name and its closing zero, so a zero first means an empty name.
        // Putting the 11 letters in front makes that zero close the new name, and pngChunk works
        // out the length and CRC anew: 100 bytes become 111. The test for length keeps an empty
        // chunk's CRC from being read as data.
        if (type == "iCCP" && length > 0 && png.at(at + 8) == '\0') {
            // A colour profile without a name (as the metadata library writes
            // it) is refused by PNG readers: it gets the usual one.
            chunks += pngChunk("iCCP", QByteArray("ICC profile") + png.mid(at + 8, length));
        } else if (type != "IHDR" && type != "PLTE" && type != "IDAT" && type != "IEND") {
            chunks.append(png.constData() + at, 12 + qsizetype(length));
        }
        at += 12 + qsizetype(length);
    }
    return chunks;
}

} // namespace lumeno::imaging
