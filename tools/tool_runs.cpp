#include "tool_runs.h"

#include "core/atomic_file.h"
#include "core/file_commands.h"
#include "core/log.h"
#include "core/fits.h"
#include "imaging/surface.h"
#include "imaging/recode.h"

#include <QFileInfo>
#include <QThread>

namespace lumeno {

namespace {

// The encoder of a MIME type; an empty one (which encodes nothing) when none is installed.
imaging::EncoderId encoderFor(const QString &mimeType)
{
    return imaging::findEncoder(mimeType).value_or(imaging::EncoderId{});
}

// The pixels the calling worker thread decoded last, for its next photo: a
// large photo decoded into fresh memory pays for its page faults. Used by the
// bulk runs only, whose worker threads end with the run.
QImage *workerBuffer()
{
    thread_local QImage spare;
    return &spare;
}

imaging::DecodeHints reusingWorkerBuffer()
{
    imaging::DecodeHints hints;
    hints.reuse = workerBuffer();
    hints.rawShortcuts = false; // what a tool writes comes from a RAW's raw data, developed whole
    return hints;
}

// Names (or writes) what was prepared ahead, in the loop's order.
ItemResult commitPrepared(const QString &, const QString &target, PreparedItem prepared)
{
    if (prepared.result != ItemResult::Written)
        return prepared.result;
    if (!prepared.file)
        return writeOutput(target, prepared.bytes).result == WriteResult::Done ? ItemResult::Written
                                                                               : ItemResult::Failed;
    // A new name only: a file that took the name meanwhile stays.
    const WriteResult named = prepared.file->commit(AtomicFile::Mode::NewFile);
    if (named != WriteResult::Done)
        qCWarning(lcWrite) << "not written:" << target
                           << (named == WriteResult::TargetExists ? QStringLiteral("the name is taken")
                                                                  : prepared.file->errorString());
    return named == WriteResult::Done ? ItemResult::Written : ItemResult::Failed;
}

// Makes a file's content into a sink; false when it cannot.
using MadeInto = std::function<bool(const QString &source, const imaging::ByteSink &sink)>;

// A new file's content written, as it is made, and synced on the worker that
// makes it, to a temporary file beside its target: the loop's thread only
// names it. The bytes pass through a small buffer, never held whole.
PreparedItem writtenAhead(const QString &source, const QString &target, const MadeInto &make)
{
    PreparedItem item;
    auto file = std::make_shared<AtomicFile>(target);
    if (!file->open()) {
        qCWarning(lcWrite) << "not written:" << target << file->errorString();
        return item;
    }
    constexpr qsizetype kBuffer = 256 * 1024;
    QByteArray pending;
    pending.reserve(kBuffer);
    bool writeFailed = false;
    const imaging::ByteSink sink = [&](const char *data, qint64 length) {
        if (pending.size() + length > kBuffer) {
            writeFailed = !file->write(pending.constData(), pending.size());
            pending.clear();
            if (!writeFailed && length > kBuffer)
                writeFailed = !file->write(data, length);
            else
                pending.append(data, qsizetype(length));
        } else {
            pending.append(data, qsizetype(length));
        }
        return !writeFailed;
    };
    if (!make(source, sink))
        return item; // the temporary file goes with the failure
    if (!file->write(pending.constData(), pending.size()) || !file->sync()) {
        qCWarning(lcWrite) << "not written:" << target << file->errorString();
        return item;
    }
    item.result = ItemResult::Written;
    item.file = std::move(file);
    return item;
}

// A recode holds the decoded photo, a converted copy of it and the encoded
// file at once: about three times its decoded pixels.
qint64 recodeMemory(const QString &source)
{
    return 3 * imaging::decodedBytes(source, {});
}

// What every bulk recode shares: its sources, its folder, the workers and
// their memory budget.
BatchJob recodeJob(const QStringList &photos, const QString &folder)
{
    BatchJob job;
    job.sources = photos;
    job.folder = folder;
    job.lookAhead = QThread::idealThreadCount();
    job.memoryOf = recodeMemory;
    job.memoryBudget = kRecodeMemoryBudget;
    job.commit = commitPrepared;
    return job;
}

// A photo's change that only looks whether the run was cancelled: between
// the decode and the encode, a cancelled run stops.
imaging::PictureChange unlessCancelled(const CancelToken &cancelled)
{
    return [cancelled](const imaging::Picture &photo) { return cancelled.isCancelled() ? imaging::Picture() : photo; };
}

// The work done ahead for a file: its new content in a temporary file beside
// its target, or a failure; none once the run is cancelled.
using RecodeInto =
    std::function<bool(const QString &source, const imaging::ByteSink &sink, const imaging::PictureChange &change)>;
std::function<PreparedItem(const QString &, const CancelToken &)>
preparedBy(std::function<QString(const QString &)> targetOf, RecodeInto recode)
{
    return [targetOf = std::move(targetOf), recode = std::move(recode)](const QString &source,
                                                                        const CancelToken &cancelled) {
        if (cancelled.isCancelled())
            return PreparedItem();
        return writtenAhead(source, targetOf(source), [&](const QString &photo, const imaging::ByteSink &sink) {
            return recode(photo, sink, unlessCancelled(cancelled));
        });
    };
}

} // namespace

std::optional<QByteArray> compressedPhoto(const QString &path, int quality)
{
    return imaging::recodePhotoFile(path, encoderFor(familyInfo(PictureFamily::Jpeg).mimeType), quality);
}

WriteOutcome writeOutput(const QString &path, const QByteArray &bytes)
{
    // A new file, whole or not at all; a file that took the name meanwhile stays.
    WriteOutcome written = writeWholeFile(path, bytes, AtomicFile::Mode::NewFile);
    if (written.result != WriteResult::Done)
        qCWarning(lcWrite) << "not written:" << path
                           << (written.result == WriteResult::TargetExists ? QStringLiteral("the name is taken")
                                                                           : written.error);
    return written;
}

BatchJob compressionJob(const QStringList &photos, const QString &folder, int quality)
{
    BatchJob job = recodeJob(photos, folder);
    job.targetOf = [folder](const QString &source) {
        return folder + u'/' + replaceLastExtension(QFileInfo(source).fileName(), QStringLiteral("jpg"));
    };
    const imaging::EncoderId jpeg = encoderFor(familyInfo(PictureFamily::Jpeg).mimeType);
    job.prepare = preparedBy(job.targetOf, [jpeg, quality](const QString &source, const imaging::ByteSink &sink,
                                                           const imaging::PictureChange &change) {
        return imaging::recodePhotoFileTo(source, jpeg, sink, quality, change, reusingWorkerBuffer());
    });
    job.gauge = GaugeRule::EveryTriedOutput;
    return job;
}

std::optional<QByteArray> convertedPhoto(const QString &path, const QString &mimeType)
{
    return imaging::recodePhotoFile(path, encoderFor(mimeType));
}

BatchJob conversionJob(const QStringList &photos, const QString &folder, const QString &extension,
                       const QString &mimeType)
{
    BatchJob job = recodeJob(photos, folder);
    job.targetOf = [folder, extension](const QString &source) {
        return folder + u'/' + replaceLastExtension(QFileInfo(source).fileName(), extension);
    };
    const imaging::EncoderId encoder = encoderFor(mimeType);
    job.prepare = preparedBy(job.targetOf, [encoder](const QString &source, const imaging::ByteSink &sink,
                                                     const imaging::PictureChange &change) {
        return imaging::recodePhotoFileTo(source, encoder, sink, std::nullopt, change, reusingWorkerBuffer());
    });
    job.gauge = GaugeRule::EveryAttempt;
    return job;
}

BatchJob transferJob(const QStringList &photos, const QString &folder, PictureFamily family, bool oneExtension,
                     Transfer transfer)
{
    BatchJob job;
    job.sources = photos;
    job.folder = folder;
    const QString extension = familyInfo(family).extension;
    job.targetOf = [folder, family, oneExtension, extension](const QString &source) {
        const FormatEntry *format = formatOf(source);
        if (!format || format->family != family)
            return QString(); // not a file of the family
        const QString name = QFileInfo(source).fileName();
        return folder + u'/' + (oneExtension ? replaceLastExtension(name, extension) : name);
    };
    job.commit = [transfer](const QString &source, const QString &target, PreparedItem) {
        const FileOutcome outcome =
            transfer == Transfer::Copy ? copyFileInBlocks(source, target) : moveFile(source, target);
        return outcome.result == FileResult::Ok ? ItemResult::Written : ItemResult::Failed;
    };
    // Copying moves the gauge for every file there is; moving never does.
    job.gauge = transfer == Transfer::Copy ? GaugeRule::EveryExistingFile : GaugeRule::Never;
    return job;
}

std::optional<QByteArray> scaledPhoto(const QString &path, QSize size, const QString &mimeType)
{
    const auto encoder = imaging::findEncoder(mimeType);
    if (!encoder)
        return std::nullopt;
    imaging::DecodeHints hints;
    hints.fitBox = size; // a JPEG reduced by 2 or more is decoded smaller, still covering it
    hints.rawShortcuts = false; // a RAW from its raw data, developed whole
    return imaging::recodePhotoFile(
        path, *encoder, std::nullopt, [size](const imaging::Picture &photo) { return imaging::scaledTo(photo, size); },
        hints);
}

// Today's formats and cameras' RAW photos, which no encoder writes, are scaled into JPEGs.
bool isWrittenAsJpeg(PictureFamily family)
{
    return isTodaysFamily(family) || isRawFamily(family);
}

FamilyInfo scaledFamily(const QString &path)
{
    const FormatEntry *format = formatOf(path);
    if (!format)
        return {};
    return familyInfo(isWrittenAsJpeg(format->family) ? PictureFamily::Jpeg : format->family);
}

BatchJob scalingJob(const QStringList &photos, const QString &folder, double factor)
{
    BatchJob job = recodeJob(photos, folder);
    job.targetOf = [folder](const QString &source) {
        const FamilyInfo family = scaledFamily(source);
        if (family.mimeType.isEmpty())
            return QString(); // no written format for it
        const QString name = QFileInfo(source).fileName();
        // A photo of today's formats or a RAW is written as a JPEG; the others keep their own format.
        return folder + u'/' +
               (isWrittenAsJpeg(formatOf(source)->family) ? replaceLastExtension(name, family.extension) : name);
    };
    job.prepare = [factor, targetOf = job.targetOf](const QString &source, const CancelToken &cancelled) {
        if (cancelled.isCancelled())
            return PreparedItem();
        const imaging::EncoderId encoder = encoderFor(scaledFamily(source).mimeType);
        // The reduced size of the photo as decoded (upright); out of the limits it is passed over.
        auto reducedOf = [factor](QSize own) { return reducedSize(own.width(), own.height(), factor); };
        auto within = [](const ReducedSize &size) {
            return size.width >= kLeastSide && size.height >= kLeastSide && size.width <= kMostReducedSide &&
                   size.height <= kMostReducedSide;
        };
        const ReducedSize expected = reducedOf(imaging::pictureSize(source));
        imaging::DecodeHints hints = reusingWorkerBuffer();
        if (within(expected))
            hints.fitBox = QSize(int(expected.width), int(expected.height));
        hints.fast = factor >= 2; // a JPEG decoded reduced: the filter smooths what the fast settings leave
        bool outOfLimits = false;
        const auto change = [&](const imaging::Picture &photo) {
            if (cancelled.isCancelled())
                return imaging::Picture();
            const ReducedSize reduced = reducedOf(photo.size());
            outOfLimits = !within(reduced);
            return outOfLimits ? imaging::Picture()
                               : imaging::scaledTo(photo, QSize(int(reduced.width), int(reduced.height)));
        };
        PreparedItem item = writtenAhead(source, targetOf(source), [&](const QString &, const imaging::ByteSink &sink) {
            return imaging::recodePhotoFileTo(source, encoder, sink, std::nullopt, change, hints);
        });
        if (outOfLimits)
            item.result = ItemResult::Skipped;
        return item;
    };
    job.gauge = GaugeRule::EveryPrepared; // a photo out of the limits moves it too
    return job;
}

} // namespace lumeno
