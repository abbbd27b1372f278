#include "thumbnail_cache.h"

#include "picture.h"
#include "png_writer.h"

#include "core/log.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

namespace lumeno::imaging {

namespace {

constexpr char kSoftware[] = "Lumeno";
// The failure entries' folder, named by the program and its version.
constexpr char kFailures[] = "fail/lumeno-" LUMENO_IMAGING_VERSION;
// No entry of the standard's sizes is larger: a larger one is not read.
constexpr int kMostSide = 1024;

// The MIME type of a picture file, by its content; empty when unknown.
QByteArray mimeTypeOf(const QString &path)
{
    switch (detectFormat(path)) {
    case Format::Jpeg: return "image/jpeg";
    case Format::Png: return "image/png";
    case Format::Gif: return "image/gif";
    case Format::Bmp: return "image/bmp";
    case Format::Tiff: return "image/tiff";
    case Format::Ico: return "image/vnd.microsoft.icon";
    case Format::Emf: return "image/emf";
    case Format::Wmf: return "image/wmf";
    case Format::Heif: return "image/heif";
    case Format::Avif: return "image/avif";
    case Format::Webp: return "image/webp";
    case Format::Jxl: return "image/jxl";
    case Format::Unknown: break;
    }
    return {};
}

QByteArray md5Name(const QByteArray &uri)
{
    return QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex() + ".png";
}

// Makes the folders down to this one that are missing, each 0700.
bool makeFolders(const QString &folder)
{
    if (QFileInfo(folder).isDir())
        return true;
    const QString parent = QFileInfo(folder).absolutePath();
    if (parent == folder || !makeFolders(parent))
        return false;
    return ::mkdir(QFile::encodeName(folder).constData(), 0700) == 0 || errno == EEXIST;
}

// A cached PNG, read whole: Qt's reader gives keys holding "::" (all of the
// standard's) only with the picture.
QImage readEntry(const QString &file)
{
    QImageReader reader(file, "png");
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMostSide || size.height() > kMostSide)
        return {};
    QImage image;
    return reader.read(&image) ? image : QImage(); // cut short or corrupt: none
}

using FileFacts = ThumbnailCache::FileFacts;

// Whether a cached PNG's keys say it is of this file as it is now.
bool describes(const QImage &entry, const QByteArray &uri, const FileFacts &facts)
{
    if (entry.text(QStringLiteral("Thumb::URI")).toUtf8() != uri)
        return false;
    if (entry.text(QStringLiteral("Thumb::MTime")).trimmed().toUtf8() != facts.mtime)
        return false;
    const QString size = entry.text(QStringLiteral("Thumb::Size"));
    return size.isEmpty() || size.trimmed().toUtf8() == facts.size;
}

} // namespace

ThumbnailCache::ThumbnailCache(QString root) : m_root(std::move(root)) {}

QString ThumbnailCache::defaultRoot()
{
    const QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    const QString base = !cache.isEmpty() && QDir::isAbsolutePath(cache) ? cache : QDir::homePath() + QStringLiteral("/.cache");
    return base + QStringLiteral("/thumbnails");
}

ThumbnailCache::Bucket ThumbnailCache::bucketFor(int boxSide, qreal scale)
{
    return boxSide * scale > sideOf(Bucket::Large) ? Bucket::XLarge : Bucket::Large;
}

int ThumbnailCache::sideOf(Bucket bucket)
{
    return bucket == Bucket::Large ? 256 : 512;
}

QByteArray ThumbnailCache::uriOf(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    // The name's own bytes, as the file system holds them (UTF-8 on a desktop).
    const QByteArray bytes = QFile::encodeName(canonical.isEmpty() ? info.absoluteFilePath() : canonical);
    static const QByteArray kept("-._~!$&'()*+,;=:@/");
    QByteArray uri("file://");
    for (const char c : bytes) {
        const uchar u = uchar(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || kept.contains(c)) {
            uri += c;
        } else {
            uri += '%';
            uri += QByteArray::number(u, 16).toUpper().rightJustified(2, '0');
        }
    }
    return uri;
}

QString ThumbnailCache::entryPath(const QString &path, Bucket bucket) const
{
    return m_root + (bucket == Bucket::Large ? QStringLiteral("/large/") : QStringLiteral("/x-large/")) +
           QString::fromLatin1(md5Name(uriOf(path)));
}

QString ThumbnailCache::failurePath(const QString &path) const
{
    return m_root + u'/' + QLatin1String(kFailures) + u'/' + QString::fromLatin1(md5Name(uriOf(path)));
}

bool ThumbnailCache::keeps(const QString &path) const
{
    const QString file = QFileInfo(path).canonicalFilePath();
    if (file.isEmpty())
        return false;
    const QString root = QFileInfo(m_root).canonicalFilePath();
    const auto inside = [&file](const QString &folder) {
        return !folder.isEmpty() && file.startsWith(folder.endsWith(u'/') ? folder : folder + u'/');
    };
    return !inside(root.isEmpty() ? m_root : root) && !inside(QStringLiteral("/tmp")) &&
           !inside(QFileInfo(QDir::tempPath()).canonicalFilePath());
}

std::optional<ThumbnailCache::Entry> ThumbnailCache::lookup(const QString &path, Bucket bucket) const
{
    const FileFacts facts = factsOf(path);
    if (!facts.exists || !keeps(path))
        return std::nullopt;
    Entry entry;
    entry.image = readEntry(entryPath(path, bucket));
    if (entry.image.isNull() || !describes(entry.image, uriOf(path), facts))
        return std::nullopt; // none, another file's, stale, cut short or corrupt: made anew
    entry.photoSize = QSize(entry.image.text(QStringLiteral("Thumb::Image::Width")).toInt(),
                            entry.image.text(QStringLiteral("Thumb::Image::Height")).toInt());
    if (entry.photoSize.isEmpty())
        entry.photoSize = QSize();
    return entry;
}

ThumbnailCache::FileFacts ThumbnailCache::factsOf(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return {};
    return {true, QByteArray::number(info.lastModified().toSecsSinceEpoch()), QByteArray::number(info.size())};
}

bool ThumbnailCache::writeEntry(const QString &target, const QImage &image, const QString &path, QSize photoSize,
                                const std::optional<FileFacts> &madeFrom) const
{
    // The keys are those of the bytes the thumbnail was made from; a file
    // changed since (turned, written by another program) keeps no entry.
    const FileFacts facts = factsOf(path);
    if (!facts.exists || (madeFrom && *madeFrom != facts) || !makeFolders(QFileInfo(target).absolutePath()))
        return false;
    // The keys as tEXt chunks ahead of the pixels, encoded fast: an entry is
    // written for every photo shown.
    QByteArray keys = pngTextChunk("Thumb::URI", uriOf(path)) + pngTextChunk("Thumb::MTime", facts.mtime) +
                      pngTextChunk("Thumb::Size", facts.size) + pngTextChunk("Software", kSoftware);
    if (const QByteArray mimeType = mimeTypeOf(path); !mimeType.isEmpty())
        keys += pngTextChunk("Thumb::Mimetype", mimeType);
    if (photoSize.isValid() && !photoSize.isEmpty())
        keys += pngTextChunk("Thumb::Image::Width", QByteArray::number(photoSize.width())) +
                pngTextChunk("Thumb::Image::Height", QByteArray::number(photoSize.height()));
    QByteArray png;
    const ByteSink append = [&png](const char *data, qint64 length) {
        png.append(data, qsizetype(length));
        return true;
    };
    const QImage pixels = pngFastTakes(image.format()) ? image : image.convertToFormat(QImage::Format_ARGB32);
    if (!writePngFast(pixels, append, keys))
        return false;
    // Written beside the entry under a name of its own (0600, as mkstemp makes
    // it), renamed into place. Not synced: a thumbnail lost to a crash is
    // made again, and a cut one is refused when read.
    QByteArray temporary = QFile::encodeName(QFileInfo(target).absolutePath() + QStringLiteral("/.lumeno-XXXXXX"));
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    qsizetype written = 0;
    while (written < png.size()) {
        const ssize_t n = ::write(fd, png.constData() + written, size_t(png.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    const bool closed = ::close(fd) == 0;
    if (written != png.size() || !closed ||
        ::rename(temporary.constData(), QFile::encodeName(target).constData()) != 0) {
        qCDebug(lcFiles) << "thumbnail not kept:" << target << std::strerror(errno);
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

bool ThumbnailCache::store(const QString &path, Bucket bucket, const QImage &thumbnail, QSize photoSize,
                           const std::optional<FileFacts> &madeFrom) const
{
    if (thumbnail.isNull() || !keeps(path))
        return false;
    const int side = sideOf(bucket);
    QImage image = thumbnail;
    if (thumbnail.width() > side || thumbnail.height() > side) {
        const double scale = double(side) / std::max(thumbnail.width(), thumbnail.height());
        image = thumbnail.scaled(std::max(1, int(std::lround(thumbnail.width() * scale))),
                                 std::max(1, int(std::lround(thumbnail.height() * scale))), Qt::IgnoreAspectRatio,
                                 Qt::SmoothTransformation);
    }
    return writeEntry(entryPath(path, bucket), image, path, photoSize, madeFrom);
}

bool ThumbnailCache::storeFailure(const QString &path, const std::optional<FileFacts> &madeFrom) const
{
    if (!keeps(path))
        return false;
    QImage dot(1, 1, QImage::Format_ARGB32);
    dot.fill(Qt::transparent);
    return writeEntry(failurePath(path), dot, path, {}, madeFrom);
}

bool ThumbnailCache::failed(const QString &path) const
{
    const FileFacts facts = factsOf(path);
    if (!facts.exists || !keeps(path))
        return false;
    const QImage entry = readEntry(failurePath(path));
    return !entry.isNull() && describes(entry, uriOf(path), facts);
}

void ThumbnailCache::forget(const QString &path) const
{
    for (const Bucket bucket : {Bucket::Large, Bucket::XLarge})
        QFile::remove(entryPath(path, bucket));
    QFile::remove(failurePath(path));
}

} // namespace lumeno::imaging
