#include "jpeg_markers.h"

#include "jpeg.h"

#include <QRegularExpression>
#include <QtEndian>

#include <vector>

namespace lumeno::imaging {

namespace {

constexpr uchar kApp0 = 0xE0;
constexpr uchar kApp1 = 0xE1;
constexpr uchar kApp2 = 0xE2;
constexpr uchar kApp14 = 0xEE;
constexpr uchar kComment = 0xFE;
constexpr QByteArrayView kExifStart("Exif\0\0", 6);
constexpr QByteArrayView kXmpStart("http://ns.adobe.com/xap/1.0/\0", 29);
constexpr QByteArrayView kIccStart("ICC_PROFILE\0", 12);

// A marker segment before the first scan: its marker, where it starts (at
// its 0xFF) and its whole length.
struct Segment {
    uchar marker = 0;
    qsizetype at = 0;
    qsizetype size = 0;
    QByteArrayView payload(const QByteArray &jpeg) const { return QByteArrayView(jpeg).sliced(at + 4, size - 4); }
};

std::vector<Segment> segmentsOf(const QByteArray &jpeg)
{
    std::vector<Segment> segments;
    forEachJpegSegment(jpeg, [&](uchar marker, QByteArrayView payload) {
        const qsizetype at = payload.constData() - jpeg.constData() - 4;
        segments.push_back({marker, at, payload.size() + 4});
        return true;
    });
    return segments;
}

bool isMetadata(uchar marker)
{
    return (marker >= kApp0 && marker <= 0xEF) || marker == kComment;
}

bool isJfif(const QByteArray &jpeg, const Segment &segment)
{
    return segment.marker == kApp0 && segment.payload(jpeg).startsWith(QByteArrayView("JFIF\0", 5));
}

// Whether a segment of the original describes its coded data rather than the photo.
bool describesCodedData(const QByteArray &jpeg, const Segment &segment, bool cmykProfile)
{
    if (segment.marker == kApp14)
        return true;
    return cmykProfile && segment.marker == kApp2 && segment.payload(jpeg).startsWith(kIccStart);
}

// Whether the original's colour profile (its first ICC segment) is a CMYK one.
bool hasCmykProfile(const QByteArray &jpeg, const std::vector<Segment> &segments)
{
    for (const Segment &segment : segments) {
        const QByteArrayView payload = segment.payload(jpeg);
        if (segment.marker == kApp2 && payload.startsWith(kIccStart) && payload.size() >= 14 + 20)
            return payload.sliced(14 + 16, 4) == QByteArrayView("CMYK");
    }
    return false;
}

// Reads and writes an EXIF block's numbers in its own byte order, in place.
struct ExifBlock {
    QByteArray &bytes;
    qsizetype start; // of the TIFF header
    qsizetype end;
    bool big = false;

    bool fits(qsizetype at, qsizetype size) const { return at >= start && size <= end - at; }
    quint32 u16(qsizetype at) const
    {
        return big ? qFromBigEndian<quint16>(bytes.constData() + at) : qFromLittleEndian<quint16>(bytes.constData() + at);
    }
    quint32 u32(qsizetype at) const
    {
        return big ? qFromBigEndian<quint32>(bytes.constData() + at) : qFromLittleEndian<quint32>(bytes.constData() + at);
    }
    void put16(qsizetype at, quint16 v) { big ? qToBigEndian(v, bytes.data() + at) : qToLittleEndian(v, bytes.data() + at); }
    void put32(qsizetype at, quint32 v) { big ? qToBigEndian(v, bytes.data() + at) : qToLittleEndian(v, bytes.data() + at); }

    // Calls entry with the place of each entry of the directory at an offset
    // (from the TIFF header); false when the directory does not fit.
    template<typename Entry> bool forEachEntry(quint32 offset, Entry entry)
    {
        const qsizetype at = start + qsizetype(offset);
        if (!fits(at, 2))
            return false;
        const qsizetype count = u16(at);
        if (!fits(at + 2, count * 12))
            return false;
        for (qsizetype i = 0; i < count; ++i)
            entry(at + 2 + i * 12);
        return true;
    }

    // Sets a count-1 SHORT or LONG entry's value; false for another form.
    bool setNumber(qsizetype entry, quint32 value)
    {
        if (u32(entry + 4) != 1)
            return false;
        if (u16(entry + 2) == 3 && value <= 0xffff) {
            put16(entry + 8, quint16(value));
            return true;
        }
        if (u16(entry + 2) == 4) {
            put32(entry + 8, value);
            return true;
        }
        return false;
    }
};

constexpr quint16 kOrientationTag = 0x0112;
constexpr quint16 kExifDirectoryTag = 0x8769;
constexpr quint16 kPixelXTag = 0xA002;
constexpr quint16 kPixelYTag = 0xA003;

// The EXIF block of an APP1 segment set upright in place; false when its
// orientation could not be set.
bool setExifUpright(QByteArray &jpeg, const Segment &segment, QSize size)
{
    ExifBlock exif{jpeg, segment.at + 4 + kExifStart.size(), segment.at + segment.size};
    if (!exif.fits(exif.start, 8))
        return false;
    const QByteArrayView order(jpeg.constData() + exif.start, 2);
    if (order != QByteArrayView("MM") && order != QByteArrayView("II"))
        return false;
    exif.big = order == QByteArrayView("MM");
    bool orientationSet = true;
    quint32 exifDirectory = 0;
    const bool sound = exif.forEachEntry(exif.u32(exif.start + 4), [&](qsizetype entry) {
        if (exif.u16(entry) == kOrientationTag)
            orientationSet = exif.setNumber(entry, 1);
        else if (exif.u16(entry) == kExifDirectoryTag && exif.u32(entry + 4) == 1)
            exifDirectory = exif.u32(entry + 8);
    });
    if (!sound || !orientationSet)
        return false;
    if (exifDirectory) {
        exif.forEachEntry(exifDirectory, [&](qsizetype entry) {
            if (exif.u16(entry) == kPixelXTag)
                exif.setNumber(entry, quint32(size.width()));
            else if (exif.u16(entry) == kPixelYTag)
                exif.setNumber(entry, quint32(size.height()));
        });
    }
    return true;
}

// An XMP packet's orientation set to 1 in place, as an attribute or an element.
void setXmpUpright(QByteArray &jpeg, const Segment &segment)
{
    static const QRegularExpression orientation(QStringLiteral("tiff:Orientation(=[\"']|>)([2-8])"));
    const QString packet = QString::fromLatin1(segment.payload(jpeg));
    for (auto match = orientation.globalMatch(packet); match.hasNext();) {
        const qsizetype at = segment.at + 4 + match.next().capturedStart(2);
        jpeg[at] = '1';
    }
}

} // namespace

QByteArray withMarkersOf(const QByteArray &encoded, const QByteArray &original)
{
    const std::vector<Segment> originals = segmentsOf(original);
    const std::vector<Segment> own = segmentsOf(encoded);
    const bool cmykProfile = hasCmykProfile(original, originals);
    const bool originalJfif = !originals.empty() && isJfif(original, originals.front());
    QByteArray out = encoded.left(2); // SOI
    if (!own.empty() && isJfif(encoded, own.front()) && !originalJfif)
        out += encoded.mid(own.front().at, own.front().size);
    for (const Segment &segment : originals) {
        if (isMetadata(segment.marker) && !describesCodedData(original, segment, cmykProfile))
            out += original.mid(segment.at, segment.size);
    }
    qsizetype rest = 2;
    for (const Segment &segment : own) {
        if (!isMetadata(segment.marker))
            out += encoded.mid(segment.at, segment.size);
        rest = segment.at + segment.size;
    }
    return out + encoded.mid(rest);
}

std::optional<QByteArray> markedUpright(QByteArray jpeg, QSize size)
{
    for (const Segment &segment : segmentsOf(jpeg)) {
        const QByteArrayView payload = segment.payload(jpeg);
        if (segment.marker == kApp1 && payload.startsWith(kExifStart) && !setExifUpright(jpeg, segment, size))
            return std::nullopt;
        if (segment.marker == kApp1 && payload.startsWith(kXmpStart))
            setXmpUpright(jpeg, segment);
    }
    if (jpegOrientation(jpeg) != 1)
        return std::nullopt;
    return jpeg;
}

} // namespace lumeno::imaging
