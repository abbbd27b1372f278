#include "thumbnails.h"

#include "colour.h"
#include "pixel_slab.h"

#include <QPromise>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace lumeno::imaging {

// What a worker keeps from one photo to the next: the pixels its last photo
// was decoded into and the bytes its last file was read into. A thumbnail's
// photos are mostly of one size; fresh memory for each cost a tenth of the
// page's time in page faults.
struct WorkerMemory {
    QImage pixels;
    QByteArray bytes;
    // Larger ones (a photo that was not decoded reduced, a file larger than
    // most photos) are not kept.
    static constexpr qint64 kMostKeptPixels = 8LL * 1024 * 1024;
    static constexpr qint64 kMostKeptBytes = 16LL * 1024 * 1024;
};

// The workers' memories, each lent to one worker while it makes a thumbnail:
// as many as there are workers.
class WorkerMemories {
public:
    std::unique_ptr<WorkerMemory> lend()
    {
        const std::lock_guard lock(m_mutex);
        if (m_free.empty())
            return std::make_unique<WorkerMemory>();
        std::unique_ptr<WorkerMemory> memory = std::move(m_free.back());
        m_free.pop_back();
        return memory;
    }
    void giveBack(std::unique_ptr<WorkerMemory> memory)
    {
        const std::lock_guard lock(m_mutex);
        m_free.push_back(std::move(memory));
    }

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<WorkerMemory>> m_free;
};

namespace {

// A thumbnail, and what the shared cache is to learn from its making.
struct Made {
    Thumbnail thumbnail;
    QImage forCache;                    // in sRGB, to be kept at the bucket's size
    bool failed = false;                // a file that does not decode
    ThumbnailCache::FileFacts madeFrom; // the file as it was when it was decoded
};

// Whether a picture with an alpha channel of 8 bits is opaque throughout.
bool opaqueThroughout(const QImage &picture)
{
    const QImage::Format format = picture.format();
    if (format != QImage::Format_ARGB32 && format != QImage::Format_ARGB32_Premultiplied)
        return false;
    for (int y = 0; y < picture.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        if (std::any_of(line, line + picture.width(), [](QRgb pixel) { return qAlpha(pixel) != 255; }))
            return false;
    }
    return true;
}

// The thumbnail's pixels from a picture of its photo: scaled smoothly to
// the size drawn, converted for the screen at that size.
QImage drawnThumbnail(const QImage &picture, QSize size, const QByteArray &icc)
{
    // An opaque picture that has an alpha channel (every cache entry is RGBA)
    // is scaled as the opaque picture it is: Qt's smooth scaling is off by up
    // to 20 levels in places with alpha, within one without.
    if (opaqueThroughout(picture)) {
        const QImage opaque(picture.constBits(), picture.width(), picture.height(), picture.bytesPerLine(),
                            QImage::Format_RGB32); // the same bytes, read as long as picture lives
        return drawnThumbnail(picture.size() == size ? opaque.copy() : opaque.scaled(size, Qt::IgnoreAspectRatio,
                                                                                      Qt::SmoothTransformation),
                              size, icc);
    }
    QImage image =
        picture.size() == size ? picture : picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Transparency converted as its own colours, before it is premultiplied.
    if (image.hasAlphaChannel())
        image = image.convertToFormat(QImage::Format_ARGB32);
    convertForDisplay(image, icc); // at the thumbnail's size
    return forScreen(image);
}

Made makeThumbnail(const QString &path, QSize box, const DrawnSize &drawnSize, const ThumbnailCacheUse &desktop,
                   WorkerMemory *memory = nullptr)
{
    Made made;
    Thumbnail &thumbnail = made.thumbnail;
    // A file the cache never keeps (in the temporary folder or the cache
    // itself) is made as without one: no entry is prepared for it.
    const ThumbnailCacheUse cache = desktop.cache && desktop.cache->keeps(path) ? desktop : ThumbnailCacheUse{};
    // The cache keeps sRGB, which clips a wider-gamut photo: on a screen of
    // another profile the thumbnail is drawn from the photo's own colours.
    const bool srgbScreen = !needsConversion({});
    if (cache.cache) {
        // Kept by the desktop (by this program or another): not decoded again.
        if (auto entry = srgbScreen ? cache.cache->lookup(path, cache.bucket) : std::nullopt) {
            thumbnail.photoSize = entry->photoSize.isValid() ? entry->photoSize : pictureSize(path);
            const QSize size =
                drawnSize && !thumbnail.photoSize.isEmpty() ? drawnSize(thumbnail.photoSize) : entry->image.size();
            if (!size.isEmpty())
                thumbnail.image = drawnThumbnail(entry->image, size, {}); // the cache's pixels are sRGB
            return made;
        }
        if (cache.cache->failed(path))
            return made; // it did not decode, and has not changed since
    }
    made.madeFrom = ThumbnailCache::factsOf(path); // before its bytes are read
    DecodeHints hints;
    const int side = cache.cache ? ThumbnailCache::sideOf(cache.bucket) : 0;
    // Decoded large enough for the cache too; for the x-large bucket (a
    // screen at 200%, whose box is already past the large side) as the box
    // needs it: a JPEG's eighth (500 x 375 of a 12-megapixel photo) is kept
    // as it is rather than decoded at a quarter for the last pixels to 512.
    const bool boxDecides = cache.bucket == ThumbnailCache::Bucket::XLarge &&
                            box.width() > ThumbnailCache::sideOf(ThumbnailCache::Bucket::Large);
    hints.fitBox = boxDecides ? box : box.expandedTo(QSize(side, side));
    hints.fast = true;
    if (memory) {
        hints.reuse = &memory->pixels;
        hints.readInto = &memory->bytes;
    }
    Picture picture = decodeFile(path, hints);
    // The pixels go back to the worker for its next photo once the thumbnail
    // is made of them (one kept by the thumbnail is copied before it is written).
    const auto giveBack = qScopeGuard([&] {
        if (memory && picture.image().sizeInBytes() <= WorkerMemory::kMostKeptPixels)
            memory->pixels = std::move(picture.image());
        if (memory && memory->bytes.capacity() > WorkerMemory::kMostKeptBytes)
            memory->bytes = QByteArray();
    });
    thumbnail.photoSize = picture.size();
    if (picture.isNull()) {
        made.failed = true;
        return made;
    }
    const QSize size = drawnSize ? drawnSize(picture.size()) : picture.image().size();
    if (cache.cache) {
        // The longer side the bucket's, the other in proportion, never larger
        // than what was decoded (an x-large entry may keep a JPEG's eighth).
        const QSize own = picture.image().size();
        const double scale = std::min(1.0, double(side) / std::max(own.width(), own.height()));
        const QSize kept(std::max(1, int(std::lround(own.width() * scale))),
                         std::max(1, int(std::lround(own.height() * scale))));
        // As the cache keeps it: in sRGB, RGBA.
        QImage entry = picture.image().scaled(kept, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (entry.format() != QImage::Format_RGB32)
            entry = entry.convertToFormat(QImage::Format_ARGB32);
        convertToSrgb(entry, picture.iccProfile());
        made.forCache = entry.convertToFormat(QImage::Format_ARGB32);
        // Drawn from what the cache keeps, as it will be drawn from the cache
        // next time: the same thumbnail either way. An opaque photo's entry
        // scales to the same pixels without its alpha, and faster.
        if (srgbScreen && !size.isEmpty() && size.width() <= kept.width() && size.height() <= kept.height()) {
            thumbnail.image = drawnThumbnail(entry, size, {});
            return made;
        }
    }
    if (!size.isEmpty())
        thumbnail.image = drawnThumbnail(picture.image(), size, picture.iccProfile());
    return made;
}

// Below the thumbnails' own work (priority 0) in the workers' queue.
constexpr int kKeepPriority = -1;

// Tells the shared cache what a making learnt.
void keep(const QString &path, const Made &made, const ThumbnailCacheUse &cache)
{
    if (!cache.cache)
        return;
    if (made.failed)
        (void)cache.cache->storeFailure(path, made.madeFrom);
    else if (!made.forCache.isNull())
        (void)cache.cache->store(path, cache.bucket, made.forCache, made.thumbnail.photoSize, made.madeFrom);
}

} // namespace

ThumbnailMaker::ThumbnailMaker(QSize box, DrawnSize drawnSize, int threads, ThumbnailCacheUse cache)
    : m_box(box), m_drawnSize(std::move(drawnSize)), m_cache(std::move(cache)),
      m_memories(std::make_shared<WorkerMemories>()), m_slab(std::make_shared<PixelSlab>())
{
    m_pool.setMaxThreadCount(std::max(1, threads));
}

ThumbnailMaker::~ThumbnailMaker()
{
    stop();
    m_pool.waitForDone();
}

void ThumbnailMaker::start(const QStringList &paths)
{
    for (auto entry = m_ahead.begin(); entry != m_ahead.end();) {
        if (paths.contains(entry.key())) {
            ++entry;
            continue;
        }
        entry->dropped.cancel();
        entry = m_ahead.erase(entry);
    }
    also(paths);
}

void ThumbnailMaker::also(const QStringList &paths)
{
    for (const QString &path : paths) {
        if (path.isEmpty() || m_ahead.contains(path))
            continue;
        const CancelToken dropped;
        auto promise = std::make_shared<QPromise<Thumbnail>>();
        promise->start();
        m_ahead.insert(path, Ahead{dropped, promise->future()});
        m_pool.start([this, promise, path, box = m_box, drawnSize = m_drawnSize, cache = m_cache, dropped,
                      waiting = m_waitingWrites, memories = m_memories, slab = m_slab] {
            if (dropped.isCancelled()) { // dropped before it started
                promise->finish();
                return;
            }
            std::unique_ptr<WorkerMemory> memory = memories->lend();
            Made result = makeThumbnail(path, box, drawnSize, cache, memory.get());
            memories->giveBack(std::move(memory));
            result.thumbnail.image = slab->copyIn(result.thumbnail.image);
            promise->addResult(result.thumbnail);
            promise->finish();
            // The maker outlives its workers (it waits for them), and a call
            // queued for it after it is gone is dropped.
            QMetaObject::invokeMethod(
                this, [this, path] { emit made(path); }, Qt::QueuedConnection);
            // Told to the cache once no thumbnail waits to be made: the page
            // is not slowed by it.
            if (cache.cache && (result.failed || !result.forCache.isNull())) {
                if (++*waiting > kMostWaitingCacheWrites) {
                    --*waiting;
                    keep(path, result, cache); // too many wait already: written now
                    return;
                }
                m_pool.start(
                    [path, result, cache, waiting] {
                        keep(path, result, cache);
                        --*waiting;
                    },
                    kKeepPriority);
            }
        });
    }
}

bool ThumbnailMaker::isReady(const QString &path) const
{
    const auto found = m_ahead.constFind(path);
    return found == m_ahead.constEnd() || found->result.isFinished();
}

Thumbnail ThumbnailMaker::take(const QString &path)
{
    const auto found = m_ahead.find(path);
    if (found == m_ahead.end())
        return make(path);
    QFuture<Thumbnail> future = found->result;
    m_ahead.erase(found);
    future.waitForFinished();
    return future.resultCount() > 0 ? future.result() : make(path);
}

void ThumbnailMaker::stop()
{
    for (Ahead &entry : m_ahead)
        entry.dropped.cancel();
    m_ahead.clear();
}

void ThumbnailMaker::retarget(QSize box, DrawnSize drawnSize, ThumbnailCacheUse cache)
{
    stop(); // each worker already running keeps what it was given
    m_box = box;
    m_drawnSize = std::move(drawnSize);
    m_cache = std::move(cache);
}

Thumbnail ThumbnailMaker::make(const QString &path) const
{
    // Made now, for a window that waits: the cache is read, not written.
    return makeThumbnail(path, m_box, m_drawnSize, m_cache).thumbnail;
}

} // namespace lumeno::imaging
