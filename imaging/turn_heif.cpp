/*
 * Turns a HEIF or AVIF picture by rewriting its rotation properties, while the coded data is
 * copied as it stands. turnHeif finds the primary item, gathers what is shown with it through
 * shownItems, and points each of these items at an irot property with the new angle. The changed
 * ipco and ipma contents are then wrapped into a new iprp and that into a new meta box. As meta
 * may change its length, shiftOffsets finally corrects the iloc offsets that point behind it.
 * Parsed boxes keep referring to the original bytes, which are not modified.
 */
#include "turn_formats.h"

#include "isobmff.h"
#include "pixel_grid.h"

#include <QtEndian>

#include <cstring>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace lumeno::imaging {

namespace {

QByteArray ipmaContent(Ipma ipma)
{
    for (const auto &[item, list] : ipma.entries) {
        for (const Association &a : list) {
            // The flag holds for the whole box, so one index above 127 widens all associations and
            // must be known before anything is written: an essential index 5 is 0x85 in one byte,
            // while 130 needs 0x8082 in two.
            if (a.index > 0x7f)
                ipma.flags |= 1; // wider indexes
        }
    }
    QByteArray out(4, '\0');
    put(out, 0, 1, quint64(ipma.version));
    put(out, 1, 3, ipma.flags);
    const auto append = [&](int size, quint64 value) {
        const qsizetype at = out.size();
        out.resize(at + size);
        put(out, at, size, value);
    };
    append(4, ipma.entries.size());
    for (const auto &[item, list] : ipma.entries) {
        append(ipma.version < 1 ? 2 : 4, item);
        append(1, list.size());
        for (const Association &a : list) {
            if (ipma.flags & 1)
                append(2, (a.essential ? 0x8000 : 0) | a.index);
            else
                append(1, (a.essential ? 0x80 : 0) | a.index);
        }
    }
    return out;
}

// The items that make up what the primary picture shows: itself, its
// thumbnails, and the auxiliary pictures (alpha, depth) of any of these.
std::optional<std::set<quint32>> shownItems(const QByteArray &file, const std::vector<Box> &meta, quint32 primary)
{
    std::set<quint32> items{primary};
    const Box *iref = find(meta, "iref");
    if (!iref)
        return items;
    if (iref->size < iref->headerSize + 4)
        return std::nullopt;
    // Version 0 of the box stores item IDs in 16 bits, later ones in 32; a wrong width would
    // misread all that follows.
    const int idSize = file.at(iref->contentAt()) == 0 ? 2 : 4;
    const auto references = boxesIn(file, iref->contentAt() + 4, iref->end());
    if (!references)
        return std::nullopt;
    // For each item, the thumbnails and auxiliary pictures that belong to it.
    std::multimap<quint32, quint32> belonging;
    for (const Box &reference : *references) {
        // A reference runs from the thumbnail or auxiliary picture to its master, and the map
        // turns that round: a thmb from 2 to 1 is stored as 1 -> 2. Other kinds are still read
        // through, so a truncated one is noticed.
        Cursor in{file, reference.contentAt(), reference.end()};
        const quint32 from = quint32(in.take(idSize));
        const int count = int(in.take(2));
        for (int i = 0; i < count && in.sound; ++i) {
            const quint32 to = quint32(in.take(idSize));
            if (reference.type == "thmb" || reference.type == "auxl")
                belonging.emplace(to, from);
        }
        if (!in.sound)
            return std::nullopt;
    }
    // From the primary picture on: an alpha of a thumbnail belongs too.
    std::vector<quint32> next{primary};
    while (!next.empty()) {
        const quint32 item = next.back();
        next.pop_back();
        const auto [first, last] = belonging.equal_range(item);
        for (auto it = first; it != last; ++it) {
            // An item is queued only when it is new to the set, so references that form a circle
            // still come to an end.
            if (items.insert(it->second).second)
                next.push_back(it->second);
        }
    }
    return items;
}

// Whether a box type occurs more than once among boxes.
bool repeated(const std::vector<Box> &boxes, const char *type)
{
    int count = 0;
    for (const Box &box : boxes)
        count += box.type == type;
    return count > 1;
}

// Whether the boxes a turn reads and rewrites each occur once: a reader
// meeting a second one may take either.
bool singleLayout(const std::vector<Box> &top, const std::vector<Box> &meta, const std::vector<Box> &iprp)
{
    for (const char *type : {"meta", "ftyp"}) {
        if (repeated(top, type))
            return false;
    }
    for (const char *type : {"hdlr", "pitm", "iloc", "iinf", "iref", "iprp", "idat"}) {
        if (repeated(meta, type))
            return false;
    }
    return !repeated(iprp, "ipco") && !repeated(iprp, "ipma");
}

// The turn a property makes (irot: anticlockwise quarters; imir: its axis).
JpegTransform transformOf(const QByteArray &file, const Box &property)
{
    const int value = property.size > property.headerSize ? quint8(file.at(property.contentAt())) : 0;
    if (property.type == "irot") {
        // Indexed by anticlockwise quarters, so 1 is Left and 3 is Right; angleOf is the reverse
        // and must stay in step.
        static constexpr JpegTransform angles[] = {JpegTransform::None, JpegTransform::Left, JpegTransform::HalfTurn,
                                                   JpegTransform::Right};
        return angles[value & 3];
    }
    if (property.type == "imir")
        return value & 1 ? JpegTransform::Flip : JpegTransform::Mirror;
    return JpegTransform::None;
}

int angleOf(JpegTransform rotation)
{
    switch (rotation) {
    case JpegTransform::Left: return 1;
    case JpegTransform::HalfTurn: return 2;
    case JpegTransform::Right: return 3;
    default: return 0;
    }
}

// Moves the file offsets of iloc that lie at or past a point by delta, in place.
bool shiftOffsets(QByteArray &meta, const Box &iloc, quint64 from, qint64 delta)
{
    const auto shifted = [&](qsizetype at, int size, quint64 value) {
        const quint64 moved = value + quint64(delta);
        // The new value must fit its field: 0xFFFFFFF8 moved by 9 no longer fits 4 bytes.
        // Eight-byte fields skip the test because shifting a 64-bit value by 64 is undefined.
        if (size < 8 && moved >> (8 * size))
            return false;
        put(meta, at, size, moved);
        return true;
    };
    quint32 baseShiftedFor = 0;
    bool anyBaseShifted = false;
    bool sound = true;
    const bool read = forEachIlocExtent(meta, iloc, [&](const IlocExtent &e) {
        // Other construction methods do not count from the start of the file, and data ahead of
        // the given point has not moved.
        if (e.method != 0 || e.base + e.offset < from || !sound)
            return;
        if (e.baseSize > 0 && (e.base > 0 || e.offsetSize == 0)) {
            // Extents of an item share its base, so it is moved once: with base 1000, offsets 0
            // and 500 and a delta of 9, base 1009 already carries both.
            if (!(anyBaseShifted && baseShiftedFor == e.item))
                sound = shifted(e.baseAt, e.baseSize, e.base);
            anyBaseShifted = true;
            baseShiftedFor = e.item;
        } else {
            sound = e.offsetSize > 0 && shifted(e.offsetAt, e.offsetSize, e.offset);
        }
    });
    return read && sound;
}

} // namespace

TurnedContent turnHeif(const QByteArray &file, JpegTransform turn)
{
    const TurnedContent broken = refusedBecause(TurnRefusal::Broken);
    const auto top = boxesIn(file, 0, file.size());
    if (!top)
        return broken;
    if (find(*top, "moov"))
        return refusedBecause(TurnRefusal::ManyFrames);
    const Box *metaBox = find(*top, "meta");
    if (!metaBox || metaBox->size < metaBox->headerSize + 4)
        return broken;
    const auto meta = boxesIn(file, metaBox->contentAt() + 4, metaBox->end());
    const Box *pitm = meta ? find(*meta, "pitm") : nullptr;
    const Box *iprpBox = meta ? find(*meta, "iprp") : nullptr;
    const Box *iloc = meta ? find(*meta, "iloc") : nullptr;
    if (!pitm || !iprpBox || !iloc)
        return broken;
    Cursor pitmIn{file, pitm->contentAt(), pitm->end()};
    const int pitmVersion = int(pitmIn.take(4) >> 24);
    const quint32 primary = quint32(pitmIn.take(pitmVersion == 0 ? 2 : 4));
    const auto iprp = boxesIn(file, iprpBox->contentAt(), iprpBox->end());
    const Box *ipcoBox = iprp ? find(*iprp, "ipco") : nullptr;
    const Box *ipmaBox = iprp ? find(*iprp, "ipma") : nullptr;
    const auto properties = ipcoBox ? boxesIn(file, ipcoBox->contentAt(), ipcoBox->end()) : std::nullopt;
    auto ipma = ipmaBox ? readIpma(file, *ipmaBox) : std::nullopt;
    // Properties and ipma being set also proves that iprp, ipcoBox and ipmaBox are, which the code
    // below dereferences unchecked.
    if (!pitmIn.sound || !properties || !ipma)
        return broken;
    if (!singleLayout(*top, *meta, *iprp))
        return refusedBecause(TurnRefusal::UnknownLayout);

    // Each shown item's rotation becomes the one that shows it turned.
    QByteArray ipco = file.mid(ipcoBox->contentAt(), ipcoBox->end() - ipcoBox->contentAt());
    std::map<int, quint32> rotations; // angle -> property index
    for (size_t i = 0; i < properties->size(); ++i) {
        // Property indexes count from 1, in ipco order. Of several irot boxes with the same angle
        // the first is reused.
        if ((*properties)[i].type == "irot")
            rotations.try_emplace(quint8(file.at((*properties)[i].contentAt())) & 3, quint32(i + 1));
    }
    quint32 propertyCount = quint32(properties->size());
    // Gives the index of a property with this angle, adding a 9-byte irot box if there is none. It
    // goes at the end of ipco, so the indexes already in use keep their meaning.
    const auto rotationProperty = [&](int angle) {
        auto [found, added] = rotations.try_emplace(angle, propertyCount + 1);
        if (added) {
            ipco += QByteArray("\x00\x00\x00\x09irot", 8) + char(angle);
            ++propertyCount;
        }
        return found->second;
    };
    const auto propertyAt = [&](quint32 index) -> const Box * {
        return index >= 1 && index <= properties->size() ? &(*properties)[index - 1] : nullptr;
    };
    const auto items = shownItems(file, *meta, primary);
    if (!items)
        return broken;
    // Each item's rotation becomes the one that shows it turned; an item
    // without properties is given an entry of its own, in the order of items.
    std::set<quint32> unlisted = *items;
    for (const auto &entry : ipma->entries)
        unlisted.erase(entry.first);
    if (unlisted.count(primary))
        return broken;
    for (const quint32 item : unlisted) {
        // Entries stay in rising order of item ID: item 3 goes between 1 and 4.
        const auto place = std::find_if(ipma->entries.begin(), ipma->entries.end(),
                                        [&](const auto &entry) { return entry.first > item; });
        ipma->entries.insert(place, {item, {}});
    }
    for (auto &[item, list] : ipma->entries) {
        if (!items->count(item))
            continue;
        // The rotation, and the mirrors applied after it.
        int rotationAt = -1;
        JpegTransform after = JpegTransform::None;
        for (size_t j = 0; j < list.size(); ++j) {
            const Box *property = propertyAt(list[j].index);
            if (!property)
                return broken;
            if (property->type == "irot") {
                rotationAt = int(j);
                // The last irot is the one replaced. Whatever stands before it is applied first
                // and stays as it is, so only the mirrors behind it matter.
                after = JpegTransform::None;
            } else if (property->type == "imir") {
                after = compose(after, transformOf(file, *property));
            }
        }
        const JpegTransform old =
            rotationAt >= 0 ? transformOf(file, *propertyAt(list[size_t(rotationAt)].index)) : JpegTransform::None;
        if (rotationAt < 0)
            after = JpegTransform::None; // the new rotation goes last
        // The new rotation followed by the same mirrors must equal the old view plus the turn,
        // hence the inverse at the end. With no old rotation, one mirror and a turn right, this
        // gives Left: turned left and then mirrored looks like mirrored and then turned right. The
        // mirrors cancel in pairs, so angleOf receives a pure rotation.
        const JpegTransform rotation = compose(compose(compose(old, after), turn), inverse(after));
        const Association association{true, rotationProperty(angleOf(rotation))};
        // The association is exchanged and not the property's angle, which other items may share.
        // It keeps its slot, since properties that transform the picture apply in listed order.
        if (rotationAt >= 0)
            list[size_t(rotationAt)] = association;
        else
            list.push_back(association);
    }

    // The boxes made anew around the new properties, and the offsets past them moved.
    QByteArray newIprp;
    for (const Box &box : *iprp) {
        if (&box == ipcoBox)
            newIprp += wrapped(box, ipco);
        else if (&box == ipmaBox)
            newIprp += wrapped(box, ipmaContent(*ipma));
        else
            newIprp += file.mid(box.at, box.size);
    }
    QByteArray metaContent = file.mid(metaBox->contentAt(), 4);
    qsizetype ilocAt = -1;
    for (const Box &box : *meta) {
        // Noted while copying, because an iprp ahead of iloc may have changed length and so moved
        // it.
        if (&box == iloc)
            ilocAt = metaContent.size() + iloc->headerSize;
        metaContent += &box == iprpBox ? wrapped(box, newIprp) : file.mid(box.at, box.size);
    }
    QByteArray patched = wrapped(*metaBox, metaContent);
    // For one item that had no rotation, in a file without a fitting irot, this is 10 with narrow
    // indexes: 9 bytes of property and 1 of association.
    const qint64 delta = patched.size() - metaBox->size;
    const Box newIloc{iloc->type, metaBox->headerSize + ilocAt - iloc->headerSize, iloc->headerSize, iloc->size};
    // The offsets still describe the original file, so they are compared with the old end of meta.
    // This runs on the finished box, as delta is not known earlier.
    if (!shiftOffsets(patched, newIloc, quint64(metaBox->end()), delta))
        return refusedBecause(TurnRefusal::DataNotMovable);
    return {file.left(metaBox->at) + patched + file.mid(metaBox->end()), {}};
}

} // namespace lumeno::imaging
