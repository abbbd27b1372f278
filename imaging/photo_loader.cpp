#include "photo_loader.h"

#include "colour.h"

#include <QFileInfo>
#include <QMutex>
#include "surface.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtConcurrent/qtconcurrenttask.h>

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
    if (!info.isFile())
        return {};
    return {info.size(), info.lastModified()};
}

} // namespace

PhotoLoader::PhotoLoader(QSize fitBox)
    : m_fitBox(fitBox), m_buffers(std::make_shared<Buffers>()), m_receiver(std::make_unique<QObject>())
{
    m_worker.setMaxThreadCount(1);
}

PhotoLoader::~PhotoLoader()
{
    for (Ahead &entry : m_ahead)
        entry.dropped.cancel();
    if (m_fuller)
        m_fuller->cancel();
    m_worker.waitForDone();
}

DecodeHints PhotoLoader::hintsFor(QImage *reuse) const
{
    DecodeHints hints;
    hints.fitBox = m_fitBox;
    hints.shownBox = m_shownBox;
    hints.reuse = reuse;
    return hints;
}

void PhotoLoader::drop(std::list<Ahead>::iterator entry)
{
    entry->dropped.cancel();
    if (entry->result.isFinished())
        m_buffers->give(std::move(entry->result.takeResult().picture.image()));
    m_ahead.erase(entry);
}

void PhotoLoader::load(const QString &path)
{
    release();
    m_lastFromLookAhead = false;
    for (auto entry = m_ahead.begin(); entry != m_ahead.end(); ++entry) {
        if (entry->path != path)
            continue;
        const Stamp now = stampOf(path);
        if (now.size == entry->size && now.modified == entry->modified) {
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
    if (m_spare.isNull())
        m_spare = m_buffers->take();
    // A RAW with a preview is not developed here, nor a HEIF with a
    // thumbnail decoded: what the file holds stands in, whatever its size.
    DecodeHints hints = hintsFor(&m_spare);
    hints.previewMeanwhile = true;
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

bool PhotoLoader::needsFuller(QSize drawn) const
{
    return m_current.standsIn() && !pixelsCover(m_current.image().size(), drawn);
}

void PhotoLoader::decodeFuller(std::function<void()> shown)
{
    if (m_fuller || m_current.isNull() || m_currentPath.isEmpty())
        return;
    const CancelToken token;
    m_fuller = token;
    // Ahead of the photos decoded ahead: it is the one on screen. Its end is
    // told through the receiver, not the future.
    static_cast<void>(
        QtConcurrent::task([this, path = m_currentPath, fitBox = m_fitBox, token, shown = std::move(shown)] {
            DecodeHints hints;
            hints.fitBox = fitBox;
            hints.cancel = &token;
            const Picture fuller = token.isCancelled() ? Picture() : decodeFile(path, hints);
            QMetaObject::invokeMethod(
                m_receiver.get(),
                [this, token, fuller, shown] {
                    if (fullerDone(token, fuller))
                        shown();
                },
                Qt::QueuedConnection);
        })
            .onThreadPool(m_worker)
            .withPriority(1)
            .spawn());
}

bool PhotoLoader::fullerDone(const CancelToken &token, Picture fuller)
{
    if (token.isCancelled() || !m_fuller)
        return false; // another photo, or none, is current now
    m_fuller.reset();
    ++m_fullerDecodes;
    if (fuller.isNull()) {
        m_current.setStandsIn(false); // what stood in is all there is (the failure is logged)
        return false;
    }
    m_buffers->give(std::move(m_current.image()));
    m_current = std::move(fuller);
    m_currentDrawn = QImage(); // drawn from what stood in
    return true;
}

void PhotoLoader::release()
{
    if (m_fuller) {
        m_fuller->cancel();
        m_fuller.reset();
    }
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
        const auto next = std::next(entry);
        if (!paths.contains(entry->path))
            drop(entry);
        entry = next;
    }
    // The spare buffers count against the budget too.
    qint64 held = heldBytes();
    for (const QString &path : paths) {
        if (path.isEmpty() || path == m_currentPath || isAhead(path))
            continue;
        const Stamp stamp = stampOf(path);
        if (stamp.size < 0)
            continue;
        const qint64 bytes = decodedBytes(path, m_fitBox);
        if (held + bytes > kLookAheadBudget)
            continue; // decoded when it is shown
        held += bytes;
        Ahead entry{path, stamp.size, stamp.modified, bytes, CancelToken(), {}};
        entry.result = QtConcurrent::run(&m_worker, [path, hints = hintsFor(nullptr), drawnSize, background,
                                                     dropped = entry.dropped, buffers = m_buffers]() mutable {
            Decoded decoded;
            if (dropped.isCancelled())
                return decoded; // dropped before it started
            QImage buffer = buffers->take();
            hints.reuse = &buffer;
            decoded.picture = decodeFile(path, hints);
            buffers->give(std::move(buffer));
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
    if (m_fuller && path == m_currentPath) {
        m_fuller->cancel(); // what stands in stays until the photo is loaded again
        m_fuller.reset();
    }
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
    m_spare = QImage();
    m_buffers->clear();
}

void PhotoLoader::waitForLookAhead()
{
    m_worker.waitForDone(); // a fuller decode too; its result is handed back by the event loop
}

} // namespace lumeno::imaging
