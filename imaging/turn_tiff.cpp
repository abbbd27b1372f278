#include "turn_formats.h"

#include "decode_limits.h"
#include "picture.h"
#include "pixel_grid.h"
#include "tiff_raster.h"

#include <QHash>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <limits>
#include <numeric>
#include <map>
#include <set>

namespace lumeno::imaging {

namespace {

constexpr quint16 kOrientationTag = 274;
constexpr quint16 kShort = 3;
constexpr quint16 kSubPagesTag = 330; // SubIFDs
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

// The sizes of a classic TIFF's or a BigTIFF's directories.
struct Layout {
    bool big = false;
    int offset() const { return big ? 8 : 4; }   // an offset
    int count() const { return big ? 8 : 2; }    // a directory's count of entries
    int entry() const { return big ? 20 : 12; }  // one entry
    int valueAt() const { return big ? 12 : 8; } // where an entry's value lies in it
    int countAt() const { return 4; }            // where an entry's count of values lies in it
};

// The raster turned, its coding's sides swapped where the turn swaps them;
// nothing when the memory cannot be had.
std::optional<TiffRaster> turnedRaster(const TiffRaster &raster, JpegTransform transform)
{
    const TiffCoding &c = raster.coding;
    TiffRaster turned{c, {}};
    if (swapsSides(transform))
        std::swap(turned.coding.width, turned.coding.length);
    turned.coding.orientation = 1;
    turned.coding.rowsPerStrip = codedRowsPerStrip(turned.coding, c.length);
    const int bits = c.bitsPerPixel();
    for (const QByteArray &plane : raster.planes) {
        const int width = int(c.width), height = int(c.length);
        if (bits % 8 == 0) {
            const auto moved = transformed({plane, width, height, bits / 8, c.rowBytes()}, transform);
            if (!moved)
                return std::nullopt;
            turned.planes.push_back(moved->bytes);
        } else {
            const int unit = (bits + 7) / 8;
            const auto moved = transformed({unpackedPixels(plane, c.width, c.length, c.rowBytes(), bits), width, height,
                                            unit, qsizetype(width) * unit},
                                           transform);
            if (!moved)
                return std::nullopt;
            turned.planes.push_back(packedPixels(moved->bytes, turned.coding.width, turned.coding.length, bits));
        }
    }
    return turned;
}

size_t hashOf(const TiffRaster &raster)
{
    size_t hash = 0;
    for (const QByteArray &plane : raster.planes)
        hash = qHashBits(plane.constData(), size_t(plane.size()), hash);
    return hash;
}

// A classic TIFF's or a BigTIFF's directory in the file, its entries read
// and mended in place.
class Directory {
public:
    Directory(QByteArray &out, Endian e, Layout l, qsizetype entries, qsizetype count)
        : m_out(out), m_e(e), m_l(l), m_entries(entries), m_count(count)
    {
    }

    qsizetype entryOf(quint16 tag) const
    {
        for (qsizetype i = 0; i < m_count; ++i) {
            if (m_e.u16(m_out, m_entries + i * m_l.entry()) == tag)
                return m_entries + i * m_l.entry();
        }
        return -1;
    }
    quint16 typeAt(qsizetype entry) const { return m_e.u16(m_out, entry + 2); }
    quint64 countAt(qsizetype entry) const
    {
        return m_l.big ? m_e.u64(m_out, entry + m_l.countAt()) : m_e.u32(m_out, entry + m_l.countAt());
    }
    qsizetype valueAt(qsizetype entry) const { return entry + m_l.valueAt(); }
    int valueBytes() const { return m_l.offset(); }

    // The values of a SHORT, LONG or LONG8 entry, or nothing when they do not fit the file.
    std::optional<std::vector<quint64>> numbers(qsizetype entry) const
    {
        const quint16 type = typeAt(entry);
        const int width = type == kShort ? 2 : type == kLong ? 4 : type == kLong8 ? 8 : 0;
        const quint64 count = countAt(entry);
        if (width == 0 || count > quint64(m_out.size()) / quint64(width))
            return std::nullopt;
        qsizetype at = valueAt(entry);
        if (count * quint64(width) > quint64(valueBytes())) {
            const quint64 offset = m_l.big ? m_e.u64(m_out, at) : m_e.u32(m_out, at);
            if (offset + count * quint64(width) > quint64(m_out.size()))
                return std::nullopt;
            at = qsizetype(offset);
        }
        std::vector<quint64> values;
        for (quint64 i = 0; i < count; ++i, at += width)
            values.push_back(width == 2 ? m_e.u16(m_out, at) : width == 4 ? m_e.u32(m_out, at) : m_e.u64(m_out, at));
        return values;
    }

    // Numbers of the file's offset width as an array's bytes.
    QByteArray array(const std::vector<quint64> &values) const
    {
        QByteArray bytes;
        for (const quint64 value : values) {
            QByteArray one(valueBytes(), '\0');
            m_l.big ? m_e.put64(one, 0, value) : m_e.put32(one, 0, quint32(value));
            bytes += one;
        }
        return bytes;
    }

    // Where an entry's values lie outside it: start and end; nothing when
    // they lie in it.
    std::optional<std::pair<quint64, quint64>> outside(qsizetype entry) const
    {
        const quint16 type = typeAt(entry);
        const quint64 width = type == kShort ? 2 : type == kLong ? 4 : type == kLong8 ? 8 : 0;
        const quint64 bytes = countAt(entry) * width;
        if (width == 0 || bytes <= quint64(valueBytes()))
            return std::nullopt;
        const quint64 at = m_l.big ? m_e.u64(m_out, valueAt(entry)) : m_e.u32(m_out, valueAt(entry));
        return std::pair(at, at + bytes);
    }

    // Where the values of every entry but the given tags lie outside the
    // directory: start and end of each.
    std::vector<std::pair<quint64, quint64>> valuesOutside(std::initializer_list<quint16> but) const
    {
        static constexpr int kTypeBytes[19] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0, 0, 8, 8, 8};
        std::vector<std::pair<quint64, quint64>> extents;
        for (qsizetype i = 0; i < m_count; ++i) {
            const qsizetype entry = m_entries + i * m_l.entry();
            const quint16 tag = m_e.u16(m_out, entry);
            const quint16 type = typeAt(entry);
            if (std::find(but.begin(), but.end(), tag) != but.end() || type >= 19)
                continue;
            const quint64 count = countAt(entry);
            if (count > quint64(m_out.size()))
                continue; // larger than the file: read by no one
            const quint64 bytes = count * quint64(kTypeBytes[type]);
            if (bytes > quint64(valueBytes())) {
                const quint64 at = m_l.big ? m_e.u64(m_out, valueAt(entry)) : m_e.u32(m_out, valueAt(entry));
                extents.emplace_back(at, at + bytes);
            }
        }
        return extents;
    }

    // Sets an entry to numbers of the file's offset width: in its value
    // field when they fit, else at `at` (where room was made for them).
    void setNumbers(qsizetype entry, const std::vector<quint64> &values, qsizetype at)
    {
        const QByteArray bytes = array(values);
        QByteArray field(valueBytes(), '\0');
        if (bytes.size() <= valueBytes()) {
            field.replace(0, bytes.size(), bytes);
        } else {
            m_l.big ? m_e.put64(field, 0, quint64(at)) : m_e.put32(field, 0, quint32(at));
            m_out.replace(at, bytes.size(), bytes);
        }
        m_out.replace(valueAt(entry), valueBytes(), field);
        m_e.put16(m_out, entry + 2, m_l.big ? kLong8 : kLong);
        m_l.big ? m_e.put64(m_out, entry + m_l.countAt(), values.size())
                : m_e.put32(m_out, entry + m_l.countAt(), quint32(values.size()));
    }

    // Sets a count-1 SHORT or LONG entry.
    void setNumber(quint16 tag, quint32 value)
    {
        const qsizetype entry = entryOf(tag);
        if (entry < 0)
            return;
        const bool fitsShort = typeAt(entry) == kShort && value <= 0xffff;
        QByteArray field(valueBytes(), '\0');
        fitsShort ? m_e.put16(field, 0, quint16(value)) : m_e.put32(field, 0, value);
        m_out.replace(valueAt(entry), valueBytes(), field);
        m_e.put16(m_out, entry + 2, fitsShort ? kShort : kLong);
        m_l.big ? m_e.put64(m_out, entry + m_l.countAt(), 1) : m_e.put32(m_out, entry + m_l.countAt(), 1);
    }

    // Swaps what two entries hold (their type, count and value), their tags staying.
    void swapValues(quint16 a, quint16 b)
    {
        const qsizetype first = entryOf(a), second = entryOf(b);
        if (first < 0 || second < 0)
            return;
        const QByteArray held = m_out.mid(first + 2, m_l.entry() - 2);
        m_out.replace(first + 2, m_l.entry() - 2, m_out.mid(second + 2, m_l.entry() - 2));
        m_out.replace(second + 2, m_l.entry() - 2, held);
    }

private:
    static constexpr quint16 kLong = 4;
    static constexpr quint16 kLong8 = 16;
    QByteArray &m_out;
    Endian m_e;
    Layout m_l;
    qsizetype m_entries;
    qsizetype m_count;
};

// A page turned, waiting for its place in the file.
struct TurnedPage {
    qsizetype entries = 0; // where its directory's entries lie
    qsizetype count = 0;
    TiffCoding coding; // the turned raster's
    std::vector<QByteArray> chunks;
    bool sidesSwapped = false;
};

// The bytes in the file that pixels may go to: what the old pixels of every
// page held (cleared), merged where they touch; nothing when two pages'
// pixels share bytes.
std::vector<std::pair<qsizetype, qsizetype>> freedPixels(QByteArray &out, std::vector<std::pair<quint64, quint64>> old)
{
    std::sort(old.begin(), old.end());
    std::vector<std::pair<qsizetype, qsizetype>> free;
    for (const auto &[start, end] : old) {
        if (end > quint64(out.size()) || start >= end)
            continue;
        if (!free.empty() && qsizetype(start) < free.back().second)
            return {};
        if (!free.empty() && qsizetype(start) <= free.back().second + 1)
            free.back().second = qsizetype(end);
        else
            free.emplace_back(qsizetype(start), qsizetype(end));
    }
    for (const auto &[start, end] : free)
        std::memset(out.data() + start, 0, size_t(end - start)); // nothing of the old pixels left
    return free;
}

// Where each block of bytes goes: into the freed bytes, largest first, each
// in the smallest room it fits. When they do not all fit, they all go
// together at the file's end, from where freed bytes that lay last in it
// begin: a file turned again and again so grows by its pixels once at most.
std::vector<qsizetype> placeBlocks(QByteArray &out, std::vector<std::pair<qsizetype, qsizetype>> free,
                                   const std::vector<qsizetype> &sizes)
{
    std::vector<size_t> order(sizes.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return sizes[a] > sizes[b]; });
    const auto tail = free;
    std::vector<qsizetype> places(sizes.size(), -1);
    bool fitted = true;
    // Each block on a word boundary, as values in a TIFF begin.
    const auto roomIn = [](const std::pair<qsizetype, qsizetype> &extent) {
        return extent.second - (extent.first + extent.first % 2);
    };
    for (const size_t i : order) {
        auto best = free.end();
        for (auto extent = free.begin(); extent != free.end(); ++extent) {
            if (roomIn(*extent) >= sizes[i] && (best == free.end() || roomIn(*extent) < roomIn(*best)))
                best = extent;
        }
        if (best == free.end()) {
            fitted = false;
            break;
        }
        places[i] = best->first + best->first % 2;
        best->first = places[i] + sizes[i];
    }
    const bool freedLast = !tail.empty() && out.size() - tail.back().second <= 1; // but a pad byte
    if (fitted) {
        if (freedLast) // what was not used of the freed bytes at the end goes
            out.resize(std::max(free.back().first, tail.back().first));
        return places;
    }
    qsizetype at = out.size();
    if (freedLast)
        at = tail.back().first;
    at += at % 2;
    for (size_t i = 0; i < sizes.size(); ++i) {
        places[i] = at;
        at += sizes[i] + sizes[i] % 2;
    }
    out.resize(at, '\0');
    return places;
}

// Every page's directory mended for its turned raster, in place, and the
// coded chunks and the arrays that place them put in the file.
TurnRefusal placePages(QByteArray &out, Endian e, Layout l, const std::vector<TurnedPage> &pages,
                       const std::map<qsizetype, qsizetype> &directories)
{
    std::vector<std::pair<quint64, quint64>> old; // the bytes of old pixels and their arrays
    std::vector<qsizetype> sizes;                // of the blocks to place: each page's two arrays, then its chunks
    // What must stay: the header, the directories and every other value.
    std::vector<std::pair<quint64, quint64>> kept{{0, quint64(l.big ? 16 : 8)}};
    for (const auto &[start, end] : directories)
        kept.emplace_back(quint64(start), quint64(end));
    for (const TurnedPage &page : pages) {
        const auto values = Directory(out, e, l, page.entries, page.count).valuesOutside({273, 279, 324, 325});
        kept.insert(kept.end(), values.begin(), values.end());
    }
    for (const TurnedPage &page : pages) {
        Directory directory(out, e, l, page.entries, page.count);
        for (const quint16 tag : page.coding.tiled ? std::array<quint16, 2>{324, 325} : std::array<quint16, 2>{273, 279}) {
            const qsizetype entry = directory.entryOf(tag);
            if (entry < 0)
                return TurnRefusal::Broken;
            if (const auto extent = directory.outside(entry))
                old.push_back(*extent);
        }
        const auto offsets = directory.numbers(directory.entryOf(page.coding.tiled ? 324 : 273));
        const auto counts = directory.numbers(directory.entryOf(page.coding.tiled ? 325 : 279));
        if (!offsets || !counts || offsets->size() != counts->size())
            return TurnRefusal::Broken;
        for (size_t i = 0; i < offsets->size(); ++i)
            old.emplace_back((*offsets)[i], (*offsets)[i] + (*counts)[i]);
        const qsizetype arrayBytes = qsizetype(page.chunks.size()) * directory.valueBytes();
        const qsizetype outside = arrayBytes > directory.valueBytes() ? arrayBytes : 0;
        sizes.push_back(outside);
        sizes.push_back(outside);
        for (const QByteArray &chunk : page.chunks)
            sizes.push_back(chunk.size());
    }
    // Pixels that lie over what must stay: their bytes are not the pixels' own.
    std::sort(kept.begin(), kept.end());
    std::vector<std::pair<quint64, quint64>> merged; // disjoint, in order
    for (const auto &extent : kept) {
        if (!merged.empty() && extent.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, extent.second);
        else
            merged.push_back(extent);
    }
    for (const auto &[start, end] : old) {
        const auto after = std::lower_bound(merged.begin(), merged.end(), std::pair(end, quint64(0)));
        if (after != merged.begin() && std::prev(after)->second > start)
            return TurnRefusal::UnknownLayout;
    }
    const auto free = freedPixels(out, std::move(old));
    const std::vector<qsizetype> places = placeBlocks(out, free, sizes);
    size_t next = 0;
    for (const TurnedPage &page : pages) {
        Directory directory(out, e, l, page.entries, page.count);
        const bool tiled = page.coding.tiled;
        const qsizetype offsetsAt = places[next++];
        const qsizetype sizesAt = places[next++];
        std::vector<quint64> offsets, counts;
        for (const QByteArray &chunk : page.chunks) {
            const qsizetype at = places[next++];
            out.replace(at, chunk.size(), chunk);
            offsets.push_back(quint64(at));
            counts.push_back(quint64(chunk.size()));
        }
        directory.setNumbers(directory.entryOf(tiled ? 324 : 273), offsets, offsetsAt);
        directory.setNumbers(directory.entryOf(tiled ? 325 : 279), counts, sizesAt);
        directory.setNumber(256, page.coding.width);
        directory.setNumber(257, page.coding.length);
        if (!tiled)
            directory.setNumber(278, page.coding.rowsPerStrip);
        directory.setNumber(kOrientationTag, 1);
        if (page.sidesSwapped)
            directory.swapValues(282, 283); // the resolution across and down
    }
    return TurnRefusal::None;
}

} // namespace

// Every page's pixels turned upright and then as asked, at their own depth,
// photometric, compression and layout (strips or tiles), their orientation
// set to 1; every other tag (profile, EXIF, XMP, IPTC, a maker's own) kept
// byte for byte where it lay, for its offsets to hold.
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
    QByteArray out = file;
    qsizetype pointerAt = l.big ? 8 : 4; // where the offset of the next page is kept
    std::set<quint64> seen;
    std::map<qsizetype, qsizetype> directories; // the bytes of each: start, end
    std::vector<TurnedPage> turnedPages;
    std::vector<size_t> expected; // each page's turned pixels, hashed
    qint64 budget = kMaxPixels;
    for (int page = 0;; ++page) {
        const quint64 ifd = offsetAt(file, pointerAt);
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
        // Directories that share bytes would each be mended over the other.
        const auto [place, apart] = directories.emplace(qsizetype(ifd), nextAt + l.offset());
        if (!apart || (place != directories.begin() && std::prev(place)->second > place->first) ||
            (std::next(place) != directories.end() && place->second > std::next(place)->first))
            return broken;
        if (Directory(out, e, l, entries, qsizetype(count)).entryOf(kSubPagesTag) >= 0)
            return refusedBecause(TurnRefusal::TiffKind); // reduced pictures of its own, which would stay unturned
        const TiffPageRead read = readTiffPage(file, page, budget);
        if (!read.raster)
            return refusedBecause(read.refused);
        const TiffCoding &coding = read.raster->coding;
        budget -= qint64(coding.width) * coding.length;
        const JpegTransform transform = compose(uprightTransform(coding.orientation), turn);
        const auto turned = turnedRaster(*read.raster, transform);
        if (!turned)
            return refusedBecause(TurnRefusal::OutOfMemory);
        auto chunks = encodeTiffRaster(*turned);
        if (!chunks)
            return refusedBecause(TurnRefusal::NotRewritten);
        expected.push_back(hashOf(*turned));
        turnedPages.push_back({entries, qsizetype(count), turned->coding, std::move(*chunks), swapsSides(transform)});
        pointerAt = nextAt;
    }
    if (seen.empty())
        return broken;
    if (const TurnRefusal refused = placePages(out, e, l, turnedPages, directories); refused != TurnRefusal::None)
        return refusedBecause(refused);
    if (!l.big && quint64(out.size()) > 0xffffffffULL)
        return refusedBecause(TurnRefusal::TooLarge);
    // What the new file holds is what was meant, page by page.
    for (size_t page = 0; page < expected.size(); ++page) {
        const TiffPageRead again = readTiffPage(out, int(page), kMaxPixels);
        if (!again.raster || hashOf(*again.raster) != expected[page])
            return refusedBecause(TurnRefusal::NotRewritten);
    }
    return {out, {}};
}

} // namespace lumeno::imaging
