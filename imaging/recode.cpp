#include "recode.h"

#include "metadata.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QScopeGuard>

namespace lumeno::imaging {

namespace {

// No photo file we recode is larger; a larger one is not read.
constexpr qint64 kMaxRecodedFileBytes = 1LL << 30;

bool keepsTransparency(const EncoderId &encoder)
{
    return encoder.format != "jpeg" && encoder.format != "bmp";
}

bool holdsMetadata(const EncoderId &encoder)
{
    return encoder.format == "jpeg" || encoder.format == "tiff" || encoder.format == "png";
}

Picture overWhite(const Picture &photo)
{
    QImage opaque(photo.image().size(), QImage::Format_RGB32);
    if (opaque.isNull())
        return {};
    opaque.fill(Qt::white);
    QPainter(&opaque).drawImage(0, 0, photo.image());
    return Picture(std::move(opaque), photo.size());
}

} // namespace

std::optional<QByteArray> recodePhoto(const QByteArray &file, const EncoderId &encoder,
                                      std::optional<int> quality, const PictureChange &change,
                                      const DecodeHints &hints)
{
    Picture decoded = decodeBytes(file, hints);
    // The decoded pixels go back to the reused buffer, for the next photo.
    const auto keepBuffer = qScopeGuard([&] {
        if (hints.reuse && !decoded.isNull())
            *hints.reuse = std::move(decoded.image());
    });
    if (decoded.isNull())
        return std::nullopt;
    Picture photo = decoded;
    if (change) {
        photo = change(decoded);
        if (photo.isNull())
            return std::nullopt;
    }
    if (!keepsTransparency(encoder) && photo.image().hasAlphaChannel()) {
        photo = overWhite(photo);
        if (photo.isNull())
            return std::nullopt;
    }
    const auto encoded = encode(photo, encoder, quality);
    const QSize size = photo.image().size();
    photo = Picture(); // the decoded pixels are the spare's alone again
    if (!encoded || !holdsMetadata(encoder))
        return encoded;
    return carryMetadata(*encoded, readMetadata(file), size.width(), size.height());
}

std::optional<QByteArray> recodePhotoFile(const QString &path, const EncoderId &encoder,
                                          std::optional<int> quality, const PictureChange &change,
                                          const DecodeHints &hints)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || file.size() > kMaxRecodedFileBytes || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Read, not mapped: a file cut short while it is recoded is a failed
    // photo, where a mapping would bring the program down (SIGBUS).
    return recodePhoto(file.readAll(), encoder, quality, change, hints);
}

} // namespace lumeno::imaging
