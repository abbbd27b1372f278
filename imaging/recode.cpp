#include "recode.h"

#include "colour.h"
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

bool recodePhotoTo(const QByteArray &file, const EncoderId &encoder, const ByteSink &sink, std::optional<int> quality,
                   const PictureChange &change, const DecodeHints &hints)
{
    Picture decoded = decodeBytes(file, hints);
    // The decoded pixels go back to the reused buffer, for the next photo.
    const auto keepBuffer = qScopeGuard([&] {
        if (hints.reuse && !decoded.isNull())
            *hints.reuse = std::move(decoded.image());
    });
    if (decoded.isNull())
        return false;
    Picture photo = decoded;
    if (change) {
        photo = change(decoded);
        if (photo.isNull())
            return false;
    }
    // A file that cannot carry the profile gets its pixels in sRGB, so that it
    // looks as the photo did (the pixels are copied first when shared).
    if (!holdsMetadata(encoder))
        convertToSrgb(photo.image(), decoded.iccProfile());
    if (!keepsTransparency(encoder) && photo.image().hasAlphaChannel()) {
        photo = overWhite(photo);
        if (photo.isNull())
            return false;
    }
    const QSize size = photo.image().size();
    // The profile the pixels are in is the decoder's (a HEIF's colour
    // description, a JPEG XL's encoding), whatever the file's metadata says.
    const MetadataPtr metadata =
        holdsMetadata(encoder) ? withColourProfile(readMetadata(file), decoded.iccProfile()) : MetadataPtr();
    if (encoder.format == "png" && pngFastTakes(photo.image().format())) {
        // Straight to the sink, the metadata's chunks ahead of the pixels.
        const QByteArray chunks = pngMetadataChunks(metadata, size.width(), size.height());
        return writePngFast(photo.image(), sink, chunks);
    }
    const auto encoded = encode(photo, encoder, quality);
    photo = Picture(); // the decoded pixels are the spare's alone again
    if (!encoded)
        return false;
    const QByteArray whole =
        holdsMetadata(encoder) ? carryMetadata(*encoded, metadata, size.width(), size.height()) : *encoded;
    return sink(whole.constData(), whole.size());
}

std::optional<QByteArray> recodePhoto(const QByteArray &file, const EncoderId &encoder, std::optional<int> quality,
                                      const PictureChange &change, const DecodeHints &hints)
{
    QByteArray out;
    const ByteSink append = [&out](const char *data, qint64 length) {
        out.append(data, qsizetype(length));
        return true;
    };
    if (!recodePhotoTo(file, encoder, append, quality, change, hints))
        return std::nullopt;
    return out;
}

namespace {

// A photo file's content, read (not mapped: a file cut short while it is
// recoded is a failed photo, where a mapping would bring the program down
// with SIGBUS); nothing for a file that is not a regular file or too large.
std::optional<QByteArray> readPhotoFile(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || file.size() > kMaxRecodedFileBytes || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

} // namespace

std::optional<QByteArray> recodePhotoFile(const QString &path, const EncoderId &encoder, std::optional<int> quality,
                                          const PictureChange &change, const DecodeHints &hints)
{
    const auto file = readPhotoFile(path);
    return file ? recodePhoto(*file, encoder, quality, change, hints) : std::nullopt;
}

bool recodePhotoFileTo(const QString &path, const EncoderId &encoder, const ByteSink &sink, std::optional<int> quality,
                       const PictureChange &change, const DecodeHints &hints)
{
    const auto file = readPhotoFile(path);
    return file && recodePhotoTo(*file, encoder, sink, quality, change, hints);
}

} // namespace lumeno::imaging
