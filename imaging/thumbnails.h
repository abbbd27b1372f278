#pragma once

#include "photo_loader.h"
#include "thumbnail_cache.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QThreadPool>

#include <memory>

namespace lumeno::imaging {

class PixelSlab;
class WorkerMemories;

// A thumbnail: the photo's own size, and its pixels already scaled to the size
// it is drawn at (null when the file could not be decoded).
struct Thumbnail {
    QSize photoSize{0, 0};
    QImage image;
};

// The desktop's thumbnail cache a maker reads and fills, and the size of its
// entries; none: no cache.
struct ThumbnailCacheUse {
    std::shared_ptr<const ThumbnailCache> cache;
    ThumbnailCache::Bucket bucket = ThumbnailCache::Bucket::Large;
};

// Makes thumbnails on a pool of worker threads, ahead of the window that
// draws them, in the order asked. Each photo is decoded at a reduced size
// (a JPEG at 1/2, 1/4 or 1/8 of its size, the smallest that still covers the
// thumbnail box; a metafile rendered into the box), then scaled smoothly to
// the size drawnSize gives for it. Each thumbnail made ahead is announced by
// made(), on the maker's thread, so a window never waits for one.
//
// With the desktop's thumbnail cache, a photo whose entry is fresh is not
// decoded: the entry is scaled to the size drawn. (Not on a screen whose
// profile is not sRGB: the entries' sRGB would clip a wider-gamut photo
// there, so each is drawn from the photo.) Each thumbnail made ahead
// is also kept there (in sRGB, at the bucket's size), and a file that does
// not decode is remembered as failed, by the workers once no thumbnail
// waits to be made.
class ThumbnailMaker : public QObject {
    Q_OBJECT
public:
    ThumbnailMaker(QSize box, DrawnSize drawnSize, int threads = QThread::idealThreadCount(),
                   ThumbnailCacheUse cache = {});
    ~ThumbnailMaker() override; // waits for the workers
    ThumbnailMaker(const ThumbnailMaker &) = delete;
    ThumbnailMaker &operator=(const ThumbnailMaker &) = delete;

    // Starts making the thumbnails of these files, in this order; what was
    // asked before for other files and not yet started is dropped, what was
    // asked for these files goes on.
    void start(const QStringList &paths);
    // Makes these too, after what was asked, which goes on.
    void also(const QStringList &paths);

    // Whether take() would answer at once: the file's thumbnail is made, or
    // it was not asked for (then take makes it now).
    bool isReady(const QString &path) const;

    // The thumbnail of a file: made ahead, or made now when it was not asked.
    Thumbnail take(const QString &path);

    // Drops everything asked; what is running finishes unseen.
    void stop();

    // Makes what is asked from now on for another box and size (a window on
    // a screen of another pixel ratio); drops everything asked before.
    void retarget(QSize box, DrawnSize drawnSize, ThumbnailCacheUse cache);

    // Entries for the desktop's cache wait, each with its pixels, until no
    // thumbnail waits to be made; beyond this many a worker writes its own at
    // once, so memory stays flat however fast the pages go.
    static constexpr int kMostWaitingCacheWrites = 32;
    int waitingCacheWrites() const { return *m_waitingWrites; }

signals:
    void made(const QString &path);

private:
    Thumbnail make(const QString &path) const;

    QSize m_box;
    DrawnSize m_drawnSize;
    ThumbnailCacheUse m_cache;
    QThreadPool m_pool;
    struct Ahead {
        CancelToken dropped;
        QFuture<Thumbnail> result;
    };
    QHash<QString, Ahead> m_ahead;
    std::shared_ptr<std::atomic<int>> m_waitingWrites = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<WorkerMemories> m_memories;
    // The thumbnails made ahead live here: a page of them is kept together.
    std::shared_ptr<PixelSlab> m_slab;
};

} // namespace lumeno::imaging
