#include "jobs.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace lumeno {

QThreadPool &workers(Workers which)
{
    // One thread for the look-ahead keeps its order; two for the photo shown
    // now, so that a photo asked for after a long decode need not wait for it.
    static QThreadPool *const pools = [] {
        static QThreadPool made[3];
        made[int(Workers::Ahead)].setMaxThreadCount(1);
        made[int(Workers::Shown)].setMaxThreadCount(2);
        made[int(Workers::Files)].setMaxThreadCount(1);
        for (QThreadPool &pool : made)
            pool.setExpiryTimeout(-1); // their threads stay, ready for the next job
        // The jobs still running end as the application does, before the
        // libraries they use go at the program's exit.
        qAddPostRoutine([] {
            for (QThreadPool &pool : made)
                pool.waitForDone();
        });
        return made;
    }();
    return pools[int(which)];
}

ReplyBox::ReplyBox()
{
    m_replies.m_state = std::make_shared<Replies::State>();
    m_replies.m_state->receiver = std::make_unique<QObject>();
}

ReplyBox::~ReplyBox()
{
    // Under the lock, so no job posts to the receiver while it goes; what was
    // posted to it goes with it.
    std::lock_guard lock(m_replies.m_state->mutex);
    m_replies.m_state->receiver.reset();
}

void ReplyBox::Replies::post(std::function<void()> then) const
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->receiver)
        QMetaObject::invokeMethod(m_state->receiver.get(), std::move(then), Qt::QueuedConnection);
}

} // namespace lumeno
