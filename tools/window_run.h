#pragma once

#include "core/batch_run.h"
#include "ui/wait_cursor.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lumeno {

class Gauge;

// A bulk run started by a tool's window. The gauge follows it and the
// hourglass shows while it goes; a run folder it wrote nothing into is
// removed when it ends or is cancelled. The window owns it and cancels it in
// its close path: after cancel() returns nothing of the run touches the
// window again.
class WindowRun : public QObject {
    Q_OBJECT
public:
    explicit WindowRun(Gauge *gauge);
    ~WindowRun() override;

    // Starts the job writing into folder; done is told the result when the
    // run ends by itself (a stop key included), from the event loop.
    void start(BatchJob job, const QString &folder, std::function<void(const BatchResult &)> done);
    // Ends the run before its next file; done is not told.
    void cancel();
    // From start until done has been told, or the run cancelled.
    bool isRunning() const { return m_busy; }

private:
    void ended(const BatchResult &result);
    void tidy(const BatchResult &result);

    Gauge *m_gauge;
    std::unique_ptr<BatchRunner> m_runner;
    std::optional<WaitCursor> m_hourglass;
    QString m_folder;
    std::function<void(const BatchResult &)> m_done;
    bool m_busy = false;
    int m_runs = 0; // the runs started: an answer queued for an earlier run is dropped
};

} // namespace lumeno
