// Times the preview's sheet: the real viewer and preview windows (offscreen,
// a 1600 x 900 screen: seven columns, 84 photos to a page) build a page of
// thumbnails of a folder's photos. Prints, as medians over the rounds, the
// time of the whole page, per thumbnail, and until the first thumbnail is on
// the sheet, and the CPU time the window's thread and all threads spent on it.
//
//   sheet_bench [--rounds N] [--ratio R] DIR   (R: the screen's scale, 2 at 200%)

#include "core/viewer_state.h"
#include "imaging/picture.h"
#include "platform/scripted_platform.h"
#include "preview/preview_window.h"

#include "screen_scale.h"
#include "viewer/viewer_window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// The CPU time this thread has used, in milliseconds.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// The CPU time all of the process's threads have used, in milliseconds.
double processCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    scaleScreenFromArguments(argc, argv);
    QApplication app(argc, argv);
    lumeno::imaging::startup();

    int rounds = 3;
    QString folder;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == u"--rounds" && i + 1 < args.size())
            rounds = args[++i].toInt();
        else if (args[i] == u"--ratio" && i + 1 < args.size())
            ++i; // taken before the application started
        else
            folder = args[i];
    }
    const QStringList photos =
        QDir(folder).entryList({QStringLiteral("p*.jpg"), QStringLiteral("p*.heic"), QStringLiteral("p*.dng")},
                               QDir::Files, QDir::Name);
    if (photos.isEmpty()) {
        std::fprintf(stderr, "usage: sheet_bench [--rounds N] DIR (with p00.jpg ..., p00.heic ... or p00.dng ...)\n");
        return 2;
    }

    lumeno::ScriptedPlatform platform;
    platform.screen = QSize(1600, 900);
    lumeno::ViewerState state;
    auto *viewer = new lumeno::TForm7g(platform, state, nullptr);
    viewer->show();

    std::vector<double> pages, firsts, windowCpu, allCpu;
    int cells = 0;
    for (int r = 0; r < rounds; ++r) {
        // Opening the folder again discards the sheet, so the next one is built anew.
        platform.openAnswers.push_back(QDir(folder).filePath(photos.first()));
        viewer->Panel6Click();
        QCoreApplication::processEvents();
        viewer->loader().waitForLookAhead(); // the user looked at the photo a moment
        QElapsedTimer timer;
        double first = -1;
        int calls = 0;
        platform.onKeyRead = [&] {
            // Ctrl is read before each cell: the second read comes after the first thumbnail.
            if (++calls == 2)
                first = timer.nsecsElapsed() / 1e6;
        };
        timer.start();
        const double cpuBefore = threadCpuMs();
        const double allBefore = processCpuMs();
        viewer->Panel8Click();
        // The event loop runs the build, and sleeps while it waits for the
        // workers as the program's own loop does (a loop polling for events
        // would take a core from them).
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (state.PreviewOpen && !(viewer->form14() && viewer->form14()->building()))
                loop.quit();
        });
        poll.start(2);
        loop.exec();
        pages.push_back(timer.nsecsElapsed() / 1e6);
        windowCpu.push_back(threadCpuMs() - cpuBefore);
        allCpu.push_back(processCpuMs() - allBefore);
        firsts.push_back(first);
        cells = viewer->form14()->loadedCount();
        platform.onKeyRead = nullptr;
        viewer->form14()->close();
        QCoreApplication::processEvents();
    }
    const double page = median(pages);
    std::printf("page of %d thumbnails: median %.0f ms, %.1f ms a thumbnail; first thumbnail after %.0f ms; "
                "window's thread busy %.0f ms, all threads %.0f ms\n",
                cells, page, page / std::max(1, cells), median(firsts), median(windowCpu), median(allCpu));
    delete viewer;
    return 0;
}
