#include "turn_file.h"

#include "thumbnail_cache.h"

#include "encoders.h"
#include "jpeg.h"
#include "picture.h"

#include "core/formats.h"
#include "core/log.h"

#include "core/atomic_file.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace lumeno::imaging {

namespace {

// No photo file we turn is larger; a larger one is not read.
constexpr qint64 kMaxTurnedFileBytes = 1LL << 30;

TurnOutcome failedBecause(const QString &reason)
{
    return {TurnResult::Failed, reason};
}

TurnOutcome saved(const QString &path, const QByteArray &bytes)
{
    const WriteOutcome written = writeWholeFile(path, bytes, AtomicFile::Mode::Replace);
    if (written.result != WriteResult::Done)
        return failedBecause(written.error);
    return {};
}

// Why a file cannot be turned without losing part of it; nothing when it can.
std::optional<QString> refusal(const QByteArray &original, const QString &mimeType)
{
    auto count = [&](const char *format) {
        QByteArray data = original; // shared, not copied
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        return QImageReader(&buffer, format).imageCount();
    };
    if (mimeType == u"image/gif" && count("gif") > 1)
        return QStringLiteral("в нём несколько кадров");
    if (mimeType == u"image/tiff" && count("tiff") > 1)
        return QStringLiteral("в нём несколько страниц");
    if (mimeType == u"image/png" && original.size() > 26) {
        if (quint8(original.at(24)) == 16)
            return QStringLiteral("в нём 16 бит на канал");
        if (quint8(original.at(25)) == 3)
            return QStringLiteral("его цвета заданы палитрой");
        const qsizetype pixels = original.indexOf("IDAT");
        const qsizetype animation = original.indexOf("acTL");
        if (animation >= 0 && (pixels < 0 || animation < pixels))
            return QStringLiteral("в нём несколько кадров");
    }
    if (mimeType == u"image/jpeg" && jpegLayout(original).multiPicture)
        return QStringLiteral("в нём несколько изображений");
    return std::nullopt;
}

TurnOutcome turnJpeg(const QString &path, const QByteArray &original, TurnDirection direction,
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
            return failedBecause(QStringLiteral("файл повреждён"));
        const Picture target = turnedQuarter(source, direction);
        const auto jpeg = findEncoder(QStringLiteral("image/jpeg"));
        const auto encoded =
            jpeg ? encode(target, *jpeg, estimateJpegQuality(original).value_or(75)) : std::nullopt;
        if (!encoded)
            return failedBecause(QStringLiteral("не хватает памяти"));
        result = carryMetadata(*encoded, meta, target.width(), target.height(), writer);
    }
    if (!result)
        return failedBecause(QStringLiteral("не удалось записать метаданные"));
    // What follows the main picture (a phone's video, appended data) stays as it was.
    result->append(original.mid(jpegLayout(original).mainEnd));
    return saved(path, *result);
}

} // namespace

TurnOutcome turnPhotoFile(const QString &path, const QString &mimeType, TurnDirection direction,
                          const MetadataWriter &writer)
{
    const auto encoder = findEncoder(mimeType);
    if (!encoder)
        return failedBecause(QStringLiteral("этот формат не записывается"));
    QFile file(path);
    if (!QFileInfo(path).isFile())
        return failedBecause(QStringLiteral("файла нет"));
    if (file.size() > kMaxTurnedFileBytes)
        return failedBecause(QStringLiteral("файл слишком велик"));
    if (!file.open(QIODevice::ReadOnly))
        return failedBecause(file.errorString());
    const QByteArray original = file.readAll();
    file.close();
    if (const auto why = refusal(original, mimeType))
        return failedBecause(*why);

    if (mimeType == u"image/jpeg" && !jpegSize(original).isEmpty())
        return turnJpeg(path, original, direction, writer);

    const Picture source = decodeBytes(original);
    if (source.isNull())
        return failedBecause(QStringLiteral("файл повреждён"));
    const Picture target = turnedQuarter(source, direction);
    const auto encoded = encode(target, *encoder);
    if (!encoded)
        return failedBecause(QStringLiteral("не хватает памяти"));
    return saved(path, *encoded);
}

TurnOutcome turnListedPhoto(const QString &path, TurnDirection direction,
                            const std::function<void(const QString &path)> &release)
{
    const QString mimeType = turnMimeType(path);
    if (mimeType.isEmpty())
        return {TurnResult::NotTurnable, {}};
    if (release)
        release(path);
    const TurnOutcome outcome = turnPhotoFile(path, mimeType, direction);
    if (outcome.result == TurnResult::Failed)
        qCWarning(lcWrite) << "not turned:" << path << outcome.reason;
    if (outcome.result == TurnResult::Turned)
        ThumbnailCache().forget(path); // the desktop's thumbnails of it are old now
    return outcome;
}

} // namespace lumeno::imaging
