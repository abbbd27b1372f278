#include "sheet_builder.h"

namespace lumeno {

SheetBuilder::SheetBuilder(ViewerState &state, int resumeIndex, int scrollBoxWidth, int pageLimit, Hooks hooks,
                           QObject *parent)
    : QObject(parent), m_build(state, resumeIndex, scrollBoxWidth, pageLimit), m_hooks(std::move(hooks))
{
    m_turn.setSingleShot(true);
    m_turn.setInterval(0);
    connect(&m_turn, &QTimer::timeout, this, &SheetBuilder::takeStep);
}

void SheetBuilder::start()
{
    m_turn.start();
}

void SheetBuilder::thumbnailMade(int index)
{
    if (!m_over && !m_turn.isActive() && m_build.nextIsCell() && m_build.nextIndex() == index)
        takeStep();
}

void SheetBuilder::takeStep()
{
    if (m_over)
        return;
    // The stop key is read just before a cell; a cell whose thumbnail is
    // still being made waits for it (thumbnailMade comes back here).
    const bool cell = m_build.nextIsCell();
    const bool stop = cell && m_hooks.stopHeld();
    if (m_over)
        return; // stopped while the keys were read
    if (cell && !stop && !m_hooks.thumbnailReady(m_build.nextIndex()))
        return;
    const SheetStep step = m_build.step(stop);
    if (step.kind == SheetStep::Finished) {
        m_over = true;
        emit finished(step);
        return;
    }
    emit stepTaken(step);
    m_turn.start();
}

void SheetBuilder::stop()
{
    if (m_over)
        return;
    m_turn.stop();
    SheetStep step = m_build.step(true);
    while (step.kind != SheetStep::Finished) {
        emit stepTaken(step);
        step = m_build.step(true);
    }
    m_over = true;
    emit finished(step);
}

} // namespace lumeno
