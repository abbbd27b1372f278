/*
 * Keeps one WindowRun for a tool window, with the widgets that report on it. makeRunWidgets must
 * come before readyForCommand, startRun or showDone, which use those pointers unchecked.
 */
#include "tool_run_window.h"

#include "ui/click_label.h"
#include "ui/gauge.h"
#include "ui/tool_window.h"

#include <QLabel>

namespace lumeno {

ToolRunWindow::ToolRunWindow(QWidget *owner) : QDialog(owner) {}

ToolRunWindow::~ToolRunWindow() = default;

void ToolRunWindow::reject()
{
    // Null until makeRunWidgets has run, so a window without a run object just closes.
    if (m_run)
        m_run->cancel();
    QDialog::reject();
}

void ToolRunWindow::makeRunWidgets(const QRect &done, const QRect &counts, QWidget *gaugeParent, const QRect &gauge)
{
    Label1 = makeDoneLabel(this, done);
    Counts = makeCountsLabel(this, counts, Label1);
    Gauge1 = makeToolGauge(gaugeParent, gauge);
    // Built last, since it needs the gauge made above.
    m_run = std::make_unique<WindowRun>(Gauge1);
}

bool ToolRunWindow::readyForCommand()
{
    if (running())
        return false;
    Label1->hide();
    Counts->clear();
    return true;
}

void ToolRunWindow::startRun(BatchJob job, const QString &folder, std::function<void(const BatchResult &)> ended)
{
    // The callback owns ended by value, so it does not depend on startRun's arguments.
    m_run->start(std::move(job), folder, [this, ended = std::move(ended)](const BatchResult &result) {
        ended(result);
        Gauge1->setProgress(0);
    });
}

void ToolRunWindow::showDone(const BatchResult &result)
{
    Label1->show();
    Counts->setText(runCounts(result.written, result.failed));
}

} // namespace lumeno
