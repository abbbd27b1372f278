#include "turn_file.h"

#include "encoders.h"
#include "jpeg.h"
#include "picture.h"

#include "core/formats.h"
#include "core/log.h"

#include <QFile>
#include <QFileInfo>

namespace lumeno::imaging {

namespace {

// No photo file we turn is larger; a larger one is not read.
constexpr qint64 kMaxTurnedFileBytes = 1LL << 30;

TurnResult turnJpeg(const QString &path, const QByteArray &original, TurnDirection direction,
                    const MetadataWriter &writer)
{
    const MetadataPtr meta = readMetadata(original);
    const int orientation = orientationOf(meta);
    const JpegTransform turn = direction == TurnDirection::Right ? JpegTransform::Right : JpegTransform::Left;
    const JpegTransform transform = compose(uprightTransform(orientation), turn);

    std::optional<QByteArray> result;
    if (auto lossless = transformJpeg(original, transform)) {
        // The markers came along; the orientation and sizes are mended.
        if (orientation != 1 || hasExif(meta)) {
            const QSize size = jpegSize(*lossless);
            if (meta)
                result = writer(*lossless, *meta, size.width(), size.height());
            if (!result) {
                // Without the old markers, whose orientation no longer holds.
                if (auto bare = transformJpeg(original, transform, false))
                    result = carryMetadata(*bare, meta, size.width(), size.height(), writer);
            }
        } else {
            result = std::move(lossless);
        }
    } else {
        // Re-encoded: upright pixels, turned, at the photo's own quality.
        const Picture source = decodeBytes(original);
        if (source.isNull())
            return TurnResult::Failed;
        const Picture target = turnedQuarter(source, direction);
        const auto jpeg = findEncoder(QStringLiteral("image/jpeg"));
        if (!jpeg)
            return TurnResult::Failed;
        const auto encoded = encode(target, *jpeg, estimateJpegQuality(original).value_or(75));
        if (!encoded)
            return TurnResult::Failed;
        result = carryMetadata(*encoded, meta, target.width(), target.height(), writer);
    }
    if (!result)
        return TurnResult::Failed;
    return saveBytes(path, *result) == Status::Ok ? TurnResult::Turned : TurnResult::Failed;
}

} // namespace

TurnResult turnPhotoFile(const QString &path, const QString &mimeType, TurnDirection direction,
                         const MetadataWriter &writer)
{
    const auto encoder = findEncoder(mimeType);
    if (!encoder)
        return TurnResult::Failed;
    QFile file(path);
    if (!QFileInfo(path).isFile() || file.size() > kMaxTurnedFileBytes || !file.open(QIODevice::ReadOnly))
        return TurnResult::Failed;
    const QByteArray original = file.readAll();
    file.close();

    if (mimeType == u"image/jpeg" && !jpegSize(original).isEmpty())
        return turnJpeg(path, original, direction, writer);

    const Picture source = decodeBytes(original);
    if (source.isNull())
        return TurnResult::Failed;
    const Picture target = turnedQuarter(source, direction);
    return save(target, path, *encoder) == Status::Ok ? TurnResult::Turned : TurnResult::Failed;
}

TurnResult turnListedPhoto(const QString &path, TurnDirection direction,
                           const std::function<void(const QString &path)> &release)
{
    const QString mimeType = turnMimeType(path);
    if (mimeType.isEmpty())
        return TurnResult::NotTurnable;
    if (release)
        release(path);
    const TurnResult result = turnPhotoFile(path, mimeType, direction);
    if (result == TurnResult::Failed)
        qCWarning(lcWrite) << "not turned:" << path;
    return result;
}

} // namespace lumeno::imaging
