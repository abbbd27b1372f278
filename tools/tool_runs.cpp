#include "tool_runs.h"

#include "core/file_commands.h"
#include "imaging/recode.h"

#include <QFileInfo>
#include <QThread>

namespace lumeno {

namespace {

imaging::EncoderId encoderFor(const QString &mimeType)
{
    imaging::EncoderId id;
    imaging::findEncoder(mimeType, id);
    return id;
}

// Writes what was prepared ahead, in the loop's order.
ItemResult commitPrepared(const QString &, const QString &target, PreparedItem prepared)
{
    if (prepared.result != ItemResult::Written)
        return prepared.result;
    return writeOutput(target, prepared.bytes) ? ItemResult::Written : ItemResult::Failed;
}

} // namespace

std::optional<QByteArray> compressedPhoto(const QString &path, int quality)
{
    return imaging::recodePhotoFile(path, encoderFor(QStringLiteral("image/jpeg")), quality);
}

bool writeOutput(const QString &path, const QByteArray &bytes)
{
    return imaging::saveBytes(path, bytes) == imaging::Status::Ok;
}

BatchJob compressionJob(const QStringList &photos, const QString &folder, int quality)
{
    BatchJob job;
    job.sources = photos;
    job.targetOf = [folder](const QString &source) {
        return folder + u'/' + replaceLastExtension(QFileInfo(source).fileName(), QStringLiteral("jpg"));
    };
    job.prepare = [quality](const QString &source) {
        PreparedItem item;
        if (auto bytes = compressedPhoto(source, quality)) {
            item.result = ItemResult::Written;
            item.bytes = std::move(*bytes);
        }
        return item;
    };
    job.commit = commitPrepared;
    job.gauge = GaugeRule::EveryTriedOutput;
    job.lookAhead = QThread::idealThreadCount();
    return job;
}

} // namespace lumeno
