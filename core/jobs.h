#pragma once

#include "work_ahead.h"

#include <QObject>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace lumeno {

// Work done off the window's thread: a job runs on one of the program's
// workers, looks at its CancelToken before it starts and between its steps,
// and tells its end on the thread of the object that started it, while that
// object lives. Nobody waits for a job: an owner that goes simply stops
// hearing from its jobs, which end on their own.

// The workers, each a pool of its own that lives as long as the program
// (so a job may outlive the window that started it):
enum class Workers {
    Ahead, // the viewer's look-ahead and a fuller decode of its photo, in the order asked
    Shown, // the photo asked for now
    Files, // turns and other rewrites of a user's files, one at a time
};
QThreadPool &workers(Workers which);

// Where jobs tell their end: made by their owner, on its thread, which hears
// from them until it ends (with the box). Copies of replies() share one
// state; what they post once the box is gone, or posted before and not yet
// run, is dropped.
class ReplyBox {
public:
    class Replies {
    public:
        void post(std::function<void()> then) const;

    private:
        friend class ReplyBox;
        struct State {
            std::mutex mutex;
            std::unique_ptr<QObject> receiver;
        };
        std::shared_ptr<State> m_state;
    };

    ReplyBox();
    ~ReplyBox();
    ReplyBox(const ReplyBox &) = delete;
    ReplyBox &operator=(const ReplyBox &) = delete;

    const Replies &replies() const { return m_replies; }

private:
    Replies m_replies;
};
using Replies = ReplyBox::Replies;

// Runs work(token) on the workers, unless the token is cancelled before it
// starts, and hands what it returns to done on the owner's thread, unless
// the token is cancelled by then. A higher priority starts before the jobs
// waiting on the same workers.
template <typename Work, typename Done>
void runJob(Workers which, const Replies &replies, const CancelToken &token, Work work, Done done, int priority = 0)
{
    workers(which).start(
        [replies, token, work = std::move(work), done = std::move(done)]() mutable {
            if (token.isCancelled())
                return;
            auto result = work(token);
            replies.post([token, done = std::move(done), result = std::move(result)]() mutable {
                if (!token.isCancelled())
                    done(std::move(result));
            });
        },
        priority);
}

// The same for work that, once asked, goes on to its end whatever happens
// (a user's file rewritten whole): the token only stops its end being told.
template <typename Work, typename Done>
void runWholeJob(Workers which, const Replies &replies, const CancelToken &told, Work work, Done done)
{
    runJob(which, replies, CancelToken(), std::move(work), [told, done = std::move(done)](auto result) mutable {
        if (!told.isCancelled())
            done(std::move(result));
    });
}

} // namespace lumeno
