/*
 * Keeps one current photo, decoded either on the caller's thread or beforehand on a pool of one
 * thread, whose result load then takes over. The list of entries decoded ahead stays with the
 * caller's thread: a task gets copies of what it needs, a cancel token and the shared buffers, not
 * the loader itself. Pixel memory goes round: release and drop hand it back, and the next decode
 * on either thread takes it to fill.
 */
#include "photo_loader.h"

#include "colour.h"

#include <QFileInfo>
#include <QMutex>
#include "surface.h"

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <vector>

namespace lumeno::imaging {

// Pixel buffers of released photos, for the next decodes to fill: a large
// photo decoded into fresh memory pays for its page faults. At most three,
// of kMostSpareBytes together; what does not fit is freed.
struct PhotoLoader::Buffers {
    QMutex mutex;
    std::vector<QImage> spare;
    qint64 held = 0;

    QImage take()
    {
        QMutexLocker lock(&mutex);
        if (spare.empty())
            return {};
        QImage image = std::move(spare.back());
        spare.pop_back();
        // Measured on the image already taken out, since the slot it was moved from no longer has
        // its size.
        held -= image.sizeInBytes();
        return image;
    }
    void give(QImage image)
    {
        if (image.isNull())
            return;
        QMutexLocker lock(&mutex);
        if (spare.size() < 3 && held + image.sizeInBytes() <= kMostSpareBytes) {
            held += image.sizeInBytes();
            spare.push_back(std::move(image));
        }
    }
    qint64 bytes()
    {
        QMutexLocker lock(&mutex);
        return held;
    }
    void clear()
    {
        QMutexLocker lock(&mutex);
        spare.clear();
        held = 0;
    }
};

namespace {

struct Stamp {
    qint64 size = -1;
    QDateTime modified;
};

Stamp stampOf(const QString &path)
{
    const QFileInfo info(path);
    // The size stays -1 for what is no regular file, which lookAhead skips; an empty file has size
    // 0 and passes.
    if (!info.isFile())
        return {};
    return {info.size(), info.lastModified()};
}

} // namespace

PhotoLoader::PhotoLoader(QSize fitBox) : m_fitBox(fitBox), m_buffers(std::make_shared<Buffers>())
{
    m_worker.setMaxThreadCount(1);
}

PhotoLoader::~PhotoLoader()
{
    // Cancelled before the wait, so that a task not yet started returns at once; one in the middle
    // of a decode still runs it to the end.
    for (Ahead &entry : m_ahead)
        entry.dropped.cancel();
    m_worker.waitForDone();
}

void PhotoLoader::drop(std::list<Ahead>::iterator entry)
{
    entry->dropped.cancel();
    // Only a finished result has pixels to give back at once. An unfinished task runs on without
    // its entry, and what it returns is freed with it.
    if (entry->result.isFinished())
        m_buffers->give(std::move(entry->result.takeResult().picture.image()));
    m_ahead.erase(entry);
}

void PhotoLoader::load(const QString &path)
{
    // Comes first so that the old photo's pixels can serve as the buffer for the decode below.
    release();
    m_lastFromLookAhead = false;
    for (auto entry = m_ahead.begin(); entry != m_ahead.end(); ++entry) {
        if (entry->path != path)
            continue;
        const Stamp now = stampOf(path);
        // A file that has vanished gives size -1, which no entry holds, so it goes the way of a
        // changed one.
        if (now.size == entry->size && now.modified == entry->modified) {
            // Blocks while the worker is still on this photo, or on those queued before it, rather
            // than decoding it twice.
            entry->result.waitForFinished();
            Decoded decoded = entry->result.takeResult();
            m_ahead.erase(entry);
            m_current = std::move(decoded.picture);
            m_currentDrawn = std::move(decoded.drawn);
            m_currentPath = path;
            m_lastFromLookAhead = true;
            return;
        }
        drop(entry); // the file changed since it was asked for
        break;
    }
    DecodeHints hints;
    hints.fitBox = m_fitBox;
    if (m_spare.isNull())
        m_spare = m_buffers->take();
    hints.reuse = &m_spare;
    m_current = decodeFile(path, hints);
    m_currentPath = path;
    ++m_decodes;
}

qint64 PhotoLoader::heldBytes() const
{
    qint64 held = m_buffers->bytes() + m_spare.sizeInBytes();
    for (const Ahead &entry : m_ahead)
        held += entry.bytes;
    return held;
}

QImage PhotoLoader::drawnAhead(QSize size) const
{
    return m_currentDrawn.size() == size ? m_currentDrawn : QImage();
}

void PhotoLoader::release()
{
    // The pixels go to the caller's own spare when that is free and they are small enough, else to
    // the shared buffers, which apply their own limits.
    if (!m_current.isNull()) {
        if (m_spare.isNull() && m_current.image().sizeInBytes() <= kMostSpareBytes)
            m_spare = std::move(m_current.image());
        else
            m_buffers->give(std::move(m_current.image()));
    }
    m_current.release();
    m_currentDrawn = QImage();
    m_currentPath.clear();
}

void PhotoLoader::lookAhead(const QStringList &paths, const DrawnSize &drawnSize, const QColor &background)
{
    for (auto entry = m_ahead.begin(); entry != m_ahead.end();) {
        // Taken before drop, which erases the entry and so invalidates its iterator.
        const auto next = std::next(entry);
        if (!paths.contains(entry->path))
            drop(entry);
        entry = next;
    }
    // The spare buffers count against the budget too.
    qint64 held = heldBytes();
    for (const QString &path : paths) {
        // As each accepted path joins the list before the next is looked at, isAhead also catches
        // a path given twice.
        if (path.isEmpty() || path == m_currentPath || isAhead(path))
            continue;
        // Read before the decode starts: a file rewritten during it no longer matches in load.
        const Stamp stamp = stampOf(path);
        if (stamp.size < 0)
            continue;
        const qint64 bytes = decodedBytes(path, m_fitBox);
        // Later paths still get their chance: with 10 MB left, a photo of 30 MB is passed over and
        // one of 8 MB after it is taken.
        if (held + bytes > kLookAheadBudget)
            continue; // decoded when it is shown
        held += bytes;
        Ahead entry{path, stamp.size, stamp.modified, bytes, CancelToken(), {}};
        const QSize fitBox = m_fitBox;
        entry.result = QtConcurrent::run(
            &m_worker, [path, fitBox, drawnSize, background, dropped = entry.dropped, buffers = m_buffers] {
                Decoded decoded;
                if (dropped.isCancelled())
                    return decoded; // dropped before it started
                QImage buffer = buffers->take();
                DecodeHints hints;
                hints.fitBox = fitBox;
                hints.reuse = &buffer;
                decoded.picture = decodeFile(path, hints);
                // Whatever the decode left in the buffer goes back; give ignores a null image.
                buffers->give(std::move(buffer));
                // Without a drawnSize function the size is empty and the photo is only decoded.
                const QSize size = decoded.picture.isNull() || !drawnSize ? QSize() : drawnSize(decoded.picture.size());
                if (!dropped.isCancelled() && !size.isEmpty()) {
                    // Drawn as the window draws it: on its background, in the
                    // screen's colours, converted at the size shown.
                    decoded.drawn = drawnForScreen(decoded.picture, size, background);
                }
                return decoded;
            });
        m_ahead.push_back(std::move(entry));
    }
}

bool PhotoLoader::isAhead(const QString &path) const
{
    return std::any_of(m_ahead.begin(), m_ahead.end(), [&](const Ahead &entry) { return entry.path == path; });
}

void PhotoLoader::forget(const QString &path)
{
    for (auto entry = m_ahead.begin(); entry != m_ahead.end(); ++entry) {
        if (entry->path == path) {
            drop(entry);
            break;
        }
    }
}

void PhotoLoader::setFitBox(QSize fitBox)
{
    if (fitBox == m_fitBox)
        return;
    m_fitBox = fitBox;
    while (!m_ahead.empty())
        drop(m_ahead.begin());
}

void PhotoLoader::releaseAll()
{
    release();
    while (!m_ahead.empty())
        drop(m_ahead.begin());
    // Last, because release and drop above have just filled the spare and the shared buffers.
    m_spare = QImage();
    m_buffers->clear();
}

void PhotoLoader::waitForLookAhead()
{
    for (Ahead &entry : m_ahead)
        entry.result.waitForFinished();
}

} // namespace lumeno::imaging
