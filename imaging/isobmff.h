#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QSize>

#include <functional>
#include <optional>
#include <vector>

namespace lumeno::imaging {

// The boxes of ISO base media files (HEIF, AVIF), read without a library.

// A box: where it is, its header's and its whole length.
struct Box {
    QByteArrayView type;
    qsizetype at = 0;
    qsizetype headerSize = 0;
    qsizetype size = 0;

    qsizetype contentAt() const { return at + headerSize; }
    qsizetype end() const { return at + size; }
};

// The boxes in bytes [from, to) of the file, or nothing when one does not fit.
std::optional<std::vector<Box>> boxesIn(const QByteArray &file, qsizetype from, qsizetype to);

// The first box of a type, or nullptr.
const Box *find(const std::vector<Box> &boxes, const char *type);

// A box made anew around its content, its header of the same form as before.
QByteArray wrapped(const Box &old, const QByteArray &content);

// Reads big-endian unsigned values of 0 to 8 bytes, never past an end.
struct Cursor {
    const QByteArray &bytes;
    qsizetype at;
    qsizetype end;
    bool sound = true;

    quint64 take(int size);
};

// Writes a big-endian unsigned value of size bytes at a place.
void put(QByteArray &bytes, qsizetype at, int size, quint64 value);

// An item's property: whether it is essential, and its place in 'ipco' (from 1).
struct Association {
    bool essential = false;
    quint32 index = 0;
};

// The 'ipma' box: which properties each item has, in their order.
struct Ipma {
    int version = 0;
    quint32 flags = 0;
    std::vector<std::pair<quint32, std::vector<Association>>> entries;
};
std::optional<Ipma> readIpma(const QByteArray &bytes, const Box &box);

// One extent of an item's data as the 'iloc' box places it, with where its
// fields lie in the bytes (to be mended).
struct IlocExtent {
    quint32 item = 0;
    int method = 0; // 0: at a file offset, 1: in 'idat'
    qsizetype baseAt = 0;
    int baseSize = 0;
    quint64 base = 0;
    qsizetype offsetAt = 0;
    int offsetSize = 0;
    quint64 offset = 0;
    quint64 length = 0;
};

// Calls extent for every extent of every item; false when the box is broken.
bool forEachIlocExtent(const QByteArray &bytes, const Box &iloc, const std::function<void(const IlocExtent &)> &extent);

// The primary picture of a HEIF file when it is a grid of tiles: the size
// the grid says it makes, the size its 'ispe' property declares (before any
// turn), and the number of its tiles; nothing when the primary picture is
// no grid or the boxes cannot be read. Only the 'meta' box (at most 16 MB)
// and the grid's own few bytes are read.
struct HeifGrid {
    QSize output;
    QSize declared;
    int tiles = 0;
};
std::optional<HeifGrid> heifPrimaryGrid(QIODevice &device);

} // namespace lumeno::imaging
