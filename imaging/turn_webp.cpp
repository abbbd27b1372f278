/*
 * Turns a lossless still WebP by splitting its RIFF container into chunks, decoding and
 * transforming the pixels, encoding them anew and putting the container back together. turnWebp
 * drives the work: the chunk list from chunksOf first decides the refusals and later serves as the
 * template for the output. Chunks other than the bitstream and the extended header are copied as
 * they stand, in their order. The lists hold views, so the source file and the new encoding must
 * both live until the output is assembled.
 */
#include "turn_formats.h"

#include "decode_limits.h"
#include "picture.h"
#include "pixel_grid.h"

#include <QtEndian>

#include <webp/decode.h>
#include <webp/encode.h>

#include <vector>

namespace lumeno::imaging {

namespace {

struct RiffChunk {
    QByteArrayView fourcc;
    QByteArrayView data;
};

// The chunks of a RIFF WebP file, or nothing when one runs past its end.
std::optional<std::vector<RiffChunk>> chunksOf(const QByteArray &file)
{
    if (file.size() < 12 || !file.startsWith("RIFF") || QByteArrayView(file).sliced(8, 4) != "WEBP")
        return std::nullopt;
    // The RIFF length counts from byte 8, so a stated length of 100 ends the container at byte
    // 108. Taking the smaller of that and the file's size keeps the reads below inside the buffer.
    const qsizetype end =
        std::min<qsizetype>(file.size(), 8 + qsizetype(qFromLittleEndian<quint32>(file.constData() + 4)));
    std::vector<RiffChunk> chunks;
    for (qsizetype at = 12; at + 8 <= end;) {
        const qsizetype length = qFromLittleEndian<quint32>(file.constData() + at + 4);
        if (length > end - at - 8)
            return std::nullopt;
        chunks.push_back({QByteArrayView(file).sliced(at, 4), QByteArrayView(file).sliced(at + 8, length)});
        // The stored length leaves out the pad byte of an odd chunk: 5 bytes of data at offset 12
        // put the next chunk at 12 + 8 + 5 + 1 = 26.
        at += 8 + length + (length & 1);
    }
    return chunks;
}

void appendChunk(QByteArray &out, QByteArrayView fourcc, QByteArrayView data)
{
    out += fourcc.toByteArray();
    char length[4];
    qToLittleEndian<quint32>(quint32(data.size()), length);
    out.append(length, 4);
    out += data.toByteArray();
    if (data.size() & 1)
        out += '\0';
}

// A lossless bitstream of RGBA pixels, every value kept (also under full transparency).
QByteArray encodeLossless(const PixelGrid &rgba)
{
    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigInit(&config) || !WebPPictureInit(&picture))
        return {};
    config.lossless = 1;
    config.exact = 1;
    // In lossless mode quality sets the effort spent on compressing, not the fidelity.
    config.quality = 75;
    config.method = 4;
    // Must be set before the import, which would otherwise convert the pixels to YUV and lose
    // values.
    picture.use_argb = 1;
    picture.width = rgba.width;
    picture.height = rgba.height;
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    QByteArray out;
    if (WebPPictureImportRGBA(&picture, reinterpret_cast<const uint8_t *>(rgba.bytes.constData()), int(rgba.stride)) &&
        WebPEncode(&config, &picture))
        out = QByteArray(reinterpret_cast<const char *>(writer.mem), qsizetype(writer.size));
    // Both are released on failure too: the picture does not own the writer's buffer. A failed
    // encoding leaves the result empty, which chunksOf then rejects.
    WebPPictureFree(&picture);
    WebPMemoryWriterClear(&writer);
    return out;
}

} // namespace

TurnedContent turnWebp(const QByteArray &file, JpegTransform turn)
{
    const TurnRefusal broken = TurnRefusal::Broken;
    const auto chunks = chunksOf(file);
    if (!chunks)
        return refusedBecause(broken);
    for (const RiffChunk &chunk : *chunks) {
        if (chunk.fourcc == "ANIM" || chunk.fourcc == "ANMF")
            return refusedBecause(TurnRefusal::ManyFrames);
        if (chunk.fourcc == "VP8 ")
            return refusedBecause(TurnRefusal::Lossy);
    }
    // The product is taken in 64 bits, since 50000 x 50000 already exceeds an int. Both size
    // checks come before the pixel buffer is allocated.
    int width = 0, height = 0;
    if (!WebPGetInfo(reinterpret_cast<const uint8_t *>(file.constData()), size_t(file.size()), &width, &height) ||
        qint64(width) * height > kMaxPixels)
        return refusedBecause(broken);
    if (!turnAllowed(QSize(width, height), 32, file.size()))
        return refusedBecause(TurnRefusal::TooManyPixels);
    PixelGrid grid{QByteArray(qsizetype(width) * height * 4, Qt::Uninitialized), width, height, 4,
                   qsizetype(width) * 4};
    if (!WebPDecodeRGBAInto(reinterpret_cast<const uint8_t *>(file.constData()), size_t(file.size()),
                            reinterpret_cast<uint8_t *>(grid.bytes.data()), size_t(grid.bytes.size()),
                            int(grid.stride)))
        return refusedBecause(broken);
    const auto turned = transformed(grid, turn);
    if (!turned)
        return refusedBecause(TurnRefusal::OutOfMemory);
    // Kept in a named variable because encodedChunks points into its bytes.
    const QByteArray encoded = encodeLossless(*turned);
    const auto encodedChunks = chunksOf(encoded);
    if (!encodedChunks || encodedChunks->empty() || encodedChunks->front().fourcc != "VP8L")
        return refusedBecause(TurnRefusal::NotRewritten);

    // Every chunk in its place, the pixels' anew and the canvas turned.
    QByteArray body("WEBP");
    for (const RiffChunk &chunk : *chunks) {
        if (chunk.fourcc == "VP8L") {
            appendChunk(body, "VP8L", encodedChunks->front().data);
        } else if (chunk.fourcc == "VP8X" && chunk.data.size() >= 10) {
            QByteArray header = chunk.data.toByteArray();
            // VP8X stores each canvas side less one in three little-endian bytes: a width of 1000
            // is written as 999, E7 03 00. The flags in the first four bytes stay as they were.
            const auto put24 = [&](qsizetype at, int value) {
                for (int i = 0; i < 3; ++i)
                    header[at + i] = char(((value - 1) >> (8 * i)) & 0xff);
            };
            put24(4, turned->width);
            put24(7, turned->height);
            appendChunk(body, "VP8X", header);
        } else {
            appendChunk(body, chunk.fourcc, chunk.data);
        }
    }
    QByteArray out("RIFF");
    char length[4];
    // The form name "WEBP" is already in the body, so its size is exactly what the RIFF length has
    // to count.
    qToLittleEndian<quint32>(quint32(body.size()), length);
    out.append(length, 4);
    out += body;
    // Bytes after the RIFF's end (appended by some tools) stay after it.
    const qsizetype riffEnd = 8 + qsizetype(qFromLittleEndian<quint32>(file.constData() + 4));
    if (riffEnd < file.size())
        out += file.mid(riffEnd);
    return {out, {}};
}

} // namespace lumeno::imaging
