/*
 * Allocates uninitialised images, those of 8 MB or more in memory aligned to huge pages.
 */
#include "large_image.h"

#include <cstdlib>
#include <limits>
#include <sys/mman.h>

namespace lumeno::imaging {

namespace {

constexpr size_t kHugePage = size_t(2) << 20;

} // namespace

QImage largeImage(QSize size, QImage::Format format)
{
    if (size.isEmpty())
        return {};
    const QImage probe(1, 1, format);
    // Rows are padded to 32 bits: 3 pixels of 24 bits take 12 bytes.
    const qint64 bytesPerLine = (qint64(size.width()) * probe.depth() + 31) / 32 * 4;
    const qint64 bytes = bytesPerLine * size.height();
    if (bytes < qint64(4 * kHugePage) || bytesPerLine > std::numeric_limits<int>::max())
        return QImage(size, format); // small: the ordinary allocation serves
    // Whole pages, as aligned_alloc wants: 9 MB becomes 10.
    const size_t rounded = (size_t(bytes) + kHugePage - 1) / kHugePage * kHugePage;
    void *pixels = std::aligned_alloc(kHugePage, rounded);
    if (!pixels)
        return {};
    (void)madvise(pixels, rounded, MADV_HUGEPAGE); // only advice: without it, ordinary pages
    // The image's last copy frees the block.
    return QImage(static_cast<uchar *>(pixels), size.width(), size.height(), bytesPerLine, format, std::free, pixels);
}

} // namespace lumeno::imaging
