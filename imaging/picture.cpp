#include "picture.h"

#include "metafile.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLoggingCategory>
#include <QtEndian>

#include <algorithm>
#include <array>

namespace lumeno::imaging {

namespace {

// A file this small cannot hold that many pixels: a larger declared size is a
// broken or hostile header, refused before anything is allocated for it.
constexpr qint64 kFreePixels = 16LL * 1024 * 1024;
constexpr qint64 kMaxPixelsPerByte = 4096;

struct RasterFormat {
    QByteArrayView qtName;
    Format format;
};

constexpr std::array kRasterFormats{
    RasterFormat{"bmp", Format::Bmp},   RasterFormat{"dib", Format::Bmp},
    RasterFormat{"ico", Format::Ico},   RasterFormat{"cur", Format::Ico},
    RasterFormat{"tiff", Format::Tiff}, RasterFormat{"tif", Format::Tiff},
    RasterFormat{"png", Format::Png},   RasterFormat{"jpeg", Format::Jpeg},
    RasterFormat{"jpg", Format::Jpeg},  RasterFormat{"gif", Format::Gif},
};

Format rasterFormatOf(const QByteArray &qtName)
{
    const QByteArray lower = qtName.toLower();
    for (const auto &entry : kRasterFormats) {
        if (entry.qtName == lower)
            return entry.format;
    }
    return Format::Unknown;
}

// The Qt reader for a format; a bitmap without its file header is a bare DIB.
QByteArray readerNameOf(Format format, const QByteArray &head)
{
    switch (format) {
    case Format::Bmp: return head.startsWith("BM") ? "bmp" : "dib";
    case Format::Ico: return "ico";
    case Format::Tiff: return "tiff";
    case Format::Png: return "png";
    case Format::Jpeg: return "jpeg";
    case Format::Gif: return "gif";
    default: return {};
    }
}

bool sizeAllowed(QSize size, qint64 fileSize)
{
    if (size.width() <= 0 || size.height() <= 0)
        return false;
    const qint64 pixels = qint64(size.width()) * size.height();
    if (pixels > kMaxPixels)
        return false;
    return pixels <= kFreePixels || pixels <= fileSize * kMaxPixelsPerByte;
}

// The largest JPEG reduction (1, 2, 4 or 8) that still gives at least the
// pixels a fit into the box draws.
int jpegReduction(QSize raw, bool turned, QSize box)
{
    QSize upright = turned ? raw.transposed() : raw;
    if (!box.isValid() || box.isEmpty())
        return 1;
    const double scale = std::min(double(box.width()) / upright.width(),
                                  double(box.height()) / upright.height());
    if (scale >= 0.5)
        return 1;
    const double fitW = upright.width() * scale;
    const double fitH = upright.height() * scale;
    int best = 1;
    for (int d : {2, 4, 8}) {
        const int w = (upright.width() + d - 1) / d;
        const int h = (upright.height() + d - 1) / d;
        if (w >= fitW && h >= fitH)
            best = d;
    }
    return best;
}

Picture decodeRaster(QIODevice &device, const QByteArray &qtName, Format format,
                     qint64 fileSize, const DecodeHints &hints)
{
    QImageReader reader(&device, qtName);
    reader.setAutoTransform(true);
    QSize raw = reader.size();
    if (raw.height() < 0 && raw.height() != -1)
        raw.setHeight(-raw.height()); // a bitmap stored top-down
    if (!sizeAllowed(raw, fileSize))
        return {};
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);

    if (format == Format::Jpeg) {
        const int d = jpegReduction(raw, turned, hints.fitBox);
        if (d > 1)
            reader.setScaledSize(QSize((raw.width() + d - 1) / d, (raw.height() + d - 1) / d));
    }

    if (format == Format::Ico) {
        // An icon holds several pictures: take the largest, as the desktop shows it.
        int best = -1;
        qint64 bestPixels = 0;
        for (int i = 0; i < reader.imageCount() && i < 256; ++i) {
            if (!reader.jumpToImage(i))
                break;
            const QSize entry = reader.size();
            const qint64 pixels = qint64(entry.width()) * entry.height();
            if (sizeAllowed(entry, fileSize) && pixels > bestPixels) {
                best = i;
                bestPixels = pixels;
            }
        }
        if (best < 0 || !reader.jumpToImage(best))
            return {};
        QImage icon = reader.read();
        if (icon.isNull())
            return {};
        return Picture(std::move(icon));
    }

    QImage image;
    if (hints.reuse)
        image.swap(*hints.reuse);
    if (!reader.read(&image) || image.isNull()) {
        if (hints.reuse)
            image.swap(*hints.reuse);
        return {};
    }
    // Decoded reduced, the picture keeps its own size; otherwise the pixels say it.
    const QSize own = reader.scaledSize().isValid() ? (turned ? raw.transposed() : raw) : image.size();
    return Picture(std::move(image), own);
}

} // namespace

Picture::Picture(QImage image) : m_image(std::move(image))
{
    if (!m_image.isNull())
        m_sourceSize = m_image.size();
}

Picture::Picture(QImage image, QSize sourceSize) : m_image(std::move(image))
{
    if (!m_image.isNull())
        m_sourceSize = sourceSize;
}

void Picture::release()
{
    m_image = QImage();
    m_sourceSize = QSize(0, 0);
}

void startup()
{
    // Qt refuses pictures over 128 MB by default; allow the largest picture we decode.
    QImageReader::setAllocationLimit(int(kMaxPixels * 4 / (1024 * 1024)) + 64);
    QLoggingCategory::setFilterRules(QStringLiteral("qt.svg*=false\nqt.gui.imageio*=false"));
}

Format detectFormat(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Format::Unknown;
    const Format meta = metafileFormatOf(file.peek(64));
    if (meta != Format::Unknown)
        return meta;
    return rasterFormatOf(QImageReader::imageFormat(&file));
}

Picture decodeFileAs(const QString &path, Format format, const DecodeHints &hints)
{
    if (format == Format::Unknown)
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || QFileInfo(path).isDir())
        return {};
    if (format == Format::Emf || format == Format::Wmf) {
        if (metafileFormatOf(file.peek(64)) != format)
            return {};
        return renderMetafile(file.readAll(), format);
    }
    // The decoder of this format alone: content of another format is refused.
    if (rasterFormatOf(QImageReader::imageFormat(&file)) != format)
        return {};
    return decodeRaster(file, readerNameOf(format, file.peek(2)), format, file.size(), hints);
}

Picture decodeFile(const QString &path, const DecodeHints &hints)
{
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly))
        return {};
    const Format meta = metafileFormatOf(file.peek(64));
    if (meta != Format::Unknown)
        return renderMetafile(file.readAll(), meta);
    const Format format = rasterFormatOf(QImageReader::imageFormat(&file));
    if (format == Format::Unknown)
        return {};
    const QByteArray head = file.peek(18);
    if (format == Format::Bmp && head.startsWith("BM") && head.size() == 18 &&
        qFromLittleEndian<quint32>(head.constData() + 14) == 56) {
        // A version 3 header is the common header followed by four masks; told
        // it is the common header, the reader takes the first three masks.
        QByteArray data = file.readAll();
        qToLittleEndian<quint32>(40, data.data() + 14);
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        return decodeRaster(buffer, "bmp", format, data.size(), hints);
    }
    return decodeRaster(file, readerNameOf(format, head), format, file.size(), hints);
}

Picture newBitmap(int width, int height)
{
    if (width <= 0 || height <= 0 || qint64(width) * height > kMaxPixels)
        return {};
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.fill(Qt::transparent);
    return Picture(std::move(image));
}

} // namespace lumeno::imaging
