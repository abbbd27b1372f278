// Draws the program's icon at the sizes a desktop's icon theme asks for:
//   make_icons ICON.svg OUTDIR SIZE...
// writes OUTDIR/SIZExSIZE/apps/<name>.png for each size.

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

// Renders one SVG into a PNG for each requested size, creating the folders as needed. The
// offscreen platform has to be chosen before the application object exists, so that no display is
// required. Too few arguments return 2; an invalid SVG or a failed save returns 1, and icons saved
// before the failure stay on disk.
int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: make_icons ICON.svg OUTDIR SIZE...\n");
        return 2;
    }
    QSvgRenderer svg(args[0]);
    if (!svg.isValid())
        return 1;
    const QString name = QFileInfo(args[0]).completeBaseName();
    for (const QString &sizeText : args.mid(2)) {
        const int size = sizeText.toInt();
        QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels, so it is cleared before the SVG is drawn over
        // it.
        icon.fill(Qt::transparent);
        QPainter painter(&icon);
        painter.setRenderHint(QPainter::Antialiasing);
        svg.render(&painter);
        painter.end();
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(args[1]).arg(size);
        QDir().mkpath(folder);
        if (!icon.save(folder + u'/' + name + QStringLiteral(".png")))
            return 1;
    }
    return 0;
}
