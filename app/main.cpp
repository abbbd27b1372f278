#include "ui/fonts.h"
#include "app/main_window.h"
#include "imaging/picture.h"
#include "platform/qt_platform.h"
#include "core/viewer_state.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("lumeno"));
    lumeno::imaging::startup();
    lumeno::loadFonts();

    lumeno::QtPlatform platform;
    lumeno::ViewerState viewerState;
    lumeno::TForm1 form(platform, viewerState);
    form.show();
    return QApplication::exec();
}
