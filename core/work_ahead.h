#pragma once

#include <QtGlobal>

#include <atomic>
#include <memory>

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

private:
    std::shared_ptr<std::atomic<bool>> m_cancelled = std::make_shared<std::atomic<bool>>(false);
};

} // namespace lumeno
