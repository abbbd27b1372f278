// Times a step of the viewer to a photo: the real viewer window (offscreen)
// steps between the given photos, each step decoding and drawing the next one
// for a 1920 x 1080 screen. Prints the median and the spread in milliseconds.
//
//   viewer_step_bench [--rounds N] photo.jpg other.jpg ...

#include "imaging/picture.h"
#include "platform/scripted_platform.h"
#include "core/viewer_state.h"
#include "viewer/viewer_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    lumeno::imaging::startup();

    QStringList photos;
    int rounds = 20;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == u"--rounds" && i + 1 < args.size())
            rounds = args[++i].toInt();
        else
            photos << QFileInfo(args[i]).absoluteFilePath();
    }
    if (photos.size() < 2) {
        std::fprintf(stderr, "usage: viewer_step_bench [--rounds N] photo photo...\n");
        return 2;
    }

    lumeno::ScriptedPlatform platform;
    platform.screen = QSize(1920, 1080);
    lumeno::ViewerState state;
    auto *viewer = new lumeno::TForm7g(platform, state, nullptr);
    viewer->show();
    // Open through the viewer's own listing would take the folder; here the list
    // is exactly the photos given.
    state.PhotoList = photos;
    state.PhotoLastIndex = int(photos.size()) - 1;
    state.PhotoIndex = 0;
    state.ReloadPending = 1;
    viewer->ipl();

    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer timer;
        timer.start();
        viewer->Panel3Click(); // manual mode: one step forward, decoded and drawn
        times.push_back(timer.nsecsElapsed() / 1e6);
        QCoreApplication::processEvents();
    }
    std::sort(times.begin(), times.end());
    std::printf("step median %.1f ms (min %.1f, max %.1f) over %d steps; photo %dx%d\n",
                times[times.size() / 2], times.front(), times.back(), rounds, state.PhotoWidth,
                state.PhotoHeight);
    delete viewer;
    return 0;
}
