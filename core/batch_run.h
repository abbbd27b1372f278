#pragma once

#include "atomic_file.h"
#include "work_ahead.h"

#include <QByteArray>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>

namespace lumeno {

// What became of one listed file in a bulk run.
enum class ItemResult {
    Written, // its output was written whole
    Failed,  // tried, but it could not be decoded or written
    Skipped, // not tried: missing, its output exists, not the run's kind of file
};

// The work a run does for one file before anything is written: decoding and
// encoding, which need no window. It may run on a worker thread ahead of the
// loop, and must touch nothing but its own data.
struct PreparedItem {
    ItemResult result = ItemResult::Failed; // Written: the bytes, or the file, are ready
    QByteArray bytes;
    // Or the output already written whole to a temporary file beside its
    // target, for commit to name; dropped unnamed, it is removed.
    std::shared_ptr<AtomicFile> file;
};

// When the gauge moves to an item's index.
enum class GaugeRule {
    EveryExistingFile, // for each listed file that exists
    EveryTriedOutput,  // for each file whose output was considered (written, failed or already there)
    EveryAttempt,      // for each file the run tried to write (written or failed)
    EveryPrepared,     // for each file the run prepared (written, failed, or passed over once prepared)
    Never,
};

// A bulk run over the viewer's list: what each tool gives the loop.
struct BatchJob {
    QStringList sources; // the listed files, in list order
    // The output path of a file; empty when the run passes the file over.
    std::function<QString(const QString &source)> targetOf;
    // Decodes and encodes a file ahead of the loop (may be empty: then commit
    // does all). Cancelled, it stops at its next step (between its decode and
    // its encode) with nothing kept.
    std::function<PreparedItem(const QString &source, const CancelToken &cancelled)> prepare;
    // Writes one file's output, in list order, on the loop's thread.
    std::function<ItemResult(const QString &source, const QString &target, PreparedItem prepared)> commit;
    // Tested before each file: a held stop key ends the run there.
    std::function<bool()> stopRequested;
    GaugeRule gauge = GaugeRule::EveryAttempt;
    // Files prepared ahead of the one being written; 0 prepares each in turn
    // on the loop's thread.
    int lookAhead = 0;
    // What preparing a file takes in memory, as estimated before it starts;
    // files are prepared ahead only while the estimates of those in hand stay
    // within memoryBudget (one at a time at the least). Empty: not counted.
    std::function<qint64(const QString &source)> memoryOf;
    qint64 memoryBudget = 0;
    // The folder the outputs go into: once it is gone, the files left fail
    // without being prepared. Empty: not watched.
    QString folder;
};

struct BatchResult {
    int written = 0;
    int failed = 0;
    int skipped = 0;
    bool stopped = false; // a stop key ended it
};

// Runs a job from the event loop: one listed file a turn, so the window that
// started it repaints and takes input between files. In list order, the stop
// test before each file, missing files and existing outputs passed over,
// outputs prepared ahead on worker threads (whose results come back to the
// loop's thread by signal) and written in order. What was prepared for files
// after a stop or a cancel is dropped unwritten.
//
// Nothing the job's functions capture may point into a window that can go
// before the runner: the window owns the runner and cancels it as it closes.
class BatchRunner : public QObject {
    Q_OBJECT
public:
    explicit BatchRunner(BatchJob job, QObject *parent = nullptr);
    ~BatchRunner() override; // cancels

    // The first file is taken on the next turn of the event loop.
    void start();
    // Ends the run at once: no output is written once it returns; what the
    // workers are preparing is cancelled (each stops at its next step) and
    // dropped as it returns, without waiting for it; finished is not emitted.
    void cancel();
    // Done once no worker of the run is busy and what they made is dropped
    // (at once when none is): on the last worker's thread, and also after the
    // runner has gone. It must touch nothing but its own data.
    void whenWorkersIdle(std::function<void()> then) { m_inFlight->whenIdle(std::move(then)); }
    bool isRunning() const { return m_running; }
    const BatchResult &result() const { return m_result; }

    // The whole run on the caller's thread, waiting for the workers (to the
    // last, a stopped run's too), without the event loop (benchmarks and
    // tests of the jobs).
    BatchResult runToEnd();

signals:
    void progress(int index); // the gauge moves to the file of this index
    void finished(const lumeno::BatchResult &result);

private:
    enum class Turn { Next, Waiting, Ended };
    Turn takeFile(bool mayWait);
    void takeFiles();
    void prepareAhead(int from);
    void end();

    BatchJob m_job;
    BatchResult m_result;
    int m_next = 0;        // the file the next turn takes
    int m_scheduled = 0;   // the files before this one were looked at for preparing
    int m_waitingFor = -1; // the file whose preparing is awaited, or -1
    bool m_running = false;
    bool folderGone() const;

    struct Ahead {
        QFuture<PreparedItem> result;
        qint64 bytes = 0;
    };
    std::map<int, Ahead> m_ahead;
    QFutureWatcher<PreparedItem> m_waiting; // the next file's preparing, when it is not done yet
    QTimer m_turn;
    CancelToken m_cancel; // the workers' preparing of this run
    // The workers run on the shared pool, so that the runner can go while
    // they finish; the application waits for that pool as it quits.
    std::shared_ptr<WorkersInFlight> m_inFlight = std::make_shared<WorkersInFlight>();
};

// The job run to its end on the caller's thread (see BatchRunner::runToEnd);
// progress, when given, is told each move of the gauge.
BatchResult runBatch(const BatchJob &job, const std::function<void(int index)> &progress = {});

} // namespace lumeno
