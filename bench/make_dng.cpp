// Makes DNGs of photos as a camera makes them, beside raw data of the photo's
// full size (an RGGB colour filter over its pixels, 8 bits a sample). For the
// RAW benches.
//
//   make_dng OUTDIR photo.jpg ...
//       OUTDIR/photo.dng: the photo's own JPEG bytes embedded as its preview
//   make_dng --no-preview OUTDIR photo.jpg ...
//       OUTDIR/photo.dng: the raw data alone, as a camera that embeds no
//       preview makes it, to be developed whenever it is shown
//   make_dng --preview WxH OUTDIR photo.jpg ...
//       OUTDIR/photo.dng: the photo cut to the preview's proportions, its
//       preview that cut reduced to W x H (a JPEG of quality 90), which is
//       also written as OUTDIR/photo.jpg: the same bytes, to view as a JPEG

#include "tests/support/dng.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>

namespace {

bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The photo's centre at the proportions of `shape`.
QImage cutTo(const QImage &photo, QSize shape)
{
    const QSize cut = shape.scaled(photo.size(), Qt::KeepAspectRatio);
    return photo.copy(QRect(QPoint((photo.width() - cut.width()) / 2, (photo.height() - cut.height()) / 2), cut));
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QSize previewSize;
    bool noPreview = false;
    if (!args.isEmpty() && args[0] == u"--no-preview") {
        noPreview = true;
        args = args.mid(1);
    } else if (args.size() > 1 && args[0] == u"--preview") {
        const QStringList sides = args[1].split(u'x');
        previewSize = sides.size() == 2 ? QSize(sides[0].toInt(), sides[1].toInt()) : QSize();
        args = args.mid(2);
        if (previewSize.isEmpty()) {
            std::fprintf(stderr, "--preview takes WxH\n");
            return 2;
        }
    }
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: make_dng [--preview WxH | --no-preview] OUTDIR photo.jpg ...\n");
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
        const QString name = QFileInfo(photo).completeBaseName();
        lumeno::test::DngContent content;
        content.scene = QImage::fromData(jpeg, "jpeg");
        content.previewJpeg = noPreview ? QByteArray() : jpeg;
        content.bits = 8;
        if (previewSize.isValid() && !content.scene.isNull()) {
            content.scene = cutTo(content.scene, previewSize);
            content.previewJpeg = lumeno::test::jpegOf(
                content.scene.scaled(previewSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), 90);
            if (content.previewJpeg.isEmpty() ||
                !write(out.filePath(name + QStringLiteral(".jpg")), content.previewJpeg)) {
                std::fprintf(stderr, "cannot write the preview of %s\n", qPrintable(photo));
                return 1;
            }
        }
        if (content.scene.isNull() ||
            !write(out.filePath(name + QStringLiteral(".dng")), lumeno::test::makeDng(content))) {
            std::fprintf(stderr, "cannot make a DNG of %s\n", qPrintable(photo));
            return 1;
        }
    }
    return 0;
}
