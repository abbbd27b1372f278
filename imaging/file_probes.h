#pragma once

// What the decoders learn from a photo file before (or beside) decoding it:
// its chunk and block headers walked without reading what they hold, never
// past the file's end.

#include <QByteArray>
#include <QFile>
#include <QIODevice>

#include <functional>

namespace lumeno::imaging {

// Opens a photo file for reading. Only a regular file (or a link to one) is
// opened: a named pipe would block the open, a device would never end.
bool openPhotoFile(QFile &file);

// Reads length bytes at an offset without moving a device; the count read.
using ReadAt = std::function<qint64(char *data, qint64 length, qint64 at)>;

// Reads from bytes in memory, which must outlive it.
ReadAt readerOf(const QByteArray &bytes);

struct PngFacts {
    bool sound = false;  // every chunk fits in the file
    int orientation = 1; // from an eXIf chunk before the pixels, of at most 64 KB
    QByteArray icc;      // the iCCP chunk's profile, as the file holds it
};

// Walks a PNG file's chunk headers without reading their data. A chunk that
// claims more bytes than the file still holds is refused here, before a
// decoder allocates what it claims.
PngFacts inspectPng(const ReadAt &readAt, qint64 size);

// The colour profile of a TIFF's first page (tag 34675), as the file holds
// it; empty without one.
QByteArray tiffIccProfile(const ReadAt &readAt, qint64 size);

// The colour profile a GIF carries in an "ICCRGBG1" application extension
// ahead of its first picture; empty without one.
QByteArray gifIccProfile(const ReadAt &readAt, qint64 size);

// Reads a device as it is, but for a few bytes at one place: a bitmap header
// mended on the way, without reading the file into memory.
class PatchedDevice : public QIODevice {
public:
    PatchedDevice(QIODevice &inner, qint64 at, QByteArray bytes) : m_inner(inner), m_at(at), m_bytes(std::move(bytes))
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_inner.size(); }
    bool seek(qint64 pos) override
    {
        if (!QIODevice::seek(pos) || !m_inner.seek(pos))
            return false;
        m_offset = pos;
        return true;
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = m_inner.read(data, maxSize);
        for (qint64 i = 0; i < n; ++i) {
            const qint64 where = m_offset + i - m_at;
            if (where >= 0 && where < m_bytes.size())
                data[i] = m_bytes.at(where);
        }
        if (n > 0)
            m_offset += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QIODevice &m_inner;
    qint64 m_at;
    QByteArray m_bytes;
    qint64 m_offset = 0;
};

} // namespace lumeno::imaging
