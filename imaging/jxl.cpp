/*
 * Reads JPEG XL with libjxl in two separate ways: decode() runs the event loop that yields the
 * size, the pixels and their colour profile, while jxlMetadata() runs a decoder of its own over
 * the container's boxes. jxlSize() stops decode() at the header; decodeJxl() takes its pixels,
 * samples a 1:8 result down and converts the format for a Picture. The file is handed to libjxl
 * once, without a copy, so its bytes must outlive the decoder. Nothing is kept between calls.
 */
#include "jxl.h"

#include <QtEndian>

#include "decode_limits.h"
#include "free_with.h"

#include <QThread>

#include <jxl/decode.h>
#include <jxl/resizable_parallel_runner.h>

#include <algorithm>
#include <memory>

namespace lumeno::imaging {

namespace {

using Decoder = std::unique_ptr<JxlDecoder, FreeWith<JxlDecoderDestroy>>;
using Runner = std::unique_ptr<void, FreeWith<JxlResizableParallelRunnerDestroy>>;

// A picture of a few frames and boxes gives a few dozen events; a file that
// gives more than this is not decoded on.
constexpr int kMaxEvents = 4096;

// Every d-th pixel of every d-th row, from the middle of each d x d block: the
// 1:8 pass comes upsampled to the full size, each block nearly one colour.
QImage sampled(const QImage &full, int d)
{
    // Both sides round up, so a partial last block still gives a pixel: 1001 wide at d = 8 gives
    // 126. The middle of the last block would be 125 * 8 + 4 = 1004, past the edge, hence the
    // clamp below, here to 1000.
    const QSize size((full.width() + d - 1) / d, (full.height() + d - 1) / d);
    QImage reduced(size, full.format());
    if (reduced.isNull())
        return {};
    for (int y = 0; y < size.height(); ++y) {
        const auto *from =
            reinterpret_cast<const quint32 *>(full.constScanLine(std::min(y * d + d / 2, full.height() - 1)));
        auto *to = reinterpret_cast<quint32 *>(reduced.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            to[x] = from[std::min(x * d + d / 2, full.width() - 1)];
    }
    return reduced;
}

// An image that is not null means success; only without one do failure and words count. upright is
// an invalid QSize until the header is read, so a picture refused after that can still report its
// size.
struct Decoded {
    QImage image;
    QSize upright;
    QByteArray icc;
    int reduction = 1;                             // the picture holds the 1:8 pass, sampled down by this much
    DecodeFailure failure = DecodeFailure::Broken; // when there is no image
    QString words;                                 // libjxl's status, in its terms
};

// A decode that failed for the reason.
Decoded failedFor(DecodeFailure why, QString words)
{
    Decoded failed;
    failed.failure = why;
    failed.words = std::move(words);
    return failed;
}

// Decodes a file; with sizeOnly, stops at its header.
Decoded decode(const QByteArray &file, const DecodeHints &hints, bool sizeOnly)
{
    Decoded out;
    Runner runner; // outlives the decoder that uses it
    const Decoder decoder(JxlDecoderCreate(nullptr));
    if (!decoder)
        return out;
    JxlDecoder *dec = decoder.get();
    int events = JXL_DEC_BASIC_INFO;
    if (!sizeOnly)
        events |= JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE | JXL_DEC_FRAME_PROGRESSION;
    // Straight alpha is asked for because the RGBA8888 image filled below holds it so; colours
    // left premultiplied would come out too dark at soft edges.
    if (JxlDecoderSubscribeEvents(dec, events) != JXL_DEC_SUCCESS ||
        JxlDecoderSetUnpremultiplyAlpha(dec, JXL_TRUE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(dec, reinterpret_cast<const uint8_t *>(file.constData()), size_t(file.size())) !=
            JXL_DEC_SUCCESS)
        return out;
    JxlDecoderCloseInput(dec);
    if (!sizeOnly) {
        // Its threads are set once the picture's size is known.
        runner.reset(JxlResizableParallelRunnerCreate(nullptr));
        if (!runner || JxlDecoderSetParallelRunner(dec, JxlResizableParallelRunner, runner.get()) != JXL_DEC_SUCCESS)
            return out;
    }
    const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    JxlBasicInfo info{};
    int reduction = 1;
    for (int event = 0; event < kMaxEvents; ++event) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(dec);
        switch (status) {
        case JXL_DEC_BASIC_INFO: {
            if (JxlDecoderGetBasicInfo(dec, &info) != JXL_DEC_SUCCESS)
                return out;
            // The clamp to 1 << 30 keeps a 32-bit unsigned size from turning negative as an int.
            // Orientations 5 to 8 swap the axes: 400 x 300 then becomes 300 x 400 in upright.
            const QSize raw(int(std::min<uint32_t>(info.xsize, 1u << 30)),
                            int(std::min<uint32_t>(info.ysize, 1u << 30)));
            const bool turned = info.orientation >= JXL_ORIENT_TRANSPOSE;
            out.upright = turned ? raw.transposed() : raw;
            if (sizeOnly)
                return out;
            // libjxl ends the program when its own buffers cannot be had:
            // about 16 bytes a pixel are asked of the memory first.
            if (!sizeAllowed(out.upright, file.size()) || !memoryAllows(qint64(raw.width()) * raw.height() * 16)) {
                Decoded refused =
                    failedFor(DecodeFailure::TooLarge, QStringLiteral("%1 x %2").arg(raw.width()).arg(raw.height()));
                refused.upright = out.upright;
                return refused;
            }
            // Only 8 is acted on, at the progression event further down; with another value the
            // picture is decoded in full and out.reduction stays 1.
            reduction = reductionFor(raw, turned, hints.fitBox);
            const uint32_t threads =
                std::min<uint32_t>(JxlResizableParallelRunnerSuggestThreads(info.xsize, info.ysize),
                                   uint32_t(std::max(1, QThread::idealThreadCount())));
            JxlResizableParallelRunnerSetThreads(runner.get(), threads);
            break;
        }
        // The target profile describes the pixels as libjxl puts them out. It is optional: one
        // that is missing or over 16 MiB leaves icc empty and the decode goes on.
        case JXL_DEC_COLOR_ENCODING: {
            size_t size = 0;
            if (JxlDecoderGetICCProfileSize(dec, &format, JXL_COLOR_PROFILE_TARGET_DATA, &size) == JXL_DEC_SUCCESS &&
                size > 0 && size <= 16 * 1024 * 1024) {
                out.icc.resize(qsizetype(size));
                if (JxlDecoderGetColorAsICCProfile(dec, &format, JXL_COLOR_PROFILE_TARGET_DATA,
                                                   reinterpret_cast<uint8_t *>(out.icc.data()),
                                                   size) != JXL_DEC_SUCCESS)
                    out.icc.clear();
            }
            break;
        }
        // Comes after the header event, so upright and info are set. libjxl writes straight into
        // the QImage's memory, so out.image must keep its buffer until the decode is over. Rows
        // must be exactly width * 4 bytes (12 for a width of 3), as the format asks for no
        // padding.
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
            size_t size = 0;
            out.image = QImage(out.upright, info.alpha_bits ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
            if (out.image.isNull() || JxlDecoderImageOutBufferSize(dec, &format, &size) != JXL_DEC_SUCCESS ||
                size > size_t(out.image.sizeInBytes()) ||
                out.image.bytesPerLine() != qsizetype(out.upright.width()) * 4 ||
                JxlDecoderSetImageOutBuffer(dec, &format, out.image.bits(), size) != JXL_DEC_SUCCESS)
                return failedFor(DecodeFailure::TooLarge, QStringLiteral("no buffer for the pixels"));
            break;
        }
        case JXL_DEC_FRAME_PROGRESSION:
            // The 1:8 pass is all a small box needs: the rest is not decoded.
            if (reduction == 8 && JxlDecoderGetIntendedDownsamplingRatio(dec) >= 8 &&
                JxlDecoderFlushImage(dec) == JXL_DEC_SUCCESS) {
                // The flush has put the pass into the full-size buffer; this number tells
                // decodeJxl() to sample it down. If the flush fails, the loop goes on to the full
                // image.
                out.reduction = reduction;
                return out;
            }
            break;
        case JXL_DEC_FULL_IMAGE: // the first frame is the picture
        case JXL_DEC_SUCCESS:
            return out.image.isNull() ? failedFor(DecodeFailure::Broken, QStringLiteral("no picture")) : out;
        case JXL_DEC_NEED_MORE_INPUT:
            return failedFor(DecodeFailure::Broken, QStringLiteral("the file ends before the picture does"));
        case JXL_DEC_ERROR: return failedFor(DecodeFailure::Broken, QStringLiteral("error"));
        default: return failedFor(DecodeFailure::Unsupported, QStringLiteral("status %1").arg(int(status)));
        }
    }
    return failedFor(DecodeFailure::Broken, QStringLiteral("too many events"));
}

} // namespace

bool isJxl(QByteArrayView head)
{
    const JxlSignature signature =
        JxlSignatureCheck(reinterpret_cast<const uint8_t *>(head.data()), size_t(head.size()));
    return signature == JXL_SIG_CODESTREAM || signature == JXL_SIG_CONTAINER;
}

QSize jxlSize(const QByteArray &file)
{
    // Without a header upright is still the -1 x -1 of a default QSize, which becomes 0 x 0 here.
    const QSize size = decode(file, {}, true).upright;
    return size.isValid() ? size : QSize(0, 0);
}

Picture decodeJxl(const QByteArray &file, const DecodeHints &hints)
{
    Decoded decoded = decode(file, hints, false);
    if (decoded.image.isNull())
        return Picture::failed(decoded.failure, "libjxl", decoded.words, decoded.upright);
    QImage image = decoded.reduction > 1 ? sampled(decoded.image, decoded.reduction) : std::move(decoded.image);
    // Frees the full-size pixels before the conversion: at 4000 x 3000 they take 48 MB, the 500 x
    // 375 sample 0.75 MB.
    decoded.image = QImage();
    if (image.isNull())
        return Picture::failed(DecodeFailure::TooLarge, "libjxl");
    image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    Picture picture(std::move(image), decoded.upright);
    picture.setIccProfile(std::move(decoded.icc));
    return picture;
}

JxlMetadata jxlMetadata(const QByteArray &file)
{
    // The boxes as libjxl gives them, compressed ones ("brob") unpacked.
    JxlMetadata found;
    constexpr qsizetype kMaxBox = 16 * 1024 * 1024;
    const Decoder decoder(JxlDecoderCreate(nullptr));
    if (!decoder)
        return found;
    JxlDecoder *dec = decoder.get();
    if (JxlDecoderSubscribeEvents(dec, JXL_DEC_BOX) != JXL_DEC_SUCCESS ||
        JxlDecoderSetDecompressBoxes(dec, JXL_TRUE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(dec, reinterpret_cast<const uint8_t *>(file.constData()), size_t(file.size())) !=
            JXL_DEC_SUCCESS)
        return found;
    JxlDecoderCloseInput(dec);
    QByteArray *target = nullptr;
    QByteArray buffer;
    // Ends the box being read, if it is a wanted one. The release returns how many bytes of the
    // buffer were left unfilled, and these are cut off: for a 5000-byte box the buffer has grown
    // to 8192, 3192 are unused and 5000 stay.
    const auto finishBox = [&] {
        if (!target)
            return;
        const size_t unused = JxlDecoderReleaseBoxBuffer(dec);
        buffer.chop(qsizetype(unused));
        *target = buffer;
        target = nullptr;
    };
    for (int event = 0; event < kMaxEvents; ++event) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(dec);
        if (status == JXL_DEC_BOX) {
            // A new box means the previous one is complete; it has to be stored before target and
            // buffer are set anew.
            finishBox();
            JxlBoxType type;
            if (JxlDecoderGetBoxType(dec, type, JXL_TRUE) != JXL_DEC_SUCCESS)
                break;
            const QByteArrayView name(type, 4);
            target = name == "Exif" ? &found.exif : name == "xml " ? &found.xmp : nullptr;
            if (target) {
                buffer = QByteArray(4096, Qt::Uninitialized);
                JxlDecoderSetBoxBuffer(dec, reinterpret_cast<uint8_t *>(buffer.data()), size_t(buffer.size()));
            }
        } else if (status == JXL_DEC_BOX_NEED_MORE_OUTPUT && target && buffer.size() < kMaxBox) {
            // Released before it grows, as resize() may move the memory libjxl is writing to.
            // Filling goes on behind what is there: after 4096 full bytes, the next 4096 go to
            // offset 4096 of 8192. Doubling ends once the buffer has reached kMaxBox.
            const size_t unused = JxlDecoderReleaseBoxBuffer(dec);
            const qsizetype written = buffer.size() - qsizetype(unused);
            buffer.resize(buffer.size() * 2);
            JxlDecoderSetBoxBuffer(dec, reinterpret_cast<uint8_t *>(buffer.data()) + written,
                                   size_t(buffer.size() - written));
        } else {
            finishBox();
            break; // the end, or a failure
        }
    }
    // An EXIF box begins with the offset of its TIFF header.
    if (found.exif.size() > 4) {
        // The offset counts from behind its own four bytes: in a 100-byte box an offset of 6
        // passes, as 6 < 96, and mid(10) leaves 90 bytes. An offset past the end leaves no EXIF.
        const quint32 offset = qFromBigEndian<quint32>(found.exif.constData());
        found.exif = offset < quint32(found.exif.size() - 4) ? found.exif.mid(4 + offset) : QByteArray();
    } else {
        found.exif.clear();
    }
    return found;
}

} // namespace lumeno::imaging
