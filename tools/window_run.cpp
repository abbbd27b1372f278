#include "window_run.h"

#include "core/file_commands.h"
#include "ui/gauge.h"

namespace lumeno {

WindowRun::WindowRun(Gauge *gauge) : m_gauge(gauge) {}

WindowRun::~WindowRun()
{
    cancel();
}

void WindowRun::start(BatchJob job, const QString &folder, std::function<void(const BatchResult &)> done)
{
    cancel();
    m_folder = folder;
    m_done = std::move(done);
    m_runner = std::make_unique<BatchRunner>(std::move(job));
    connect(m_runner.get(), &BatchRunner::progress, m_gauge, &Gauge::setProgress);
    connect(m_runner.get(), &BatchRunner::finished, this, &WindowRun::ended);
    m_hourglass.emplace();
    m_busy = true;
    ++m_runs;
    m_runner->start();
}

void WindowRun::cancel()
{
    m_done = nullptr;
    m_busy = false;
    if (!m_runner || !m_runner->isRunning())
        return;
    m_runner->cancel();
    const BatchResult result = m_runner->result();
    tidy(result);
    m_runner.reset(); // its workers finish on their own
}

void WindowRun::ended(const BatchResult &result)
{
    tidy(result);
    // The window's answer (a message box among them) runs from the event
    // loop, outside the runner; a cancel before then drops it.
    QMetaObject::invokeMethod(
        this,
        [this, result, run = m_runs] {
            if (run != m_runs || !m_busy)
                return; // cancelled, or another run started since
            m_busy = false;
            if (auto done = std::exchange(m_done, nullptr))
                done(result);
        },
        Qt::QueuedConnection);
}

void WindowRun::tidy(const BatchResult &result)
{
    m_hourglass.reset();
    // Once the files prepared ahead are dropped (their temporary files gone
    // with them), a folder the run made and wrote nothing into goes.
    if (result.written == 0 && !m_folder.isEmpty())
        m_runner->whenWorkersIdle([folder = m_folder] { removeRunFolderIfEmpty(folder); });
}

} // namespace lumeno
