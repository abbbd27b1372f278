/*
 * Turns the forward, back and stop commands into stepDue and schemeChanged signals. It begins in
 * manual mode, where a command steps once; after setTimed, Timer1 does the stepping. The direction
 * is kept in the shared ViewerState and read at each tick, so turning a running show round takes
 * effect at its next tick.
 */
#include "slide_show.h"

namespace lumeno {

SlideShow::SlideShow(ViewerState &state, QObject *parent) : QObject(parent), m_state(state), Timer1(this)
{
    Timer1.setObjectName(QStringLiteral("Timer1"));
    Timer1.setInterval(3000);
    connect(&Timer1, &QTimer::timeout, this, &SlideShow::tick);
}

void SlideShow::run(bool backward)
{
    if (m_manual) {
        emit stepDue(backward);
        return;
    }
    m_state.SlideBackward = backward;
    if (!Timer1.isActive()) // a running show keeps its rhythm
        Timer1.start();
    emit schemeChanged(backward ? Scheme::Backward : Scheme::Forward);
}

void SlideShow::forward()
{
    run(false);
}

void SlideShow::backward()
{
    run(true);
}

void SlideShow::stop()
{
    if (m_manual)
        return;
    Timer1.stop();
    emit schemeChanged(Scheme::Stopped);
}

void SlideShow::setTimed(int milliseconds)
{
    // Leaves manual mode but does not start a standing show; that takes a command or afterOpen.
    m_manual = false;
    const bool running = Timer1.isActive();
    Timer1.setInterval(milliseconds);
    if (running)
        Timer1.start();
}

void SlideShow::setManual()
{
    Timer1.stop();
    m_manual = true;
    emit schemeChanged(Scheme::Stopped);
}

void SlideShow::beforeOpen()
{
    // Unlike stop(), this also reports the stopped scheme in manual mode.
    Timer1.stop();
    emit schemeChanged(Scheme::Stopped);
}

void SlideShow::afterOpen(bool severalPhotos)
{
    m_state.SlideBackward = false;
    if (severalPhotos && !m_manual) {
        Timer1.start();
        emit schemeChanged(Scheme::Forward);
    }
}

void SlideShow::tick()
{
    emit stepDue(m_state.SlideBackward);
}

void SlideShow::halt()
{
    // No signal is sent, so the panels keep their last scheme.
    Timer1.stop();
}

} // namespace lumeno
