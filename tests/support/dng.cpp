#include "dng.h"

#include <QBuffer>
#include <QImageWriter>
#include <QtEndian>

#include <cmath>
#include <map>
#include <vector>

namespace lumeno::test {

namespace {

// TIFF's codes for a value's type, written unchanged into each entry. A rational is two 32-bit
// integers, numerator first.
enum Type : quint16 { Byte = 1, Ascii = 2, Short = 3, Long = 4, Rational = 5, SRational = 10 };

// One page's tags: each its type, count and value bytes (little endian).
class Page {
public:
    // Adding a tag again replaces its value, which lets makeDng set the offsets anew in each pass.
    // The count is in units of the type, not bytes, and the caller must keep it in step with the
    // value.
    void add(quint16 tag, quint16 type, quint32 count, QByteArray value) { m_tags[tag] = {type, count, value}; }
    void shorts(quint16 tag, std::initializer_list<quint16> values)
    {
        QByteArray bytes;
        for (const quint16 v : values)
            bytes += le16(v);
        add(tag, Short, quint32(values.size()), bytes);
    }
    void longs(quint16 tag, std::initializer_list<quint32> values)
    {
        QByteArray bytes;
        for (const quint32 v : values)
            bytes += le32(v);
        add(tag, Long, quint32(values.size()), bytes);
    }
    void rationals(quint16 tag, quint16 type, const std::vector<double> &values)
    {
        QByteArray bytes;
        // Fixed point to four decimals: 3.2406 becomes 32406 / 10000. A negative number is stored
        // in two's complement, so it needs the type SRational to be read back as negative.
        for (const double v : values)
            bytes += le32(quint32(qint32(std::lround(v * 10000)))) + le32(10000);
        add(tag, type, quint32(values.size()), bytes);
    }
    // TIFF counts the closing NUL as part of the text, so "Lumeno" has a count of 7.
    void ascii(quint16 tag, const QByteArray &text) { add(tag, Ascii, quint32(text.size() + 1), text + '\0'); }

    // The page written at `at` (its data after its entries), the next page's
    // offset `next`; offsets inside values are the caller's.
    QByteArray written(quint32 at, quint32 next) const
    {
        QByteArray entries = le16(quint16(m_tags.size()));
        QByteArray data;
        // Two bytes for the number of entries, 12 for each entry and 4 for the next page's offset:
        // with 3 tags at 8, the data starts at 8 + 2 + 36 + 4 = 50.
        const quint32 dataAt = at + 2 + quint32(m_tags.size()) * 12 + 4;
        for (const auto &[tag, value] : m_tags) {
            entries += le16(tag) + le16(value.type) + le32(value.count);
            // A value of up to four bytes sits in the entry itself, filled up with zeros; a longer
            // one goes to the data and the entry holds its offset.
            if (value.bytes.size() <= 4) {
                entries += value.bytes + QByteArray(4 - value.bytes.size(), '\0');
            } else {
                entries += le32(dataAt + quint32(data.size()));
                data += value.bytes;
                // TIFF wants values at even offsets. This padding keeps them so as long as `at` is
                // even.
                if (data.size() % 2)
                    data += '\0';
            }
        }
        return entries + le32(next) + data;
    }

    static QByteArray le16(quint16 v)
    {
        QByteArray b(2, '\0');
        qToLittleEndian(v, b.data());
        return b;
    }
    static QByteArray le32(quint32 v)
    {
        QByteArray b(4, '\0');
        qToLittleEndian(v, b.data());
        return b;
    }

private:
    struct Value {
        quint16 type;
        quint32 count;
        QByteArray bytes;
    };
    std::map<quint16, Value> m_tags; // in tag order, as TIFF wants them
};

// The sRGB curve undone, giving linear light from 0 to 1. Level 10 is 0.0392, on the straight part
// near black, and gives 0.0030; level 11 is 0.0431 and takes the power.
double linear(int level)
{
    const double c = level / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// A JPEG's size from its frame header.
QSize jpegSizeOf(const QByteArray &jpeg)
{
    // Starts after the two-byte start marker and goes from segment to segment. A segment's length
    // counts its own two bytes but not the marker's, hence the 2 added below.
    for (qsizetype at = 2; at + 9 < jpeg.size();) {
        if (uchar(jpeg[at]) != 0xFF)
            return {};
        const uchar marker = uchar(jpeg[at + 1]);
        const int length = (uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]);
        // The height comes before the width, both high byte first: 00 F0 01 40 is 320 x 240. C4,
        // just past this range, is a Huffman table and has to be stepped over.
        if (marker >= 0xC0 && marker <= 0xC3)
            return QSize((uchar(jpeg[at + 7]) << 8) | uchar(jpeg[at + 8]), (uchar(jpeg[at + 5]) << 8) | uchar(jpeg[at + 6]));
        at += 2 + length;
    }
    return {};
}

} // namespace

QByteArray jpegOf(const QImage &image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    return writer.write(image.convertToFormat(QImage::Format_RGB32)) ? bytes : QByteArray();
}

QByteArray makeDng(const DngContent &content)
{
    const QImage scene = content.scene.convertToFormat(QImage::Format_RGB32);
    const int w = scene.width();
    const int h = scene.height();
    // The raw samples: each pixel's one colour through the filter, linear light.
    const bool eight = content.bits == 8;
    const double white = eight ? 255 : 65535;
    long levels[256];
    for (int level = 0; level < 256; ++level)
        levels[level] = std::lround(linear(level) * white);
    QByteArray samples;
    samples.reserve(qsizetype(w) * h * (eight ? 1 : 2));
    for (int y = 0; y < h; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(scene.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb p = line[x];
            const int level = (y % 2 == 0) ? (x % 2 == 0 ? qRed(p) : qGreen(p)) : (x % 2 == 0 ? qGreen(p) : qBlue(p));
            const long sample = levels[level];
            if (eight)
                samples += char(sample);
            else
                samples += Page::le16(quint16(sample));
        }
    }
    if (!content.losslessJpeg.isEmpty())
        samples = content.losslessJpeg;
    const QSize declared = content.declared.isValid() ? content.declared : QSize(w, h);
    const QByteArray preview = content.preview.isNull() ? content.previewJpeg : jpegOf(content.preview);
    const QSize previewSize = content.previewSize.isValid() ? content.previewSize
                              : content.preview.isNull()    ? jpegSizeOf(preview)
                                                         : content.preview.size();

    // The file: header, the raw page, the preview's page, then the pixels.
    Page raw;
    raw.longs(254, {0}); // NewSubFileType: the main image
    raw.longs(256, {quint32(declared.width())});
    raw.longs(257, {quint32(declared.height())});
    raw.shorts(258, {quint16(eight ? 8 : 16)});
    raw.shorts(259, {quint16(content.losslessJpeg.isEmpty() ? 1 : 7)}); // uncompressed, or JPEG
    raw.shorts(262, {32803}); // a colour filter array
    raw.ascii(271, "Lumeno");
    raw.ascii(272, "Test camera");
    raw.shorts(274, {quint16(content.orientation)});
    raw.shorts(277, {1});
    const bool tiled = content.tileSide > 0;
    const quint32 tiles = tiled ? quint32(((declared.width() + content.tileSide - 1) / content.tileSide) *
                                          ((declared.height() + content.tileSide - 1) / content.tileSide))
                                : 0;
    if (tiled) {
        raw.longs(322, {quint32(content.tileSide)});
        raw.longs(323, {quint32(content.tileSide)});
    } else {
        raw.longs(278, {quint32(declared.height())});
    }
    raw.shorts(284, {1});
    if (!content.dateTime.isEmpty())
        raw.ascii(306, content.dateTime);
    raw.shorts(33421, {2, 2});                                                 // CFARepeatPatternDim
    raw.add(33422, Byte, 4, QByteArray("\x00\x01\x01\x02", 4));                // CFAPattern: RGGB
    raw.add(50706, Byte, 4, QByteArray("\x01\x04\x00\x00", 4));                // DNGVersion 1.4
    raw.add(50707, Byte, 4, QByteArray("\x01\x01\x00\x00", 4));                // DNGBackwardVersion
    raw.ascii(50708, "Lumeno Test camera");                                    // UniqueCameraModel
    raw.longs(50717, {quint32(white)});                                        // WhiteLevel
    raw.rationals(50721, SRational, {3.2406, -1.5372, -0.4986, -0.9689, 1.8758, 0.0415, 0.0557, -0.2040, 1.0570});
    raw.rationals(50728, Rational, {1, 1, 1}); // AsShotNeutral
    raw.shorts(50778, {21});                   // CalibrationIlluminant1: D65
    if (content.previewColourSpace != 0)
        raw.longs(50970, {quint32(content.previewColourSpace)}); // PreviewColorSpace
    Page shown;
    if (!preview.isEmpty()) {
        shown.longs(254, {1}); // a reduced image
        shown.longs(256, {quint32(previewSize.width())});
        shown.longs(257, {quint32(previewSize.height())});
        shown.shorts(258, {8, 8, 8});
        shown.shorts(259, {7}); // JPEG
        shown.shorts(262, {6}); // YCbCr
        shown.shorts(277, {3});
        shown.longs(278, {quint32(previewSize.height())});
        shown.shorts(284, {1});
    }
    // Two passes: the pages' sizes do not depend on the offsets written in them.
    QByteArray file;
    for (int pass = 0; pass < 2; ++pass) {
        const quint32 rawAt = 8;
        const quint32 rawSize = quint32(raw.written(0, 0).size());
        const quint32 shownAt = rawAt + rawSize + (rawSize % 2);
        const quint32 shownSize = preview.isEmpty() ? 0 : quint32(shown.written(0, 0).size());
        const quint32 samplesAt = shownAt + shownSize + (shownSize % 2);
        const quint32 previewAt = samplesAt + quint32(samples.size());
        if (tiled) {
            raw.add(324, Long, tiles, Page::le32(samplesAt).repeated(tiles));
            raw.add(325, Long, tiles, Page::le32(quint32(samples.size())).repeated(tiles));
        } else {
            raw.longs(273, {samplesAt});
            raw.longs(279, {quint32(samples.size())});
        }
        if (!preview.isEmpty()) {
            shown.longs(273, {previewAt});
            shown.longs(279, {quint32(preview.size())});
        }
        file = QByteArray("II*\0", 4) + Page::le32(rawAt);
        file += raw.written(rawAt, preview.isEmpty() ? 0 : shownAt);
        file.resize(shownAt, '\0');
        if (!preview.isEmpty())
            file += shown.written(shownAt, 0);
        file.resize(samplesAt, '\0');
        file += samples + preview;
    }
    return file;
}

} // namespace lumeno::test
