// Makes a large photo from a smaller one, scaled smoothly to the size given,
// for the benches that need photos beyond the bench photos' 24 megapixels
// (ImageMagick's policy on Debian stops at 128 megapixels and 256 MB).
//
//   make_large IN OUT WIDTH HEIGHT   (OUT's format by its extension; JPEG at quality 90)

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <cstdio>

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const int width = args.value(2).toInt();
    const int height = args.value(3).toInt();
    if (args.size() != 4 || width <= 0 || height <= 0) {
        std::fprintf(stderr, "usage: make_large IN OUT WIDTH HEIGHT\n");
        return 2;
    }
    QImageReader::setAllocationLimit(4096);
    const QImage source(args[0]);
    QImage large(width, height, QImage::Format_RGB32);
    if (source.isNull() || large.isNull()) {
        std::fprintf(stderr, "cannot read %s or make %d x %d\n", qPrintable(args[0]), width, height);
        return 1;
    }
    QPainter painter(&large);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(0, 0, width, height), source);
    painter.end();
    QImageWriter writer(args[1]);
    writer.setQuality(90);
    return writer.write(large) ? 0 : 1;
}
