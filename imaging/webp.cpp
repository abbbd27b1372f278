#include "webp.h"

#include "decode_limits.h"
#include "free_with.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>

namespace lumeno::imaging {

namespace {

using Demuxer = std::unique_ptr<WebPDemuxer, FreeWith<WebPDemuxDelete>>;
using AnimationDecoder = std::unique_ptr<WebPAnimDecoder, FreeWith<WebPAnimDecoderDelete>>;

WebPData dataOf(const QByteArray &file)
{
    return WebPData{reinterpret_cast<const uint8_t *>(file.constData()), size_t(file.size())};
}

// The ICC profile of an extended file's "ICCP" chunk; empty without one.
QByteArray iccOf(const QByteArray &file)
{
    const WebPData data = dataOf(file);
    const Demuxer demux(WebPDemux(&data));
    if (!demux || !(WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG))
        return {};
    WebPChunkIterator chunk;
    if (!WebPDemuxGetChunk(demux.get(), "ICCP", 1, &chunk))
        return {};
    QByteArray icc(reinterpret_cast<const char *>(chunk.chunk.bytes), qsizetype(chunk.chunk.size));
    WebPDemuxReleaseChunkIterator(&chunk);
    return icc;
}

// An animation's first frame, drawn on its canvas as the animation shows it.
QImage firstFrame(const QByteArray &file, QSize canvas)
{
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options))
        return {};
    options.color_mode = MODE_bgrA; // ARGB32 premultiplied, on little-endian machines
    options.use_threads = 0;
    const WebPData data = dataOf(file);
    const AnimationDecoder decoder(WebPAnimDecoderNew(&data, &options));
    WebPAnimInfo info;
    if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info) || QSize(int(info.canvas_width), int(info.canvas_height)) != canvas)
        return {};
    uint8_t *pixels = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &pixels, &timestamp) || !pixels)
        return {};
    QImage image(canvas, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    const size_t row = size_t(canvas.width()) * 4;
    for (int y = 0; y < canvas.height(); ++y)
        std::memcpy(image.scanLine(y), pixels + row * size_t(y), row);
    return image;
}

} // namespace

bool isWebp(QByteArrayView head)
{
    return head.size() >= 12 && head.first(4) == "RIFF" && head.sliced(8, 4) == "WEBP";
}

QSize webpSize(const QByteArray &file)
{
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(reinterpret_cast<const uint8_t *>(file.constData()), size_t(file.size()), &features) !=
        VP8_STATUS_OK)
        return {0, 0};
    return QSize(features.width, features.height);
}

Picture decodeWebp(const QByteArray &file)
{
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "BGRA bytes are read as ARGB32 words");
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return {};
    const auto *data = reinterpret_cast<const uint8_t *>(file.constData());
    if (WebPGetFeatures(data, size_t(file.size()), &config.input) != VP8_STATUS_OK)
        return {};
    const QSize size(config.input.width, config.input.height);
    if (!sizeAllowed(size, file.size()))
        return {};
    QImage image;
    if (config.input.has_animation) {
        image = firstFrame(file, size);
    } else {
        const bool alpha = config.input.has_alpha;
        image = QImage(size, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        if (image.isNull())
            return {};
        config.output.colorspace = alpha ? MODE_bgrA : MODE_BGRA;
        config.output.is_external_memory = 1;
        config.output.u.RGBA.rgba = image.bits();
        config.output.u.RGBA.stride = int(image.bytesPerLine());
        config.output.u.RGBA.size = size_t(image.sizeInBytes());
        const VP8StatusCode status = WebPDecode(data, size_t(file.size()), &config);
        WebPFreeDecBuffer(&config.output);
        if (status != VP8_STATUS_OK)
            return {};
    }
    if (image.isNull())
        return {};
    Picture picture(std::move(image));
    picture.setIccProfile(iccOf(file));
    return picture;
}

} // namespace lumeno::imaging
