#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

namespace lumeno::imaging {

// The desktop's shared thumbnail cache (the freedesktop Thumbnail Managing
// Standard): the thumbnails the file managers and the other viewers make and
// read, under $XDG_CACHE_HOME/thumbnails (else ~/.cache/thumbnails). An entry
// is a PNG named by the MD5 of the photo's file:// URI, upright, whose
// Thumb::URI and Thumb::MTime (and Thumb::Size where given) must match the
// photo as it is now. Nothing here ever fails a caller: a missing, unwritable
// or broken cache is a miss.
class ThumbnailCache {
public:
    // The cache under a folder; by default the user's.
    explicit ThumbnailCache(QString root = defaultRoot());
    static QString defaultRoot();
    const QString &root() const { return m_root; }

    // The sizes of the standard: "large" (256) and "x-large" (512). A box of
    // that many pixels a side on a screen of that scale takes the smallest
    // that covers it.
    enum class Bucket { Large, XLarge };
    static Bucket bucketFor(int boxSide, qreal scale);
    static int sideOf(Bucket bucket);

    // The file's absolute canonical URI, percent-encoded as GLib does it
    // (the name's bytes; all but the unreserved characters and "!$&'()*+,=:@/").
    static QByteArray uriOf(const QString &path);
    // Where the entry of a file lives: BUCKET/MD5.png.
    QString entryPath(const QString &path, Bucket bucket) const;
    QString failurePath(const QString &path) const;

    // Whether a file's thumbnails may be kept: not for files in the cache
    // itself, nor in the temporary folder ($TMPDIR, else /tmp).
    bool keeps(const QString &path) const;

    struct Entry {
        QImage image;    // upright, at most the bucket's size
        QSize photoSize; // the photo's own size, upright; empty when the entry does not say
    };
    // The entry of the file as it is now; nothing when there is none, it is
    // stale, it names another file, or it cannot be read.
    std::optional<Entry> lookup(const QString &path, Bucket bucket) const;

    // What a photo file is on the disk: the keys its entries carry.
    struct FileFacts {
        bool exists = false;
        QByteArray mtime; // whole seconds, in decimal
        QByteArray size;
        bool operator==(const FileFacts &) const = default;
    };
    static FileFacts factsOf(const QString &path);

    // Writes the entry of a file from a thumbnail made of it (scaled to the
    // bucket's size, the longer side), with the photo's own size and MIME
    // type: written to a temporary file and renamed into place, 0600, its
    // folders 0700. madeFrom, the file's facts taken before it was decoded,
    // are the entry's keys; a file that is no longer so (changed, turned) gets
    // no entry. False when it cannot be written.
    bool store(const QString &path, Bucket bucket, const QImage &thumbnail, QSize photoSize,
               const std::optional<FileFacts> &madeFrom = std::nullopt) const;

    // A file the program cannot make a thumbnail of: remembered until it changes.
    bool storeFailure(const QString &path, const std::optional<FileFacts> &madeFrom = std::nullopt) const;
    bool failed(const QString &path) const;

    // Removes every entry of a file (its content changed: turned).
    void forget(const QString &path) const;

private:
    bool writeEntry(const QString &target, const QImage &image, const QString &path, QSize photoSize,
                    const std::optional<FileFacts> &madeFrom) const;

    QString m_root;
};

} // namespace lumeno::imaging
