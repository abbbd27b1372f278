#include "turn_formats.h"

#include <QtEndian>

#include <iterator>
#include <map>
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
    quint64 u64(const QByteArray &b, qsizetype at) const
    {
        return little ? qFromLittleEndian<quint64>(b.constData() + at) : qFromBigEndian<quint64>(b.constData() + at);
    }
    void put64(QByteArray &b, qsizetype at, quint64 v) const
    {
        little ? qToLittleEndian<quint64>(v, b.data() + at) : qToBigEndian<quint64>(v, b.data() + at);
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

// The sizes of a classic TIFF's or a BigTIFF's directories.
struct Layout {
    bool big = false;
    int offset() const { return big ? 8 : 4; }   // an offset
    int count() const { return big ? 8 : 2; }    // a directory's count of entries
    int entry() const { return big ? 20 : 12; }  // one entry
    int valueAt() const { return big ? 12 : 8; } // where an entry's value lies in it
    int countAt() const { return 4; }            // where an entry's count of values lies in it
};

// Every page keeps its pixels, compression, depth and tags byte for byte: its
// orientation tag is what turns it (added to a page without one, whose
// directory is then written anew at the file's end).
TurnedContent turnTiff(const QByteArray &file, JpegTransform turn)
{
    const TurnedContent broken = refusedBecause(TurnRefusal::Broken);
    if (file.size() < 16 || (!file.startsWith("II") && !file.startsWith("MM")))
        return broken;
    const Endian e{file.startsWith("II")};
    const quint16 version = e.u16(file, 2);
    const Layout l{version == 43};
    if (version != 42 && !(l.big && e.u16(file, 4) == 8))
        return refusedBecause(TurnRefusal::TiffKind);
    const auto offsetAt = [&](const QByteArray &b, qsizetype at) { return l.big ? e.u64(b, at) : e.u32(b, at); };
    const auto putOffset = [&](QByteArray &b, qsizetype at, quint64 v) {
        l.big ? e.put64(b, at, v) : e.put32(b, at, quint32(v));
    };
    QByteArray out = file;
    qsizetype pointerAt = l.big ? 8 : 4; // where the offset of the next page is kept
    std::set<quint64> seen;
    std::map<qsizetype, qsizetype> directories; // the bytes of each: start, end
    for (int page = 0;; ++page) {
        const quint64 ifd = offsetAt(out, pointerAt);
        if (ifd == 0)
            break;
        if (page >= kMaxPages || !seen.insert(ifd).second || ifd > quint64(file.size() - l.count()))
            return broken;
        const quint64 count = l.big ? e.u64(file, qsizetype(ifd)) : e.u16(file, qsizetype(ifd));
        const qsizetype entries = qsizetype(ifd) + l.count();
        if (count > quint64(file.size()) / quint64(l.entry()))
            return broken;
        const qsizetype nextAt = entries + qsizetype(count) * l.entry();
        if (nextAt + l.offset() > file.size())
            return broken;
        // Directories that share bytes would each be copied whole: a few
        // hundred kilobytes could make gigabytes.
        const auto [place, apart] = directories.emplace(qsizetype(ifd), nextAt + l.offset());
        if (!apart || (place != directories.begin() && std::prev(place)->second > place->first) ||
            (std::next(place) != directories.end() && place->second > std::next(place)->first))
            return broken;
        qsizetype orientationAt = -1;
        qsizetype insertAt = nextAt; // the entries stay sorted by tag
        for (qsizetype i = qsizetype(count) - 1; i >= 0; --i) {
            const qsizetype entry = entries + i * l.entry();
            const quint16 tag = e.u16(file, entry);
            if (tag == kOrientationTag)
                orientationAt = entry;
            if (tag > kOrientationTag)
                insertAt = entry;
        }
        if (orientationAt >= 0) {
            const quint64 values =
                l.big ? e.u64(file, orientationAt + l.countAt()) : e.u32(file, orientationAt + l.countAt());
            if (e.u16(file, orientationAt + 2) != kShort || values != 1)
                return broken;
            const int old = e.u16(file, orientationAt + l.valueAt());
            e.put16(out, orientationAt + l.valueAt(), quint16(orientationFor(compose(uprightTransform(old), turn))));
            pointerAt = nextAt;
            continue;
        }
        // A directory with one entry more, at the end (on a word boundary).
        while (out.size() % (l.big ? 8 : 2))
            out += '\0';
        const qsizetype moved = out.size();
        QByteArray directory(l.count(), '\0');
        l.big ? e.put64(directory, 0, count + 1) : e.put16(directory, 0, quint16(count + 1));
        if (!l.big && count + 1 > 0xffff)
            return broken;
        directory += file.mid(entries, insertAt - entries);
        QByteArray added(l.entry(), '\0');
        e.put16(added, 0, kOrientationTag);
        e.put16(added, 2, kShort);
        l.big ? e.put64(added, l.countAt(), 1) : e.put32(added, l.countAt(), 1);
        e.put16(added, l.valueAt(), quint16(orientationFor(turn)));
        directory += added + file.mid(insertAt, nextAt + l.offset() - insertAt);
        out += directory;
        putOffset(out, pointerAt, quint64(moved));
        if (!l.big && quint64(out.size()) > 0xffffffffULL)
            return refusedBecause(TurnRefusal::TooLarge);
        pointerAt = moved + l.count() + qsizetype(count + 1) * l.entry();
    }
    if (seen.empty())
        return broken;
    return {out, {}};
}

} // namespace lumeno::imaging
