#pragma once

#include "core/sheet.h"

#include <QObject>
#include <QTimer>

#include <functional>

namespace lumeno {

// One build of the sheet driven from the event loop, a step a turn, as the
// tools' runs are: it owns the stepping and the wait for a cell's thumbnail,
// so the window repaints, scrolls and takes input between cells. The window
// draws each step it is told of, and is told when the build is over, with
// where the next build goes on.
class SheetBuilder : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<bool()> stopHeld;                // a stop key, read just before a cell
        std::function<bool(int index)> thumbnailReady; // a cell waits until its photo's thumbnail is made
    };
    SheetBuilder(ViewerState &state, int resumeIndex, int scrollBoxWidth, int pageLimit, Hooks hooks,
                 QObject *parent = nullptr);

    const SheetBuild &build() const { return m_build; }

    // The first step on the next turn of the event loop.
    void start();
    // A thumbnail was made: the cell that waited for it goes on.
    void thumbnailMade(int index);
    // As a stop key before the next cell: the row is left, every step left
    // is told at once, and the build is over.
    void stop();

signals:
    void stepTaken(const lumeno::SheetStep &step);
    // The last signal of the build: its finished step (the resume index).
    void finished(const lumeno::SheetStep &step);

private:
    void takeStep();

    SheetBuild m_build;
    Hooks m_hooks;
    QTimer m_turn; // the next step, on the next turn of the event loop
    bool m_over = false;
};

} // namespace lumeno
