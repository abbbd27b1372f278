#include "batch_run.h"

#include "paths.h"

#include <QFileInfo>
#include <QPromise>
#include <QThreadPool>

#include <memory>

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

BatchRunner::BatchRunner(BatchJob job, QObject *parent) : QObject(parent), m_job(std::move(job))
{
    m_turn.setSingleShot(true);
    m_turn.setInterval(0);
    connect(&m_turn, &QTimer::timeout, this, &BatchRunner::takeFiles);
    connect(&m_waiting, &QFutureWatcher<PreparedItem>::finished, this, [this] {
        if (m_waitingFor == m_next)
            takeFiles();
    });
}

BatchRunner::~BatchRunner()
{
    cancel();
}

void BatchRunner::start()
{
    m_cancel = CancelToken();
    m_running = true;
    m_turn.start();
}

void BatchRunner::cancel()
{
    m_turn.stop();
    end();
}

BatchResult BatchRunner::runToEnd()
{
    m_running = true;
    while (takeFile(true) == Turn::Next) {
    }
    m_inFlight->waitUntilIdle();
    return m_result;
}

void BatchRunner::takeFiles()
{
    if (!m_running)
        return;
    switch (takeFile(false)) {
    case Turn::Next: m_turn.start(); break; // the next file on the next turn
    case Turn::Waiting: break;              // m_waiting calls again
    case Turn::Ended: emit finished(m_result); break;
    }
}

void BatchRunner::prepareAhead(int from)
{
    if (!m_job.prepare || m_job.lookAhead <= 0)
        return;
    m_scheduled = std::max(m_scheduled, from);
    qint64 held = 0;
    for (const auto &[index, entry] : m_ahead)
        held += entry.bytes;
    while (m_scheduled < m_job.sources.size() && int(m_ahead.size()) < m_job.lookAhead && !folderGone()) {
        const QString source = m_job.sources.at(m_scheduled);
        if (!outputToTry(m_job, source).isEmpty()) {
            const qint64 bytes = m_job.memoryOf ? m_job.memoryOf(source) : 0;
            if (!m_ahead.empty() && m_job.memoryBudget > 0 && held + bytes > m_job.memoryBudget)
                break; // prepared once what is in hand is written
            held += bytes;
            auto promise = std::make_shared<QPromise<PreparedItem>>();
            promise->start();
            m_ahead.emplace(m_scheduled, Ahead{promise->future(), bytes});
            m_inFlight->started();
            QThreadPool::globalInstance()->start(
                [promise, prepare = m_job.prepare, source, cancelled = m_cancel, inFlight = m_inFlight]() mutable {
                    promise->addResult(cancelled.isCancelled() ? PreparedItem() : prepare(source, cancelled));
                    promise->finish();
                    // Dropped here when the run no longer wants it: its
                    // temporary file goes before the worker counts as done.
                    promise.reset();
                    prepare = nullptr;
                    inFlight->finished();
                });
        }
        ++m_scheduled;
    }
}

void BatchRunner::end()
{
    m_running = false;
    m_waitingFor = -1;
    // What was prepared for files after a stop is dropped unwritten; files
    // not started are not prepared at all, those started stop at their next
    // step; nobody waits for them.
    m_cancel.cancel();
    m_ahead.clear();
    m_waiting.setFuture(QFuture<PreparedItem>()); // its item too
}

BatchRunner::Turn BatchRunner::takeFile(bool mayWait)
{
    const int i = m_next;
    if (i >= m_job.sources.size()) {
        end();
        return Turn::Ended;
    }
    auto moveGauge = [this](int index) { emit progress(index); };
    const bool resumed = m_waitingFor == i; // its preparing was waited for: tested already
    m_waitingFor = -1;
    // The stop test comes once per file, before anything is done for it.
    if (!resumed && m_job.stopRequested && m_job.stopRequested()) {
        m_result.stopped = true;
        end();
        return Turn::Ended;
    }
    const QString &source = m_job.sources.at(i);
    if (!isRegularFile(source)) {
        ++m_result.skipped;
        ++m_next;
        return Turn::Next;
    }
    const QString target = m_job.targetOf(source);
    if (target.isEmpty() || QFileInfo::exists(target)) {
        m_ahead.erase(i);
        ++m_result.skipped;
        if (m_job.gauge == GaugeRule::EveryExistingFile ||
            (m_job.gauge == GaugeRule::EveryTriedOutput && !target.isEmpty()))
            moveGauge(i);
        ++m_next;
        return Turn::Next;
    }
    prepareAhead(i); // this file too, when it was held back for the memory budget
    if (folderGone()) {
        // Nothing can be written any more: the rest fail without the work.
        m_ahead.erase(i);
        ++m_result.failed;
        if (m_job.gauge != GaugeRule::Never)
            moveGauge(i);
        ++m_next;
        return Turn::Next;
    }
    PreparedItem item;
    if (const auto found = m_ahead.find(i); found != m_ahead.end()) {
        QFuture<PreparedItem> &result = found->second.result;
        if (!result.isFinished()) {
            if (!mayWait) {
                m_waitingFor = i;
                m_waiting.setFuture(result); // back here when it is done
                return Turn::Waiting;
            }
            result.waitForFinished();
        }
        item = result.takeResult();
        m_ahead.erase(found);
    } else if (m_job.prepare) {
        item = m_job.prepare(source, m_cancel);
    }
    prepareAhead(i + 1);
    const ItemResult done = m_job.commit(source, target, std::move(item));
    if (done == ItemResult::Written)
        ++m_result.written;
    else if (done == ItemResult::Failed)
        ++m_result.failed;
    else
        ++m_result.skipped;
    if (m_job.gauge != GaugeRule::Never && (done != ItemResult::Skipped || m_job.gauge != GaugeRule::EveryAttempt))
        moveGauge(i);
    ++m_next;
    return Turn::Next;
}

bool BatchRunner::folderGone() const
{
    return !m_job.folder.isEmpty() && !QFileInfo(m_job.folder).isDir();
}

BatchResult runBatch(const BatchJob &job, const std::function<void(int index)> &progress)
{
    BatchRunner runner(job);
    if (progress)
        QObject::connect(&runner, &BatchRunner::progress, progress);
    return runner.runToEnd();
}

} // namespace lumeno
