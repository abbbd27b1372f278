/*
 * Reads WebP files into a Picture through libwebp, writing the pixels straight into the memory of
 * a QImage. decodeWebp reads the header, checks the size before it allocates anything, then takes
 * one of two paths: a still is decoded whole, while an animation goes through firstFrame, which
 * demuxes one frame and may shrink it. Both paths end by attaching the ICC profile, which iccOf
 * finds with a demuxer of its own. The demuxers and the WebPData they are given borrow the file's
 * bytes, so the file must outlive them.
 */
#include "webp.h"

#include "decode_limits.h"
#include "free_with.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <QRect>
#include <QScopeGuard>

#include <cstring>
#include <iterator>
#include <memory>

namespace lumeno::imaging {

namespace {

using Demuxer = std::unique_ptr<WebPDemuxer, FreeWith<WebPDemuxDelete>>;

WebPData dataOf(const QByteArray &file)
{
    return WebPData{reinterpret_cast<const uint8_t *>(file.constData()), size_t(file.size())};
}

// The ICC profile of an extended file's "ICCP" chunk; empty without one.
QByteArray iccOf(const QByteArray &file)
{
    const WebPData data = dataOf(file);
    const Demuxer demux(WebPDemux(&data));
    // The demuxer is null for a file it cannot parse; the picture then simply goes without a
    // profile.
    if (!demux || !(WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG))
        return {};
    WebPChunkIterator chunk;
    // Chunks are numbered from 1, and the iterator points into the file, hence the copy below.
    if (!WebPDemuxGetChunk(demux.get(), "ICCP", 1, &chunk))
        return {};
    QByteArray icc(reinterpret_cast<const char *>(chunk.chunk.bytes), qsizetype(chunk.chunk.size));
    WebPDemuxReleaseChunkIterator(&chunk);
    return icc;
}

// An animation's first frame alone, drawn on its canvas as the animation
// shows it (a transparent canvas, the frame at its place), the canvas at
// 1/reduction of its size. Only the first frame is decoded, into the
// canvas's own pixels: no other full canvas is held.
QImage firstFrame(const QByteArray &file, QSize canvas, int reduction)
{
    const WebPData data = dataOf(file);
    const Demuxer demux(WebPDemux(&data));
    if (!demux)
        return {};
    WebPIterator frame;
    if (!WebPDemuxGetFrame(demux.get(), 1, &frame))
        return {};
    // Covers the early returns below; the frame's bytes are used until the decode is done.
    const auto release = qScopeGuard([&] { WebPDemuxReleaseIterator(&frame); });
    const QRect place(frame.x_offset, frame.y_offset, frame.width, frame.height);
    // The decoder writes directly into the image, so a frame reaching outside its canvas is turned
    // away before any address is computed from it.
    if (place.isEmpty() || !QRect(QPoint(0, 0), canvas).contains(place))
        return {};
    // Rounds up, so that a side never shrinks to 0: at a reduction of 4, 1001 becomes 251 and 1
    // stays 1.
    const auto reduced = [reduction](int side) { return (side + reduction - 1) / reduction; };
    QImage image(reduced(canvas.width()), reduced(canvas.height()), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    // The decoder fills only the frame's rectangle; the rest of the canvas would otherwise hold
    // uninitialised memory.
    image.fill(Qt::transparent);
    // With a reduction of 4, a frame at x 6 and 5 wide on a canvas 11 wide lands at column 1, 2
    // wide, which ends exactly at the reduced canvas's 3 columns.
    const QRect target =
        QRect(place.x() / reduction, place.y() / reduction, reduced(place.width()), reduced(place.height()))
            .intersected(image.rect());
    WebPDecoderConfig config;
    if (target.isEmpty() || !WebPInitDecoderConfig(&config))
        return {};
    if (reduction > 1) {
        config.options.use_scaling = 1;
        config.options.scaled_width = target.width();
        config.options.scaled_height = target.height();
    }
    config.output.colorspace = MODE_bgrA; // ARGB32 premultiplied, on little-endian machines
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.scanLine(target.y()) + qsizetype(target.x()) * 4;
    config.output.u.RGBA.stride = int(image.bytesPerLine());
    // The last row counts only its own pixels, because the buffer starts partway along a row. For
    // a stride of 400 and a target of 50 x 20 that is 400 * 19 + 200 = 7800; 20 full strides could
    // run past the image's end.
    config.output.u.RGBA.size = size_t(image.bytesPerLine()) * size_t(target.height() - 1) + size_t(target.width()) * 4;
    const VP8StatusCode status = WebPDecode(frame.fragment.bytes, frame.fragment.size, &config);
    WebPFreeDecBuffer(&config.output);
    return status == VP8_STATUS_OK ? image : QImage();
}

// A picture that libwebp refused, with its status in its own terms.
Picture refusedBy(VP8StatusCode status)
{
    // Indexed by the numeric value of VP8StatusCode, so the order must follow that enum: a
    // bitstream error is 3. A code beyond the table is shown as its number.
    static const char *const kWords[] = {
        "OK",        "out of memory", "invalid parameter", "bitstream error", "unsupported feature",
        "suspended", "user abort",    "not enough data"};
    const QString words = status >= 0 && status < int(std::size(kWords)) ? QString::fromLatin1(kWords[status])
                                                                         : QString::number(int(status));
    const DecodeFailure why = status == VP8_STATUS_OUT_OF_MEMORY         ? DecodeFailure::TooLarge
                              : status == VP8_STATUS_UNSUPPORTED_FEATURE ? DecodeFailure::Unsupported
                                                                         : DecodeFailure::Broken;
    return Picture::failed(why, "libwebp", words);
}

} // namespace

bool isWebp(QByteArrayView head)
{
    // The length test comes first because first and sliced require the bytes to be there. Bytes 4
    // to 7 hold the RIFF length and are not looked at.
    return head.size() >= 12 && head.first(4) == "RIFF" && head.sliced(8, 4) == "WEBP";
}

QSize webpSize(const QByteArray &file)
{
    // Only headers are parsed, so a file with damaged pixel data can give a size here and still
    // fail in decodeWebp.
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(reinterpret_cast<const uint8_t *>(file.constData()), size_t(file.size()), &features) !=
        VP8_STATUS_OK)
        return {0, 0};
    return QSize(features.width, features.height);
}

Picture decodeWebp(const QByteArray &file, QSize fitBox)
{
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "BGRA bytes are read as ARGB32 words");
    WebPDecoderConfig config;
    // Fails when the library's ABI does not match the headers this was built with.
    if (!WebPInitDecoderConfig(&config))
        return Picture::failed(DecodeFailure::Unsupported, "libwebp", QStringLiteral("another version"));
    const auto *data = reinterpret_cast<const uint8_t *>(file.constData());
    if (const VP8StatusCode status = WebPGetFeatures(data, size_t(file.size()), &config.input); status != VP8_STATUS_OK)
        return refusedBy(status);
    const QSize size(config.input.width, config.input.height);
    if (!sizeAllowed(size, file.size()))
        return refusedForSize(size, file.size(), 1, "libwebp");
    QImage image;
    int reduction = 1;
    if (config.input.has_animation) {
        // Only animations are reduced towards fitBox; a still is decoded at full size. The Picture
        // is given the unreduced size in both cases.
        reduction = reductionFor(size, false, fitBox);
        image = firstFrame(file, size, reduction);
        if (image.isNull())
            return Picture::failed(DecodeFailure::Broken, "libwebp", QStringLiteral("the first frame"));
    } else {
        const bool alpha = config.input.has_alpha;
        image = QImage(size, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        if (image.isNull())
            return Picture::failed(DecodeFailure::TooLarge, "libwebp");
        // The colour mode must match the image format: premultiplied for ARGB32_Premultiplied,
        // plain BGRA with opaque alpha for RGB32.
        config.output.colorspace = alpha ? MODE_bgrA : MODE_BGRA;
        config.output.is_external_memory = 1;
        config.output.u.RGBA.rgba = image.bits();
        config.output.u.RGBA.stride = int(image.bytesPerLine());
        config.output.u.RGBA.size = size_t(image.sizeInBytes());
        const VP8StatusCode status = WebPDecode(data, size_t(file.size()), &config);
        WebPFreeDecBuffer(&config.output);
        if (status != VP8_STATUS_OK)
            return refusedBy(status);
    }
    Picture picture(std::move(image), size);
    picture.setIccProfile(iccOf(file));
    return picture;
}

} // namespace lumeno::imaging
