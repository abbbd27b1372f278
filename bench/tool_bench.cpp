// Times a bulk run of a tool over a folder of photos (p*.jpg), the run the
// tool's window starts, without the window. Prints the median over rounds.
//
//   tool_bench compress QUALITY DIR [--rounds N]
//   tool_bench convert png DIR [--rounds N]
//   tool_bench reduce FACTOR DIR [--rounds N]

#include "core/batch_run.h"
#include "imaging/picture.h"
#include "tools/tool_runs.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    lumeno::imaging::startup();
    QStringList args = app.arguments().mid(1);
    int rounds = 3;
    if (const qsizetype at = args.indexOf(QStringLiteral("--rounds")); at >= 0 && at + 1 < args.size()) {
        rounds = args[at + 1].toInt();
        args.remove(at, 2);
    }
    if (args.size() != 3 || (args[0] != u"compress" && args[0] != u"convert" && args[0] != u"reduce")) {
        std::fprintf(stderr,
                     "usage: tool_bench compress QUALITY DIR | convert png DIR | reduce FACTOR DIR [--rounds N]\n");
        return 2;
    }
    const bool compress = args[0] == u"compress";
    const int quality = compress ? args[1].toInt() : 0;
    const QDir dir(args[2]);
    QStringList photos;
    for (const QString &name : dir.entryList({QStringLiteral("p*.jpg")}, QDir::Files, QDir::Name))
        photos << dir.filePath(name);

    std::vector<double> times;
    qint64 bytes = 0;
    for (int r = 0; r < rounds; ++r) {
        QTemporaryDir out;
        QElapsedTimer timer;
        timer.start();
        lumeno::BatchJob job = compress               ? lumeno::compressionJob(photos, out.path(), quality)
                               : args[0] == u"reduce" ? lumeno::scalingJob(photos, out.path(), args[1].toDouble())
                                                      : lumeno::conversionJob(photos, out.path(), args[1],
                                                                              QStringLiteral("image/") + args[1]);
        // Driven by the event loop, as the tool's window drives it.
        lumeno::BatchRunner runner(std::move(job));
        QEventLoop loop;
        QObject::connect(&runner, &lumeno::BatchRunner::finished, &loop, &QEventLoop::quit);
        runner.start();
        loop.exec();
        const lumeno::BatchResult result = runner.result();
        times.push_back(timer.nsecsElapsed() / 1e6);
        bytes = 0;
        for (const QFileInfo &file : QDir(out.path()).entryInfoList(QDir::Files))
            bytes += file.size();
        if (result.written != photos.size())
            std::fprintf(stderr, "only %d of %d written\n", result.written, int(photos.size()));
    }
    std::sort(times.begin(), times.end());
    std::printf("%s %d photos: median %.0f ms, %lld bytes written\n", qPrintable(args[0]), int(photos.size()),
                times[times.size() / 2], bytes);
    return 0;
}
