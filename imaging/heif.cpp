#include "heif.h"

#include "isobmff.h"

#include <QtEndian>
#include <cstring>

#include "colour.h"
#include "decode_limits.h"
#include "free_with.h"

#include "core/log.h"

#include <QIODevice>

#include <libheif/heif.h>

#include <memory>
#include <vector>

namespace lumeno::imaging {

namespace {

using Context = std::unique_ptr<heif_context, FreeWith<heif_context_free>>;
using Handle = std::unique_ptr<heif_image_handle, FreeWith<heif_image_handle_release>>;
using Options = std::unique_ptr<heif_decoding_options, FreeWith<heif_decoding_options_free>>;
using Nclx = std::unique_ptr<heif_color_profile_nclx, FreeWith<heif_nclx_color_profile_free>>;

// The file's context over a device (which outlives it) and its primary
// picture; null when the file cannot be read.
struct Opened {
    Context context;
    Handle primary;
    DecodeFailure failure = DecodeFailure::Broken; // why there is no primary picture
};

// What a libheif error means for a decode.
DecodeFailure failureOf(const heif_error &error)
{
    if (error.code == heif_error_Memory_allocation_error || error.subcode == heif_suberror_Security_limit_exceeded)
        return DecodeFailure::TooLarge;
    if (error.code == heif_error_Unsupported_filetype || error.code == heif_error_Unsupported_feature)
        return DecodeFailure::Unsupported;
    return DecodeFailure::Broken;
}

// A file read where libheif asks, so that its boxes are read and its coded
// pixels are not.
const heif_reader kDeviceReader{
    1,
    [](void *device) -> int64_t { return static_cast<QIODevice *>(device)->pos(); },
    [](void *data, size_t size, void *device) -> int {
        return static_cast<QIODevice *>(device)->read(static_cast<char *>(data), qint64(size)) == qint64(size) ? 0 : 1;
    },
    [](int64_t position, void *device) -> int { return static_cast<QIODevice *>(device)->seek(position) ? 0 : 1; },
    [](int64_t target, void *device) -> heif_reader_grow_status {
        return target <= static_cast<QIODevice *>(device)->size() ? heif_reader_grow_status_size_reached
                                                                  : heif_reader_grow_status_size_beyond_eof;
    },
};

// Whether libheif did what it was asked; when not, its own words are logged.
bool succeeded(const heif_error &error)
{
    if (error.code == heif_error_Ok)
        return true;
    qCWarning(lcDecode).noquote() << "libheif:" << error.message;
    return false;
}

// Reads a file's boxes from a device, from its start.
Opened openHeif(QIODevice &device)
{
    if (!device.seek(0))
        return {};
    static const bool started = succeeded(heif_init(nullptr)); // once, for every thread
    if (!started)
        return {};
    Opened opened;
    opened.context.reset(heif_context_alloc());
    if (!opened.context)
        return {};
    if (const heif_error read = heif_context_read_from_reader(opened.context.get(), &kDeviceReader, &device, nullptr);
        !succeeded(read)) {
        Opened failed;
        failed.failure = failureOf(read);
        return failed;
    }
    heif_image_handle *primary = nullptr;
    if (!succeeded(heif_context_get_primary_image_handle(opened.context.get(), &primary)))
        return {};
    opened.primary.reset(primary);
    return opened;
}

QSize sizeOf(const heif_image_handle *handle)
{
    return QSize(heif_image_handle_get_width(handle), heif_image_handle_get_height(handle));
}

// The thumbnail of the photo's proportions that covers the fitted size, the
// smallest that does; for an empty fit, the largest; null when none.
Handle thumbnailOf(const heif_image_handle *primary, QSize fit)
{
    const QSize own = sizeOf(primary);
    const int count = heif_image_handle_get_number_of_thumbnails(primary);
    if (own.isEmpty() || count <= 0 || count > 64)
        return {};
    std::vector<heif_item_id> ids(static_cast<size_t>(count));
    const int listed = heif_image_handle_get_list_of_thumbnail_IDs(primary, ids.data(), count);
    Handle best;
    for (int i = 0; i < listed; ++i) {
        heif_image_handle *thumbnail = nullptr;
        if (heif_image_handle_get_thumbnail(primary, ids[size_t(i)], &thumbnail).code != heif_error_Ok)
            continue;
        Handle candidate(thumbnail);
        const QSize size = sizeOf(thumbnail);
        // Turned another way than the photo, or of other proportions, it is not used.
        const bool sameShape = (size.width() >= size.height()) == (own.width() >= own.height()) &&
                               qAbs(double(size.width()) / size.height() - double(own.width()) / own.height()) < 0.02;
        // Never one larger than the photo: that is no thumbnail.
        if (!sameShape || size.width() < fit.width() || size.height() < fit.height() || size.width() > own.width() ||
            size.height() > own.height())
            continue;
        if (!best ||
            (fit.isEmpty() ? size.width() > sizeOf(best.get()).width() : size.width() < sizeOf(best.get()).width()))
            best = std::move(candidate);
    }
    return best;
}

// The smallest thumbnail the file holds that still gives the pixels a fit of
// the primary picture into the box draws, in its proportions; null when none.
Handle coveringThumbnail(const heif_image_handle *primary, QSize box)
{
    const QSize own = sizeOf(primary);
    if (!box.isValid() || box.isEmpty() || own.isEmpty())
        return {};
    return thumbnailOf(primary, own.scaled(box, Qt::KeepAspectRatio));
}

// The largest thumbnail of the photo's proportions, to stand in for it while
// the photo decodes.
Handle largestThumbnail(const heif_image_handle *primary)
{
    return thumbnailOf(primary, QSize());
}

// The colour profile the primary picture declares: its ICC profile, else one
// made from its 'nclx' description (the decoded picture's, when the file
// leaves it to the coded stream); empty for sRGB.
QByteArray profileOf(const heif_image_handle *primary, const heif_image *decoded)
{
    const size_t iccSize = heif_image_handle_get_raw_color_profile_size(primary);
    if (iccSize > 0 && iccSize <= 16 * 1024 * 1024) {
        QByteArray icc(qsizetype(iccSize), Qt::Uninitialized);
        if (heif_image_handle_get_raw_color_profile(primary, icc.data()).code == heif_error_Ok)
            return icc;
    }
    heif_color_profile_nclx *described = nullptr;
    if (heif_image_handle_get_nclx_color_profile(primary, &described).code != heif_error_Ok) {
        described = nullptr;
        if (!decoded || heif_image_get_nclx_color_profile(decoded, &described).code != heif_error_Ok)
            return {};
    }
    const Nclx nclx(described);
    if (!nclx)
        return {};
    Chromaticities c{nclx->color_primary_red_x,   nclx->color_primary_red_y,  nclx->color_primary_green_x,
                     nclx->color_primary_green_y, nclx->color_primary_blue_x, nclx->color_primary_blue_y,
                     nclx->color_primary_white_x, nclx->color_primary_white_y};
    if (nclx->color_primaries == heif_color_primaries_unspecified)
        return {};
    return iccFromChromaticities(c, int(nclx->transfer_characteristics));
}

// Decodes one picture of the file to 8-bit RGB(A), its transforms applied.
QImage decodeHandle(const heif_image_handle *handle, heif_image **decodedOut)
{
    const bool alpha = heif_image_handle_has_alpha_channel(handle);
    Options options(heif_decoding_options_alloc());
    if (!options)
        return {};
    options->ignore_transformations = 0;
    options->convert_hdr_to_8bit = 1;
    heif_image *decoded = nullptr;
    if (!succeeded(heif_decode_image(handle, &decoded, heif_colorspace_RGB,
                                     alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                                     options.get())) ||
        !decoded)
        return {};
    *decodedOut = decoded;
    int stride = 0;
    const uint8_t *pixels = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(decoded, heif_channel_interleaved);
    const int height = heif_image_get_height(decoded, heif_channel_interleaved);
    if (!pixels || width <= 0 || height <= 0 || stride < width * (alpha ? 4 : 3))
        return {};
    const QImage::Format format = !alpha ? QImage::Format_RGB888
                                  : heif_image_handle_is_premultiplied_alpha(handle)
                                      ? QImage::Format_RGBA8888_Premultiplied
                                      : QImage::Format_RGBA8888;
    // Read where libheif left them, converted once into the picture's own buffer.
    const QImage view(pixels, width, height, stride, format);
    return view.convertToFormat(alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

} // namespace

Format heifFormatOf(QByteArrayView head)
{
    if (head.size() < 12 || head.sliced(4, 4) != "ftyp")
        return Format::None;
    const auto *data = reinterpret_cast<const uint8_t *>(head.data());
    const int length = int(head.size());
    switch (heif_main_brand(data, length)) {
    case heif_avif:
    case heif_avis: return Format::Avif;
    case heif_heic:
    case heif_heix:
    case heif_hevc:
    case heif_hevx:
    case heif_heim:
    case heif_heis:
    case heif_hevm:
    case heif_hevs: return Format::Heif;
    case heif_mif1:
    case heif_msf1:
        // 1 when listed; below 0 when the box runs past the bytes given.
        return heif_has_compatible_brand(data, length, "avif") == 1 ||
                       heif_has_compatible_brand(data, length, "avis") == 1
                   ? Format::Avif
                   : Format::Heif;
    default: return Format::None;
    }
}

namespace {

// No photo is a grid of more tiles (a 200-megapixel phone photo has some 800).
constexpr int kMostTiles = 4096;

// The file's context when its primary picture is one that may be decoded: a
// grid of tiles makes the size its 'ispe' declares, of a bounded number of
// tiles (libheif would decode whatever the grid says).
Opened openSoundHeif(QIODevice &device)
{
    const auto grid = heifPrimaryGrid(device);
    Opened opened = openHeif(device);
    if (!opened.primary || !grid)
        return opened;
    // libheif itself writes a turned grid's 'ispe' turned: either way round.
    const bool declared = grid->output == grid->declared || grid->output == grid->declared.transposed();
    if (!declared || grid->tiles > kMostTiles) {
        qCWarning(lcDecode) << "a HEIF grid of" << grid->tiles << "tiles making" << grid->output << "declared"
                            << grid->declared;
        return {};
    }
    return opened;
}

} // namespace

QSize heifSize(QIODevice &device)
{
    const Opened opened = openSoundHeif(device);
    return opened.primary ? sizeOf(opened.primary.get()) : QSize(0, 0);
}

Picture decodeHeif(QIODevice &device, const DecodeHints &hints)
{
    const Opened opened = openSoundHeif(device);
    if (!opened.primary)
        return Picture::failed(opened.failure, "libheif");
    const QSize own = sizeOf(opened.primary.get());
    if (!sizeAllowed(own, device.size()))
        return refusedForSize(own, device.size(), 1, "libheif");
    Handle thumbnail = coveringThumbnail(opened.primary.get(), hints.fitBox);
    // Short of the fit box, a thumbnail may stand in for the photo: one that
    // covers the box it is shown in now, or, wanted meanwhile, the largest.
    bool standsIn = false;
    if (!thumbnail) {
        if (const QSize shown = hints.shownBox.boundedTo(hints.fitBox); !shown.isEmpty())
            thumbnail = coveringThumbnail(opened.primary.get(), shown);
        if (!thumbnail && hints.previewMeanwhile)
            thumbnail = largestThumbnail(opened.primary.get());
        standsIn = bool(thumbnail);
    }
    const heif_image_handle *chosen = thumbnail ? thumbnail.get() : opened.primary.get();
    if (!sizeAllowed(sizeOf(chosen), device.size()))
        return refusedForSize(sizeOf(chosen), device.size(), 1, "libheif");
    heif_image *decoded = nullptr;
    QImage image = decodeHandle(chosen, &decoded);
    if (image.isNull() && thumbnail) {
        // A thumbnail that does not decode: the photo itself, as without one.
        if (decoded)
            heif_image_release(decoded);
        decoded = nullptr;
        chosen = opened.primary.get();
        image = decodeHandle(chosen, &decoded);
    }
    QByteArray icc = image.isNull() ? QByteArray() : profileOf(opened.primary.get(), decoded);
    if (decoded)
        heif_image_release(decoded);
    if (image.isNull())
        return Picture::failed(DecodeFailure::Broken, "libheif");
    const QSize shown = chosen != opened.primary.get() ? own : image.size();
    Picture picture(std::move(image), shown);
    picture.setIccProfile(std::move(icc));
    picture.setStandsIn(standsIn && chosen != opened.primary.get());
    return picture;
}

EmbeddedMetadata heifMetadata(QIODevice &device)
{
    EmbeddedMetadata found;
    const Opened opened = openHeif(device);
    if (!opened.primary)
        return found;
    constexpr size_t kMaxBlock = 16 * 1024 * 1024;
    const auto block = [&](const char *type, const char *contentType) -> QByteArray {
        heif_item_id ids[16];
        const int count = heif_image_handle_get_list_of_metadata_block_IDs(opened.primary.get(), type, ids, 16);
        for (int i = 0; i < count; ++i) {
            if (contentType && std::strcmp(heif_image_handle_get_metadata_content_type(opened.primary.get(), ids[i]),
                                           contentType) != 0)
                continue;
            const size_t size = heif_image_handle_get_metadata_size(opened.primary.get(), ids[i]);
            if (size == 0 || size > kMaxBlock)
                continue;
            QByteArray data(qsizetype(size), Qt::Uninitialized);
            if (heif_image_handle_get_metadata(opened.primary.get(), ids[i], data.data()).code == heif_error_Ok)
                return data;
        }
        return {};
    };
    const QByteArray exif = block("Exif", nullptr);
    // An EXIF item begins with the offset of its TIFF header.
    if (exif.size() > 4) {
        const quint32 offset = qFromBigEndian<quint32>(exif.constData());
        if (offset < quint32(exif.size() - 4))
            found.exif = exif.mid(4 + offset);
    }
    found.xmp = block("mime", "application/rdf+xml");
    return found;
}

} // namespace lumeno::imaging
