/*
 * Turns a picture into file bytes with the writer its id names. The encoder list, built once from
 * the format table, serves both lookups and the check of an id, so an id outside it is refused
 * before anything is written. GIF, JPEG and PNG go to their own writers first; the rest go to Qt.
 */
#include "encoders.h"

#include "gif_writer.h"
#include "jpeg.h"
#include "png_writer.h"

#include <QBuffer>
#include <QImageWriter>

namespace lumeno::imaging {

const std::vector<EncoderInfo> &installedEncoders()
{
    // The families the tools write, in the table's order, each by its Qt name.
    static const std::vector<EncoderInfo> encoders = [] {
        std::vector<EncoderInfo> found;
        for (const FamilyEntry &entry : familyTable()) {
            // The first of the space-separated names becomes the id, and write compares against
            // exactly that word.
            if (entry.written)
                found.push_back({QString::fromLatin1(entry.mimeType), {QByteArray(entry.qtNames).split(' ').value(0)}});
        }
        return found;
    }();
    return encoders;
}

std::optional<EncoderId> findEncoder(const QString &mimeType)
{
    std::optional<EncoderId> found;
    for (const EncoderInfo &encoder : installedEncoders()) {
        if (encoder.mimeType == mimeType)
            found = encoder.id;
    }
    return found;
}

namespace {

bool validArguments(const Picture &picture, const EncoderId &id, std::optional<int> quality)
{
    if (picture.isNull())
        return false;
    bool known = false;
    for (const auto &encoder : installedEncoders())
        known = known || encoder.id == id;
    // Leaving quality out is fine; a value outside 0 to 100 fails the call even for a format that
    // ignores it.
    return known && (!quality || (*quality >= 0 && *quality <= 100));
}

bool write(const QImage &image, const EncoderId &id, std::optional<int> quality, QIODevice &device)
{
    if (id.format == "gif")
        return writeGif(image, device);
    if (id.format == "jpeg") {
        const auto bytes = encodeJpeg(image, quality.value_or(75));
        return bytes && device.write(*bytes) == bytes->size();
    }
    if (id.format == "png") {
        // When the fast writer gives no bytes, Qt's PNG writer below takes over; a short write to
        // the device is a failure without a second try.
        if (const auto bytes = encodePngFast(image))
            return device.write(*bytes) == bytes->size();
    }
    QImageWriter writer(&device, id.format);
    if (id.format == "tiff")
        writer.setCompression(1); // LZW
    return writer.write(image);
}

} // namespace

std::optional<QByteArray> encode(const Picture &picture, const EncoderId &id, std::optional<int> quality)
{
    if (!validArguments(picture, id, quality))
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // On failure the buffer may already hold part of a file, which is dropped here.
    if (!write(picture.image(), id, quality, buffer))
        return std::nullopt;
    return bytes;
}

} // namespace lumeno::imaging
