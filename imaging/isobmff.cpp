/*
 * Finds its way through the nested boxes of HEIF and AVIF files by their bytes alone, and from
 * them works out the layout of a primary picture made of tiles. boxesIn splits a byte range into
 * Box records, find picks one by type, and a Cursor over that box's content reads its fields.
 * heifPrimaryGrid chains these: it loads the 'meta' box, follows the primary item's number through
 * the item tables, and puts the device back where it was. A Box's type is a view into the array it
 * was read from, so that array must stay alive and unchanged while its boxes are in use.
 */
#include "isobmff.h"

#include <QtEndian>

#include <cstring>

namespace lumeno::imaging {

// The boxes in bytes [from, to) of the file, or nothing when one does not fit.
std::optional<std::vector<Box>> boxesIn(const QByteArray &file, qsizetype from, qsizetype to)
{
    std::vector<Box> boxes;
    while (from < to) {
        if (to - from < 8)
            return std::nullopt;
        Box box{QByteArrayView(file).sliced(from + 4, 4), from, 8,
                qsizetype(qFromBigEndian<quint32>(file.constData() + from))};
        if (box.size == 1) {
            if (to - from < 16)
                return std::nullopt;
            // Compared unsigned with the bytes left before the cast, so a length of 2^63 or more
            // cannot turn negative in qsizetype.
            const quint64 large = qFromBigEndian<quint64>(file.constData() + from + 8);
            if (large > quint64(to - from))
                return std::nullopt;
            box.headerSize = 16;
            box.size = qsizetype(large);
        } else if (box.size == 0) {
            // Size 0 means the box runs to the end of the range; it is stored as a real length so
            // that end() holds for it too.
            box.size = to - from;
        }
        // The lower bound also keeps the loop moving, since an accepted box is at least 8 bytes
        // long. With 20 bytes left and a short header, sizes 8 to 20 pass, while 4 or 24 discard
        // the whole range, the boxes already found included.
        if (box.size < box.headerSize || box.size > to - from)
            return std::nullopt;
        boxes.push_back(box);
        from = box.end();
    }
    return boxes;
}

// The pointer leads into the vector, so it is valid only while the vector lives and is not
// changed.
const Box *find(const std::vector<Box> &boxes, const char *type)
{
    for (const Box &box : boxes) {
        if (box.type == type)
            return &box;
    }
    return nullptr;
}

// A box made anew around its content, its header of the same form as before.
QByteArray wrapped(const Box &old, const QByteArray &content)
{
    // The length written counts the header: 20 bytes of content behind an 8-byte header give 28.
    // An old length of 0 (to the end) is not carried over; the new box states its own.
    QByteArray header(old.headerSize, '\0');
    std::memcpy(header.data() + 4, old.type.constData(), 4);
    if (old.headerSize == 16) {
        qToBigEndian<quint32>(1, header.data());
        qToBigEndian<quint64>(quint64(16 + content.size()), header.data() + 8);
    } else {
        qToBigEndian<quint32>(quint32(8 + content.size()), header.data());
    }
    return header + content;
}

// A failed read returns 0, leaves the position alone and clears sound, which nothing here sets
// again. Callers can therefore read several fields in a row and check sound once, before they use
// the values. Size 0 succeeds with 0, which suits optional fields.
quint64 Cursor::take(int size)
{
    if (size < 0 || size > 8 || at + size > end) {
        sound = false;
        return 0;
    }
    quint64 value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | quint8(bytes.at(at + i));
    at += size;
    return value;
}

// Fills the bytes from last to first, taking the low byte each time: 0x0102 in 2 bytes becomes 01
// 02. Higher bits that do not fit are dropped, and the bytes must already exist in the array.
void put(QByteArray &bytes, qsizetype at, int size, quint64 value)
{
    for (int i = size - 1; i >= 0; --i, value >>= 8)
        bytes[at + i] = char(value & 0xff);
}

std::optional<Ipma> readIpma(const QByteArray &file, const Box &box)
{
    Cursor in{file, box.contentAt(), box.end()};
    Ipma ipma;
    ipma.version = int(in.take(1));
    ipma.flags = quint32(in.take(3));
    const quint64 count = in.take(4);
    // The count comes from the file and can be as high as 2^32 - 1; testing sound ends the loop as
    // soon as the box's bytes run out.
    for (quint64 i = 0; i < count && in.sound; ++i) {
        const quint32 item = quint32(in.take(ipma.version < 1 ? 2 : 4));
        const int associations = int(in.take(1));
        std::vector<Association> list;
        for (int j = 0; j < associations && in.sound; ++j) {
            if (ipma.flags & 1) {
                const quint64 value = in.take(2);
                // The top bit is the essential mark and the rest is the index: 0x8003 here, or
                // 0x83 in the one-byte form, is essential property 3.
                list.push_back({bool(value & 0x8000), quint32(value & 0x7fff)});
            } else {
                const quint64 value = in.take(1);
                list.push_back({bool(value & 0x80), quint32(value & 0x7f)});
            }
        }
        ipma.entries.emplace_back(item, std::move(list));
    }
    if (!in.sound)
        return std::nullopt;
    return ipma;
}

// Extents are handed over while the box is still being read, so the callback may have run for some
// of them before false comes back.
bool forEachIlocExtent(const QByteArray &bytes, const Box &iloc, const std::function<void(const IlocExtent &)> &extent)
{
    Cursor in{bytes, iloc.contentAt(), iloc.end()};
    const int version = int(in.take(1));
    in.take(3);
    // Four 4-bit field widths: 0x4440 means offset, length and base of 4 bytes each and no index.
    // A width above 8 makes the first take that uses it fail.
    const quint64 sizes = in.take(2);
    const int offsetSize = int(sizes >> 12);
    const int lengthSize = int((sizes >> 8) & 0xf);
    const int baseSize = int((sizes >> 4) & 0xf);
    // The low 4 bits are a width only in versions 1 and 2; elsewhere the index field is absent,
    // and a width of 0 makes its take a no-op.
    const int indexSize = version == 1 || version == 2 ? int(sizes & 0xf) : 0;
    const quint64 count = in.take(version < 2 ? 2 : 4);
    for (quint64 i = 0; i < count && in.sound; ++i) {
        IlocExtent e;
        e.item = quint32(in.take(version < 2 ? 2 : 4));
        e.method = version == 1 || version == 2 ? int(in.take(2) & 0xf) : 0;
        in.take(2); // the data reference
        // Noted before the read, because take moves the cursor past the field.
        e.baseAt = in.at;
        e.baseSize = baseSize;
        e.base = in.take(baseSize);
        const int extents = int(in.take(2));
        for (int j = 0; j < extents && in.sound; ++j) {
            in.take(indexSize);
            e.offsetAt = in.at;
            e.offsetSize = offsetSize;
            e.offset = in.take(offsetSize);
            e.length = in.take(lengthSize);
            if (in.sound)
                extent(e);
        }
    }
    return in.sound;
}

namespace {

// Bounds the memory that a size stated in the file can claim.
constexpr qint64 kMostMetaBytes = 16 * 1024 * 1024;

// Reads length bytes at an offset of the device; empty when they are not all there.
QByteArray readAt(QIODevice &device, qint64 at, qint64 length)
{
    if (at < 0 || length < 0 || !device.seek(at))
        return {};
    QByteArray bytes = device.read(length);
    return bytes.size() == length ? bytes : QByteArray();
}

// The top-level 'meta' box of a file, whole, and where it lies.
std::optional<std::pair<QByteArray, qint64>> metaOf(QIODevice &device)
{
    // Steps from header to header by seeking, so large boxes such as the picture data are not
    // loaded. At most 64 boxes are looked at, and the walk also ends when fewer than 16 bytes are
    // left for the header read.
    for (qint64 at = 0, boxes = 0; at + 8 <= device.size() && boxes < 64; ++boxes) {
        const QByteArray header = readAt(device, at, 16);
        if (header.size() < 8)
            break;
        qint64 size = qFromBigEndian<quint32>(header.constData());
        if (size == 1)
            size = header.size() == 16 ? qint64(qFromBigEndian<quint64>(header.constData() + 8)) : 0;
        else if (size == 0)
            size = device.size() - at;
        // A 64-bit length too large for qint64 has become negative by now and is caught by the
        // first test.
        if (size < 8 || size > device.size() - at)
            break;
        if (header.mid(4, 4) == "meta")
            return size <= kMostMetaBytes ? std::optional(std::pair(readAt(device, at, size), at)) : std::nullopt;
        at += size;
    }
    return std::nullopt;
}

} // namespace

// Gives nothing when the primary item is no grid or cannot be identified, but an empty HeifGrid
// when it is a grid whose data cannot be read, so callers can tell the two apart.
std::optional<HeifGrid> heifPrimaryGrid(QIODevice &device)
{
    const qint64 start = device.pos();
    const auto found = metaOf(device);
    // Restored at once, so that the early returns below leave the device where the caller had it.
    device.seek(start);
    if (!found || found->first.isEmpty())
        return std::nullopt;
    const QByteArray &meta = found->first;
    const auto top = boxesIn(meta, 0, meta.size());
    // 'meta' has 4 bytes of version and flags before its child boxes; without the skip they would
    // be taken for a box length.
    const auto boxes = top && !top->empty() ? boxesIn(meta, top->front().contentAt() + 4, meta.size()) : std::nullopt;
    const Box *pitm = boxes ? find(*boxes, "pitm") : nullptr;
    const Box *iinf = boxes ? find(*boxes, "iinf") : nullptr;
    const Box *iloc = boxes ? find(*boxes, "iloc") : nullptr;
    if (!pitm || !iinf || !iloc)
        return std::nullopt;
    Cursor pitmIn{meta, pitm->contentAt(), pitm->end()};
    // The inner take runs first and yields version and flags; the version in its top byte decides
    // whether the item number has 2 or 4 bytes.
    const quint32 primary = quint32(pitmIn.take((pitmIn.take(4) >> 24) == 0 ? 2 : 4));
    // The primary item's type.
    Cursor iinfIn{meta, iinf->contentAt(), iinf->end()};
    const int iinfVersion = int(iinfIn.take(4) >> 24);
    iinfIn.take(iinfVersion == 0 ? 2 : 4);
    const auto entries = iinfIn.sound ? boxesIn(meta, iinfIn.at, iinf->end()) : std::nullopt;
    bool grid = false;
    for (const Box &infe : entries ? *entries : std::vector<Box>{}) {
        Cursor in{meta, infe.contentAt(), infe.end()};
        const int version = int(in.take(4) >> 24);
        // Entries before version 2 carry no four-letter item type, so they cannot name a grid.
        if (version < 2)
            continue;
        const quint32 item = quint32(in.take(version == 2 ? 2 : 4));
        // Steps over the protection index, which sits between the item number and its type.
        in.take(2);
        if (in.sound && item == primary && in.at + 4 <= in.end)
            grid = QByteArrayView(meta.constData() + in.at, 4) == "grid";
    }
    if (!grid)
        return std::nullopt;
    // Its data: the grid's own few bytes, in 'idat' or in the file.
    QByteArray data;
    const Box *idat = find(*boxes, "idat");
    forEachIlocExtent(meta, *iloc, [&](const IlocExtent &e) {
        // Only the first extent that yields data is used; a grid description is a few bytes long,
        // so one above 64 is passed over.
        if (e.item != primary || !data.isEmpty() || e.length > 64)
            return;
        const quint64 at = e.base + e.offset;
        if (e.method == 1 && idat && at + e.length <= quint64(idat->size - idat->headerSize))
            data = meta.mid(idat->contentAt() + qsizetype(at), qsizetype(e.length));
        else if (e.method == 0)
            data = readAt(device, qint64(at), qint64(e.length));
    });
    // The read of data kept in the file moved the device again.
    device.seek(start);
    Cursor in{data, 0, data.size()};
    in.take(1); // version
    const int fieldSize = (in.take(1) & 1) ? 4 : 2;
    // Rows and columns are stored less one: bytes 1 and 3 mean 2 rows of 4 tiles.
    const int rows = int(in.take(1)) + 1;
    const int columns = int(in.take(1)) + 1;
    const quint64 width = in.take(fieldSize);
    const quint64 height = in.take(fieldSize);
    if (!in.sound)
        return HeifGrid{}; // a grid that says nothing sound: no size
    // Its tiles: the pictures the grid item refers to.
    int tiles = 0;
    const Box *iref = find(*boxes, "iref");
    if (iref && iref->size >= iref->headerSize + 4) {
        // The version byte of 'iref' sets the width of the item numbers in all its references.
        const int idSize = meta.at(iref->contentAt()) == 0 ? 2 : 4;
        const auto references = boxesIn(meta, iref->contentAt() + 4, iref->end());
        for (const Box &reference : references ? *references : std::vector<Box>{}) {
            Cursor refIn{meta, reference.contentAt(), reference.end()};
            // In a 'dimg' reference the first number is the item built from others, followed by
            // how many it is built from.
            if (reference.type == "dimg" && quint32(refIn.take(idSize)) == primary)
                tiles += int(refIn.take(2));
        }
    }
    // The size its 'ispe' property declares.
    QSize declared;
    const Box *iprp = find(*boxes, "iprp");
    const auto properties = iprp ? boxesIn(meta, iprp->contentAt(), iprp->end()) : std::nullopt;
    const Box *ipco = properties ? find(*properties, "ipco") : nullptr;
    const Box *ipmaBox = properties ? find(*properties, "ipma") : nullptr;
    const auto listed = ipco ? boxesIn(meta, ipco->contentAt(), ipco->end()) : std::nullopt;
    const auto ipma = ipmaBox ? readIpma(meta, *ipmaBox) : std::nullopt;
    for (const auto &[item, associations] : ipma ? ipma->entries : decltype(ipma->entries){}) {
        for (const Association &a : associations) {
            // Indexes count from 1, and 0 stands for no property, hence the lower bound and the
            // subtraction below.
            if (item != primary || !listed || a.index < 1 || a.index > listed->size())
                continue;
            const Box &property = (*listed)[a.index - 1];
            Cursor ispe{meta, property.contentAt() + 4, property.end()};
            if (property.type == "ispe") {
                const quint64 w = ispe.take(4);
                const quint64 h = ispe.take(4);
                // The limit keeps both casts to int in range; a larger size leaves declared as it
                // was.
                if (ispe.sound && w <= (1u << 30) && h <= (1u << 30))
                    declared = QSize(int(w), int(h));
            }
        }
    }
    const quint64 side = (1u << 30);
    // The sides are capped at 2^30 to fit an int. The larger tile count wins, so a file that
    // understates either its references or its rows and columns still reports the greater number.
    return HeifGrid{QSize(int(std::min(width, side)), int(std::min(height, side))), declared,
                    std::max(tiles, rows * columns)};
}

} // namespace lumeno::imaging
