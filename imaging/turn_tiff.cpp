#include "turn_formats.h"

#include <QtEndian>

#include <set>

namespace lumeno::imaging {

namespace {

constexpr quint16 kOrientationTag = 274;
constexpr quint16 kShort = 3;
constexpr int kMaxPages = 4096;

// Reads and writes the file's numbers in its own byte order.
struct Endian {
    bool little = true;

    quint16 u16(const QByteArray &b, qsizetype at) const
    {
        return little ? qFromLittleEndian<quint16>(b.constData() + at) : qFromBigEndian<quint16>(b.constData() + at);
    }
    quint32 u32(const QByteArray &b, qsizetype at) const
    {
        return little ? qFromLittleEndian<quint32>(b.constData() + at) : qFromBigEndian<quint32>(b.constData() + at);
    }
    void put16(QByteArray &b, qsizetype at, quint16 v) const
    {
        little ? qToLittleEndian<quint16>(v, b.data() + at) : qToBigEndian<quint16>(v, b.data() + at);
    }
    void put32(QByteArray &b, qsizetype at, quint32 v) const
    {
        little ? qToLittleEndian<quint32>(v, b.data() + at) : qToBigEndian<quint32>(v, b.data() + at);
    }
};

// The orientation (1 to 8) whose upright transform is the one given.
int orientationFor(JpegTransform upright)
{
    for (int orientation = 1; orientation <= 8; ++orientation) {
        if (uprightTransform(orientation) == upright)
            return orientation;
    }
    return 1;
}

} // namespace

// Every page keeps its pixels, compression, depth and tags byte for byte: its
// orientation tag is what turns it (added to a page without one, whose
// directory is then written anew at the file's end).
TurnedContent turnTiff(const QByteArray &file, JpegTransform turn)
{
    const TurnedContent broken = refusedBecause(QStringLiteral("файл повреждён"));
    if (file.size() < 8 || (!file.startsWith("II") && !file.startsWith("MM")))
        return broken;
    const Endian e{file.startsWith("II")};
    if (e.u16(file, 2) != 42)
        return refusedBecause(QStringLiteral("этот вид TIFF не поворачивается"));
    QByteArray out = file;
    qsizetype pointerAt = 4; // where the offset of the next page is kept
    std::set<quint32> seen;
    for (int page = 0;; ++page) {
        const quint32 ifd = e.u32(out, pointerAt);
        if (ifd == 0)
            break;
        if (page >= kMaxPages || !seen.insert(ifd).second || ifd > quint32(file.size()) - 2)
            return broken;
        const int count = e.u16(file, ifd);
        const qsizetype entries = qsizetype(ifd) + 2;
        const qsizetype nextAt = entries + qsizetype(count) * 12;
        if (nextAt + 4 > file.size())
            return broken;
        qsizetype orientationAt = -1;
        qsizetype insertAt = nextAt; // the entries stay sorted by tag
        for (int i = count - 1; i >= 0; --i) {
            const qsizetype entry = entries + qsizetype(i) * 12;
            const quint16 tag = e.u16(file, entry);
            if (tag == kOrientationTag)
                orientationAt = entry;
            if (tag > kOrientationTag)
                insertAt = entry;
        }
        if (orientationAt >= 0) {
            if (e.u16(file, orientationAt + 2) != kShort || e.u32(file, orientationAt + 4) != 1)
                return broken;
            const int old = e.u16(file, orientationAt + 8);
            e.put16(out, orientationAt + 8, quint16(orientationFor(compose(uprightTransform(old), turn))));
            pointerAt = nextAt;
            continue;
        }
        // A directory with one entry more, at the end (on a word boundary).
        if (out.size() & 1)
            out += '\0';
        const qsizetype moved = out.size();
        QByteArray directory(2, '\0');
        e.put16(directory, 0, quint16(count + 1));
        directory += file.mid(entries, insertAt - entries);
        QByteArray added(12, '\0');
        e.put16(added, 0, kOrientationTag);
        e.put16(added, 2, kShort);
        e.put32(added, 4, 1);
        e.put16(added, 8, quint16(orientationFor(turn)));
        directory += added + file.mid(insertAt, nextAt + 4 - insertAt);
        out += directory;
        e.put32(out, pointerAt, quint32(moved));
        if (quint64(out.size()) > 0xffffffffULL)
            return refusedBecause(QStringLiteral("файл слишком велик"));
        pointerAt = moved + 2 + qsizetype(count + 1) * 12;
    }
    if (seen.empty())
        return broken;
    return {out, {}};
}

} // namespace lumeno::imaging
