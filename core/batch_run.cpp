#include "batch_run.h"

#include "paths.h"

#include <QFileInfo>

#include <future>
#include <map>

namespace lumeno {

namespace {

// Whether a file would be tried now: it exists, the run takes it, and its
// output is not there yet.
QString outputToTry(const BatchJob &job, const QString &source)
{
    if (!isRegularFile(source))
        return {};
    const QString target = job.targetOf(source);
    if (target.isEmpty() || QFileInfo::exists(target))
        return {};
    return target;
}

} // namespace

BatchResult runBatch(const BatchJob &job)
{
    BatchResult result;
    std::map<int, std::future<PreparedItem>> ahead;
    int scheduled = 0; // the files before this one have been looked at for preparing

    auto prepareAhead = [&](int from) {
        if (!job.prepare || job.lookAhead <= 0)
            return;
        scheduled = std::max(scheduled, from);
        while (scheduled < job.sources.size() && int(ahead.size()) < job.lookAhead) {
            const QString source = job.sources.at(scheduled);
            if (!outputToTry(job, source).isEmpty())
                ahead.emplace(scheduled, std::async(std::launch::async, job.prepare, source));
            ++scheduled;
        }
    };
    auto moveGauge = [&](int index) {
        if (job.progress)
            job.progress(index);
    };

    for (int i = 0; i < job.sources.size(); ++i) {
        if (job.stopRequested && job.stopRequested()) {
            result.stopped = true;
            break;
        }
        const QString &source = job.sources.at(i);
        if (!isRegularFile(source)) {
            ++result.skipped;
            continue;
        }
        const QString target = job.targetOf(source);
        if (target.isEmpty() || QFileInfo::exists(target)) {
            ahead.erase(i);
            ++result.skipped;
            if (job.gauge == GaugeRule::EveryExistingFile ||
                (job.gauge == GaugeRule::EveryTriedOutput && !target.isEmpty()))
                moveGauge(i);
            continue;
        }
        prepareAhead(i + 1);
        PreparedItem prepared;
        if (const auto found = ahead.find(i); found != ahead.end()) {
            prepared = found->second.get();
            ahead.erase(found);
        } else if (job.prepare) {
            prepared = job.prepare(source);
        }
        prepareAhead(i + 1);
        if (job.processEvents)
            job.processEvents();
        const ItemResult done = job.commit(source, target, std::move(prepared));
        if (done == ItemResult::Written)
            ++result.written;
        else if (done == ItemResult::Failed)
            ++result.failed;
        else
            ++result.skipped;
        if (job.gauge != GaugeRule::Never && (done != ItemResult::Skipped || job.gauge != GaugeRule::EveryAttempt))
            moveGauge(i);
    }
    // What was prepared for files after a stop is dropped unwritten (the
    // futures finish their work as they go out of scope).
    return result;
}

} // namespace lumeno
