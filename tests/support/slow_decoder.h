#pragma once

#include "imaging/photo_loader.h"

#include <QString>
#include <QCoreApplication>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace lumeno::test {

// A decoder that holds the decodes of files whose names end so until the
// test lets them go: a photo as slow to decode as the test needs. Copies
// share one state; the decodes held go on once it is opened.
class SlowDecoder {
public:
    // Which of their decodes are held: all, or only those for the photo
    // itself (not asked to let a preview stand in meanwhile).
    enum class Held { All, Fuller };
    explicit SlowDecoder(QString heldEnding, Held which = Held::All) : m_state(std::make_shared<State>())
    {
        m_state->ending = heldEnding;
        m_state->which = which;
    }
    // Whatever the test's end, nothing stays held.
    ~SlowDecoder() { open(); }
    SlowDecoder(const SlowDecoder &) = delete;
    SlowDecoder &operator=(const SlowDecoder &) = delete;

    imaging::Decoder decoder() const
    {
        return [state = m_state](const QString &path, const imaging::DecodeHints &hints) {
            if (path.endsWith(state->ending) && (state->which == Held::All || !hints.previewMeanwhile)) {
                std::unique_lock lock(state->mutex);
                ++state->held;
                state->onWindowThread =
                    state->onWindowThread || QThread::currentThread() == QCoreApplication::instance()->thread();
                state->changed.notify_all();
                state->changed.wait(lock, [&] { return state->open; });
            }
            return imaging::decodeFile(path, hints);
        };
    }
    void open() const
    {
        std::lock_guard lock(m_state->mutex);
        m_state->open = true;
        m_state->changed.notify_all();
    }
    // How many decodes it has held (or holds); whether one ran on the window's thread.
    int held() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->held;
    }
    bool heldOnWindowThread() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->onWindowThread;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        QString ending;
        Held which = Held::All;
        int held = 0;
        bool open = false;
        bool onWindowThread = false;
    };
    std::shared_ptr<State> m_state;
};

} // namespace lumeno::test
