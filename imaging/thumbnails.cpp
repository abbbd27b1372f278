#include "thumbnails.h"

#include <QtConcurrent/QtConcurrentRun>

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
        auto result = QtConcurrent::run(&m_pool, [path, box = m_box, drawnSize = m_drawnSize, wanted] {
            if (!*wanted)
                return Thumbnail{}; // dropped before it started
            return makeThumbnail(path, box, drawnSize);
        });
        m_ahead.insert(path, Ahead{wanted, result});
    }
}

Thumbnail ThumbnailMaker::take(const QString &path)
{
    const auto found = m_ahead.find(path);
    if (found == m_ahead.end())
        return make(path);
    QFuture<Thumbnail> future = found->result;
    m_ahead.erase(found);
    future.waitForFinished();
    return future.result();
}

void ThumbnailMaker::stop()
{
    for (Ahead &entry : m_ahead)
        *entry.wanted = false;
    m_pool.waitForDone();
    m_ahead.clear();
}

Thumbnail ThumbnailMaker::make(const QString &path) const
{
    return makeThumbnail(path, m_box, m_drawnSize);
}

} // namespace lumeno::imaging
