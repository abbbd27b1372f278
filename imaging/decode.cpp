#include "picture.h"

#include "colour.h"
#include "decode_limits.h"
#include "file_probes.h"
#include "heif.h"
#include "jxl.h"
#include "jpeg.h"
#include "metadata.h"
#include "metafile.h"
#include "png_reader.h"
#include "raw.h"
#include "webp.h"

#include "core/log.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QLoggingCategory>
#include <QtEndian>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cstring>
#include <unistd.h>

// Format sniffing and the decode dispatch: which decoder a file's content
// goes to, with the bounds each is held to.

namespace lumeno::imaging {

namespace {

// The format Qt's reader names, among the raster formats Qt reads.
Format rasterFormatOf(const QByteArray &qtName)
{
    return familyOfQtName(qtName);
}

// The Qt reader for a format; a bitmap without its file header is a bare DIB.
QByteArray readerNameOf(Format format, const QByteArray &head)
{
    if (format == Format::Bmp && !head.startsWith("BM"))
        return "dib";
    return QByteArray(familyEntry(format).qtNames).split(' ').value(0);
}

// The picture turned upright from an EXIF orientation (2 to 8): mirrored or
// flipped first, then turned a quarter clockwise, as the JPEG reader does.
QImage upright(QImage image, int orientation)
{
    if (orientation == 8)
        return image.transformed(QTransform().rotate(270));
    const bool mirror = orientation == 2 || orientation == 3 || orientation == 7;
    const bool flip = orientation == 3 || orientation == 4 || orientation == 5;
    image = std::move(image).mirrored(mirror, flip);
    if (orientation >= 5 && orientation <= 7)
        image = image.transformed(QTransform().rotate(90));
    return image;
}

// The EXIF orientation (1 to 8) of a reader's transformation.
int orientationOf(QImageIOHandler::Transformations transformation)
{
    static constexpr int orientations[8] = {1, 2, 4, 3, 6, 7, 5, 8}; // by the flags mirror 1, flip 2, rotate90 4
    return orientations[int(transformation) & 7];
}

Picture decodeRaster(QIODevice &device, const QByteArray &qtName, Format format, qint64 fileSize,
                     const DecodeHints &hints, int orientation = 1)
{
    QImageReader reader(&device, qtName);
    reader.setAutoTransform(true);
    QSize raw = reader.size();
    if (raw.height() < 0 && raw.height() != -1)
        raw.setHeight(-raw.height()); // a bitmap stored top-down
    const QImageIOHandler::Transformations transformation = reader.transformation();
    const bool turned = orientation >= 5 || transformation.testFlag(QImageIOHandler::TransformationRotate90);
    // Only a JPEG is read reduced; the limit is on what is decoded.
    const int reduction = format == Format::Jpeg ? reductionFor(raw, turned, hints.fitBox) : 1;
    if (!raw.isValid() || raw.isEmpty())
        return Picture::failed(DecodeFailure::Broken, qtName.constData(), QStringLiteral("no size in its header"));
    if (!sizeAllowed(raw, fileSize, reduction))
        return refusedForSize(raw, fileSize, reduction, qtName.constData());
    // Qt's own turn drops the colour space of a TIFF: the pixels are read as
    // stored and turned here (a JPEG's reduced read turns in the reader).
    const bool ownTransformation = format != Format::Jpeg && transformation != QImageIOHandler::TransformationNone;
    if (ownTransformation)
        reader.setAutoTransform(false);

    if (reduction > 1)
        reader.setScaledSize(
            QSize((raw.width() + reduction - 1) / reduction, (raw.height() + reduction - 1) / reduction));

    if (format == Format::Ico) {
        // An icon holds several pictures: take the largest, as the desktop shows it.
        int best = -1;
        qint64 bestPixels = 0;
        for (int i = 0; i < reader.imageCount() && i < 256; ++i) {
            if (!reader.jumpToImage(i))
                break;
            const QSize entry = reader.size();
            const qint64 pixels = qint64(entry.width()) * entry.height();
            if (sizeAllowed(entry, fileSize) && pixels > bestPixels) {
                best = i;
                bestPixels = pixels;
            }
        }
        if (best < 0 || !reader.jumpToImage(best))
            return {};
        QImage icon = reader.read();
        if (icon.isNull())
            return {};
        return Picture(std::move(icon));
    }

    // Only the JPEG decoder writes every pixel of the buffer it is given; any
    // other could leave the previous photo's pixels or palette showing through.
    QImage *reuse = format == Format::Jpeg ? hints.reuse : nullptr;
    QImage image;
    if (reuse) {
        image.swap(*reuse);
    } else if (format != Format::Jpeg && reader.imageFormat() != QImage::Format_Invalid) {
        // The others get a cleared buffer: what they leave unwritten (the gaps
        // of a run-length bitmap) is then the same every time.
        image = QImage(raw, reader.imageFormat());
        image.fill(0);
    }
    if (!reader.read(&image) || image.isNull()) {
        if (reuse)
            image.swap(*reuse);
        return Picture::failed(DecodeFailure::Broken, qtName.constData(), reader.errorString());
    }
    // The embedded profile goes with the picture, which converts its pixels
    // where it is drawn: the image itself holds no colour space.
    QByteArray icc = image.colorSpace().isValid() ? image.colorSpace().iccProfile() : QByteArray();
    if (ownTransformation)
        image = upright(std::move(image), orientationOf(transformation));
    if (orientation > 1)
        image = upright(std::move(image), orientation);
    image.setColorSpace(QColorSpace());
    // Decoded reduced, the picture keeps its own size; otherwise the pixels say it.
    const QSize own = reader.scaledSize().isValid() ? (turned ? raw.transposed() : raw) : image.size();
    Picture picture(std::move(image), own);
    picture.setIccProfile(std::move(icc));
    return picture;
}

// Reads the rest of a device of this size into bytes, whose memory is used
// again where it is large enough (fresh memory costs a page fault for every
// 4 KB of a photo's file); false when nothing could be read.
bool readWhole(QIODevice &device, qint64 size, QByteArray &bytes)
{
    bytes.resize(size - device.pos());
    const qint64 read = device.read(bytes.data(), bytes.size());
    bytes.resize(std::max<qint64>(read, 0));
    return read > 0;
}

// A file's bytes read whole into the caller's bytes (DecodeHints::readInto),
// whose memory is used again, and handed back to it as they go.
class ReadBytes {
public:
    explicit ReadBytes(const DecodeHints &hints) : m_into(hints.readInto)
    {
        if (m_into)
            m_bytes.swap(*m_into);
    }
    ~ReadBytes()
    {
        if (m_into)
            m_into->swap(m_bytes);
    }
    ReadBytes(const ReadBytes &) = delete;
    ReadBytes &operator=(const ReadBytes &) = delete;
    bool from(QIODevice &device, qint64 size) { return readWhole(device, size, m_bytes); }
    QByteArray &bytes() { return m_bytes; }

private:
    QByteArray *m_into;
    QByteArray m_bytes;
};

// Decodes a PNG of 8-bit RGB or RGBA pixels (most photos saved as PNG)
// through libdeflate, into the caller's buffer when it fits, turned upright
// by its eXIf; 0 x 0 for one it leaves to Qt's decoder (another kind, or
// broken: libpng may still show part of it).
Picture decodePngDirectly(QIODevice &device, qint64 size, const DecodeHints &hints, const PngFacts &facts)
{
    constexpr qint64 kMaxPngBytes = 512LL * 1024 * 1024;
    if (size < 33 || size > kMaxPngBytes)
        return {};
    const QByteArray head = device.peek(33);
    if (head.size() < 33 || head[24] != 8 || (head[25] != 2 && head[25] != 6) || head[28] != 0)
        return {}; // another kind
    const QSize declared(int(qMin<quint32>(qFromBigEndian<quint32>(head.constData() + 16), 1u << 30)),
                         int(qMin<quint32>(qFromBigEndian<quint32>(head.constData() + 20), 1u << 30)));
    if (!sizeAllowed(declared, size))
        return {}; // refused by Qt's decoder's path, with its reason
    ReadBytes read(hints);
    if (!read.from(device, size))
        return {};
    SimplePngOptions options;
    options.colourChunks = true;
    options.into = hints.reuse;
    options.rearrange = &read.bytes(); // read only here
    std::optional<QImage> decoded = decodeSimplePng(read.bytes(), 1 << 30, options);
    if (!decoded || decoded->isNull())
        return {};
    QImage image = std::move(*decoded);
    // As Qt's reader tells it: an sRGB chunk's profile, else the file's own.
    QByteArray icc = image.colorSpace().isValid() ? image.colorSpace().iccProfile() : facts.icc;
    image.setColorSpace(QColorSpace());
    if (facts.orientation > 1)
        image = upright(std::move(image), facts.orientation);
    Picture picture(std::move(image));
    picture.setIccProfile(std::move(icc));
    return picture;
}

// Decodes a JPEG with libjpeg-turbo, reduced for the box it is shown in and
// turned upright; 0 x 0 for one it leaves to Qt's decoder (CMYK without its
// own profile, 12 bits, broken, or a file larger than any photo), or that no
// decoder may take (refused set: a progressive JPEG of too many scans).
Picture decodeJpegDirectly(QIODevice &device, qint64 size, const DecodeHints &hints, bool &refused)
{
    constexpr qint64 kMaxJpegBytes = 512LL * 1024 * 1024;
    if (size <= 0 || size > kMaxJpegBytes)
        return {};
    ReadBytes read(hints);
    if (!read.from(device, size))
        return {};
    const QByteArray &bytes = read.bytes();
    const QSize raw = jpegSize(bytes);
    const int orientation = jpegOrientation(bytes);
    const int reduction = reductionFor(raw, orientation >= 5, hints.fitBox);
    if (!sizeAllowed(raw, size, reduction))
        return {};
    // Refused before any decoder, this one or Qt's (which has no such limit),
    // spends time on it. Only a file whose first scan leaves room for more is
    // counted: the decoders stop one of a single scan at its second.
    if (const int scans = jpegMayHaveManyScans(bytes) ? jpegScanCount(bytes) : 1; scans > kMostJpegScans) {
        refused = true;
        return Picture::failed(DecodeFailure::TooLarge, "jpeg", QStringLiteral("%1 scans").arg(scans));
    }
    QByteArray icc = jpegIccProfile(bytes);
    ReducedJpeg decoded = decodeJpegReduced(bytes, reduction, hints.fast, hints.reuse, icc);
    if (decoded.refused) {
        refused = true;
        return Picture::failed(DecodeFailure::TooLarge, "jpeg", QStringLiteral("too many scans"));
    }
    QImage image = std::move(decoded.image);
    if (image.isNull())
        return {};
    if (orientation > 1)
        image = upright(std::move(image), orientation);
    Picture picture(std::move(image), orientation >= 5 ? raw.transposed() : raw);
    if (!decoded.fromCmyk) // from CMYK, the pixels are sRGB already
        picture.setIccProfile(std::move(icc));
    return picture;
}

// A file of today's formats larger than any photo is refused before it is read.
constexpr qint64 kMaxTodaysBytes = 512LL * 1024 * 1024;

// HEIF, AVIF, WebP or JPEG XL by a file's first bytes, else Unknown.
Format todaysFormatOf(QByteArrayView head)
{
    if (const Format heif = heifFormatOf(head); heif != Format::None)
        return heif;
    if (isWebp(head))
        return Format::Webp;
    return isJxl(head) ? Format::Jxl : Format::None;
}

// A HEIF file is read where libheif asks; the others whole.
Picture decodeTodays(Format format, QIODevice &device, const DecodeHints &hints)
{
    switch (format) {
    case Format::Heif:
    case Format::Avif: return decodeHeif(device, hints);
    case Format::Webp: return decodeWebp(device.readAll(), hints.fitBox);
    case Format::Jxl: return decodeJxl(device.readAll(), hints);
    default: return {};
    }
}

// The size of a WebP or JPEG XL picture from its header.
QSize todaysSize(Format format, const QByteArray &file)
{
    return format == Format::Webp ? webpSize(file) : jxlSize(file);
}

// Decodes a picture's content from a device at its start, of the expected
// format only unless that is Unknown.
Picture decodeDevice(QIODevice &device, qint64 size, const ReadAt &readAt, Format expected, const DecodeHints &hints)
{
    const Format meta = metafileFormatOf(device.peek(64));
    const auto another = [] {
        return Picture::failed(DecodeFailure::Unsupported, "decoder", QStringLiteral("another format than expected"));
    };
    if (meta != Format::None) {
        if (expected != Format::None && expected != meta)
            return another();
        if (size <= 0 || size > kMaxMetafileBytes) // refused before anything of it is read
            return Picture::failed(DecodeFailure::TooLarge, "metafile");
        return renderMetafile(device.readAll(), meta, hints.fitBox);
    }
    if (isRawContent(readAt, size)) {
        if (expected != Format::None && expected != Format::Raw)
            return another();
        // LibRaw reads a file where it needs; anything else it is given whole.
        if (auto *file = qobject_cast<QFile *>(&device); file && !file->fileName().isEmpty())
            return decodeRawFile(file->fileName(), hints);
        if (size <= 0 || size > kMaxTodaysBytes)
            return Picture::failed(DecodeFailure::TooLarge, "libraw", QStringLiteral("a file over 512 MB"));
        return decodeRawBytes(device.readAll(), hints);
    }
    if (const Format todays = todaysFormatOf(device.peek(64)); todays != Format::None) {
        if (expected != Format::None && expected != todays)
            return another();
        if (size <= 0 || size > kMaxTodaysBytes)
            return Picture::failed(DecodeFailure::TooLarge, "decoder", QStringLiteral("a file over 512 MB"));
        return decodeTodays(todays, device, hints);
    }
    const QByteArray head = device.peek(18);
    // A JPEG by its signature; the rest as Qt's readers tell them.
    const Format format =
        head.startsWith("\xFF\xD8\xFF") ? Format::Jpeg : rasterFormatOf(QImageReader::imageFormat(&device));
    if (format == Format::None)
        return Picture::failed(DecodeFailure::Unsupported, "decoder", QStringLiteral("no decoder knows its content"));
    if (expected != Format::None && expected != format)
        return another();
    if (format == Format::Jpeg) {
        bool refused = false;
        Picture jpeg = decodeJpegDirectly(device, size, hints, refused);
        if (!jpeg.isNull() || refused)
            return jpeg;
        device.seek(0); // read again by Qt's decoder
    }
    if (format == Format::Png) {
        const PngFacts png = inspectPng(readAt, size);
        if (!png.sound)
            return Picture::failed(DecodeFailure::Broken, "png", QStringLiteral("a chunk runs past the file's end"));
        if (Picture simple = decodePngDirectly(device, size, hints, png); !simple.isNull())
            return simple;
        device.seek(0); // read again by Qt's decoder
        Picture picture = decodeRaster(device, "png", format, size, hints, png.orientation);
        // A profile Qt cannot read (one of lookup tables) is still the photo's.
        if (!picture.isNull() && picture.iccProfile().isEmpty())
            picture.setIccProfile(png.icc);
        return picture;
    }
    if (format == Format::Gif) {
        Picture gif = decodeRaster(device, "gif", format, size, hints);
        if (!gif.isNull())
            gif.setIccProfile(gifIccProfile(readAt, size));
        return gif;
    }
    if (format == Format::Bmp && head.startsWith("BM") && head.size() == 18 &&
        qFromLittleEndian<quint32>(head.constData() + 14) == 56) {
        // A version 3 header is the common header followed by four masks; told
        // it is the common header, the reader takes the first three masks.
        QByteArray common(4, Qt::Uninitialized);
        qToLittleEndian<quint32>(40, common.data());
        PatchedDevice patched(device, 14, common);
        return decodeRaster(patched, "bmp", format, size, hints);
    }
    Picture picture = decodeRaster(device, readerNameOf(format, head), format, size, hints);
    if (format == Format::Tiff && !picture.isNull() && picture.iccProfile().isEmpty())
        picture.setIccProfile(tiffIccProfile(readAt, size));
    return picture;
}

// Reads an open file at any offset, without moving it.
ReadAt readerAt(QFile &file)
{
    const int fd = file.handle();
    return [fd](char *data, qint64 length, qint64 at) { return qint64(::pread(fd, data, size_t(length), at)); };
}

// A decode whose allocation failed (beyond an address-space limit, say) is refused.
template <typename Decode>
Picture withinMemory(Decode decode)
{
    try {
        return decode();
    } catch (const std::bad_alloc &) {
        return Picture::failed(DecodeFailure::TooLarge, "memory", QStringLiteral("out of memory"));
    }
}

Picture decodeFileOf(const QString &path, Format expected, const DecodeHints &hints)
{
    QFile file(path);
    if (!openPhotoFile(file))
        return Picture::failed(DecodeFailure::Unreadable, "file", file.errorString());
    return withinMemory([&] { return decodeDevice(file, file.size(), readerAt(file), expected, hints); });
}

Format formatOfDevice(QIODevice &device)
{
    QByteArray head = device.peek(64);
    if (head.size() >= 8 && head.sliced(4, 4) == "ftyp") {
        // A HEIF or AVIF file's brands, all of them: its ftyp box whole (a
        // phone's may list many), within reason.
        constexpr int kLongestFtyp = 4096;
        const quint32 box = qFromBigEndian<quint32>(head.constData());
        if (box > quint32(head.size()))
            head = device.peek(int(std::min<quint32>(box, kLongestFtyp)));
    }
    const Format meta = metafileFormatOf(head);
    if (meta != Format::None)
        return meta;
    const ReadAt readAt = [&device](char *data, qint64 length, qint64 at) -> qint64 {
        const qint64 was = device.pos();
        if (!device.seek(at))
            return 0;
        const qint64 read = device.read(data, length);
        device.seek(was);
        return std::max<qint64>(read, 0);
    };
    if (isRawContent(readAt, device.size()))
        return Format::Raw;
    if (const Format todays = todaysFormatOf(head); todays != Format::None)
        return todays;
    if (head.startsWith("\xFF\xD8\xFF"))
        return Format::Jpeg;
    return rasterFormatOf(QImageReader::imageFormat(&device));
}

} // namespace

Format detectFormat(const QString &path)
{
    QFile file(path);
    if (!openPhotoFile(file))
        return Format::None;
    return formatOfDevice(file);
}

Format detectContentFormat(const QByteArray &bytes)
{
    QByteArray data = bytes; // shared, not copied
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    return formatOfDevice(buffer);
}

Picture decodeFileAs(const QString &path, Format format, const DecodeHints &hints)
{
    Picture picture = format == Format::None ? Picture() : decodeFileOf(path, format, hints);
    if (picture.isNull())
        qCWarning(lcDecode) << "not decoded as its extension says:" << path;
    return picture;
}

Picture decodeFile(const QString &path, const DecodeHints &hints)
{
    Picture picture = decodeFileOf(path, Format::None, hints);
    if (picture.isNull())
        qCWarning(lcDecode) << "not decoded:" << path;
    return picture;
}

Picture decodeBytes(const QByteArray &bytes, const DecodeHints &hints)
{
    QByteArray data = bytes; // shared, not copied
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    return withinMemory([&] { return decodeDevice(buffer, bytes.size(), readerOf(bytes), Format::None, hints); });
}

qint64 decodedBytes(const QString &path, QSize fitBox)
{
    const QSize size = pictureSize(path);
    if (size.isEmpty())
        return 0;
    const Format format = detectFormat(path);
    if (format == Format::Jpeg) {
        const qint64 d = reductionFor(size, false, fitBox);
        return ((size.width() + d - 1) / d) * ((size.height() + d - 1) / d) * 4;
    }
    if ((format == Format::Wmf || format == Format::Emf) && fitBox.isValid())
        return qint64(fitBox.width()) * fitBox.height() * 4;
    return qint64(size.width()) * size.height() * 4;
}

QSize pictureSize(const QString &path)
{
    QFile file(path);
    if (!openPhotoFile(file))
        return {0, 0};
    const QByteArray head = file.peek(64);
    if (head.startsWith("\xFF\xD8\xFF")) {
        // The header and the EXIF block are near the start.
        const QByteArray start = file.read(256 * 1024);
        const QSize raw = jpegSize(start);
        if (!raw.isEmpty())
            return jpegOrientation(start) >= 5 ? raw.transposed() : raw;
        file.seek(0);
    }
    if (isRawContent(readerAt(file), file.size()))
        return rawPhotoSize(path);
    if (const Format todays = todaysFormatOf(head); todays != Format::None) {
        if (todays == Format::Heif || todays == Format::Avif)
            return heifSize(file);
        // The header is near the start; the whole file only when it is not.
        QByteArray start = file.read(256 * 1024);
        const QSize size = todaysSize(todays, start);
        if (!size.isEmpty() || file.atEnd() || file.size() > kMaxTodaysBytes)
            return size;
        return todaysSize(todays, start + file.readAll());
    }
    if (metafileFormatOf(head) == Format::None) {
        QImageReader reader(&file);
        reader.setAutoTransform(true);
        QSize size = reader.size();
        if (size.isValid() && !size.isEmpty()) {
            if (reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
                size.transpose();
            return size;
        }
    }
    return decodeFile(path).size();
}

} // namespace lumeno::imaging
