/*
 * Reduces a picture to a palette and streams it through giflib to a device. Transparency is judged
 * on an ARGB copy while the colours come from an opaque one; the see-through pixels are then
 * overwritten with a palette index kept free for them. The giflib calls must follow the file's
 * order, from version and screen to rows and close. A failed step skips the later writes but not
 * the close.
 */
#include "gif_writer.h"

#include <QIODevice>

#include <gif_lib.h>

#include <vector>

namespace lumeno::imaging {

namespace {

// giflib takes a count other than length as a failed write, so a device's -1 surfaces as an error
// in the calls below.
int writeToDevice(GifFileType *gif, const GifByteType *data, int length)
{
    auto *device = static_cast<QIODevice *>(gif->UserData);
    return int(device->write(reinterpret_cast<const char *>(data), length));
}

bool hasTransparency(const QImage &argb)
{
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(line[x]) < 128)
                return true;
        }
    }
    return false;
}

// The picture as palette indexes, leaving one palette slot free when asked.
QImage toPalette(const QImage &argb, bool keepSlot)
{
    const QImage opaque = argb.convertToFormat(QImage::Format_RGB32);
    const auto flags = Qt::DiffuseDither;
    QImage indexed = opaque.convertToFormat(QImage::Format_Indexed8, flags);
    // Only a full palette needs a second pass: with 256 colours the last is dropped and the
    // picture is mapped again onto the other 255.
    if (keepSlot && indexed.colorCount() > 255) {
        QList<QRgb> table = indexed.colorTable();
        table.resize(255);
        indexed = opaque.convertToFormat(QImage::Format_Indexed8, table, flags);
    }
    return indexed;
}

} // namespace

bool writeGif(const QImage &image, QIODevice &device)
{
    // A GIF's sides are 16-bit: a larger picture cannot be written as one.
    if (image.isNull() || image.width() > kMaxGifSide || image.height() > kMaxGifSide)
        return false;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    const bool transparent = argb.hasAlphaChannel() && hasTransparency(argb);
    QImage indexed = toPalette(argb, transparent);
    if (indexed.isNull())
        return false;

    QList<QRgb> table = indexed.colorTable();
    // The free slot follows the last colour: 40 colours give index 40, and the 255 colours
    // toPalette leaves at most keep it within a byte.
    const int transparentIndex = transparent ? int(table.size()) : -1;
    if (transparent) {
        table.append(qRgba(0, 0, 0, 0));
        for (int y = 0; y < argb.height(); ++y) {
            const auto *src = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
            uchar *dst = indexed.scanLine(y);
            for (int x = 0; x < argb.width(); ++x) {
                if (qAlpha(src[x]) < 128)
                    dst[x] = uchar(transparentIndex);
            }
        }
    }

    std::vector<GifColorType> colours(256, GifColorType{0, 0, 0});
    for (int i = 0; i < table.size() && i < 256; ++i)
        colours[size_t(i)] =
            GifColorType{GifByteType(qRed(table[i])), GifByteType(qGreen(table[i])), GifByteType(qBlue(table[i]))};
    // giflib wants a colour count that is a power of two, hence 256 entries with the unused ones
    // black.
    ColorMapObject *map = GifMakeMapObject(256, colours.data());
    if (!map)
        return false;

    int error = 0;
    GifFileType *gif = EGifOpen(&device, writeToDevice, &error);
    if (!gif) {
        GifFreeMapObject(map);
        return false;
    }
    EGifSetGifVersion(gif, true);
    bool ok = EGifPutScreenDesc(gif, argb.width(), argb.height(), 8, 0, map) == GIF_OK;
    // The screen descriptor keeps its own copy of the map, so this one is freed whether or not the
    // call succeeded.
    GifFreeMapObject(map);
    if (ok && transparent) {
        GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, transparentIndex};
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_OK;
    }
    ok = ok && EGifPutImageDesc(gif, 0, 0, argb.width(), argb.height(), false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < indexed.height(); ++y)
        ok = EGifPutLine(gif, indexed.scanLine(y), indexed.width()) == GIF_OK;
    // Closing writes the trailer and releases gif, so it runs even after a failure, and its own
    // failure counts too.
    const bool closed = EGifCloseFile(gif, &error) == GIF_OK;
    return ok && closed;
}

} // namespace lumeno::imaging
