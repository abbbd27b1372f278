#pragma once

#include "viewer_state.h"

#include <QObject>
#include <QTimer>

namespace lumeno {

// The viewer's stepping and slide show, without a window: in manual mode the
// forward and back commands step once; timed, they run the show that way at
// the chosen interval, and stop halts it. The window owns the look of the
// panels and the drawing; it is told when to step and what the panels show.
class SlideShow : public QObject {
    Q_OBJECT
public:
    // What the three panels show: which way the show runs, or that it stands.
    enum class Scheme { Stopped, Forward, Backward };

    SlideShow(ViewerState &state, QObject *parent);

    bool manual() const { return m_manual; }
    bool running() const { return Timer1.isActive(); }

    // The forward and back commands: a step in manual mode; timed, the show
    // runs that way (a running show keeps its rhythm).
    void forward();
    void backward();
    // The stop command: a timed show stands; nothing in manual mode.
    void stop();

    // Timed at an interval: a running show counts it from now.
    void setTimed(int milliseconds);
    // Manual: the show stands.
    void setManual();

    // A new list was opened: the show stands, then runs forward again when
    // it is timed and there is more than one photo.
    void beforeOpen();
    void afterOpen(bool severalPhotos);
    // The window goes, or a tool takes over: nothing steps any more.
    void halt();
    // The show's tick: one step the way it runs.
    void tick();

signals:
    // The viewer is to step (one photo, that way) and show the new photo.
    void stepDue(bool backward);
    // The panels are to show the scheme.
    void schemeChanged(SlideShow::Scheme scheme);

private:
    void run(bool backward);

    ViewerState &m_state;
    bool m_manual = true;
    QTimer Timer1;
};

} // namespace lumeno
