/*
 * Builds pictures, failed ones included, and holds the size and format rules their users share.
 * The constructors, failed() and release() keep one invariant: without pixels the size reads 0 x
 * 0, so callers can test either.
 */
#include "picture.h"

#include "metadata.h"

#include "core/log.h"

#include <QImageReader>
#include <QLoggingCategory>

namespace lumeno::imaging {

Picture::Picture(QImage image) : m_image(std::move(image))
{
    if (!m_image.isNull())
        m_sourceSize = m_image.size();
}

Picture::Picture(QImage image, QSize sourceSize) : m_image(std::move(image))
{
    // A null image keeps the 0 x 0 default even when the file's size is known.
    if (!m_image.isNull())
        m_sourceSize = sourceSize;
}

Picture Picture::failed(DecodeFailure why, const char *decoder, const QString &words, QSize declared)
{
    // Indexed by the enum's numeric value, so the order must follow DecodeFailure's.
    static const char *const kWhy[] = {"", "unreadable", "broken", "too large", "unsupported"};
    qCWarning(lcDecode).noquote() << decoder << kWhy[int(why)]
                                  << (words.isEmpty() ? QString() : QStringLiteral(": ") + words);
    Picture picture;
    picture.m_failure = why;
    picture.m_failureWords = QString::fromUtf8(decoder) + (words.isEmpty() ? QString() : QStringLiteral(": ") + words);
    picture.m_declared = why == DecodeFailure::TooLarge ? declared : QSize();
    return picture;
}

void Picture::release()
{
    m_standsIn = false;
    m_failure = DecodeFailure::None;
    m_failureWords.clear();
    m_declared = QSize();
    m_icc.clear();
    m_image = QImage();
    // Set explicitly, since a default QSize is -1 x -1.
    m_sourceSize = QSize(0, 0);
}

bool pixelsCover(QSize pixels, QSize drawn)
{
    // In integers, widened against overflow: 1616 for 1620 passes (163216 >= 162000), 1600 fails
    // (161600).
    return qint64(pixels.width()) * 101 >= qint64(drawn.width()) * 100 &&
           qint64(pixels.height()) * 101 >= qint64(drawn.height()) * 100;
}

void startup()
{
    // Qt refuses pictures over 128 MB by default; allow the largest picture we decode.
    QImageReader::setAllocationLimit(int(kMaxPixels * 4 / (1024 * 1024)) + 64);
    QLoggingCategory::setFilterRules(QStringLiteral("qt.svg*=false\nqt.gui.imageio*=false\nqt.gui.icc=false"));
    startMetadata();
}

QImage forScreen(const QImage &image)
{
    switch (image.format()) {
    case QImage::Format_RGB32:
    // Returned as is, sharing its pixels; other formats cost a converted copy.
    case QImage::Format_ARGB32_Premultiplied: return image;
    default:
        return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                             : QImage::Format_RGB32);
    }
}

Picture newBitmap(int width, int height)
{
    // Widened before multiplying: 65536 x 65536 would overflow an int and could slip under the
    // limit.
    if (width <= 0 || height <= 0 || qint64(width) * height > kMaxPixels)
        return {};
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    // QImage leaves fresh pixels uninitialised.
    image.fill(Qt::transparent);
    return Picture(std::move(image));
}

} // namespace lumeno::imaging
