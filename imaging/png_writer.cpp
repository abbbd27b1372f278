#include "png_writer.h"

#include <png.h>

#include <csetjmp>
#include <vector>

namespace lumeno::imaging {

namespace {

void appendBytes(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<QByteArray *>(png_get_io_ptr(png))->append(reinterpret_cast<const char *>(data), qsizetype(length));
}

void noFlush(png_structp) {}

} // namespace

std::optional<QByteArray> encodePngFast(const QImage &source)
{
    QImage image;
    int colourType = 0;
    switch (source.format()) {
    case QImage::Format_RGB32:
        image = source;
        colourType = PNG_COLOR_TYPE_RGB;
        break;
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        image = source.convertToFormat(QImage::Format_ARGB32);
        colourType = PNG_COLOR_TYPE_RGB_ALPHA;
        break;
    case QImage::Format_Grayscale8:
        image = source;
        colourType = PNG_COLOR_TYPE_GRAY;
        break;
    default:
        return std::nullopt;
    }
    if (image.isNull())
        return std::nullopt;

    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return std::nullopt;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return std::nullopt;
    }
    png_set_write_fn(png, &out, appendBytes, noFlush);
    png_set_compression_level(png, 2);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), 8, colourType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    if (colourType != PNG_COLOR_TYPE_GRAY) {
        png_set_bgr(png); // 32-bit pixels lie in memory as blue, green, red, alpha
        if (colourType == PNG_COLOR_TYPE_RGB)
            png_set_filler(png, 0, PNG_FILLER_AFTER);
    }
    for (int y = 0; y < image.height(); ++y)
        png_write_row(png, const_cast<png_bytep>(image.constScanLine(y)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

} // namespace lumeno::imaging
