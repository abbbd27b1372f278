#include "thumbnail_cache.h"

#include "core/atomic_file.h"

#include "picture.h"
#include "png_reader.h"
#include "png_writer.h"

#include "core/log.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QBuffer>
#include <QHash>
#include <QImageReader>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <zlib.h>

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
    return familyEntry(detectFormat(path)).mimeType;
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

// No entry of the standard's sizes is larger; a text key's value no longer.
constexpr qint64 kMostEntryBytes = 16 * 1024 * 1024;
constexpr qsizetype kMostKeyBytes = 64 * 1024;

// A file's bytes when it is a regular file of at most so many bytes: a named
// pipe or a device planted at an entry's name is neither waited on nor read.
std::optional<QByteArray> readRegularFile(const QString &path, qint64 most)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    std::optional<QByteArray> bytes;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= most) {
        QByteArray read(qsizetype(info.st_size), Qt::Uninitialized);
        qsizetype at = 0;
        while (at < read.size()) {
            const ssize_t n = ::read(fd, read.data() + at, size_t(read.size() - at));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            at += n;
        }
        if (at == read.size())
            bytes = std::move(read);
    }
    ::close(fd);
    return bytes;
}

// zlib data inflated, or nothing when it is broken or would be longer than most.
std::optional<QByteArray> inflated(QByteArrayView data, qsizetype most)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return std::nullopt;
    QByteArray out(most, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int status = inflate(&stream, Z_FINISH);
    const qsizetype length = qsizetype(stream.total_out);
    inflateEnd(&stream);
    if (status != Z_STREAM_END)
        return std::nullopt;
    out.truncate(length);
    return out;
}

struct CachedEntry {
    QImage image;
    QHash<QByteArray, QByteArray> keys; // the standard's keys this program reads
};

// A text chunk's key and value, when the key is one this program reads.
void readTextChunk(QByteArrayView type, QByteArrayView data, QHash<QByteArray, QByteArray> &keys)
{
    static constexpr const char *kRead[] = {"Thumb::URI", "Thumb::MTime", "Thumb::Size", "Thumb::Image::Width",
                                            "Thumb::Image::Height"};
    const qsizetype end = data.indexOf('\0');
    if (end <= 0 ||
        std::none_of(std::begin(kRead), std::end(kRead), [&](const char *k) { return data.first(end) == k; }))
        return;
    const QByteArray key = data.first(end).toByteArray();
    QByteArrayView rest = data.sliced(end + 1);
    if (type == "tEXt") {
        if (rest.size() <= kMostKeyBytes)
            keys.insert(key, rest.toByteArray());
    } else if (type == "zTXt" && !rest.isEmpty()) {
        if (auto text = inflated(rest.sliced(1), kMostKeyBytes))
            keys.insert(key, *text);
    } else if (type == "iTXt" && rest.size() >= 2) {
        const bool compressed = rest.at(0) != 0;
        rest = rest.sliced(2);
        for (int skipped = 0; skipped < 2; ++skipped) { // the language and the translated key
            const qsizetype zero = rest.indexOf('\0');
            if (zero < 0)
                return;
            rest = rest.sliced(zero + 1);
        }
        if (!compressed && rest.size() <= kMostKeyBytes)
            keys.insert(key, rest.toByteArray());
        else if (compressed)
            if (auto text = inflated(rest, kMostKeyBytes))
                keys.insert(key, *text);
    }
}

// A cached PNG: its keys read here (only those read, each bounded), its
// pixels by the simple reader when it takes them (as this program and most
// others write entries), else by Qt's from the file without its text chunks.
CachedEntry readEntry(const QString &file)
{
    CachedEntry entry;
    const auto bytes = readRegularFile(file, kMostEntryBytes);
    if (!bytes || !bytes->startsWith("\x89PNG\r\n\x1a\n"))
        return entry;
    QByteArray pixels = bytes->left(8);
    for (qsizetype at = 8; at + 12 <= bytes->size();) {
        const qsizetype length = qFromBigEndian<quint32>(bytes->constData() + at);
        if (length > bytes->size() - at - 12)
            return entry; // cut short
        const QByteArrayView type(bytes->constData() + at + 4, 4);
        if (type == "tEXt" || type == "zTXt" || type == "iTXt")
            readTextChunk(type, QByteArrayView(bytes->constData() + at + 8, length), entry.keys);
        at += 12 + length;
    }
    if (auto simple = decodeSimplePng(*bytes, kMostSide)) {
        entry.image = std::move(*simple); // null when broken
        return entry;
    }
    for (qsizetype at = 8; at + 12 <= bytes->size();) {
        const qsizetype length = qFromBigEndian<quint32>(bytes->constData() + at);
        const QByteArrayView type(bytes->constData() + at + 4, 4);
        if (type != "tEXt" && type != "zTXt" && type != "iTXt")
            pixels.append(bytes->constData() + at, 12 + length);
        at += 12 + length;
    }
    QBuffer buffer(&pixels);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMostSide || size.height() > kMostSide || !reader.read(&entry.image))
        entry.image = QImage(); // cut short or corrupt: none
    return entry;
}

using FileFacts = ThumbnailCache::FileFacts;

// Whether a cached PNG's keys say it is of this file as it is now.
bool describes(const CachedEntry &entry, const QByteArray &uri, const FileFacts &facts)
{
    if (entry.image.isNull() || entry.keys.value("Thumb::URI") != uri)
        return false;
    if (entry.keys.value("Thumb::MTime").trimmed() != facts.mtime)
        return false;
    const QByteArray size = entry.keys.value("Thumb::Size");
    return size.isEmpty() || size.trimmed() == facts.size;
}

} // namespace

ThumbnailCache::ThumbnailCache(QString root) : m_root(std::move(root)) {}

QString ThumbnailCache::defaultRoot()
{
    const QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    const QString base =
        !cache.isEmpty() && QDir::isAbsolutePath(cache) ? cache : QDir::homePath() + QStringLiteral("/.cache");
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
    // Kept as GLib's g_filename_to_uri keeps them, so that the desktop's
    // programs and this one name an entry alike.
    static const QByteArray kept("-._~!$&'()*+,=:@/");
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
    return !inside(root.isEmpty() ? m_root : root) && !inside(QFileInfo(QDir::tempPath()).canonicalFilePath());
}

std::optional<ThumbnailCache::Entry> ThumbnailCache::lookup(const QString &path, Bucket bucket) const
{
    const FileFacts facts = factsOf(path);
    if (!facts.exists || !keeps(path))
        return std::nullopt;
    const CachedEntry cached = readEntry(entryPath(path, bucket));
    if (!describes(cached, uriOf(path), facts))
        return std::nullopt; // none, another file's, stale, cut short or corrupt: made anew
    Entry entry;
    entry.image = cached.image;
    entry.photoSize =
        QSize(cached.keys.value("Thumb::Image::Width").toInt(), cached.keys.value("Thumb::Image::Height").toInt());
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
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32); // RGBA, as the standard has it
    if (!writePngFast(pixels, append, keys))
        return false;
    // Written beside the entry under a name of its own, 0600, renamed into
    // place. Not synced: a thumbnail lost to a crash is made again, and a cut
    // one is refused when read.
    const WriteOutcome written = writeWholeFile(target, png, AtomicFile::Mode::Replace,
                                                AtomicFile::Durability::Unsynced, AtomicFile::Access::OwnerOnly);
    if (written.result != WriteResult::Done) {
        qCDebug(lcFiles) << "thumbnail not kept:" << target << written.error;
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
    return describes(readEntry(failurePath(path)), uriOf(path), facts);
}

void ThumbnailCache::forget(const QString &path) const
{
    for (const Bucket bucket : {Bucket::Large, Bucket::XLarge})
        QFile::remove(entryPath(path, bucket));
    QFile::remove(failurePath(path));
}

} // namespace lumeno::imaging
