#include "app/command_line.h"
#include "app/main_window.h"
#include "core/viewer_state.h"
#include "imaging/colour.h"
#include "imaging/picture.h"
#include "platform/qt_platform.h"
#include "ui/fonts.h"

#include <QApplication>
#include <QDir>
#include <QUrl>

#include <csignal>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("lumeno"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LUMENO_VERSION));
    // The command line is read before any window, so that --help and
    // --version answer without a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const lumeno::CommandLine line = lumeno::readCommandLine(arguments);
    if (line.answer) {
        std::fputs(line.answer->toLocal8Bit().constData(), line.exitCode == 0 ? stdout : stderr);
        return line.exitCode;
    }
    lumeno::choosePlatform();

    // A write past a file-size limit fails and is reported like a full disk,
    // rather than ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    lumeno::imaging::startup();
    lumeno::loadFonts();
    lumeno::installRussianQtTexts(app);
    lumeno::imaging::setDisplayProfile(lumeno::screenColourProfile());

    lumeno::QtPlatform platform;
    lumeno::ViewerState viewerState;
    lumeno::TForm1 form(platform, viewerState);
    form.show();
    // A photo given opens as a photo dropped on the window does.
    if (line.photo)
        form.dropFiles({QUrl::fromLocalFile(QDir::current().absoluteFilePath(*line.photo))});
    return QApplication::exec();
}
