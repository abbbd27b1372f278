#include "encoders.h"

#include "gif_writer.h"

#include <QImageWriter>
#include <QSaveFile>

namespace lumeno::imaging {

const std::vector<EncoderInfo> &installedEncoders()
{
    static const std::vector<EncoderInfo> encoders{
        {QStringLiteral("image/bmp"), {"bmp"}},   {QStringLiteral("image/jpeg"), {"jpeg"}},
        {QStringLiteral("image/gif"), {"gif"}},   {QStringLiteral("image/tiff"), {"tiff"}},
        {QStringLiteral("image/png"), {"png"}},
    };
    return encoders;
}

int findEncoder(const QString &mimeType, EncoderId &id)
{
    const auto &encoders = installedEncoders();
    if (encoders.empty())
        return -1;
    int found = -1;
    for (size_t i = 0; i < encoders.size(); ++i) {
        if (encoders[i].mimeType == mimeType) {
            id = encoders[i].id;
            found = int(i);
        }
    }
    return found;
}

Status save(const Picture &picture, const QString &path, const EncoderId &id,
            std::optional<int> quality)
{
    if (picture.isNull() || path.isEmpty())
        return Status::InvalidParameter;
    bool known = false;
    for (const auto &encoder : installedEncoders())
        known = known || encoder.id == id;
    if (!known)
        return Status::UnknownImageFormat;
    if (quality && (*quality < 0 || *quality > 100))
        return Status::InvalidParameter;

    // Written beside the target and renamed over it only when complete.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Status::Win32Error;

    bool written = false;
    if (id.format == "gif") {
        written = writeGif(picture.image(), file);
    } else {
        QImageWriter writer(&file, id.format);
        if (id.format == "jpeg" && quality)
            writer.setQuality(*quality);
        if (id.format == "tiff")
            writer.setCompression(1); // LZW
        written = writer.write(picture.image());
    }
    if (!written) {
        file.cancelWriting();
        return Status::Win32Error;
    }
    return file.commit() ? Status::Ok : Status::Win32Error;
}

} // namespace lumeno::imaging
