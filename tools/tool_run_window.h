#pragma once

#include "window_run.h"

#include <QDialog>

#include <functional>
#include <memory>

class QLabel;

namespace lumeno {

class ClickLabel;
class Gauge;
struct BatchResult;

// What the tools' windows share: the bulk run they start, "ГОТОВО" with the
// counts beside it, the gauge, and every way of closing (the button, the
// title bar, Escape) ending a run first.
class ToolRunWindow : public QDialog {
    Q_OBJECT
public:
    ~ToolRunWindow() override;
    bool running() const { return m_run && m_run->isRunning(); }
    void reject() override;

protected:
    explicit ToolRunWindow(QWidget *owner);

    // Makes "ГОТОВО" (Label1), the counts beside it and the gauge (Gauge1),
    // in their places: from the window's setup.
    void makeRunWidgets(const QRect &done, const QRect &counts, QWidget *gaugeParent, const QRect &gauge);
    // Before a command: false while a run goes (one at a time); else
    // "ГОТОВО" and the counts are cleared for it.
    bool readyForCommand();
    // Starts the job writing into the folder; ended is told the result
    // when the run ends by itself, then the gauge is emptied.
    void startRun(BatchJob job, const QString &folder, std::function<void(const BatchResult &)> ended);
    // "ГОТОВО", with the counts beside it.
    void showDone(const BatchResult &result);

    ClickLabel *Label1 = nullptr; // "ГОТОВО"
    QLabel *Counts = nullptr;     // how many were written and how many failed
    Gauge *Gauge1 = nullptr;

private:
    std::unique_ptr<WindowRun> m_run;
};

} // namespace lumeno
