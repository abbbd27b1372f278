#include "decode_limits.h"

#include "picture.h"

#include <QFile>

#include <algorithm>

#include <sys/resource.h>
#include <unistd.h>

namespace lumeno::imaging {

// A file this small cannot hold that many pixels: a larger declared size is a
// broken or hostile header, refused before anything is allocated for it.
constexpr qint64 kFreePixels = 16LL * 1024 * 1024;
constexpr qint64 kMaxPixelsPerByte = 4096;

bool sizeAllowed(QSize size, qint64 fileSize, int reduction)
{
    if (size.width() <= 0 || size.height() <= 0 || reduction < 1)
        return false;
    const qint64 decoded =
        ((qint64(size.width()) + reduction - 1) / reduction) * ((qint64(size.height()) + reduction - 1) / reduction);
    if (decoded > kMaxPixels)
        return false;
    // The file's length is weighed against the full declared size, not the reduced one:
    // 200,000,000 pixels need a file of at least 48,829 bytes.
    const qint64 pixels = qint64(size.width()) * size.height();
    return pixels <= kFreePixels || pixels <= fileSize * kMaxPixelsPerByte;
}

Picture refusedForSize(QSize size, qint64 fileSize, int reduction, const char *decoder)
{
    const QString words = QStringLiteral("%1 x %2").arg(size.width()).arg(size.height());
    const qint64 pixels = qint64(qMax(0, size.width())) * qMax(0, size.height());
    const qint64 decoded = reduction > 1 ? pixels / (qint64(reduction) * reduction) : pixels;
    return Picture::failed(
        DecodeFailure::TooLarge, decoder,
        decoded > kMaxPixels ? words : QStringLiteral("%1 declared in %2 bytes").arg(words).arg(fileSize), size);
}

bool rawDataPlausible(QSize stored, qint64 fileSize)
{
    constexpr qint64 kLeastBitsPerSample = 1;
    return sizeAllowed(stored, fileSize) &&
           qint64(stored.width()) * stored.height() * kLeastBitsPerSample <= fileSize * 8;
}

// A turn of more pixels than this reads a file of at least a byte for every
// so many of them: a flat scan of 100 megapixels in 1.5 MB turns, 256
// megapixels in 1 MB (ten seconds and more of work) do not.
constexpr qint64 kTurnPixelsPerByte = 128;
// Pixel bytes a turn holds at most (the source and its turned copy each).
constexpr qint64 kMostTurnBytes = kMaxPixels * 4;

bool turnAllowed(QSize size, int bitsPerPixel, qint64 fileSize)
{
    if (!sizeAllowed(size, fileSize) || bitsPerPixel < 1)
        return false;
    const qint64 pixels = qint64(size.width()) * size.height();
    const qint64 bytes = pixels * std::max(bitsPerPixel, 8) / 8; // samples of fewer bits are turned a byte each
    const qint64 work = bitsPerPixel >= 8 ? pixels : pixels * bitsPerPixel / 8;
    return bytes <= kMostTurnBytes && (work <= kFreePixels || work <= fileSize * kTurnPixelsPerByte) &&
           memoryAllows(2 * bytes + 2 * fileSize);
}

bool memoryAllows(qint64 bytes)
{
    if (bytes < 0)
        return false;
    const qint64 page = ::sysconf(_SC_PAGESIZE);
    if (bytes > qint64(::sysconf(_SC_PHYS_PAGES)) * page / 2)
        return false;
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return true;
    QFile status(QStringLiteral("/proc/self/statm"));
    if (!status.open(QIODevice::ReadOnly))
        return true;
    // The first field of statm is the process's whole address space in pages, the same quantity
    // RLIMIT_AS caps.
    const qint64 used = status.readAll().split(' ').value(0).toLongLong() * page;
    return used + bytes <= qint64(limit.rlim_cur);
}

int reductionFor(QSize raw, bool turned, QSize box)
{
    QSize upright = turned ? raw.transposed() : raw;
    if (!box.isValid() || box.isEmpty())
        return 1;
    const double scale = std::min(double(box.width()) / upright.width(), double(box.height()) / upright.height());
    if (scale >= 0.5)
        return 1;
    const double fitW = upright.width() * scale;
    const double fitH = upright.height() * scale;
    int best = 1;
    // A 4000x3000 picture in a 900x900 box is drawn at 900x675: 4 still leaves 1000x750, 8 leaves
    // only 500x375, so 4 is returned.
    for (int d : {2, 4, 8}) {
        const int w = (upright.width() + d - 1) / d;
        const int h = (upright.height() + d - 1) / d;
        if (w >= fitW && h >= fitH)
            best = d;
    }
    return best;
}

} // namespace lumeno::imaging
