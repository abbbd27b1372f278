// How long the window's thread stays still: a heartbeat timer of 5 ms on it
// records the longest gap between its ticks while the real viewer window
// (offscreen, a 1920 x 1080 screen, its first size) does one thing at a time,
// until that thing is done and drawn:
//   --step PHOTO  a cold step to the photo (nothing of it decoded ahead), and
//                 the fuller decode that may follow a stand-in
//   --turn PHOTO  G on a copy of the photo, until it is shown turned
//   --sheet DIR   a page of the sheet of the folder's photos
// Prints a line for each: the longest gap and the time until done, in ms. A
// window that never blocks keeps its longest gap near its 5 ms beat.
//
//   heartbeat_bench [--step PHOTO]... [--turn PHOTO] [--sheet DIR]

#include "core/viewer_state.h"
#include "imaging/picture.h"
#include "platform/scripted_platform.h"
#include "preview/preview_window.h"
#include "viewer/viewer_window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Ticks every 5 ms on the window's thread and keeps the longest time between
// two ticks (or since the last, while the thread is still busy).
class Heartbeat {
public:
    Heartbeat()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { beat(); });
    }
    void start()
    {
        m_longest = 0;
        m_since.start();
        m_timer.start();
    }
    double stop()
    {
        beat();
        m_timer.stop();
        return m_longest;
    }

private:
    void beat()
    {
        m_longest = std::max(m_longest, m_since.nsecsElapsed() / 1e6);
        m_since.restart();
    }
    QTimer m_timer;
    QElapsedTimer m_since;
    double m_longest = 0;
};

// Runs the event loop until done() holds, looked at every 5 ms, for at most
// the time given; true when it held.
bool runUntil(const std::function<bool()> &done, int mostMs)
{
    QEventLoop loop;
    QTimer look;
    QElapsedTimer waited;
    waited.start();
    bool held = false;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        held = done();
        if (held || waited.elapsed() > mostMs)
            loop.quit();
    });
    look.start(5);
    loop.exec();
    return held;
}

void report(const char *what, const QString &of, double longest, double took, bool done)
{
    std::printf("%s %s: longest gap %.1f ms, done after %.1f ms%s\n", what, qPrintable(QFileInfo(of).fileName()),
                longest, took, done ? "" : " (not done within the bound)");
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    lumeno::imaging::startup();

    QStringList steps;
    QString turn;
    QString sheet;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i + 1 < args.size(); i += 2) {
        const QString value = QFileInfo(args[i + 1]).absoluteFilePath();
        if (args[i] == u"--step")
            steps << value;
        else if (args[i] == u"--turn")
            turn = value;
        else if (args[i] == u"--sheet")
            sheet = value;
    }
    if (steps.isEmpty() && turn.isEmpty() && sheet.isEmpty()) {
        std::fprintf(stderr, "usage: heartbeat_bench [--step PHOTO]... [--turn PHOTO] [--sheet DIR]\n");
        return 2;
    }

    QTemporaryDir work;
    const QString start = work.filePath(QStringLiteral("start.png"));
    QImage small(64, 48, QImage::Format_RGB32);
    small.fill(Qt::gray);
    small.save(start);

    lumeno::ScriptedPlatform platform;
    platform.screen = QSize(1920, 1080);
    lumeno::ViewerState state;
    auto *viewer = new lumeno::TForm7g(platform, state, nullptr);
    viewer->show();
    Heartbeat heartbeat;
    QElapsedTimer took;
    const auto showList = [&](const QStringList &photos) {
        state.PhotoList = photos;
        state.PhotoLastIndex = int(photos.size()) - 1;
        state.PhotoIndex = 0;
        state.ReloadPending = true;
        viewer->ipl();
        runUntil([&] { return !viewer->loading(); }, 60000);
        viewer->Timer2Timer(); // the first refit's decode, done before anything is timed
        runUntil([&] { return !viewer->loading(); }, 60000);
        viewer->loader().waitForLookAhead();
        runUntil([] { return true; }, 0);
    };

    for (const QString &photo : steps) {
        showList({start, photo});
        viewer->loader().forget(photo);
        heartbeat.start();
        took.start();
        viewer->Panel3Click();
        const bool done = runUntil([&] { return !viewer->loading() && !viewer->loader().decodingFuller(); }, 60000);
        report("step to", photo, heartbeat.stop(), took.nsecsElapsed() / 1e6, done);
    }
    if (!turn.isEmpty()) {
        const QString copy = work.filePath(QStringLiteral("turned.") + QFileInfo(turn).suffix());
        QFile::copy(turn, copy);
        showList({copy});
        heartbeat.start();
        took.start();
        viewer->pG1Click();
        const bool done = runUntil(
            [&] { return !viewer->turning() && !viewer->loading() && !viewer->loader().decodingFuller(); }, 60000);
        report("turn of", turn, heartbeat.stop(), took.nsecsElapsed() / 1e6, done);
    }
    if (!sheet.isEmpty()) {
        const QStringList photos = QDir(sheet).entryList(QDir::Files, QDir::Name);
        if (!photos.isEmpty()) {
            platform.openAnswers.push_back(QDir(sheet).filePath(photos.first()));
            viewer->Panel6Click();
            runUntil([&] { return !viewer->loading(); }, 60000);
            viewer->loader().waitForLookAhead();
            runUntil([] { return true; }, 0);
            heartbeat.start();
            took.start();
            viewer->Panel8Click();
            const bool done = runUntil(
                [&] { return state.PreviewOpen && !(viewer->form14() && viewer->form14()->building()); }, 60000);
            report("sheet of", sheet, heartbeat.stop(), took.nsecsElapsed() / 1e6, done);
        }
    }
    delete viewer;
    return 0;
}
