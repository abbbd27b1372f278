#include "raw.h"

#include "decode_limits.h"

#include "core/log.h"

#include <QColorSpace>
#include <QDeadlineTimer>
#include <QFile>
#include <QTransform>
#include <QtEndian>

#include <libraw/libraw.h>

#include <functional>
#include <memory>

namespace lumeno::imaging {

namespace {

// LibRaw's allocations for one file, at most.
constexpr unsigned kMostRawMemoryMb = 1024;

// A TIFF's tag as its first page holds it: type, count and the value's
// first four bytes (or where the value lies).
struct TiffTag {
    quint16 type = 0;
    quint32 count = 0;
    quint32 value = 0; // inline value, or offset of a longer one
    bool found = false;
};

class TiffPage {
public:
    TiffPage(const ReadAt &readAt, qint64 size) : m_readAt(readAt), m_size(size)
    {
        char head[8];
        if (size < 8 || readAt(head, 8, 0) != 8)
            return;
        m_little = head[0] == 'I';
        if (!(QByteArrayView(head, 4) == QByteArrayView("II*\0", 4) ||
              QByteArrayView(head, 4) == QByteArrayView("MM\0*", 4)))
            return;
        m_tiff = true;
        m_first = u32(head + 4);
        char countBytes[2];
        if (m_first < 8 || m_first + 2 > quint64(size) || readAt(countBytes, 2, m_first) != 2)
            return;
        m_count = std::min<int>(u16(countBytes), 512);
    }

    bool isTiff() const { return m_tiff; }

    TiffTag tag(quint16 id) const
    {
        for (int i = 0; i < m_count; ++i) {
            char entry[12];
            const qint64 at = qint64(m_first) + 2 + qint64(i) * 12;
            if (at + 12 > m_size || m_readAt(entry, 12, at) != 12)
                break;
            if (u16(entry) != id)
                continue;
            TiffTag tag{u16(entry + 2), u32(entry + 4), 0, true};
            // A short's value lies in the field's first two bytes.
            tag.value = tag.type == 3 && tag.count == 1 ? u16(entry + 8) : u32(entry + 8);
            return tag;
        }
        return {};
    }

private:
    quint16 u16(const char *p) const { return m_little ? qFromLittleEndian<quint16>(p) : qFromBigEndian<quint16>(p); }
    quint32 u32(const char *p) const { return m_little ? qFromLittleEndian<quint32>(p) : qFromBigEndian<quint32>(p); }

    const ReadAt &m_readAt;
    qint64 m_size = 0;
    bool m_tiff = false;
    bool m_little = true;
    quint32 m_first = 0;
    int m_count = 0;
};

bool hasAny(QByteArrayView head, std::initializer_list<QByteArrayView> signatures)
{
    for (const QByteArrayView signature : signatures)
        if (head.startsWith(signature))
            return true;
    return false;
}

// LibRaw's flip value as the turn that makes the picture upright.
QImage uprightByFlip(QImage image, int flip)
{
    switch (flip) {
    case 3: return std::move(image).mirrored(true, true);
    case 5: return image.transformed(QTransform().rotate(270));
    case 6: return image.transformed(QTransform().rotate(90));
    default: return image;
    }
}

bool turnsSides(int flip)
{
    return flip == 5 || flip == 6;
}

// Whether the camera tagged its preview as Adobe RGB: by the DNG's preview
// colour space, or by the EXIF colour space.
bool previewInAdobeRgb(const LibRaw &raw)
{
    constexpr unsigned kDngAdobeRgb = 3;
    return raw.imgdata.color.dng_levels.preview_colorspace == kDngAdobeRgb ||
           raw.imgdata.color.ExifColorSpace == LIBRAW_COLORSPACE_AdobeRGB;
}

// The embedded preview, when it is a JPEG at the photo's proportions that
// covers the fit box, or else the box it is shown in now, or is wanted
// meanwhile (then standing in for the raw data): decoded for the box, with
// its colour profile (its own, else Adobe RGB's when the camera tagged it
// so); else a null picture.
Picture coveringPreview(LibRaw &raw, QSize own, qint64 fileSize, const DecodeHints &hints)
{
    const libraw_thumbnail_t &preview = raw.imgdata.thumbnail;
    if (!hints.rawShortcuts || !hints.fitBox.isValid() || hints.fitBox.isEmpty() || own.isEmpty())
        return {};
    const QSize size(preview.twidth, preview.theight);
    if (size.isEmpty())
        return {};
    const bool sameShape = qAbs(double(size.width()) / size.height() - double(own.width()) / own.height()) < 0.02;
    // Never more bytes than the file holds.
    if (!sameShape || qint64(preview.tlength) > fileSize)
        return {};
    bool standsIn = false;
    if (!pixelsCover(size, own.scaled(hints.fitBox, Qt::KeepAspectRatio))) {
        const QSize shown = hints.shownBox.boundedTo(hints.fitBox);
        const bool coversShown = !shown.isEmpty() && pixelsCover(size, own.scaled(shown, Qt::KeepAspectRatio));
        if (!coversShown && !hints.previewMeanwhile)
            return {};
        standsIn = true; // developing takes a second or more; a larger view asks for it
    }
    if (raw.unpack_thumb() != LIBRAW_SUCCESS || preview.tformat != LIBRAW_THUMBNAIL_JPEG || !preview.thumb ||
        preview.tlength < 3)
        return {};
    // A JPEG by its own signature, never another RAW nested in this one.
    const QByteArray jpeg = QByteArray::fromRawData(preview.thumb, qsizetype(preview.tlength));
    if (!jpeg.startsWith("\xFF\xD8\xFF"))
        return {};
    // Decoded as any JPEG: reduced for the box, into the caller's buffer when it fits.
    Picture decoded = decodeBytes(jpeg, hints);
    // Not the preview the header told: the raw data instead.
    if (decoded.isNull() || decoded.size() != size)
        return {};
    if (decoded.iccProfile().isEmpty() && previewInAdobeRgb(raw))
        decoded.setIccProfile(QColorSpace(QColorSpace::AdobeRgb).iccProfile());
    decoded.setStandsIn(standsIn);
    return decoded;
}

// Why a development stopped short.
enum class Stopped { No, OutOfTime, Unwanted };

// What LibRaw is told at each stage of its work: whether to stop.
struct Watch {
    QDeadlineTimer deadline;
    const CancelToken *cancel = nullptr;
    bool stop() const { return deadline.hasExpired() || (cancel && cancel->isCancelled()); }
};

// The raw data developed: the camera's white balance, sRGB, 8 bits; at half
// size when that covers the box.
QImage developed(LibRaw &raw, QSize own, const DecodeHints &hints, Stopped &stopped)
{
    libraw_output_params_t &params = raw.imgdata.params;
    params.use_camera_wb = 1;
    params.output_color = 1; // sRGB, with its own tone curve (not BT.709's, the developer's default)
    params.gamm[0] = 1 / 2.4;
    params.gamm[1] = 12.92;
    params.output_bps = 8;
    params.no_auto_bright = 1; // the exposure as the camera made it, not brightened to clip the brightest 1%
    params.user_flip = 0;      // turned here, as the preview is
    if (hints.rawShortcuts && hints.fitBox.isValid() && !hints.fitBox.isEmpty()) {
        const QSize fit = own.scaled(hints.fitBox, Qt::KeepAspectRatio);
        params.half_size = own.width() / 2 >= fit.width() && own.height() / 2 >= fit.height();
    }
    // Told at each stage of its work whether its time is up or it is no longer wanted.
    Watch watch{QDeadlineTimer(hints.rawTimeBound), hints.cancel};
    raw.set_progress_handler(
        [](void *data, LibRaw_progress, int, int) { return static_cast<const Watch *>(data)->stop() ? 1 : 0; }, &watch);
    if (raw.unpack() != LIBRAW_SUCCESS || raw.dcraw_process() != LIBRAW_SUCCESS) {
        if (hints.cancel && hints.cancel->isCancelled())
            stopped = Stopped::Unwanted;
        else if (watch.deadline.hasExpired())
            stopped = Stopped::OutOfTime;
        return {};
    }
    int error = 0;
    libraw_processed_image_t *made = raw.dcraw_make_mem_image(&error);
    if (!made)
        return {};
    std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t *)> owned(made,
                                                                                          LibRaw::dcraw_clear_mem);
    if (made->type != LIBRAW_IMAGE_BITMAP || made->colors != 3 || made->bits != 8 || made->width == 0 ||
        made->height == 0 || qint64(made->data_size) < qint64(made->width) * made->height * 3)
        return {};
    const QImage view(made->data, made->width, made->height, qsizetype(made->width) * 3, QImage::Format_RGB888);
    return view.convertToFormat(QImage::Format_RGB32);
}

Picture decodeOpened(LibRaw &raw, int opened, qint64 fileSize, const DecodeHints &hints)
{
    if (opened == LIBRAW_TOO_BIG || opened == LIBRAW_UNSUFFICIENT_MEMORY)
        return Picture::failed(DecodeFailure::TooLarge, "libraw", QString::fromUtf8(libraw_strerror(opened)));
    if (opened != LIBRAW_SUCCESS)
        return Picture::failed(DecodeFailure::Broken, "libraw", QString::fromUtf8(libraw_strerror(opened)));
    const libraw_image_sizes_t &sizes = raw.imgdata.sizes;
    const QSize stored(sizes.raw_width, sizes.raw_height);
    const QSize own(sizes.width, sizes.height);
    if (own.isEmpty() || !sizeAllowed(own, fileSize))
        return refusedForSize(own, fileSize, 1, "libraw");
    if (!rawDataPlausible(stored, fileSize))
        return Picture::failed(DecodeFailure::TooLarge, "libraw",
                               QStringLiteral("raw data of %1 x %2 declared in %3 bytes")
                                   .arg(stored.width())
                                   .arg(stored.height())
                                   .arg(fileSize),
                               own);
    const int flip = sizes.flip;
    const QSize upright = turnsSides(flip) ? own.transposed() : own;
    if (Picture preview = coveringPreview(raw, own, fileSize, hints); !preview.isNull()) {
        Picture picture(uprightByFlip(std::move(preview.image()), flip), upright);
        picture.setIccProfile(preview.iccProfile());
        picture.setStandsIn(preview.standsIn());
        return picture;
    }
    Stopped stopped = Stopped::No;
    QImage image = developed(raw, own, hints, stopped); // in sRGB
    if (stopped == Stopped::Unwanted)
        return {}; // whoever asked has gone: nothing to tell
    if (stopped == Stopped::OutOfTime)
        return Picture::failed(DecodeFailure::TooLarge, "libraw", QStringLiteral("longer to develop than allowed"));
    if (image.isNull())
        return Picture::failed(DecodeFailure::Broken, "libraw", QStringLiteral("the raw data did not develop"));
    return Picture(uprightByFlip(std::move(image), flip), upright);
}

std::unique_ptr<LibRaw> newLibRaw()
{
    auto raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
    raw->imgdata.params.max_raw_memory_mb = kMostRawMemoryMb;
    // Its complaints about a broken file logged, not printed.
    raw->set_dataerror_handler(
        [](void *, const char *, const int offset) {
            qCDebug(lcDecode) << "libraw: the data end or break at" << offset;
        },
        nullptr);
    return raw;
}

} // namespace

bool isRawContent(const ReadAt &readAt, qint64 size)
{
    char bytes[16] = {};
    const qint64 got = size > 0 ? readAt(bytes, std::min<qint64>(16, size), 0) : 0;
    if (got < 8)
        return false;
    const QByteArrayView head(bytes, got);
    if (hasAny(head, {"FUJIFILMCCD-RAW", QByteArrayView("IIRO", 4), QByteArrayView("IIRS", 4),
                      QByteArrayView("MMOR", 4), QByteArrayView("IIU\0", 4)}))
        return true;
    if (got >= 12 && head.sliced(4, 8) == QByteArrayView("ftypcrx ", 8))
        return true;
    const TiffPage page(readAt, size);
    if (!page.isTiff())
        return false;
    if (got >= 11 && head.sliced(8, 3) == QByteArrayView("CR\x02", 3))
        return true;
    if (page.tag(0xC612).found) // DNGVersion
        return true;
    // A camera's own TIFF-built RAW: it names its maker, and its first page is
    // a reduced one (the preview) or has pages of its own (the raw data).
    if (!page.tag(0x010F).found) // Make
        return false;
    const TiffTag subfile = page.tag(0x00FE);
    return page.tag(0x014A).found || (subfile.found && (subfile.value & 1));
}

Picture decodeRawFile(const QString &path, const DecodeHints &hints)
{
    QFile file(path);
    if (!openPhotoFile(file))
        return Picture::failed(DecodeFailure::Unreadable, "file", file.errorString());
    const qint64 size = file.size();
    file.close();
    // LibRaw reads the file where it needs, never the whole of it at once.
    const auto raw = newLibRaw();
    return decodeOpened(*raw, raw->open_file(QFile::encodeName(path).constData()), size, hints);
}

QSize rawPhotoSize(const QString &path)
{
    const auto raw = newLibRaw();
    if (raw->open_file(QFile::encodeName(path).constData()) != LIBRAW_SUCCESS)
        return {0, 0};
    const libraw_image_sizes_t &sizes = raw->imgdata.sizes;
    const QSize own(sizes.width, sizes.height);
    return turnsSides(sizes.flip) ? own.transposed() : own;
}

Picture decodeRawBytes(const QByteArray &bytes, const DecodeHints &hints)
{
    const auto raw = newLibRaw();
    QByteArray copy = bytes; // LibRaw takes a buffer it may read only
    return decodeOpened(*raw, raw->open_buffer(copy.data(), size_t(copy.size())), copy.size(), hints);
}

} // namespace lumeno::imaging
