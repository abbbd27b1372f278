#include "turn_file.h"

#include "thumbnail_cache.h"

#include "decode_limits.h"
#include "encoders.h"
#include "jpeg.h"
#include "jpeg_markers.h"
#include "picture.h"
#include "turn_formats.h"

#include "core/formats.h"
#include "core/log.h"

#include "core/atomic_file.h"
#include "core/file_commands.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace lumeno::imaging {

namespace {

// No photo file we turn is larger; a larger one is not read.
constexpr qint64 kMaxTurnedFileBytes = 1LL << 30;

TurnOutcome failedBecause(TurnRefusal reason)
{
    return {TurnResult::Failed, reason, {}};
}

// For failures the system explains in its own words; the reason then just says that systemError
// holds them.
TurnOutcome failedBecause(const QString &systemError)
{
    return {TurnResult::Failed, TurnRefusal::SystemError, systemError};
}

TurnOutcome saved(const QString &path, const QByteArray &bytes)
{
    const WriteOutcome written = writeWholeFile(path, bytes, AtomicFile::Mode::Replace);
    if (written.result != WriteResult::Done)
        return failedBecause(written.error);
    // A default TurnOutcome means Turned with no reason.
    return {};
}

TurnedContent turnJpeg(const QByteArray &original, TurnDirection direction, const MetadataWriter &writer)
{
    if (jpegLayout(original).multiPicture)
        return refusedBecause(TurnRefusal::ManyPictures);
    // A file of few bytes declaring many pixels keeps the transform busy for
    // a minute before it finds the coded data missing.
    if (!turnAllowed(jpegSize(original), 32, original.size()))
        return refusedBecause(jpegSize(original).isEmpty() ? TurnRefusal::Broken : TurnRefusal::TooManyPixels);
    const MetadataPtr meta = readMetadata(original);
    const int orientation = jpegOrientation(original); // as the decoder reads it
    const JpegTransform turn = direction == TurnDirection::Right ? JpegTransform::Right : JpegTransform::Left;
    const JpegTransform transform = compose(uprightTransform(orientation), turn);

    // Every marker segment comes along: kept by the lossless transform, or
    // taken over by the re-encoded picture.
    std::optional<QByteArray> result = transformJpeg(original, transform);
    QSize size = result ? jpegSize(*result) : QSize();
    if (!result) {
        // Re-encoded: upright pixels, turned, at the photo's own quality.
        const Picture source = decodeBytes(original);
        if (source.isNull())
            return refusedBecause(TurnRefusal::Broken);
        const Picture target = turnedQuarter(source, direction);
        const auto jpeg = findEncoder(familyInfo(PictureFamily::Jpeg).mimeType);
        const auto encoded = jpeg ? encode(target, *jpeg, estimateJpegQuality(original).value_or(75)) : std::nullopt;
        if (!encoded)
            return refusedBecause(TurnRefusal::OutOfMemory);
        result = withMarkersOf(*encoded, original);
        size = target.size();
    }
    // The orientation and sizes mended: by the metadata library, else in place.
    if (orientation != 1 || hasExif(meta)) {
        std::optional<QByteArray> written = meta ? writer(*result, *meta, size.width(), size.height()) : std::nullopt;
        result = written ? std::move(written) : markedUpright(*result, size);
    }
    if (!result)
        return refusedBecause(TurnRefusal::MetadataNotWritten);
    // What follows the main picture (a phone's video, appended data) stays as it was.
    result->append(original.mid(jpegLayout(original).mainEnd));
    return {*result, {}};
}

// The content turned as its own format, never another.
TurnedContent turnedContent(const QByteArray &original, TurnDirection direction, const MetadataWriter &writer)
{
    const JpegTransform turn = direction == TurnDirection::Right ? JpegTransform::Right : JpegTransform::Left;
    switch (detectContentFormat(original)) {
    // JPEG takes the direction itself, as it has to combine it with the recorded orientation.
    case Format::Jpeg: return turnJpeg(original, direction, writer);
    case Format::Png: return turnPng(original, turn);
    case Format::Gif: return turnGif(original, turn);
    case Format::Bmp: return turnBmp(original, turn);
    case Format::Tiff: return turnTiff(original, turn);
    case Format::Heif:
    case Format::Avif: return turnHeif(original, turn);
    case Format::Webp: return turnWebp(original, turn);
    case Format::Jxl: return refusedBecause(TurnRefusal::JxlNeedsRecoding);
    case Format::Raw: return refusedBecause(TurnRefusal::CameraRaw);
    case Format::Ico:
    case Format::Emf:
    case Format::Wmf: return refusedBecause(TurnRefusal::FormatNotTurned);
    case Format::None: break;
    }
    // Reached when the content is of no known format, whatever the file is called.
    return refusedBecause(TurnRefusal::Broken);
}

} // namespace

TurnOutcome turnPhotoFile(const QString &path, TurnDirection direction, const MetadataWriter &writer)
{
    // A link is followed: the photo it leads to is turned, and the link stays a link.
    const QString target = QFileInfo(path).isSymLink() ? QFileInfo(path).canonicalFilePath() : path;
    const auto before = target.isEmpty() ? std::nullopt : fileStamp(target);
    if (!before || !before->regular)
        return failedBecause(TurnRefusal::Missing);
    if (before->links > 1)
        return failedBecause(TurnRefusal::HardLinks);
    if (before->size > kMaxTurnedFileBytes)
        return failedBecause(TurnRefusal::TooLarge);
    QFile file(target);
    if (!file.open(QIODevice::ReadOnly))
        return failedBecause(file.errorString());
    const QByteArray original = file.readAll();
    file.close();
    if (original.size() != before->size)
        return failedBecause(TurnRefusal::ChangedMeanwhile);

    TurnedContent turned;
    try {
        turned = turnedContent(original, direction, writer);
    } catch (const std::bad_alloc &) {
        turned = refusedBecause(TurnRefusal::OutOfMemory);
    }
    if (turned.refused != TurnRefusal::None)
        return failedBecause(turned.refused);
    // Another program that wrote the file meanwhile keeps what it wrote.
    const auto after = fileStamp(target);
    if (!after || !after->sameFileAs(*before))
        return failedBecause(TurnRefusal::ChangedMeanwhile);
    return saved(target, turned.bytes);
}

std::optional<TurnOutcome> turnRefusedByName(const QString &path)
{
    if (const FormatEntry *format = formatOf(path); format && isRawFamily(format->family))
        return TurnOutcome{TurnResult::Failed, TurnRefusal::CameraRaw, {}}; // the camera's file is never rewritten
    if (!isTurnedExtension(path))
        return TurnOutcome{TurnResult::NotTurnable, {}, {}};
    return std::nullopt;
}

TurnOutcome turnListedPhoto(const QString &path, TurnDirection direction,
                            const std::function<void(const QString &path)> &release)
{
    if (const std::optional<TurnOutcome> refused = turnRefusedByName(path))
        return *refused;
    if (release)
        release(path);
    const TurnOutcome outcome = turnPhotoFile(path, direction);
    if (outcome.result == TurnResult::Failed)
        qCWarning(lcWrite) << "not turned:" << path << "reason" << int(outcome.reason) << outcome.systemError;
    if (outcome.result == TurnResult::Turned)
        ThumbnailCache().forget(path); // the desktop's thumbnails of it are old now
    return outcome;
}

} // namespace lumeno::imaging
