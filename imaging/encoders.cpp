#include "encoders.h"

#include "gif_writer.h"
#include "jpeg.h"
#include "png_writer.h"

#include "core/atomic_file.h"
#include "core/log.h"

#include <QBuffer>
#include <QImageWriter>

namespace lumeno::imaging {

const std::vector<EncoderInfo> &installedEncoders()
{
    // The families the tools write, in the table's order, each by its Qt name.
    static const std::vector<EncoderInfo> encoders = [] {
        std::vector<EncoderInfo> found;
        for (const FamilyEntry &entry : familyTable()) {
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

Status checkArguments(const Picture &picture, const EncoderId &id, std::optional<int> quality)
{
    if (picture.isNull())
        return Status::InvalidParameter;
    bool known = false;
    for (const auto &encoder : installedEncoders())
        known = known || encoder.id == id;
    if (!known)
        return Status::UnknownImageFormat;
    if (quality && (*quality < 0 || *quality > 100))
        return Status::InvalidParameter;
    return Status::Ok;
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
        if (const auto bytes = encodePngFast(image))
            return device.write(*bytes) == bytes->size();
    }
    QImageWriter writer(&device, id.format);
    if (id.format == "tiff")
        writer.setCompression(1); // LZW
    return writer.write(image);
}

} // namespace

Status save(const Picture &picture, const QString &path, const EncoderId &id, std::optional<int> quality)
{
    if (const Status status = checkArguments(picture, id, quality); status != Status::Ok)
        return status;
    if (path.isEmpty())
        return Status::InvalidParameter;
    // Encoded whole first: the writers do not all notice a short write, and a
    // full disk must never leave a cut file in place of the photo.
    const auto bytes = encode(picture, id, quality);
    if (!bytes)
        return Status::Win32Error;
    return saveBytes(path, *bytes);
}

std::optional<QByteArray> encode(const Picture &picture, const EncoderId &id, std::optional<int> quality)
{
    if (checkArguments(picture, id, quality) != Status::Ok)
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!write(picture.image(), id, quality, buffer))
        return std::nullopt;
    return bytes;
}

Status saveBytes(const QString &path, const QByteArray &bytes)
{
    // Written beside the target under a short name of its own, and renamed
    // over it only when complete and synced.
    const WriteOutcome written = writeWholeFile(path, bytes, AtomicFile::Mode::Replace);
    if (written.result != WriteResult::Done) {
        qCWarning(lcWrite) << "not written:" << path << written.error;
        return Status::Win32Error;
    }
    return Status::Ok;
}

} // namespace lumeno::imaging
