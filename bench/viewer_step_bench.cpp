// Times a step of the viewer to a photo: the real viewer window (offscreen,
// a 1920 x 1080 screen, or that many logical pixels of a screen scaled by the
// ratio: 3840 x 2160 at 2) steps forward through the given photos. Three kinds
// of step, each printed as its median and spread in milliseconds:
//   cold   the next photo was not decoded ahead (it is decoded and drawn now)
//   paused the user looked at the photo a while: the look-ahead had finished
//   rapid  a step straight after the previous one, the look-ahead still busy
//
//   viewer_step_bench [--rounds N] [--ratio R] photo.jpg other.jpg ...

#include "core/viewer_state.h"
#include "imaging/picture.h"
#include "platform/scripted_platform.h"
#include "viewer/viewer_window.h"

#include "screen_scale.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Times {
    std::vector<double> ms;
    void print(const char *kind) const
    {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        std::printf("%s step median %.1f ms (min %.1f, max %.1f) over %zu steps\n", kind, sorted[sorted.size() / 2],
                    sorted.front(), sorted.back(), sorted.size());
    }
};

// Runs the event loop until the viewer has drawn the photo it was asked for,
// looking each time the loop is idle.
void waitUntilShown(lumeno::TForm7g &viewer)
{
    if (!viewer.loading())
        return;
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (!viewer.loading())
            loop.quit();
    });
    look.start(0);
    loop.exec();
}

double timedStep(lumeno::TForm7g &viewer)
{
    QElapsedTimer timer;
    timer.start();
    viewer.Panel3Click(); // manual mode: one step forward, decoded (or taken) and drawn
    waitUntilShown(viewer); // decoded on a worker: until it is drawn
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    scaleScreenFromArguments(argc, argv);
    QApplication app(argc, argv);
    lumeno::imaging::startup();

    QStringList photos;
    int rounds = 20;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == u"--rounds" && i + 1 < args.size())
            rounds = args[++i].toInt();
        else if (args[i] == u"--ratio" && i + 1 < args.size())
            ++i; // taken before the application started
        else
            photos << QFileInfo(args[i]).absoluteFilePath();
    }
    if (photos.size() < 2) {
        std::fprintf(stderr, "usage: viewer_step_bench [--rounds N] [--ratio R] photo photo...\n");
        return 2;
    }

    lumeno::ScriptedPlatform platform;
    platform.screen = QSize(1920, 1080);
    lumeno::ViewerState state;
    auto *viewer = new lumeno::TForm7g(platform, state, nullptr);
    viewer->show();
    // The list is exactly the photos given (an open would take their folder).
    state.PhotoList = photos;
    state.PhotoLastIndex = int(photos.size()) - 1;
    state.PhotoIndex = 0;
    state.ReloadPending = true;
    viewer->ipl();
    waitUntilShown(*viewer);

    Times cold, paused, rapid;
    for (int r = 0; r < rounds; ++r) {
        // Cold: what was decoded ahead is forgotten first.
        viewer->loader().waitForLookAhead();
        viewer->loader().forget(state.photoAt((state.PhotoIndex + 1) % photos.size()));
        cold.ms.push_back(timedStep(*viewer));
        QCoreApplication::processEvents();
        // Paused: the look-ahead has finished.
        viewer->loader().waitForLookAhead();
        paused.ms.push_back(timedStep(*viewer));
        QCoreApplication::processEvents();
        // Rapid: straight after the previous step.
        rapid.ms.push_back(timedStep(*viewer));
        QCoreApplication::processEvents();
    }
    cold.print("cold");
    paused.print("paused");
    rapid.print("rapid");
    std::printf("photo %dx%d, ratio %.2f\n", state.PhotoWidth, state.PhotoHeight, viewer->devicePixelRatioF());
    delete viewer;
    return 0;
}
