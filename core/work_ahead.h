#pragma once

#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace lumeno {

// Work done ahead on worker threads: the viewer's look-ahead, the sheet's
// thumbnails, a tool's preparing of its outputs.

// The memory each may hold, in one place. The viewer's look-ahead: the
// photos decoded ahead and its spare pixel buffers together, the spares at
// most kMostSpareBytes of it. A tool's workers: the photos being recoded at
// once, as estimated from their headers (one is always recoded).
constexpr qint64 kLookAheadBudget = 512LL * 1024 * 1024;
constexpr qint64 kMostSpareBytes = 128LL * 1024 * 1024;
constexpr qint64 kRecodeMemoryBudget = 1024LL * 1024 * 1024;

// Whether a piece of work is still wanted: whoever asked for it cancels the
// token, the worker looks at it before it starts and between its steps.
// Copies share one state; any thread may look or cancel.
class CancelToken {
public:
    void cancel() const { m_cancelled->store(true); }
    bool isCancelled() const { return m_cancelled->load(); }
    // Whether both are copies of one token.
    bool sameAs(const CancelToken &other) const { return m_cancelled == other.m_cancelled; }

private:
    std::shared_ptr<std::atomic<bool>> m_cancelled = std::make_shared<std::atomic<bool>>(false);
};

// The workers of one piece of work still busy, counted so that whoever
// started them need not wait: what is to be done once the last has returned
// (and dropped what it made) is handed over and done then, on that worker's
// thread, or at once when none is busy. Shared by the workers and the owner.
class WorkersInFlight {
public:
    void started()
    {
        std::lock_guard lock(m_mutex);
        ++m_busy;
    }
    void finished()
    {
        std::function<void()> then;
        {
            std::lock_guard lock(m_mutex);
            if (--m_busy == 0)
                then = std::exchange(m_then, nullptr);
        }
        m_idle.notify_all();
        if (then)
            then();
    }
    // Done once none is busy; several are done in the order given.
    void whenIdle(std::function<void()> then)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_busy > 0) {
                m_then = [first = std::move(m_then), then = std::move(then)] {
                    if (first)
                        first();
                    then();
                };
                return;
            }
        }
        then();
    }
    // Blocks until none is busy (runs without an event loop only).
    void waitUntilIdle()
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_busy == 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_idle;
    int m_busy = 0;
    std::function<void()> m_then;
};

} // namespace lumeno
