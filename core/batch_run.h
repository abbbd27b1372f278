#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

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
    ItemResult result = ItemResult::Failed; // Written: the bytes are ready to write
    QByteArray bytes;
};

// When the gauge moves to an item's index.
enum class GaugeRule {
    EveryExistingFile, // for each listed file that exists
    EveryTriedOutput,  // for each file whose output was considered (written, failed or already there)
    EveryAttempt,      // for each file the run tried to write (written or failed)
    Never,
};

// A bulk run over the viewer's list: what each tool gives the loop.
struct BatchJob {
    QStringList sources; // the listed files, in list order
    // The output path of a file; empty when the run passes the file over.
    std::function<QString(const QString &source)> targetOf;
    // Decodes and encodes a file ahead of the loop (may be empty: then commit does all).
    std::function<PreparedItem(const QString &source)> prepare;
    // Writes one file's output, in list order, on the loop's thread.
    std::function<ItemResult(const QString &source, const QString &target, PreparedItem prepared)> commit;
    // Tested before each file: a held stop key ends the run there.
    std::function<bool()> stopRequested;
    // Lets the window handle pending events before a file's output is written;
    // empty: the loop never yields.
    std::function<void()> processEvents;
    // Moves the gauge.
    std::function<void(int index)> progress;
    GaugeRule gauge = GaugeRule::EveryAttempt;
    // Files prepared ahead of the one being written; 0 prepares each in turn
    // on the loop's thread.
    int lookAhead = 0;
};

struct BatchResult {
    int written = 0;
    int failed = 0;
    int skipped = 0;
    bool stopped = false; // a stop key ended it
};

// Runs the job: in list order, the stop test before each file, missing files
// and existing outputs passed over, outputs prepared ahead on worker threads
// and written in order. What was prepared for files after a stop is dropped
// unwritten.
BatchResult runBatch(const BatchJob &job);

} // namespace lumeno
