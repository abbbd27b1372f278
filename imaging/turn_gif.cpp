/*
 * Decodes a GIF held in memory with giflib and encodes it again with the axes swapped. turnGif
 * checks the screen, lets readWhole load the frames and extensions into one giflib handle, then
 * writes them in the same order to a second one. Both handles reach their bytes through callbacks
 * by way of UserData. Pixels are palette indexes of one byte, so moving them changes no colour.
 */
#include "turn_formats.h"

#include "decode_limits.h"
#include "free_with.h"
#include "picture.h"
#include "pixel_grid.h"

#include <gif_lib.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace lumeno::imaging {

namespace {

// Borrows the bytes rather than owning them, so the array given to turnGif and this struct must
// outlive the giflib handle that points at them.
struct Reader {
    QByteArrayView bytes;
    qsizetype at = 0;
};

int readFromMemory(GifFileType *gif, GifByteType *out, int length)
{
    auto *reader = static_cast<Reader *>(gif->UserData);
    // Near the end the count falls short: asked for 255 bytes with 10 left, it copies 10 and
    // returns 10, which giflib takes as a failed read.
    const qsizetype n = std::min<qsizetype>(length, reader->bytes.size() - reader->at);
    std::memcpy(out, reader->bytes.constData() + reader->at, size_t(n));
    reader->at += n;
    return int(n);
}

int writeToMemory(GifFileType *gif, const GifByteType *data, int length)
{
    static_cast<QByteArray *>(gif->UserData)->append(reinterpret_cast<const char *>(data), length);
    return length;
}

// Also frees the saved frames and their extensions, so readWhole can stop at any frame and leave
// what it stored to the handle.
void closeReader(GifFileType *gif)
{
    DGifCloseFile(gif, nullptr);
}

using GifReader = std::unique_ptr<GifFileType, FreeWith<closeReader>>;

// Every frame and extension of a GIF, as giflib's own slurp reads them, but
// with each frame bounded by the canvas before its pixels are allocated.
enum class Read { Whole, Broken, Outside };

// Extension blocks gathered here belong to this function until a frame or the file takes them
// over, so each early return calls dropPending first.
Read readWhole(GifFileType *gif)
{
    // Interlaced rows arrive in four passes: for a height of 10 these are rows 0 and 8, then 4,
    // then 2 and 6, then the odd ones.
    static constexpr int kOffsets[] = {0, 4, 2, 1};
    static constexpr int kJumps[] = {8, 8, 4, 2};
    int extensionCount = 0;
    ExtensionBlock *extensions = nullptr;
    const auto dropPending = [&] { GifFreeExtensions(&extensionCount, &extensions); };
    qint64 pixels = 0;
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR)
            return dropPending(), Read::Broken;
        if (record == TERMINATE_RECORD_TYPE)
            break;
        if (record == EXTENSION_RECORD_TYPE) {
            int function = 0;
            GifByteType *block = nullptr;
            if (DGifGetExtension(gif, &function, &block) == GIF_ERROR)
                return dropPending(), Read::Broken;
            if (block && GifAddExtensionBlock(&extensionCount, &extensions, function, block[0], block + 1) == GIF_ERROR)
                return dropPending(), Read::Broken;
            for (;;) {
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
                    return dropPending(), Read::Broken;
                if (!block)
                    break;
                if (GifAddExtensionBlock(&extensionCount, &extensions, CONTINUE_EXT_FUNC_CODE, block[0], block + 1) ==
                    GIF_ERROR)
                    return dropPending(), Read::Broken;
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) == GIF_ERROR)
            return dropPending(), Read::Broken;
        SavedImage &frame = gif->SavedImages[gif->ImageCount - 1];
        const GifImageDesc &desc = frame.ImageDesc;
        // Summed over the frames in 64 bits, so many frames that are each small still meet the
        // limit together.
        pixels += qint64(desc.Width) * desc.Height;
        if (desc.Width <= 0 || desc.Height <= 0 || pixels > kMaxPixels)
            return dropPending(), Read::Broken;
        // A frame at left 90 and 20 wide on a screen 100 wide reaches 110; turned left, its top
        // would be -10.
        if (desc.Left < 0 || desc.Top < 0 || desc.Left + desc.Width > gif->SWidth ||
            desc.Top + desc.Height > gif->SHeight)
            return dropPending(), Read::Outside;
        frame.RasterBits = static_cast<GifByteType *>(std::malloc(size_t(desc.Width) * size_t(desc.Height)));
        if (!frame.RasterBits)
            return dropPending(), Read::Broken;
        const auto line = [&](int y) { return frame.RasterBits + qsizetype(y) * desc.Width; };
        if (desc.Interlace) {
            for (int pass = 0; pass < 4; ++pass) {
                for (int y = kOffsets[pass]; y < desc.Height; y += kJumps[pass]) {
                    if (DGifGetLine(gif, line(y), desc.Width) == GIF_ERROR)
                        return dropPending(), Read::Broken;
                }
            }
        } else if (DGifGetLine(gif, frame.RasterBits, desc.Width * desc.Height) == GIF_ERROR) {
            return dropPending(), Read::Broken;
        }
        // The extensions read since the last frame belong to this one.
        frame.ExtensionBlockCount = extensionCount;
        frame.ExtensionBlocks = extensions;
        // Cleared after the handover, or a later dropPending would free the frame's blocks a
        // second time.
        extensionCount = 0;
        extensions = nullptr;
    }
    // What follows the last frame (a comment, say) is the file's own.
    gif->ExtensionBlockCount = extensionCount;
    gif->ExtensionBlocks = extensions;
    return gif->ImageCount > 0 ? Read::Whole : Read::Broken;
}

// The screen's pixel aspect byte: a pixel is (byte + 15) / 64 as wide as high.
constexpr qsizetype kAspectAt = 12;

// The aspect byte of the turned screen, whose pixels are as high as they were
// wide; nothing when no byte gives that ratio exactly.
std::optional<quint8> turnedAspect(quint8 aspect)
{
    if (aspect == 0)
        return aspect; // not given
    // Solves (turned + 15) / 64 = 64 / (aspect + 15): 113 gives 4096 / 128 - 15 = 17, while 50 is
    // refused because 65 does not divide 4096.
    const int turned = 64 * 64 / (aspect + 15) - 15;
    if ((64 * 64) % (aspect + 15) != 0 || turned < 1 || turned > 255)
        return std::nullopt;
    return quint8(turned);
}

bool writeExtensions(GifFileType *out, const ExtensionBlock *blocks, int count)
{
    // Cuts the flat list into extensions again by the continuation code readWhole stored: a
    // comment block, two continuations and a graphics control make two leaders and two trailers.
    for (int i = 0; i < count;) {
        if (EGifPutExtensionLeader(out, blocks[i].Function) == GIF_ERROR)
            return false;
        // The first block and the continuation blocks that follow it.
        do {
            if (EGifPutExtensionBlock(out, blocks[i].ByteCount, blocks[i].Bytes) == GIF_ERROR)
                return false;
            ++i;
        } while (i < count && blocks[i].Function == CONTINUE_EXT_FUNC_CODE);
        if (EGifPutExtensionTrailer(out) == GIF_ERROR)
            return false;
    }
    return true;
}

} // namespace

TurnedContent turnGif(const QByteArray &file, JpegTransform turn)
{
    const TurnRefusal broken = TurnRefusal::Broken;
    Reader reader{file, 0};
    int error = 0;
    GifReader gif(DGifOpen(&reader, readFromMemory, &error));
    if (!gif || qint64(gif->SWidth) * gif->SHeight > kMaxPixels || gif->SWidth <= 0 || gif->SHeight <= 0)
        return refusedBecause(broken);
    if (!turnAllowed(QSize(gif->SWidth, gif->SHeight), 8, file.size()))
        return refusedBecause(TurnRefusal::TooManyPixels);
    switch (readWhole(gif.get())) {
    case Read::Whole: break;
    case Read::Broken: return refusedBecause(broken);
    case Read::Outside: return refusedBecause(TurnRefusal::FrameOutside);
    }
    const int width = gif->SWidth;
    const int height = gif->SHeight;
    // DGifOpen has read the 13 bytes of signature and screen descriptor by now, so byte 12 exists.
    const auto aspect = turnedAspect(quint8(file.at(kAspectAt)));
    if (!aspect)
        return refusedBecause(TurnRefusal::DataWouldBeWrong);

    QByteArray bytes;
    GifFileType *out = EGifOpen(&bytes, writeToMemory, &error);
    if (!out)
        return refusedBecause(TurnRefusal::NotRewritten);
    EGifSetGifVersion(out, file.startsWith("GIF89a"));
    // From here a failure is kept in written instead of returned, so that control still reaches
    // EGifCloseFile, which releases out.
    bool written = EGifPutScreenDesc(out, height, width, gif->SColorResolution, gif->SBackGroundColor,
                                     gif->SColorMap) != GIF_ERROR;
    for (int i = 0; written && i < gif->ImageCount; ++i) {
        const SavedImage &frame = gif->SavedImages[i];
        const GifImageDesc &desc = frame.ImageDesc;
        const PixelGrid grid{QByteArray::fromRawData(reinterpret_cast<const char *>(frame.RasterBits),
                                                     qsizetype(desc.Width) * desc.Height),
                             desc.Width, desc.Height, 1, desc.Width};
        auto turned = transformed(grid, turn);
        // Where the frame lies on the turned canvas.
        const int left = turn == JpegTransform::Right ? height - desc.Top - desc.Height : desc.Top;
        // A 20 x 10 frame at left 30, top 5 on a 100 x 50 screen lands at left 50 - 5 - 10 = 35,
        // top 30 when turned right, and at left 5, top 100 - 30 - 20 = 50 when turned left.
        const int top = turn == JpegTransform::Right ? desc.Left : width - desc.Left - desc.Width;
        // Extensions go out ahead of the descriptor, since a graphics control block applies to the
        // image after it. The frame is written as not interlaced because readWhole has put its
        // rows in plain order.
        written = turned && writeExtensions(out, frame.ExtensionBlocks, frame.ExtensionBlockCount) &&
                  EGifPutImageDesc(out, left, top, turned->width, turned->height, false, desc.ColorMap) != GIF_ERROR;
        for (int y = 0; written && y < turned->height; ++y) {
            auto *row = reinterpret_cast<GifPixelType *>(turned->bytes.data() + qsizetype(y) * turned->stride);
            written = EGifPutLine(out, row, turned->width) != GIF_ERROR;
        }
    }
    written = written && writeExtensions(out, gif->ExtensionBlocks, gif->ExtensionBlockCount);
    // The close stands first so that it runs even when written is already false.
    written = EGifCloseFile(out, &error) != GIF_ERROR && written;
    if (!written || bytes.size() <= kAspectAt)
        return refusedBecause(TurnRefusal::NotRewritten);
    bytes[kAspectAt] = char(*aspect); // the writer leaves it 0
    return {bytes, {}};
}

} // namespace lumeno::imaging
