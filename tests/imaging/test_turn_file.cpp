#include "imaging/encoders.h"
#include "imaging/picture.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/test_pictures.h"
#include "core/formats.h"
#include "imaging/jpeg.h"
#include "imaging/isobmff.h"
#include "imaging/tiff_raster.h"
#include "imaging/turn_file.h"
#include "ui/messages.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QMap>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QBuffer>
#include <QTest>
#include <QtEndian>
#include <QColorSpace>

#include <sys/stat.h>
#include <unistd.h>

#include <exiv2/exiv2.hpp>
#include <gif_lib.h>

using namespace lumeno;

namespace {

// A file that cannot be opened gives an empty array, the same as an empty file. In a before and
// after comparison a vanished photo therefore shows up as a difference from its former bytes.
QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opens the file anew on each call, so it sees what is on disk after a turn. A missing key gives
// an empty string; a file Exiv2 cannot open throws instead.
QString exifValue(const QString &path, const char *key)
{
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    image->readMetadata();
    const auto found = image->exifData().findKey(Exiv2::ExifKey(key));
    return found == image->exifData().end() ? QString() : QString::fromStdString(found->toString());
}

// Changes the listed keys and keeps the others, because it edits a copy of the tags already read
// and writes that copy back whole. Values are given as text, which Exiv2 parses into the tag's own
// type, so "4000" is stored as a number.
void setExif(const QString &path, const std::vector<std::pair<const char *, std::string>> &values)
{
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    image->readMetadata();
    Exiv2::ExifData exif = image->exifData();
    for (const auto &[key, value] : values)
        exif[key] = value;
    image->setExifData(exif);
    image->writeMetadata();
}

// Keeps the result and drops the reason; tests that check the reason call turnPhotoFile
// themselves. The writer can be replaced, which lets a test make the metadata step refuse.
imaging::TurnResult turn(const QString &path, imaging::TurnDirection direction,
                         const imaging::MetadataWriter &writer = imaging::writeMetadata)
{
    return imaging::turnPhotoFile(path, direction, writer).result;
}

// One page of a TIFF: its size, samples and their depth, photometric, pixels
// (rows packed), and extra SHORT tags (an orientation, say) and a profile.
struct TiffPage {
    int width, height, samples, bits, photometric;
    QByteArray pixels;
    std::vector<std::pair<quint16, quint16>> shortTags = {};
    QByteArray icc = {};
};

// A little-endian TIFF of the pages, uncompressed, one strip a page.
QByteArray tiffOf(const std::vector<TiffPage> &pages)
{
    // The length is given because the literal holds zero bytes. The last four are a placeholder
    // for the offset of the first directory, filled in once that offset is known.
    QByteArray tiff("II*\x00\x00\x00\x00\x00", 8);
    auto u16 = [](QByteArray &b, quint16 v) { b.append(char(v & 0xff)).append(char(v >> 8)); };
    // Low half first, and u16 puts the low byte first, so 0x00080006 becomes 06 00 08 00.
    auto u32 = [&](QByteArray &b, quint32 v) {
        u16(b, quint16(v & 0xffff));
        u16(b, quint16(v >> 16));
    };
    // Where the offset of the next directory has to be written. It starts in the header, and after
    // each page it moves to the link at the end of that page's directory, which chains the pages
    // together.
    qsizetype pointerAt = 4;
    for (const TiffPage &page : pages) {
        // The page's data first: pixels, bits per sample, profile.
        const quint32 pixelsAt = quint32(tiff.size());
        tiff += page.pixels;
        // One SHORT for each sample, written for every page, though the directory refers to it
        // just when there are more than two samples.
        const quint32 bitsAt = quint32(tiff.size());
        for (int i = 0; i < page.samples; ++i)
            u16(tiff, quint16(page.bits));
        const quint32 iccAt = quint32(tiff.size());
        tiff += page.icc;
        // A TIFF directory must begin at an even offset. The 9 x 5 grey page shows the need: 45
        // bytes of pixels and 2 of depth make 47, so one byte of padding follows.
        if (tiff.size() & 1)
            tiff += '\0';
        struct Entry {
            quint16 tag, type;
            quint32 count, value;
        };
        // Type 3 is a SHORT and type 4 a LONG. A directory entry has four bytes for its value, and
        // data that does not fit there is given by its offset. Three 16-bit depths need six bytes,
        // so tag 258 then holds bitsAt; a single depth is stored in the entry itself.
        std::vector<Entry> entries{{256, 4, 1, quint32(page.width)},
                                   {257, 4, 1, quint32(page.height)},
                                   {258, 3, quint32(page.samples), page.samples > 2 ? bitsAt : quint32(page.bits)},
                                   {259, 3, 1, 1},
                                   {262, 3, 1, quint32(page.photometric)},
                                   {273, 4, 1, pixelsAt},
                                   {277, 3, 1, quint32(page.samples)},
                                   {278, 4, 1, quint32(page.height)},
                                   {279, 4, 1, quint32(page.pixels.size())},
                                   {284, 3, 1, 1}};
        // Two SHORTs fill the four bytes exactly, so both depths go into the entry: 8 and 8 give
        // 0x00080008. This has to come before the sort, while index 2 is still tag 258.
        if (page.samples == 2)
            entries[2].value = quint32(page.bits) | quint32(page.bits) << 16;
        for (const auto &[tag, value] : page.shortTags)
            entries.push_back({tag, 3, 1, value});
        if (!page.icc.isEmpty())
            entries.push_back({34675, 7, quint32(page.icc.size()), iccAt});
        // TIFF wants the tags in ascending order, and the optional ones were added at the end. An
        // orientation, 274, moves from behind 284 to its place between 273 and 277.
        std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.tag < b.tag; });
        const quint32 ifd = quint32(tiff.size());
        QByteArray pointer;
        u32(pointer, ifd);
        // The directory's offset is known only now, after the page's data, so the link left at
        // zero earlier is overwritten in place. The length stays the same, and offsets already
        // taken remain right.
        tiff.replace(pointerAt, 4, pointer);
        u16(tiff, quint16(entries.size()));
        for (const Entry &entry : entries) {
            u16(tiff, entry.tag);
            u16(tiff, entry.type);
            u32(tiff, entry.count);
            // A single SHORT sits in the first two bytes of the field, and the other two are zero.
            if (entry.type == 3 && entry.count == 1) {
                u16(tiff, quint16(entry.value));
                u16(tiff, 0);
            } else {
                u32(tiff, entry.value);
            }
        }
        // Zero marks the last directory. If another page follows, its offset replaces this zero;
        // otherwise the chain ends here.
        pointerAt = tiff.size();
        u32(tiff, 0);
    }
    return tiff;
}

// Pixels of a page: every sample its own value, so that any turn shows.
QByteArray samplesOf(int width, int height, int samples, int bytesPerSample)
{
    QByteArray pixels(qsizetype(width) * height * samples * bytesPerSample, Qt::Uninitialized);
    // The i / 7 keeps the pattern from repeating. 37 * 256 is a multiple of 256, so without it
    // byte 256 would equal byte 0; with it byte 256 is 36 and byte 0 is 0. The 16-bit RGB page has
    // 576 bytes, long enough for that to matter.
    for (qsizetype i = 0; i < pixels.size(); ++i)
        pixels[i] = char((i * 37 + i / 7) & 0xff);
    return pixels;
}

// A three-page TIFF: 16-bit RGB with a profile, CMYK turned by its
// orientation already, and grey.
QByteArray threePageTiff(const QByteArray &icc)
{
    // The last argument of samplesOf is in bytes, so the 16-bit page passes 2 and the 8-bit pages
    // pass 1. The second page is stored 10 x 6, and its tag 274 with value 6 makes it show as 6 x
    // 10, so a turn has to combine with an orientation already there.
    return tiffOf({{12, 8, 3, 16, 2, samplesOf(12, 8, 3, 2), {}, icc},
                   {10, 6, 4, 8, 5, samplesOf(10, 6, 4, 1), {{274, 6}}},
                   {9, 5, 1, 8, 1, samplesOf(9, 5, 1, 1)}});
}

QImage turnedView(const QImage &image, bool right)
{
    QImage turned = image.transformed(QTransform().rotate(right ? 90 : -90));
    turned.setColorSpace(image.colorSpace()); // which Qt's turn leaves behind
    return turned;
}

using Frames = QList<QImage>;

// What a file shows: each frame or page of a GIF or TIFF as Qt's reader
// composes it, else the decoded picture (upright, at its own depth).
Frames framesOf(const QString &file)
{
    const imaging::Format format = imaging::detectFormat(file);
    // Other formats come back as a list of one, so callers loop over frames the same way for all
    // of them.
    if (format != imaging::Format::Gif && format != imaging::Format::Tiff)
        return {imaging::decodeFile(file).image()};
    Frames frames;
    if (format == imaging::Format::Gif) {
        // The reader is kept for the whole loop, since a later GIF frame may cover just a part of
        // the canvas and needs the earlier ones beneath it. A null image ends the loop, at the
        // last frame or at one that cannot be read.
        QImageReader reader(file); // each frame composed on the ones before
        for (QImage frame = reader.read(); !frame.isNull(); frame = reader.read()) {
            // Its delay and the loop count go with it, as texts.
            frame.setText(QStringLiteral("timing"),
                          QStringLiteral("%1 %2").arg(reader.nextImageDelay()).arg(reader.loopCount()));
            frames << frame;
        }
        return frames;
    }
    // A reader of its own for each page: Qt's TIFF reader keeps a page's
    // orientation for the next page that has none.
    for (int i = 0; i < QImageReader(file).imageCount(); ++i) {
        QImageReader reader(file);
        reader.setAutoTransform(true);
        // A page that cannot be reached ends the list early, and the caller's comparison of frame
        // counts then shows it.
        if (!reader.jumpToImage(i))
            break;
        frames << reader.read();
    }
    return frames;
}

// The metadata a file carries, as the metadata library reads it: every
// EXIF, XMP and IPTC value and the comment; not the orientation, nor the
// TIFF tags that tell where a page's pixels lie and their sides, which a
// turn of its pixels changes.
QString metadataOf(const QString &file)
{
    try {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(file).toStdString());
        image->readMetadata();
        QStringList lines;
        static const QRegularExpression pageLayout(
            QStringLiteral("^Exif\\.(Image[0-9]*|Thumbnail)\\.(ImageWidth|ImageLength|RowsPerStrip|StripOffsets|"
                           "StripByteCounts|TileOffsets|TileByteCounts|XResolution|YResolution)$"));
        for (const auto &datum : image->exifData()) {
            const QString key = QString::fromStdString(datum.key());
            if (!key.contains(u"Orientation") && !pageLayout.match(key).hasMatch())
                lines << key + u'=' + QString::fromStdString(datum.toString());
        }
        for (const auto &datum : image->xmpData())
            lines << QString::fromStdString(datum.key() + "=" + datum.toString());
        for (const auto &datum : image->iptcData())
            lines << QString::fromStdString(datum.key() + "=" + datum.toString());
        lines << QString::fromStdString(image->comment());
        return lines.join(u'\n');
    } catch (...) {
        return QStringLiteral("(no metadata)");
    }
}

// A PNG's chunks but its header and pixels, each as type and data; with
// turned, its physical size as a turn writes it.
QStringList pngChunksBesidePixels(const QByteArray &png, bool turned = false)
{
    QStringList chunks;
    // Chunks begin after the 8-byte signature. Each takes 12 bytes besides its data: length, type
    // and checksum. If a length points past the end, mid() clips the data and the next offset ends
    // the loop.
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const qsizetype length = qFromBigEndian<quint32>(png.constData() + at);
        const QByteArray type = png.mid(at + 4, 4);
        QByteArray data = png.mid(at + 8, length);
        // The nine bytes are pixels per unit across, the same down, and a unit byte. A quarter
        // turn swaps the first two, so 3780 by 2835 becomes 2835 by 3780, and the unit stays.
        if (type == "pHYs" && turned && data.size() == 9)
            data = data.mid(4, 4) + data.left(4) + data.mid(8);
        // The header holds the width and height, and IDAT the pixels, so both differ after a turn.
        // The rest is listed in file order, which means that a chunk moved past another also
        // counts as a difference.
        if (type != "IHDR" && type != "IDAT")
            chunks << QString::fromLatin1(type + ':' + data.toHex());
        at += 12 + length;
    }
    return chunks;
}

// The top-level 'mdat' box of a HEIF file, whole.
QByteArray mdatOf(const QByteArray &heif)
{
    for (qsizetype at = 0; at + 8 <= heif.size();) {
        const qsizetype size = qFromBigEndian<quint32>(heif.constData() + at);
        // A box's size includes its own 8-byte header. A smaller value would not carry the loop
        // past that header, and with zero it would never end, so the search stops and the result
        // is empty.
        if (size < 8)
            break;
        if (heif.mid(at + 4, 4) == "mdat")
            return heif.mid(at, size);
        at += size;
    }
    return {};
}

// A JPEG with marker segments put after its APP segments, each a marker and payload.
QByteArray withJpegSegments(const QByteArray &jpeg, const QList<QPair<uchar, QByteArray>> &segments)
{
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && quint8(jpeg[at + 1]) >= 0xE0 && quint8(jpeg[at + 1]) <= 0xEF)
        at += 2 + qFromBigEndian<quint16>(jpeg.constData() + at + 2);
    QByteArray inserted;
    for (const auto &[marker, payload] : segments) {
        inserted += char(0xFF);
        inserted += char(marker);
        inserted += char((payload.size() + 2) >> 8);
        inserted += char((payload.size() + 2) & 0xff);
        inserted += payload;
    }
    return jpeg.left(at) + inserted + jpeg.mid(at);
}

// A JPEG's comments and APP segments that no turn changes (all but JFIF,
// EXIF, XMP and the profile), each as marker and payload, in sorted order
// (the metadata library writes its comment where it likes, ended by a zero).
QStringList jpegSegmentsBesideMetadata(const QByteArray &jpeg)
{
    QStringList segments;
    imaging::forEachJpegSegment(jpeg, [&](uchar marker, QByteArrayView payload) {
        if (marker == 0xFE && payload.endsWith('\0'))
            payload.chop(1);
        if (marker == 0xFE || (marker >= 0xE3 && marker <= 0xED) || marker == 0xEF)
            segments << QString::number(marker, 16) + u':' + QString::fromLatin1(payload.toByteArray().toHex());
        return true;
    });
    segments.sort();
    return segments;
}

// A bitmap with a version 5 header (24 bits, bottom-up) whose pixels per
// metre differ across and down, and an embedded profile after its pixels.
QByteArray bitmapV5(const QImage &image, const QByteArray &icc)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const qsizetype stride = (qsizetype(rgb.width()) * 3 + 3) / 4 * 4;
    const qsizetype pixelsAt = 14 + 124;
    const qsizetype profileAt = pixelsAt + stride * rgb.height();
    QByteArray file(profileAt, '\0');
    char *d = file.data();
    d[0] = 'B';
    d[1] = 'M';
    qToLittleEndian<quint32>(quint32(pixelsAt), d + 10);
    qToLittleEndian<quint32>(124, d + 14);
    qToLittleEndian<qint32>(rgb.width(), d + 18);
    qToLittleEndian<qint32>(rgb.height(), d + 22);
    qToLittleEndian<quint16>(1, d + 26);
    qToLittleEndian<quint16>(24, d + 28);
    qToLittleEndian<quint32>(quint32(stride * rgb.height()), d + 34);
    qToLittleEndian<quint32>(3780, d + 38); // 96 dots an inch across
    qToLittleEndian<quint32>(2835, d + 42); // 72 down
    qToLittleEndian<quint32>(0x4D424544, d + 14 + 56); // an embedded profile
    qToLittleEndian<quint32>(quint32(profileAt - 14), d + 14 + 112);
    qToLittleEndian<quint32>(quint32(icc.size()), d + 14 + 116);
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar *line = rgb.constScanLine(rgb.height() - 1 - y);
        char *row = d + pixelsAt + y * stride;
        for (int x = 0; x < rgb.width(); ++x) { // stored blue, green, red
            row[3 * x] = char(line[3 * x + 2]);
            row[3 * x + 1] = char(line[3 * x + 1]);
            row[3 * x + 2] = char(line[3 * x]);
        }
    }
    file += icc;
    qToLittleEndian<quint32>(quint32(file.size()), file.data() + 2);
    return file;
}

// What a bitmap says beside its pixels: its pixels per metre (swapped when
// turned) and the profile its header points to.
QString bitmapFacts(const QByteArray &bmp, bool turned = false)
{
    if (bmp.size() < 14 + 40 || !bmp.startsWith("BM"))
        return {};
    quint32 across = qFromLittleEndian<quint32>(bmp.constData() + 38);
    quint32 down = qFromLittleEndian<quint32>(bmp.constData() + 42);
    if (turned)
        std::swap(across, down);
    QByteArray profile;
    if (qFromLittleEndian<quint32>(bmp.constData() + 14) >= 124 &&
        qFromLittleEndian<quint32>(bmp.constData() + 14 + 56) == 0x4D424544)
        profile = bmp.mid(14 + qFromLittleEndian<quint32>(bmp.constData() + 14 + 112),
                          qFromLittleEndian<quint32>(bmp.constData() + 14 + 116));
    return QStringLiteral("%1 x %2 per metre, profile %3").arg(across).arg(down).arg(QString::fromLatin1(profile.toHex()));
}

// The HEIF with its 'iloc' written anew as version 2 (items numbered in 32
// bits), every offset into the file moved by what that adds.
QByteArray withIlocVersion2(const QByteArray &heif)
{
    const auto top = imaging::boxesIn(heif, 0, heif.size());
    const imaging::Box *meta = top ? imaging::find(*top, "meta") : nullptr;
    const auto inMeta = meta ? imaging::boxesIn(heif, meta->contentAt() + 4, meta->end()) : std::nullopt;
    const imaging::Box *iloc = inMeta ? imaging::find(*inMeta, "iloc") : nullptr;
    if (!iloc)
        return {};
    imaging::Cursor in{heif, iloc->contentAt(), iloc->end()};
    const int version = int(in.take(1));
    in.take(3);
    const quint64 sizes = in.take(2);
    const int offsetSize = int(sizes >> 12), lengthSize = int((sizes >> 8) & 15), baseSize = int((sizes >> 4) & 15);
    const int indexSize = version == 1 ? int(sizes & 15) : 0;
    const quint64 count = in.take(2);
    const qsizetype added = 2 + 2 * qsizetype(count) + (version == 0 ? 2 * qsizetype(count) : 0);
    const auto append = [](QByteArray &out, int size, quint64 value) {
        for (int i = size - 1; i >= 0; --i)
            out += char((value >> (8 * i)) & 0xff);
    };
    QByteArray content;
    append(content, 1, 2);
    append(content, 3, 0);
    append(content, 2, sizes);
    append(content, 4, count);
    for (quint64 i = 0; i < count && in.sound; ++i) {
        append(content, 4, in.take(2));
        const quint64 method = version == 1 ? in.take(2) : 0;
        append(content, 2, method);
        append(content, 2, in.take(2)); // data reference
        const quint64 base = in.take(baseSize);
        const bool moved = (method & 15) == 0 && baseSize > 0 && base > 0;
        append(content, baseSize, moved ? base + added : base);
        const quint64 extents = in.take(2);
        append(content, 2, extents);
        for (quint64 j = 0; j < extents && in.sound; ++j) {
            append(content, indexSize, in.take(indexSize));
            const quint64 offset = in.take(offsetSize);
            append(content, offsetSize, (method & 15) == 0 && !moved ? offset + added : offset);
            append(content, lengthSize, in.take(lengthSize));
        }
    }
    if (!in.sound || content.size() != iloc->size - iloc->headerSize + added)
        return {};
    QByteArray metaContent = heif.mid(meta->contentAt(), iloc->at - meta->contentAt()) + imaging::wrapped(*iloc, content) +
                             heif.mid(iloc->end(), meta->end() - iloc->end());
    return heif.left(meta->at) + imaging::wrapped(*meta, metaContent) + heif.mid(meta->end());
}

// Bytes that follow the end of a JPEG, 26 * 4000 = 104000 of them. The content is the same on
// every call, so a test can build it again to compare. It holds no 0xff byte and so nothing that
// looks like a JPEG marker.
QByteArray jpegTail()
{
    return QByteArray("....motion photo video....").repeated(4000);
}

// Called by giflib for whatever it writes; UserData is the pointer given to EGifOpen. It must
// return the number of bytes taken, as giflib treats any other number as a failed write.
int writeToBytes(GifFileType *gif, const GifByteType *data, int length)
{
    static_cast<QByteArray *>(gif->UserData)->append(reinterpret_cast<const char *>(data), length);
    return length;
}

// A GIF of two frames on an 8 x 6 canvas: the first whole with the global
// palette, the second a 3 x 4 patch at (4, 0) with a palette of its own, a
// transparent colour and a delay; a loop count, and a comment at the end.
QByteArray twoPaletteGif()
{
    QByteArray bytes;
    int error = 0;
    // giflib holds the address of bytes until EGifCloseFile, which writes the final bytes through
    // it, so the array must not move or be returned before then.
    GifFileType *gif = EGifOpen(&bytes, writeToBytes, &error);
    // Must precede EGifPutScreenDesc, which writes the version into the header. The extensions
    // used below belong to the 89a version.
    EGifSetGifVersion(gif, true);
    const GifColorType global[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    const GifColorType local[4] = {{255, 255, 0}, {0, 255, 255}, {255, 0, 255}, {128, 128, 128}};
    ColorMapObject *globalMap = GifMakeMapObject(4, global);
    ColorMapObject *localMap = GifMakeMapObject(4, local);
    EGifPutScreenDesc(gif, 8, 6, 2, 0, globalMap);
    // Spelled out as characters so that sizeof is 11, the length an application block must have; a
    // string literal would add a terminating zero.
    const GifByteType loop[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    // The first byte names the sub-block, and the next two are the loop count, low byte first. A
    // count of zero means without end.
    const GifByteType loopForever[] = {1, 0, 0};
    EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
    EGifPutExtensionBlock(gif, sizeof loop, loop);
    EGifPutExtensionBlock(gif, sizeof loopForever, loopForever);
    EGifPutExtensionTrailer(gif);
    // In the first byte, bits 2 to 4 say what happens to the frame afterwards and bit 0 turns
    // transparency on. 0x04 is 1 << 2, keep; 0x09 is 2 << 2 plus 1, clear to background with a
    // transparent colour. The delay follows in hundredths of a second, low byte first, then the
    // transparent index.
    const GifByteType firstControl[] = {0x04, 10, 0, 0};  // keep, a tenth of a second
    const GifByteType secondControl[] = {0x09, 20, 0, 2}; // to background, 0.2 s, colour 2 transparent
    // A control extension applies to the image that comes next, so it has to be written just
    // before that image's descriptor.
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, firstControl);
    EGifPutImageDesc(gif, 0, 0, 8, 6, false, nullptr);
    for (int y = 0; y < 6; ++y) {
        GifPixelType row[8];
        for (int x = 0; x < 8; ++x)
            row[x] = GifPixelType((x + 2 * y + x * y) % 4);
        EGifPutLine(gif, row, 8);
    }
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, secondControl);
    // The patch touches the top of the canvas but neither side, so a turn has to move it
    // correctly. After a right turn the canvas is 6 x 8, and the patch is 4 x 3 at (2, 4): its
    // left edge is 6 - 0 - 4, and its top is the old left edge.
    EGifPutImageDesc(gif, 4, 0, 3, 4, false, localMap);
    for (int y = 0; y < 4; ++y) {
        GifPixelType row[3];
        // Some pixels get index 2, the transparent one, for example the pixel at x = 2, y = 0,
        // where 6 % 4 is 2. The first frame shows through there, which framesOf sees once the
        // frames are composed.
        for (int x = 0; x < 3; ++x)
            row[x] = GifPixelType((x * 3 + y) % 4);
        EGifPutLine(gif, row, 3);
    }
    EGifPutComment(gif, "turned with care");
    EGifCloseFile(gif, &error);
    // giflib works with copies of the two palettes, so the originals still belong to this function
    // and are freed here.
    GifFreeMapObject(globalMap);
    GifFreeMapObject(localMap);
    return bytes;
}

// A PNG's bytes with chunks put right after its header, each whole.
QByteArray withChunks(QByteArray png, const QList<QPair<QByteArray, QByteArray>> &chunks)
{
    // Each chunk goes in directly behind the header and pushes the earlier ones back. Working from
    // the last to the first leaves them in the order of the list.
    for (auto it = chunks.crbegin(); it != chunks.crend(); ++it)
        png = test::withPngChunk(png, it->first, it->second);
    return png;
}

} // namespace

class TestTurnFile : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { imaging::startup(); }
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }
    void turns_data();
    void turns();
    void otherExtensionsAreLeftAlone_data();
    void otherExtensionsAreLeftAlone();
    void losslessTurnsComeBackWhole();
    void orientedPhotoIsWrittenUpright();
    void reencodedKeepsQualityAndMetadata();
    void qualityEstimate_data();
    void qualityEstimate();
    void failedSaveLeavesThePhoto();
    void metadataThatCannotBeWrittenStillTurns_data();
    void metadataThatCannotBeWrittenStillTurns();
    void onlyRegularFilesAreTurned();
    void contentIsKeptOrTheTurnRefused_data();
    void contentIsKeptOrTheTurnRefused();
    void fileWrittenDuringTheTurnIsKept();
    void brokenCopiesTurnCleanly_data();
    void brokenCopiesTurnCleanly();
    void fullDiskIsReported();
    void tiffOfAnyDepthTurnsPixelForPixel_data();
    void tiffOfAnyDepthTurnsPixelForPixel();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    void makeFixture(const QString &name);
    void run(const QString &program, const QStringList &arguments);
    std::unique_ptr<QTemporaryDir> m_dir;
};

// The tolerance does two jobs: it is the largest channel difference allowed, and any value above
// zero marks the format as lossy, which also selects the source picture in turns().
void TestTurnFile::turns_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<bool>("right");
    QTest::addColumn<int>("tolerance");
    const struct {
        const char *name;
        const char *format;
        int tolerance;
    } files[] = {{"a.jpg", "jpeg", 12}, {"a.JPEG", "jpeg", 12}, {"a.bmp", "bmp", 0},
                 {"a.png", "png", 0},   {"a.tif", "tiff", 0},   {"a.gif", "gif", 0}};
    for (const auto &f : files) {
        for (bool right : {true, false})
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(f.name, right ? "right" : "left")))
                << QString::fromLatin1(f.name) << QByteArray(f.format) << right << f.tolerance;
    }
}

// Checks the size against the source picture but the pixels against the file as decoded before the
// turn. Loss from the first encoding is therefore not counted against the turn.
void TestTurnFile::turns()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, format);
    QFETCH(bool, right);
    QFETCH(int, tolerance);
    const bool lossy = tolerance > 0;
    // 32 x 16: whole JPEG blocks, and not square, so a turn shows in the size.
    const QImage picture = lossy ? test::gradientPicture(32, 16) : test::asymmetricPicture(7, 4);
    // Qt reads GIF but does not write it, so this file is made by the application's own encoder.
    if (format == "gif") {
        const auto gif = imaging::findEncoder(QStringLiteral("image/gif"));
        QVERIFY(gif);
        QVERIFY(test::savePicture(imaging::Picture(picture), path(name), *gif));
    } else {
        test::writePicture(path(name), picture, format.constData(), 95);
    }
    const QImage before = imaging::decodeFile(path(name)).image();
    QCOMPARE(turn(path(name), right ? imaging::TurnDirection::Right : imaging::TurnDirection::Left),
             imaging::TurnResult::Turned);
    const imaging::Picture after = imaging::decodeFile(path(name));
    QCOMPARE(after.size(), picture.size().transposed());
    QVERIFY(test::maxChannelDifference(after.image(), turnedView(before, right)) <= tolerance);
}

void TestTurnFile::otherExtensionsAreLeftAlone_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"a.tiff", "a.jpe", "a.jpa", "a.jfif", "a.dib", "a.rle", "a.ico"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// The content is a valid PNG whatever the name says, so the name alone must lead to the refusal.
// The expected result is NotTurnable, which is distinct from the Failed of a turn that was tried.
void TestTurnFile::otherExtensionsAreLeftAlone()
{
    QFETCH(QString, name);
    test::writePicture(path(name), test::asymmetricPicture(4, 2), "png");
    const QByteArray before = read(path(name));
    QVERIFY(!isTurnedExtension(path(name)));
    QCOMPARE(imaging::turnListedPhoto(path(name), imaging::TurnDirection::Left, {}).result,
             imaging::TurnResult::NotTurnable);
    QCOMPARE(read(path(name)), before);
}

// Both sides are whole numbers of 16-pixel blocks, 4 by 2, so each quarter turn can be done
// without re-encoding. Four of them make a full circle, and the decoded pixels must then be equal
// to the first, with no tolerance.
void TestTurnFile::losslessTurnsComeBackWhole()
{
    test::writePicture(path("p.jpg"), test::gradientPicture(64, 32), "jpeg", 90);
    setExif(path("p.jpg"), {{"Exif.Image.Make", "Lumeno"}, {"Exif.Image.Orientation", "1"}});
    const QImage start = imaging::decodeFile(path("p.jpg")).image();
    QByteArray afterFirst;
    for (int round = 1; round <= 4; ++round) {
        QCOMPARE(turn(path("p.jpg"), imaging::TurnDirection::Right), imaging::TurnResult::Turned);
        if (round == 1)
            afterFirst = read(path("p.jpg"));
    }
    QCOMPARE(imaging::decodeFile(path("p.jpg")).image(), start); // no generation loss
    QCOMPARE(exifValue(path("p.jpg"), "Exif.Image.Make"), QStringLiteral("Lumeno"));
    QCOMPARE(exifValue(path("p.jpg"), "Exif.Image.Orientation"), QStringLiteral("1"));
    // Four more turns from there give back the very same file content.
    const QByteArray afterFour = read(path("p.jpg"));
    // The first four turns may lay the file out differently from the program that wrote it, so the
    // bytes are compared with those after the fourth turn and not with the original.
    for (int round = 1; round <= 4; ++round)
        turn(path("p.jpg"), imaging::TurnDirection::Right);
    QCOMPARE(read(path("p.jpg")), afterFour);
    QVERIFY(!afterFirst.isEmpty());
}

void TestTurnFile::orientedPhotoIsWrittenUpright()
{
    // Stored 64 x 32 with orientation 6: the viewer shows it 32 x 64.
    test::writeJpegWithOrientation(path("o.jpg"), test::gradientPicture(64, 32), 6);
    const QImage shown = imaging::decodeFile(path("o.jpg")).image();
    QCOMPARE(shown.size(), QSize(32, 64));
    // Orientation 6 already asks for a right quarter turn when shown. With one more, the stored
    // pixels have to move by a half turn in all, so the size is 64 x 32 again while the tag must
    // say 1.
    QCOMPARE(turn(path("o.jpg"), imaging::TurnDirection::Right), imaging::TurnResult::Turned);
    QCOMPARE(exifValue(path("o.jpg"), "Exif.Image.Orientation"), QStringLiteral("1"));
    const imaging::Picture after = imaging::decodeFile(path("o.jpg"));
    QCOMPARE(after.size(), QSize(64, 32));
    QVERIFY(test::maxChannelDifference(after.image(), turnedView(shown, true)) <= 12);
}

// Covers the turn that has to decode and encode again: 3000 / 16 is 187.5, so the bottom row of
// blocks is incomplete. The new file must have about the same quality as the old one, and its
// metadata must follow the new size.
void TestTurnFile::reencodedKeepsQualityAndMetadata()
{
    // 3000 high is no whole number of 16-pixel blocks: a right turn, which
    // moves the bottom edge to the left, has no lossless form.
    test::writePicture(path("big.jpg"), test::gradientPicture(4000, 3000), "jpeg", 85);
    setExif(path("big.jpg"), {{"Exif.Photo.DateTimeOriginal", "2024:05:01 10:20:30"},
                              {"Exif.Photo.PixelXDimension", "4000"},
                              {"Exif.Photo.PixelYDimension", "3000"}});
    const QImage before = imaging::decodeFile(path("big.jpg")).image();
    QCOMPARE(turn(path("big.jpg"), imaging::TurnDirection::Right), imaging::TurnResult::Turned);
    QVERIFY(test::maxChannelDifference(imaging::decodeFile(path("big.jpg")).image(), turnedView(before, true)) <= 12);
    QCOMPARE(imaging::decodeFile(path("big.jpg")).size(), QSize(3000, 4000));
    const auto quality = imaging::estimateJpegQuality(read(path("big.jpg")));
    // The estimate is taken from the turned file. A result within one of 85 shows that the quality
    // was carried over and not replaced by some fixed setting.
    QVERIFY(quality && qAbs(*quality - 85) <= 1);
    QCOMPARE(exifValue(path("big.jpg"), "Exif.Photo.DateTimeOriginal"), QStringLiteral("2024:05:01 10:20:30"));
    // These two tags describe the picture's size, so they have to swap with it: 4000 by 3000
    // becomes 3000 by 4000. The date next to them must come through unchanged.
    QCOMPARE(exifValue(path("big.jpg"), "Exif.Photo.PixelXDimension"), QStringLiteral("3000"));
    QCOMPARE(exifValue(path("big.jpg"), "Exif.Photo.PixelYDimension"), QStringLiteral("4000"));
}

void TestTurnFile::qualityEstimate_data()
{
    QTest::addColumn<int>("quality");
    for (int q : {10, 30, 50, 75, 90, 95, 100})
        QTest::newRow(qPrintable(QString::number(q))) << q;
}

void TestTurnFile::qualityEstimate()
{
    QFETCH(int, quality);
    test::writePicture(path("q.jpg"), test::gradientPicture(16, 16), "jpeg", quality);
    // The estimate may be off by one from the quality asked for. Data that is no JPEG must give no
    // value at all, not a low number that a caller could take for a real quality.
    const auto estimate = imaging::estimateJpegQuality(read(path("q.jpg")));
    QVERIFY(estimate.has_value());
    QVERIFY2(qAbs(*estimate - quality) <= 1, qPrintable(QString::number(*estimate)));
    QCOMPARE(imaging::estimateJpegQuality("not a jpeg"), std::nullopt);
}

void TestTurnFile::failedSaveLeavesThePhoto()
{
    test::writePicture(path("keep.png"), test::asymmetricPicture(300, 200), "png");
    const QByteArray before = read(path("keep.png"));
    // The limit is half the photo's own size, so the turned copy, which is of much the same size,
    // cannot be written whole. The turn must report this and leave the original byte for byte.
    const imaging::TurnResult result = test::withFileSizeLimit(
        rlim_t(before.size() / 2), [&] { return turn(path("keep.png"), imaging::TurnDirection::Right); });
    QCOMPARE(result, imaging::TurnResult::Failed);
    QCOMPARE(read(path("keep.png")), before);
}

void TestTurnFile::metadataThatCannotBeWrittenStillTurns_data()
{
    QTest::addColumn<QSize>("stored");
    // The two sizes lead to different ways of turning. 64 x 32 is made of whole 16-pixel blocks;
    // 60 x 36 is not, in either direction (3.75 by 2.25).
    QTest::newRow("lossless turn") << QSize(64, 32);
    QTest::newRow("re-encoded") << QSize(60, 36);
}

void TestTurnFile::metadataThatCannotBeWrittenStillTurns()
{
    // Metadata that reads but cannot be written back: the photo is turned
    // anyway, upright, and no stale orientation is left in it.
    QFETCH(QSize, stored);
    test::writeJpegWithOrientation(path("o.jpg"), test::gradientPicture(stored.width(), stored.height()), 6);
    const QImage shown = imaging::decodeFile(path("o.jpg")).image();
    // Takes the place of the metadata writer and gives no bytes for any input, which stands for a
    // photo whose metadata cannot be put back.
    const auto refuses = [](const QByteArray &, const imaging::Metadata &, int, int) -> std::optional<QByteArray> {
        return std::nullopt;
    };
    QCOMPARE(turn(path("o.jpg"), imaging::TurnDirection::Right, refuses), imaging::TurnResult::Turned);
    const imaging::Picture after = imaging::decodeFile(path("o.jpg"));
    // The size returns to the stored one because it is transposed twice: 60 x 36 is shown as 36 x
    // 60 by its orientation, and the turn makes that 60 x 36.
    QCOMPARE(after.size(), stored);
    QVERIFY(test::maxChannelDifference(after.image(), turnedView(shown, true)) <= 12);
    // Either the tag is gone or it says upright. A 6 left here would have viewers turn the
    // finished picture once more.
    const QString orientation = exifValue(path("o.jpg"), "Exif.Image.Orientation");
    QVERIFY2(orientation.isEmpty() || orientation == u"1", qPrintable(orientation));
}

void TestTurnFile::onlyRegularFilesAreTurned()
{
    // A pipe would block the read; a link to /dev/zero would read until
    // memory runs out.
    QCOMPARE(mkfifo(QFile::encodeName(path("pipe.jpg")).constData(), 0600), 0);
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path("zero.jpg")));
    QCOMPARE(turn(path("pipe.jpg"), imaging::TurnDirection::Right), imaging::TurnResult::Failed);
    QCOMPARE(turn(path("zero.jpg"), imaging::TurnDirection::Left), imaging::TurnResult::Failed);
}

// An empty text from the tool means success. QVERIFY2 returns just from this function, not from
// the test that called it, which is why tests look at currentTestFailed() after makeFixture.
void TestTurnFile::run(const QString &program, const QStringList &arguments)
{
    const QString failed = test::runTool(m_dir->path(), program, arguments);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

void TestTurnFile::makeFixture(const QString &name)
{
    const QString file = path(name);
    const QImage photo = test::gradientPicture(64, 48);
    QImage palette = test::asymmetricPicture(16, 12).convertToFormat(QImage::Format_Indexed8);
    QList<QRgb> table = palette.colorTable();
    table[0] = qRgba(10, 20, 30, 0);
    table[1] = qRgba(200, 100, 50, 128);
    palette.setColorTable(table);
    if (name == u"palette.png") {
        QVERIFY(palette.save(file));
    } else if (name == u"two colours.png") {
        // As an editor writes a drawing of two colours: one bit a pixel.
        QImage drawing(400, 300, QImage::Format_Mono);
        drawing.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 180)});
        for (int y = 0; y < 300; ++y) {
            for (int x = 0; x < 400; ++x)
                drawing.setPixel(x, y, (x < 120 && y < 40) || (x * 3 + y * 7) % 23 == 0 ? 1 : 0);
        }
        QVERIFY(drawing.save(file));
    } else if (name == u"rgba.png") {
        QImage rgba(40, 30, QImage::Format_ARGB32);
        for (int y = 0; y < 30; ++y) {
            for (int x = 0; x < 40; ++x)
                rgba.setPixel(x, y, qRgba(x * 6, y * 8, (x * y) & 0xff, (x * 7 + y * 13) & 0xff));
        }
        QVERIFY(rgba.save(file));
    } else if (name == u"deep.png") {
        QVERIFY(test::asymmetricPicture(32, 16).convertToFormat(QImage::Format_RGBA64).save(file));
    } else if (name == u"tagged.png") {
        QImage tagged = test::asymmetricPicture(24, 16);
        tagged.setColorSpace(QColorSpace(QColorSpace::AdobeRgb)); // written as its iCCP
        tagged.setText(QStringLiteral("Comment"), QStringLiteral("a comment"));
        tagged.setDotsPerMeterX(3780);
        tagged.setDotsPerMeterY(2835);
        QByteArray png;
        QBuffer buffer(&png);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && tagged.save(&buffer, "png"));
        Exiv2::ExifData exif;
        exif["Exif.Image.Make"] = "Lumeno";
        exif["Exif.Image.Orientation"] = uint16_t(7); // shown mirrored and turned already
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, Exiv2::bigEndian, exif);
        // iTXt: keyword, no compression, no language, no translated keyword, the packet.
        const QByteArray xmp = QByteArray("XML:com.adobe.xmp", 17) + QByteArray(5, '\0') +
                               "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
                               "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
                               "rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:Rating='4'/>"
                               "</rdf:RDF></x:xmpmeta>";
        png =
            withChunks(png, {{"eXIf", QByteArray(reinterpret_cast<const char *>(blob.data()), qsizetype(blob.size()))},
                             {"iTXt", xmp}});
        test::writeBytes(file, png);
    } else if (name == u"large exif.png" || name == u"exif after pixels.png") {
        // An orientation the decoder does not follow, so neither may the turn:
        // in an eXIf of more than 64 KB, or one after the pixels.
        const bool large = name == u"large exif.png";
        const QByteArray exif = test::exifWithOrientation(large ? 5 : 6) + QByteArray(large ? 70000 : 0, '\0');
        QByteArray png;
        QBuffer buffer(&png);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && test::asymmetricPicture(24, 16).save(&buffer, "png"));
        const QByteArray withExif = test::withPngChunk(png, "eXIf", exif);
        const QByteArray chunk = withExif.mid(33, withExif.size() - png.size()); // after the signature and IHDR
        test::writeBytes(file, large ? withExif : png.left(png.size() - 12) + chunk + png.right(12));
        QCOMPARE(imaging::decodeFile(file).size(), QSize(24, 16)); // shown as stored
    } else if (name == u"safe private chunk.png" || name == u"unsafe private chunk.png") {
        // A chunk no reader knows: copied when its fourth letter says it may be.
        test::writePicture(file, test::asymmetricPicture(24, 16), "png");
        test::writeBytes(file, test::withPngChunk(read(file), name.startsWith(u"safe") ? "prVt" : "prVT", "private"));
    } else if (name == u"link.png") {
        QVERIFY(palette.save(path("real.png")));
        QVERIFY(QFile::link(path("real.png"), file));
    } else if (name == u"hard link.png") {
        QVERIFY(palette.save(path("other name.png")));
        QCOMPARE(::link(QFile::encodeName(path("other name.png")).constData(), QFile::encodeName(file).constData()), 0);
    } else if (name == u"frames.gif" || name == u"gif named.jpg") {
        test::writeBytes(file, twoPaletteGif());
    } else if (name == u"wide pixels.gif" || name == u"odd pixels.gif") {
        // Pixels half as wide as high (turned: twice), or 35/64 (turned: no byte says it).
        QByteArray gif = twoPaletteGif();
        gif[12] = char(name == u"wide pixels.gif" ? 17 : 20);
        test::writeBytes(file, gif);
    } else if (name.startsWith(u"coded ")) {
        // As other programs write TIFFs: each coding and layout libtiff has.
        static const QMap<QString, QStringList> codings{
            {"coded lzw.tif", {"-c", "lzw:2"}},
            {"coded deflate tiles.tif", {"-c", "zip:2", "-t", "-w", "16", "-l", "16"}},
            {"coded packbits planes.tif", {"-c", "packbits", "-p", "separate", "-r", "5"}},
            {"coded big-endian.tif", {"-B", "-c", "lzw"}}, // of 16-bit samples
            {"coded bigtiff.tif", {"-8", "-c", "zip"}},
            {"coded fax.tif", {"-c", "g4"}},
            {"coded jpeg.tif", {"-c", "jpeg", "-r", "16"}},
            {"coded exif.tif", {"-c", "lzw"}},
        };
        const bool fax = name == u"coded fax.tif";
        QImage source = fax ? test::asymmetricPicture(37, 21).convertToFormat(QImage::Format_Mono) : photo;
        if (name == u"coded big-endian.tif")
            source = photo.convertToFormat(QImage::Format_RGBA64);
        source.setDotsPerMeterX(3780); // 96 dots an inch across, 72 down
        source.setDotsPerMeterY(2835);
        QVERIFY(source.save(path("plain.tif"), "tiff"));
        run("tiffcp", codings.value(name) + QStringList{"plain.tif", name});
        if (name == u"coded exif.tif")
            setExif(file, {{"Exif.Image.Make", "Lumeno"}, {"Exif.Photo.DateTimeOriginal", "2024:05:01 10:20:30"}});
    } else if (name == u"mirrored pages.tif") {
        // Shown mirrored, and mirrored about a diagonal: the turn composes with each.
        test::writeBytes(file, tiffOf({{10, 6, 3, 8, 2, samplesOf(10, 6, 3, 1), {{274, 2}}},
                                       {9, 5, 1, 8, 1, samplesOf(9, 5, 1, 1), {{274, 5}}}}));
    } else if (name == u"pages.tif" || name == u"tiff named.bmp") {
        QFile adobe(QStringLiteral("/usr/share/color/icc/colord/AdobeRGB1998.icc"));
        QVERIFY(adobe.open(QIODevice::ReadOnly));
        test::writeBytes(file, threePageTiff(adobe.readAll()));
    } else if (name == u"crowded.bmp") {
        // A one-bit bitmap whose pixels begin where its palette should be:
        // readers take the palette's colours from the pixel bytes.
        QVERIFY(test::asymmetricPicture(13, 7).convertToFormat(QImage::Format_Mono).save(file, "bmp"));
        QByteArray bmp = read(file);
        QCOMPARE(qFromLittleEndian<quint32>(bmp.constData() + 10), 62u);
        bmp.remove(54, 8);
        qToLittleEndian<quint32>(54, bmp.data() + 10);
        qToLittleEndian<quint32>(quint32(bmp.size()), bmp.data() + 2);
        test::writeBytes(file, bmp);
    } else if (name == u"profiled.bmp") {
        QFile adobe(QStringLiteral("/usr/share/color/icc/colord/AdobeRGB1998.icc"));
        QVERIFY(adobe.open(QIODevice::ReadOnly));
        test::writeBytes(file, bitmapV5(test::asymmetricPicture(9, 5), adobe.readAll()));
    } else if (name == u"palette.bmp") {
        QVERIFY(palette.save(file, "bmp"));
    } else if (name == u"mono.bmp") {
        QVERIFY(test::asymmetricPicture(13, 7).convertToFormat(QImage::Format_Mono).save(file, "bmp"));
    } else if (name == u"v3.bmp") {
        test::writeBitmapV3(file, test::asymmetricPicture(9, 5));
    } else if (name == u"rle.bmp") {
        test::writeRle8Bitmap(file, palette);
    } else if (name.endsWith(u".heic") || name.endsWith(u".avif") || name == u"heic named.jpg") {
        // The alpha pictures: transparent at one corner, half at another.
        QImage source = photo;
        if (name.contains(u"alpha")) {
            source = photo.convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < source.height(); ++y) {
                for (int x = 0; x < source.width(); ++x) {
                    const int alpha = x < 16 && y < 12 ? 0 : x >= 48 && y >= 24 ? 128 : 255;
                    source.setPixel(x, y, (source.pixel(x, y) & 0xffffff) | uint(alpha) << 24);
                }
            }
        }
        QVERIFY(source.save(path("source.png")));
        if (name.startsWith(u"mirrored")) // shown mirrored, then a quarter turned anticlockwise
            run("avifenc", {"-s", "8", "--irot", "1", "--imir", "0", "source.png", name});
        else if (name.endsWith(u".avif"))
            run("avifenc", {"-s", "8", "source.png", name});
        else
            run("heif-enc", {"-q", "90", "-t", "32", "source.png", "-o", "coded.heic"});
        if (!name.endsWith(u".avif"))
            QVERIFY(QFile::rename(path("coded.heic"), file));
        if (name == u"two metas.heic") { // a copy of its 'meta' appended, as some tools leave it
            const QByteArray heic = read(file);
            const qsizetype at = heic.indexOf("meta") - 4;
            QVERIFY(at >= 0);
            test::writeBytes(file, heic + heic.mid(at, qFromBigEndian<quint32>(heic.constData() + at)));
        }
        if (name == u"alpha.heic" || name == u"alpha.avif")
            QVERIFY(imaging::decodeFile(file).image().hasAlphaChannel());
        if (name == u"iloc version 2.heic") {
            const QByteArray widened = withIlocVersion2(read(file));
            QVERIFY(!widened.isEmpty());
            test::writeBytes(file, widened);
            QCOMPARE(imaging::decodeFile(file).size(), photo.size()); // read as it was
        }
    } else if (name.endsWith(u".webp") || name.endsWith(u".jxl")) {
        QImage tagged = photo;
        tagged.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
        QVERIFY(tagged.save(path("source.png")));
        QVERIFY(photo.mirrored().save(path("second.png")));
        if (name == u"lossless.webp" || name == u"tail.webp")
            run("cwebp", {"-quiet", "-lossless", "-exact", "-metadata", "icc", "source.png", "-o", name});
        else if (name == u"lossy.webp")
            run("cwebp", {"-quiet", "-q", "80", "source.png", "-o", name});
        else if (name == u"animated.webp")
            run("img2webp", {"-lossless", "source.png", "second.png", "-o", name});
        else
            run("cjxl", {"source.png", name, "-d", "0"});
        if (name == u"tail.webp")
            test::writeBytes(file, read(file) + jpegTail()); // bytes after the RIFF's end
    } else if (name == u"animated.png") {
        QVERIFY(photo.save(path("still.png")));
        test::writeBytes(file, test::withPngChunk(read(path("still.png")), "acTL", QByteArray("\0\0\0\2\0\0\0\0", 8)));
    } else if (name == u"restarts tail.jpg") {
        // 64 MCUs, each closed by a restart marker (RST0 to RST7, eight times over).
        const QByteArray jpeg = test::jpegWithRestarts(test::gradientPicture(256, 64));
        QVERIFY(jpeg.contains("\xff\xd7"));
        test::writeBytes(file, jpeg + jpegTail());
    } else if (name == u"commented.jpg" || name == u"long comment.jpg") {
        // Turned by re-encoding (sides of no whole blocks), or losslessly with
        // the longest comment a segment holds, which the metadata library cannot write.
        const bool whole = name == u"long comment.jpg";
        test::writeJpegWithOrientation(file, test::gradientPicture(whole ? 64 : 60, whole ? 32 : 36), 6);
        const QByteArray comment = whole ? QByteArray(65533, 'c') : QByteArray("kept through every turn");
        test::writeBytes(file, withJpegSegments(read(file), {{0xFE, comment}, {0xEC, QByteArray("Ducky\0\1\0\4", 9)}}));
    } else if (name == u"mpf.jpg" || name == u"tail.jpg") {
        test::writePicture(file, test::gradientPicture(32, 16), "jpeg", 90);
        QByteArray jpeg = read(file);
        if (name == u"mpf.jpg")
            jpeg.insert(2, QByteArray("\xff\xe2\x00\x0aMPF\x00II*\x00", 12)); // APP2 "MPF" first
        else
            jpeg += jpegTail(); // as a phone appends its video
        test::writeBytes(file, jpeg);
    } else {
        QFAIL(qPrintable(QStringLiteral("no fixture named ") + name));
    }
}

void TestTurnFile::contentIsKeptOrTheTurnRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("refused"); // the reason given; empty: turned, keeping all
    QTest::addColumn<int>("tolerance");   // of the decoded pixels against the source's turned
    const struct {
        const char *name, *refused;
        int tolerance;
    } rows[] = {
        {"palette.png", "", 0},
        {"two colours.png", "", 0},
        {"rgba.png", "", 0},
        {"deep.png", "", 0},
        {"tagged.png", "", 0},
        {"large exif.png", "", 0},
        {"exif after pixels.png", "", 0},
        {"safe private chunk.png", "", 0},
        {"unsafe private chunk.png", "в нём данные, которые поворот сделал бы неверными", 0},
        {"link.png", "", 0},
        {"frames.gif", "", 0},
        {"wide pixels.gif", "", 0},
        {"odd pixels.gif", "в нём данные, которые поворот сделал бы неверными", 0},
        {"crowded.bmp", "этот вид BMP не поворачивается", 0},
        {"tail.webp", "", 0},
        {"gif named.jpg", "", 0},
        {"pages.tif", "", 0},
        {"mirrored pages.tif", "", 0},
        {"coded lzw.tif", "", 0},
        {"coded deflate tiles.tif", "", 0},
        {"coded packbits planes.tif", "", 0},
        {"coded big-endian.tif", "", 0},
        {"coded bigtiff.tif", "", 0},
        {"coded fax.tif", "", 0},
        {"coded exif.tif", "", 0},
        {"coded jpeg.tif", "он сжат с потерями, и поворот ухудшил бы его", 0},
        {"tiff named.bmp", "", 0},
        {"palette.bmp", "", 0},
        {"mono.bmp", "", 0},
        {"v3.bmp", "", 0},
        {"profiled.bmp", "", 0},
        {"thumbnailed.heic", "", 2},
        {"photo.avif", "", 2},
        {"mirrored.avif", "", 2},
        {"alpha.heic", "", 2},
        {"iloc version 2.heic", "", 2},
        {"alpha.avif", "", 2},
        {"mirrored alpha.avif", "", 2},
        {"two metas.heic", "его части устроены так, что поворот мог бы их испортить", 0},
        {"heic named.jpg", "", 2},
        {"lossless.webp", "", 0},
        {"tail.jpg", "", 12},
        {"commented.jpg", "", 12},
        {"long comment.jpg", "", 12},
        {"restarts tail.jpg", "", 12},
        {"lossy.webp", "он сжат с потерями, и поворот ухудшил бы его", 0},
        {"animated.webp", "в нём несколько кадров", 0},
        {"lossless.jxl", "JPEG XL не поворачивается без перекодирования", 0},
        {"animated.png", "в нём несколько кадров", 0},
        {"mpf.jpg", "в нём несколько изображений", 0},
        {"hard link.png", "у файла есть другие имена (жёсткие ссылки)", 0},
        {"rle.bmp", "его пиксели сжаты", 0},
    };
    for (const auto &r : rows)
        QTest::newRow(r.name) << QString::fromUtf8(r.name) << QString::fromUtf8(r.refused) << r.tolerance;
}

void TestTurnFile::contentIsKeptOrTheTurnRefused()
{
    QFETCH(QString, name);
    QFETCH(QString, refused);
    QFETCH(int, tolerance);
    makeFixture(name);
    if (QTest::currentTestFailed())
        return;
    const QString file = path(name);
    const QString real = QFileInfo(file).canonicalFilePath(); // what a link leads to
    const QByteArray before = read(file);
    const Frames framesBefore = framesOf(file);
    const imaging::Format formatBefore = imaging::detectFormat(file);
    const QImage::Format depthBefore = QImageReader(file).imageFormat();
    const QString metadataBefore = metadataOf(file);
    const QByteArray profileBefore = imaging::decodeFile(file).iccProfile();
    const QImage thumbnailBefore = imaging::decodeFile(file, {QSize(30, 30)}).image();
    // The fixtures made with a profile carry it (a WebP's ICCP flag read right, say).
    for (const char *tagged : {"tagged.png", "pages.tif", "tiff named.bmp", "lossless.webp"})
        QVERIFY2(name != QLatin1String(tagged) || !profileBefore.isEmpty(), tagged);

    const imaging::TurnOutcome outcome = imaging::turnListedPhoto(file, imaging::TurnDirection::Right, {});
    if (!refused.isEmpty()) {
        QCOMPARE(outcome.result, imaging::TurnResult::Failed);
        QCOMPARE(messages::turnReason(outcome.reason, outcome.systemError), refused);
        QCOMPARE(read(file), before); // byte for byte
        return;
    }
    QCOMPARE(outcome.result, imaging::TurnResult::Turned);
    QCOMPARE(QFileInfo(file).isSymLink(), name.startsWith(u"link"));
    QCOMPARE(QFileInfo(file).canonicalFilePath(), real);
    QCOMPARE(imaging::detectFormat(file), formatBefore);     // never another format
    QCOMPARE(QImageReader(file).imageFormat(), depthBefore); // depth, palette, alpha
    QCOMPARE(metadataOf(file), metadataBefore);              // EXIF, XMP, IPTC
    QCOMPARE(imaging::decodeFile(file).iccProfile(), profileBefore);
    const Frames framesAfter = framesOf(file);
    QCOMPARE(framesAfter.size(), framesBefore.size()); // every frame and page
    QVERIFY(framesBefore.size() == QImageReader(file).imageCount() || framesBefore.size() == 1);
    for (int i = 0; i < framesBefore.size(); ++i) {
        QCOMPARE(framesAfter[i].size(), framesBefore[i].size().transposed());
        QCOMPARE(framesAfter[i].text(QStringLiteral("timing")), framesBefore[i].text(QStringLiteral("timing")));
        if (tolerance == 0) {
            QCOMPARE(framesAfter[i], turnedView(framesBefore[i], true)); // moved, never changed
            continue;
        }
        const int difference = test::maxChannelDifference(framesAfter[i], turnedView(framesBefore[i], true));
        QVERIFY2(difference <= tolerance, qPrintable(QStringLiteral("frame %1: %2").arg(i).arg(difference)));
    }
    const QByteArray after = read(file);
    if (formatBefore == imaging::Format::Png)
        QCOMPARE(pngChunksBesidePixels(after), pngChunksBesidePixels(before, true));
    if (formatBefore == imaging::Format::Heif || formatBefore == imaging::Format::Avif) {
        QCOMPARE(mdatOf(after), mdatOf(before)); // the coded pixels untouched
        // A thumbnail (the sheet's decode) turns with the photo.
        const imaging::DecodeHints small{QSize(30, 30)};
        const QImage thumbnail = imaging::decodeFile(file, small).image();
        QCOMPARE(thumbnail.size(), thumbnailBefore.size().transposed());
        QVERIFY(test::maxChannelDifference(thumbnail, turnedView(thumbnailBefore, true)) <= tolerance);
    }
    if (formatBefore == imaging::Format::Jpeg)
        QCOMPARE(jpegSegmentsBesideMetadata(after), jpegSegmentsBesideMetadata(before));
    if (formatBefore == imaging::Format::Bmp)
        QCOMPARE(bitmapFacts(after), bitmapFacts(before, true));
    if (formatBefore == imaging::Format::Tiff) {
        // The pixels themselves turned: a reader that ignores the orientation
        // tag (as many programs do) shows every page turned too.
        for (int i = 0; i < framesAfter.size(); ++i) {
            QImageReader reader(file);
            reader.setAutoTransform(false);
            QVERIFY(reader.jumpToImage(i));
            const QImage page = reader.read();
            QCOMPARE(page, framesAfter[i]);
            // Its resolutions across and down turned along.
            QCOMPARE(QSize(page.dotsPerMeterX(), page.dotsPerMeterY()),
                     QSize(framesBefore[i].dotsPerMeterY(), framesBefore[i].dotsPerMeterX()));
        }
    }
    if (formatBefore == imaging::Format::Gif) // the pixels' aspect turned along
        QCOMPARE(quint8(after.at(12)), quint8(before.at(12) == 17 ? 113 : before.at(12)));
    if (name == u"tail.webp")
        QVERIFY(after.endsWith(jpegTail()));
    if (name.endsWith(u"tail.jpg")) {
        QVERIFY(after.endsWith(jpegTail())); // kept after the turned picture, byte for byte
        QCOMPARE(imaging::jpegLayout(after).mainEnd, after.size() - jpegTail().size());
    }
    // And turned back: what it showed at first, every frame.
    QCOMPARE(imaging::turnListedPhoto(file, imaging::TurnDirection::Left, {}).result, imaging::TurnResult::Turned);
    if (formatBefore == imaging::Format::Gif)
        QCOMPARE(read(file).at(12), before.at(12)); // its pixels' aspect
    const Frames back = framesOf(file);
    QCOMPARE(back.size(), framesBefore.size());
    for (int i = 0; i < back.size(); ++i) {
        if (tolerance == 0)
            QCOMPARE(back[i], framesBefore[i]);
        else
            QVERIFY(test::maxChannelDifference(back[i], framesBefore[i]) <= 2 * tolerance);
    }
    QCOMPARE(metadataOf(file), metadataBefore);
    if (formatBefore == imaging::Format::Tiff) {
        // Its new pixels where the old lay: uncompressed, the file keeps its
        // size; coded again (to another size), it grows by its pixels at
        // most, however often it is turned.
        for (int round = 0; round < 3; ++round) {
            const qsizetype now = read(file).size();
            if (!name.startsWith(u"coded "))
                QCOMPARE(now, before.size());
            QVERIFY2(now <= 2 * before.size() + 64, qPrintable(QStringLiteral("%1 to %2").arg(before.size()).arg(now)));
            for (const auto direction : {imaging::TurnDirection::Right, imaging::TurnDirection::Left})
                QCOMPARE(imaging::turnListedPhoto(file, direction, {}).result, imaging::TurnResult::Turned);
        }
        QCOMPARE(framesOf(file), framesBefore);
    }
}

// Uses the metadata writer as a way into the middle of a turn: it is called after the photo has
// been read and before the result is put in place, so a write made from it falls between the two.
void TestTurnFile::fileWrittenDuringTheTurnIsKept()
{
    // Another program still writing the photo while it is turned: what it
    // wrote stays, and the turn says why it did not happen.
    test::writePicture(path("busy.jpg"), test::gradientPicture(64, 32), "jpeg", 90);
    setExif(path("busy.jpg"), {{"Exif.Image.Make", "Lumeno"}});
    const QString file = path("busy.jpg");
    // Appends to the photo, then does the real metadata work so that nothing else gives the turn a
    // reason to fail. The appended bytes are in the file at the latest when busy is destroyed,
    // which happens before the turn goes on.
    const auto appendingWriter = [&](const QByteArray &jpeg, const imaging::Metadata &meta, int width, int height) {
        QFile busy(file);
        if (busy.open(QIODevice::Append))
            busy.write("more bytes");
        return imaging::writeMetadata(jpeg, meta, width, height);
    };
    const QByteArray before = read(file);
    const imaging::TurnOutcome outcome = imaging::turnPhotoFile(file, imaging::TurnDirection::Right, appendingWriter);
    QCOMPARE(outcome.result, imaging::TurnResult::Failed);
    QCOMPARE(outcome.reason, imaging::TurnRefusal::ChangedMeanwhile);
    QCOMPARE(messages::turnReason(outcome.reason), QStringLiteral("файл изменился, пока его поворачивали"));
    // The old content with the appended bytes, and nothing else: the turned picture must not have
    // replaced what the other program wrote.
    QCOMPARE(read(file), before + "more bytes");
}

void TestTurnFile::brokenCopiesTurnCleanly_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name :
         {"tagged.png", "frames.gif", "pages.tif", "palette.bmp", "thumbnailed.heic", "photo.avif", "lossless.webp"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestTurnFile::brokenCopiesTurnCleanly()
{
    // Cut short or garbled, a file is turned or refused and left as it was:
    // never read past its end, never written in part.
    QFETCH(QString, name);
    makeFixture(name);
    if (QTest::currentTestFailed())
        return;
    const QByteArray whole = read(path(name));
    QList<QByteArray> copies;
    // Copies cut to a percentage of the length, plus 9 bytes so that even the shortest has a
    // little more than a signature. A file of 1000 bytes gives copies from 19 to 649 bytes.
    for (int cut : {1, 2, 4, 8, 16, 32, 64})
        copies << whole.left(whole.size() * cut / 100 + 9);
    // The fixed seed makes the garbled copies the same on each run for the same file, so a failure
    // can be repeated.
    QRandomGenerator random(1234);
    for (int i = 0; i < 40; ++i) {
        QByteArray garbled = whole;
        // One to four bytes are overwritten, depending on i. With the 7 cut copies this makes 47
        // for each file.
        for (int j = 0; j < 1 + i % 4; ++j)
            garbled[random.bounded(int(garbled.size()))] = char(random.bounded(256));
        copies << garbled;
    }
    int turned = 0;
    for (const QByteArray &copy : copies) {
        test::writeBytes(path(name), copy);
        const imaging::TurnOutcome outcome = imaging::turnPhotoFile(path(name), imaging::TurnDirection::Right);
        // A damaged copy may still turn, for example when the change fell on pixel data, so both
        // outcomes are accepted. Those that are refused must give a reason and keep their bytes.
        if (outcome.result == imaging::TurnResult::Turned) {
            ++turned;
            continue;
        }
        QVERIFY(!messages::turnReason(outcome.reason, outcome.systemError).isEmpty());
        QCOMPARE(read(path(name)), copy);
    }
    qInfo("%d of %lld broken copies turned", turned, qsizetype(copies.size()));
}

void TestTurnFile::fullDiskIsReported()
{
    // Too little room for the new file: the photo stays as it was, and the reason is given.
    test::writePicture(path("full.png"), test::asymmetricPicture(300, 200), "png");
    const QByteArray before = read(path("full.png"));
    const imaging::TurnOutcome outcome = test::withFileSizeLimit(rlim_t(before.size() / 2), [&] {
        return imaging::turnPhotoFile(path("full.png"), imaging::TurnDirection::Left);
    });
    QCOMPARE(outcome.result, imaging::TurnResult::Failed);
    QVERIFY(!messages::turnReason(outcome.reason, outcome.systemError).isEmpty());
    QCOMPARE(read(path("full.png")), before);
    // Hidden files are listed too, so a temporary file left behind by the failed write would show
    // up here whatever its name.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"full.png"}); // nothing left over
    // A name of 250 bytes turns: the temporary name is short whatever the name.
    const QString longName = QString(246, u'l') + QStringLiteral(".png");
    // The copy and its turn run outside the size limit, so this turn is expected to succeed. The
    // name is 246 + 4 = 250 bytes, close to the usual limit of 255, which leaves no room for a
    // temporary name made by adding much to it.
    QVERIFY(QFile::copy(path("full.png"), path(longName)));
    QCOMPARE(turn(path(longName), imaging::TurnDirection::Left), imaging::TurnResult::Turned);
    QCOMPARE(imaging::decodeFile(path(longName)).size(), QSize(200, 300));
}

void TestTurnFile::tiffOfAnyDepthTurnsPixelForPixel_data()
{
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("orientation");
    QTest::newRow("grey of 12 bits") << 1 << 12 << 1;
    QTest::newRow("grey of 5 bits, shown mirrored") << 1 << 5 << 2;
    QTest::newRow("RGB of 10 bits, turned already") << 3 << 10 << 6;
    QTest::newRow("grey of 4 bits") << 1 << 4 << 1;
    QTest::newRow("RGB of 2 bits, shown mirrored and turned") << 3 << 2 << 7;
}

void TestTurnFile::tiffOfAnyDepthTurnsPixelForPixel()
{
    // Samples of a depth no viewer here draws: each pixel of the turned
    // page is the one the turn brings there, read as the file holds it.
    QFETCH(int, samples);
    QFETCH(int, bits);
    QFETCH(int, orientation);
    const int width = 13, height = 7;
    const int pixelBits = samples * bits;
    const qsizetype rowBytes = (qsizetype(width) * pixelBits + 7) / 8;
    QByteArray packed(rowBytes * height, '\0');
    for (qsizetype i = 0; i < packed.size(); ++i)
        packed[i] = char((i * 89 + 31) & 0xff);
    for (int y = 0; y < height; ++y) // padding bits clear
        packed[(y + 1) * rowBytes - 1] = char(packed[(y + 1) * rowBytes - 1] & (0xff << ((8 - (width * pixelBits) % 8) % 8)));
    test::writeBytes(path("deep.tif"), tiffOf({{width, height, samples, bits, samples == 3 ? 2 : 1, packed,
                                                {{274, quint16(orientation)}}}}));
    const auto before = imaging::readTiffPage(read(path("deep.tif")), 0, 1 << 20);
    QVERIFY(before.raster);
    QCOMPARE(turn(path("deep.tif"), imaging::TurnDirection::Right), imaging::TurnResult::Turned);
    const auto after = imaging::readTiffPage(read(path("deep.tif")), 0, 1 << 20);
    QVERIFY(after.raster);
    QCOMPARE(after.raster->coding.orientation, 1);
    // Each pixel as a whole unit: where the stored picture shows it, and then turned right.
    const int unit = (pixelBits + 7) / 8;
    const QByteArray was = imaging::unpackedPixels(before.raster->planes[0], width, height, rowBytes, pixelBits);
    QImage stored(width, height, QImage::Format_ARGB32); // pixel numbers in a picture, to move as a viewer would
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            stored.setPixel(x, y, uint(y * width + x));
    QImage upright = stored;
    if (orientation == 2)
        upright = stored.mirrored(true, false);
    else if (orientation == 6)
        upright = stored.transformed(QTransform().rotate(90));
    else if (orientation == 7) // mirrored, then a quarter turned right
        upright = stored.mirrored(true, false).transformed(QTransform().rotate(90));
    const QImage expected = upright.transformed(QTransform().rotate(90));
    QCOMPARE(int(after.raster->coding.width), expected.width());
    QCOMPARE(int(after.raster->coding.length), expected.height());
    const QByteArray now = imaging::unpackedPixels(after.raster->planes[0], after.raster->coding.width,
                                                   after.raster->coding.length, after.raster->coding.rowBytes(), pixelBits);
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            const qsizetype from = qsizetype(expected.pixel(x, y) & 0xffffff) * unit;
            const qsizetype to = (qsizetype(y) * expected.width() + x) * unit;
            QCOMPARE(now.mid(to, unit).toHex(), was.mid(from, unit).toHex());
        }
    }
    // Packed again, the units are the file's bits.
    QCOMPARE(imaging::packedPixels(was, width, height, pixelBits), packed);
}

// Supplies main() and the application object. The class with Q_OBJECT is declared in a source file
// and not in a header, so the code moc generates for it has to be included after the class.
QTEST_MAIN(TestTurnFile)
#include "test_turn_file.moc"
