#include "thumbnails.h"

#include "colour.h"

#include <QPromise>

namespace lumeno::imaging {

namespace {

Thumbnail makeThumbnail(const QString &path, QSize box, const DrawnSize &drawnSize)
{
    DecodeHints hints;
    hints.fitBox = box;
    hints.fast = true;
    const Picture picture = decodeFile(path, hints);
    Thumbnail thumbnail;
    thumbnail.photoSize = picture.size();
    if (picture.isNull())
        return thumbnail;
    const QSize size = drawnSize ? drawnSize(picture.size()) : picture.image().size();
    if (size.isEmpty())
        return thumbnail;
    thumbnail.image = forScreen(picture.image().size() == size
                                    ? picture.image()
                                    : picture.image().scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    convertForDisplay(thumbnail.image, picture.iccProfile()); // at the thumbnail's size
    return thumbnail;
}

} // namespace

ThumbnailMaker::ThumbnailMaker(QSize box, DrawnSize drawnSize, int threads)
    : m_box(box), m_drawnSize(std::move(drawnSize))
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
        *entry->wanted = false;
        entry = m_ahead.erase(entry);
    }
    for (const QString &path : paths) {
        if (path.isEmpty() || m_ahead.contains(path))
            continue;
        auto wanted = std::make_shared<std::atomic<bool>>(true);
        auto promise = std::make_shared<QPromise<Thumbnail>>();
        promise->start();
        m_ahead.insert(path, Ahead{wanted, promise->future()});
        m_pool.start([this, promise, path, box = m_box, drawnSize = m_drawnSize, wanted] {
            if (!*wanted) { // dropped before it started
                promise->finish();
                return;
            }
            promise->addResult(makeThumbnail(path, box, drawnSize));
            promise->finish();
            // The maker outlives its workers (it waits for them), and a call
            // queued for it after it is gone is dropped.
            QMetaObject::invokeMethod(this, [this, path] { emit made(path); }, Qt::QueuedConnection);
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
        *entry.wanted = false;
    m_ahead.clear();
}

Thumbnail ThumbnailMaker::make(const QString &path) const
{
    return makeThumbnail(path, m_box, m_drawnSize);
}

} // namespace lumeno::imaging
