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

PhotoLoader::PhotoLoader(QSize fitBox) : m_fitBox(fitBox), m_buffers(std::make_shared<Buffers>()) {}

// Nothing is waited for: what the workers still do is dropped when they
// reach it, or ends unheard.
PhotoLoader::~PhotoLoader()
{
    for (Ahead &entry : m_ahead)
        entry.dropped.cancel();
    cancelLoad();
    if (m_fuller)
        m_fuller->cancel();
}

DecodeHints PhotoLoader::hintsFor(QImage *reuse) const
{
    DecodeHints hints;
    hints.fitBox = m_fitBox;
    hints.shownBox = m_shownBox;
    hints.reuse = reuse;
    return hints;
}

PhotoLoader::DecodeJob PhotoLoader::decodeJob(const QString &path, const DrawnSize &drawnSize,
                                              const QColor &background) const
{
    return {path, hintsFor(nullptr), m_decoder, drawnSize, background, m_buffers};
}

PhotoLoader::Decoded PhotoLoader::DecodeJob::run(QImage buffer, const CancelToken &dropped) const
{
    if (buffer.isNull())
        buffer = buffers->take();
    DecodeHints told = hints;
    told.reuse = &buffer;
    told.cancel = &dropped;
    Decoded decoded;
    decoded.picture = decode(path, told);
    buffers->give(std::move(buffer));
    const QSize size = decoded.picture.isNull() || !drawnSize ? QSize() : drawnSize(decoded.picture.size());
    if (!dropped.isCancelled() && !size.isEmpty()) {
        // Drawn as the window draws it: on its background, in the screen's
        // colours, converted at the size shown.
        decoded.drawn = drawnForScreen(decoded.picture, size, background);
    }
    return decoded;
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

bool PhotoLoader::load(const QString &path, const DrawnSize &drawnSize, const QColor &background,
                       std::function<void()> landed)
{
    if (m_loading && m_loading->path == path) {
        m_loading->landed = std::move(landed);
        return false;
    }
    release();
    m_lastFromLookAhead = false;
    for (auto entry = m_ahead.begin(); entry != m_ahead.end(); ++entry) {
        if (entry->path != path)
            continue;
        const Stamp now = stampOf(path);
        if (now.size != entry->size || now.modified != entry->modified) {
            drop(entry); // the file changed since it was asked for
            break;
        }
        if (entry->result.isFinished()) {
            takeAhead(entry);
            return true;
        }
        // Being decoded ahead: it lands when its decode ends.
        m_loading = Loading{path, entry->dropped, std::move(landed), true};
        return false;
    }
    m_loading = Loading{path, CancelToken(), std::move(landed), false};
    decodeNow(path, drawnSize, background);
    return false;
}

void PhotoLoader::takeAhead(std::list<Ahead>::iterator entry)
{
    Decoded decoded = entry->result.takeResult();
    m_current = std::move(decoded.picture);
    m_currentDrawn = std::move(decoded.drawn);
    m_currentPath = entry->path;
    m_lastFromLookAhead = true;
    m_ahead.erase(entry);
}

// A photo decoded ahead is ready: the one asked for becomes current.
void PhotoLoader::aheadDecoded(const QString &path, const CancelToken &job)
{
    if (!m_loading || !m_loading->fromAhead || m_loading->path != path)
        return;
    const auto entry = std::find_if(m_ahead.begin(), m_ahead.end(), [&](const Ahead &ahead) {
        return ahead.path == path && ahead.dropped.sameAs(job);
    });
    if (entry == m_ahead.end())
        return;
    entry->result.waitForFinished(); // its job has returned: only the future's own end is left
    std::function<void()> then = std::move(m_loading->landed);
    m_loading.reset();
    takeAhead(entry);
    if (then)
        then();
}

// A RAW with a preview is not developed here, nor a HEIF with a thumbnail
// decoded: what the file holds stands in, whatever its size.
void PhotoLoader::decodeNow(const QString &path, const DrawnSize &drawnSize, const QColor &background)
{
    DecodeJob job = decodeJob(path, drawnSize, background);
    job.hints.previewMeanwhile = true;
    ++m_decodes;
    runJob(
        Workers::Shown, m_replies.replies(), m_loading->dropped,
        [job = std::move(job), buffer = std::move(m_spare)](const CancelToken &dropped) mutable {
            return job.run(std::move(buffer), dropped);
        },
        [this](Decoded decoded) { landed(std::move(decoded)); }, 1);
}

void PhotoLoader::landed(Decoded decoded)
{
    if (!m_loading)
        return;
    m_currentPath = std::exchange(m_loading->path, {});
    std::function<void()> then = std::move(m_loading->landed);
    m_loading.reset();
    m_current = std::move(decoded.picture);
    m_currentDrawn = std::move(decoded.drawn);
    if (then)
        then();
}

void PhotoLoader::cancelLoad()
{
    if (!m_loading)
        return;
    if (!m_loading->fromAhead)
        m_loading->dropped.cancel(); // the look-ahead's entry stays, for a later step
    m_loading.reset();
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
    if (m_fuller || m_loading || m_current.isNull() || m_currentPath.isEmpty())
        return;
    const CancelToken token;
    m_fuller = token;
    DecodeHints hints;
    hints.fitBox = m_fitBox;
    // Ahead of the photos decoded ahead: it is the one on screen.
    runJob(
        Workers::Ahead, m_replies.replies(), token,
        [path = m_currentPath, hints, decode = m_decoder](const CancelToken &cancel) mutable {
            hints.cancel = &cancel;
            return decode(path, hints);
        },
        [this, shown = std::move(shown)](Picture fuller) {
            if (fullerDone(std::move(fuller)))
                shown();
        },
        1);
}

bool PhotoLoader::fullerDone(Picture fuller)
{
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
    cancelLoad();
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
    // The photo a load waits for stays until it lands.
    const auto waitedFor = [this](const Ahead &entry) {
        return m_loading && m_loading->fromAhead && entry.dropped.sameAs(m_loading->dropped);
    };
    for (auto entry = m_ahead.begin(); entry != m_ahead.end();) {
        const auto next = std::next(entry);
        if (!paths.contains(entry->path) && !waitedFor(*entry))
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
        entry.result = QtConcurrent::run(&workers(Workers::Ahead), [job = decodeJob(path, drawnSize, background),
                                                                    dropped = entry.dropped, loader = this,
                                                                    replies = m_replies.replies()] {
            if (dropped.isCancelled())
                return Decoded(); // dropped before it started
            Decoded decoded = job.run(QImage(), dropped);
            // Told last: a load that waits for this photo takes it then.
            replies.post([loader, path = job.path, dropped] { loader->aheadDecoded(path, dropped); });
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
    if (m_loading && m_loading->path == path)
        cancelLoad();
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
    cancelLoad(); // asked again, it is decoded for the new box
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
    workers(Workers::Ahead).waitForDone();
    workers(Workers::Shown).waitForDone();
}

} // namespace lumeno::imaging
