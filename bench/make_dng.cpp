// Makes DNGs of photos as a camera makes them: each photo's own JPEG bytes
// embedded as the preview, beside raw data of its full size (an RGGB colour
// filter over its pixels, 8 bits a sample). For the RAW benches.
//
//   make_dng OUTDIR photo.jpg ...   (writes OUTDIR/photo.dng ...)

#include "tests/support/dng.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: make_dng OUTDIR photo.jpg ...\n");
        return 2;
    }
    const QDir out(args[0]);
    for (const QString &photo : args.mid(1)) {
        QFile in(photo);
        if (!in.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(photo));
            return 1;
        }
        const QByteArray jpeg = in.readAll();
        lumeno::test::DngContent content;
        content.scene = QImage::fromData(jpeg, "jpeg");
        content.previewJpeg = jpeg;
        content.bits = 8;
        QFile dng(out.filePath(QFileInfo(photo).completeBaseName() + QStringLiteral(".dng")));
        if (content.scene.isNull() || !dng.open(QIODevice::WriteOnly) || dng.write(lumeno::test::makeDng(content)) < 0) {
            std::fprintf(stderr, "cannot make a DNG of %s\n", qPrintable(photo));
            return 1;
        }
    }
    return 0;
}
