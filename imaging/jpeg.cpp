/*
 * Works on whole JPEG files held in memory: lossless turns, decoding at reduced size, encoding,
 * and questions answered from the markers alone. Pixel work goes through TurboJPEG, with a handle
 * made and destroyed inside each call, while the quality estimate uses the libjpeg interface for
 * its quantisation tables. The other functions step through the segments by their lengths, and
 * they differ in how they take damage: some stop, one skips stray bytes, one answers with the
 * cautious result. No state is kept between calls.
 */
#include "jpeg.h"

#include "colour.h"

#include <QtEndian>

#include <algorithm>
#include <functional>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <turbojpeg.h>

namespace lumeno::imaging {

namespace {

// The dihedral operations as 2 x 2 matrices acting on (x, y), y pointing down,
// in the order of TurboJPEG's TJXOP values.
using Matrix = std::array<int, 4>;
// The position in this array is the TJXOP number itself, so the order must not change.
constexpr std::array<Matrix, 8> kOps{{
    {1, 0, 0, 1},   // TJXOP_NONE
    {-1, 0, 0, 1},  // TJXOP_HFLIP
    {1, 0, 0, -1},  // TJXOP_VFLIP
    {0, 1, 1, 0},   // TJXOP_TRANSPOSE
    {0, -1, -1, 0}, // TJXOP_TRANSVERSE
    {0, -1, 1, 0},  // TJXOP_ROT90 (clockwise)
    {-1, 0, 0, -1}, // TJXOP_ROT180
    {0, 1, -1, 0},  // TJXOP_ROT270
}};

// Maps an EXIF orientation to the operation that undoes it: 6 needs a clockwise quarter turn, 8
// the opposite one. Slot 0 only fills the table, and values outside 1 to 8 leave the picture as it
// is.
int uprightOp(int orientation)
{
    static constexpr int ops[9] = {TJXOP_NONE,      TJXOP_NONE,  TJXOP_HFLIP,      TJXOP_ROT180, TJXOP_VFLIP,
                                   TJXOP_TRANSPOSE, TJXOP_ROT90, TJXOP_TRANSVERSE, TJXOP_ROT270};
    return orientation >= 1 && orientation <= 8 ? ops[orientation] : TJXOP_NONE;
}

// Gives the single operation equal to doing a first and then b, so b's matrix stands on the left.
// A horizontal flip followed by ROT90 multiplies to {0, -1, -1, 0}, which is TRANSVERSE; the other
// order gives TRANSPOSE. The eight operations are closed under this, so the search finds a match
// for valid input.
int composeOps(int a, int b)
{
    const Matrix &x = kOps[size_t(b)];
    const Matrix &y = kOps[size_t(a)];
    const Matrix product{x[0] * y[0] + x[1] * y[2], x[0] * y[1] + x[1] * y[3], x[2] * y[0] + x[3] * y[2],
                         x[2] * y[1] + x[3] * y[3]};
    for (size_t i = 0; i < kOps.size(); ++i) {
        if (kOps[i] == product)
            return int(i);
    }
    return TJXOP_NONE;
}

// The manager must stay the first member: the error handler gets a pointer to it and casts that to
// the whole struct to reach jump.
struct JpegErrorExit {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

} // namespace

// The cast relies on JpegTransform having the same numbers as TurboJPEG's TJXOP values.
JpegTransform uprightTransform(int orientation)
{
    return JpegTransform(uprightOp(orientation));
}

JpegTransform compose(JpegTransform a, JpegTransform b)
{
    return JpegTransform(composeOps(int(a), int(b)));
}

namespace {

// The error libjpeg-turbo gives when it stops at its limit of scans.
bool isScanLimit(const char *error)
{
    return error && std::strstr(error, "more than") && std::strstr(error, "scans");
}

} // namespace

std::optional<QByteArray> transformJpeg(const QByteArray &jpeg, JpegTransform requested, bool keepMarkers)
{
    tjhandle handle = tjInitTransform();
    if (!handle)
        return std::nullopt;
    tjtransform transform{};
    transform.op = int(requested);
    // TJXOPT_PERFECT makes the call fail rather than leave edge blocks unturned. A picture 100
    // pixels wide with 16-pixel blocks cannot be flipped horizontally this way, as 100 is no
    // multiple of 16, and the caller gets nothing.
    transform.options = TJXOPT_PERFECT | (keepMarkers ? 0 : TJXOPT_COPYNONE);
    unsigned char *out = nullptr;
    unsigned long outSize = 0;
    const int status =
        tjTransform(handle, reinterpret_cast<const unsigned char *>(jpeg.constData()),
                    static_cast<unsigned long>(jpeg.size()), 1, &out, &outSize, &transform, TJFLAG_LIMITSCANS);
    std::optional<QByteArray> result;
    // The bytes are copied out because the buffer belongs to TurboJPEG and is released by tjFree
    // below, on failure as well.
    if (status == 0 && out && outSize > 0)
        result = QByteArray(reinterpret_cast<const char *>(out), qsizetype(outSize));
    tjFree(out);
    tjDestroy(handle);
    return result;
}

// Undoes the usual libjpeg scaling: it compares the file's first quantisation table with the
// standard one and turns the ratio back into a quality. Only the header is read, no pixels are
// decoded.
std::optional<int> estimateJpegQuality(const QByteArray &jpeg)
{
    // The standard luminance table, in natural order, that quality 50 writes.
    static constexpr unsigned kStandard[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                               14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                               18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                               49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
    // Zeroed so that jpeg_destroy_decompress is harmless even if creating the decompressor fails
    // and jumps back.
    jpeg_decompress_struct info{};
    JpegErrorExit error{};
    info.err = jpeg_std_error(&error.manager);
    // libjpeg expects this handler not to return, and its default one ends the process. The jump
    // skips destructors, so nothing that needs one may be created between setjmp and the end of
    // the libjpeg calls.
    error.manager.error_exit = [](j_common_ptr common) {
        std::longjmp(reinterpret_cast<JpegErrorExit *>(common->err)->jump, 1);
    };
    // Keeps libjpeg's messages off the standard error stream.
    error.manager.output_message = [](j_common_ptr) {};
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(jpeg.constData()),
                 static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    const JQUANT_TBL *table = info.quant_tbl_ptrs[0];
    std::optional<int> quality;
    if (table) {
        // Entries held at the baseline limit of 255 say nothing about the scale.
        double sum = 0;
        double standard = 0;
        for (int i = 0; i < 64; ++i) {
            if (table->quantval[i] >= 255)
                continue;
            sum += table->quantval[i];
            standard += kStandard[i];
        }
        // With every entry at the limit there is nothing to compare and the division below would
        // be by zero, so the full tables are used.
        if (standard == 0) {
            sum = 255.0 * 64;
            for (unsigned value : kStandard)
                standard += value;
        }
        const double scale = 100.0 * sum / standard; // what quality q scales by
        // The two branches invert the two halves of the quality scale, which meet at 50: a scale
        // of 50 gives 75, 100 gives 50 and 200 gives 25.
        const double q = scale <= 100.0 ? (200.0 - scale) / 2.0 : 5000.0 / scale;
        quality = std::clamp(int(q + 0.5), 1, 100);
    }
    jpeg_destroy_decompress(&info);
    return quality;
}

// The size as coded in the file; an EXIF orientation is not taken into account.
QSize jpegSize(const QByteArray &jpeg)
{
    int w = 0, h = 0, subsampling = 0, colourspace = 0;
    tjhandle handle = tjInitDecompress();
    tjDecompressHeader3(handle, reinterpret_cast<const unsigned char *>(jpeg.constData()),
                        static_cast<unsigned long>(jpeg.size()), &w, &h, &subsampling, &colourspace);
    tjDestroy(handle);
    return QSize(w, h);
}

// Reads the first directory only, and answers 1 (upright) for anything missing, damaged or out of
// range.
int exifOrientation(const QByteArray &tiff)
{
    if (tiff.size() < 8)
        return 1;
    const bool big = tiff.startsWith("MM");
    if (!big && !tiff.startsWith("II"))
        return 1;
    // Reads outside the block give 0, so a wild directory offset yields no entries instead of an
    // invalid access.
    auto u16 = [&](qsizetype at) -> quint32 {
        if (at < 0 || at + 2 > tiff.size())
            return 0;
        return big ? qFromBigEndian<quint16>(tiff.constData() + at) : qFromLittleEndian<quint16>(tiff.constData() + at);
    };
    auto u32 = [&](qsizetype at) -> quint32 {
        if (at < 0 || at + 4 > tiff.size())
            return 0;
        return big ? qFromBigEndian<quint32>(tiff.constData() + at) : qFromLittleEndian<quint32>(tiff.constData() + at);
    };
    const qsizetype directory = u32(4);
    const quint32 entries = u16(directory);
    for (quint32 i = 0; i < entries && i < 1000; ++i) {
        // A 2-byte count is followed by entries of 12 bytes: with the directory at 8 they start at
        // 10, 22, 34.
        const qsizetype entry = directory + 2 + qsizetype(i) * 12;
        if (entry + 12 > tiff.size())
            break;
        // Tag 0x0112 is the orientation and type 3 a 16-bit number, which is stored in the entry
        // itself, 8 bytes in.
        if (u16(entry) == 0x0112 && u16(entry + 2) == 3) {
            const quint32 value = u16(entry + 8);
            return value >= 1 && value <= 8 ? int(value) : 1;
        }
    }
    return 1;
}

// Passes on the segments before the first scan until the callback returns false. The payload is a
// view into jpeg and must be copied if it is to outlive it.
void forEachJpegSegment(const QByteArray &jpeg,
                        const std::function<bool(uchar marker, QByteArrayView payload)> &segment)
{
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xFF) {
        const uchar marker = uchar(jpeg[at + 1]);
        if (marker == 0xDA || marker == 0xD9)
            break;
        if (marker == 0xFF) { // fill bytes before a marker
            ++at;
            continue;
        }
        // The length counts its own two bytes: 16 means 14 bytes of payload and the next marker 18
        // bytes on.
        const qsizetype length = qFromBigEndian<quint16>(jpeg.constData() + at + 2);
        if (length < 2 || at + 2 + length > jpeg.size())
            break;
        if (!segment(marker, QByteArrayView(jpeg.constData() + at + 4, length - 2)))
            return;
        at += 2 + length;
    }
}

int jpegOrientation(const QByteArray &jpeg)
{
    // An APP1 that begins "Exif".
    int orientation = 1;
    forEachJpegSegment(jpeg, [&](uchar marker, QByteArrayView payload) {
        // Other data, XMP for one, also travels in APP1, so the marker alone is not enough. The
        // explicit 6 keeps the two zero bytes in the comparison.
        if (marker != 0xE1 || payload.size() < 6 || payload.first(6) != QByteArrayView("Exif\0\0", 6))
            return true;
        orientation = exifOrientation(payload.sliced(6).toByteArray());
        return false;
    });
    return orientation;
}

// Counts scans without decoding. Unlike forEachJpegSegment it goes on past the first scan and
// steps over stray bytes.
int jpegScanCount(const QByteArray &jpeg)
{
    const auto *b = reinterpret_cast<const uchar *>(jpeg.constData());
    const qsizetype n = jpeg.size();
    int scans = 0;
    qsizetype at = 2; // after SOI
    while (at + 4 <= n) {
        if (b[at] != 0xFF) {
            ++at; // stray bytes between segments
            continue;
        }
        const uchar marker = b[at + 1];
        if (marker == 0xFF) {
            ++at; // fill bytes
            continue;
        }
        if (marker == 0xD9)
            break; // EOI
        // These markers stand alone; reading a length after them would misplace the walk.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        const qsizetype length = (qsizetype(b[at + 2]) << 8) | b[at + 3];
        at += 2 + length;
        if (marker != 0xDA)
            continue;
        ++scans;
        // The entropy-coded data runs to the next marker that is neither a
        // stuffed zero nor a restart.
        while (at + 1 < n) {
            // The search stops one byte short of the end so that the byte after a found 0xFF can
            // be read.
            const auto *ff = static_cast<const uchar *>(std::memchr(b + at, 0xFF, size_t(n - 1 - at)));
            if (!ff) {
                at = n - 1;
                break;
            }
            at = ff - b;
            // On a real marker the position stays at its 0xFF, where the outer loop picks it up.
            if (b[at + 1] != 0 && !(b[at + 1] >= 0xD0 && b[at + 1] <= 0xD7))
                break;
            ++at;
        }
    }
    return scans;
}

// Answers from the header alone, and false only for a sequential frame whose first scan holds all
// of its components. Anything damaged, unusual or without a scan counts as true.
bool jpegMayHaveManyScans(const QByteArray &jpeg)
{
    const auto *b = reinterpret_cast<const uchar *>(jpeg.constData());
    const qsizetype n = jpeg.size();
    int frameComponents = 0;
    bool sequential = false;
    qsizetype at = 2; // after SOI
    while (at + 4 <= n && b[at] == 0xFF) {
        const uchar marker = b[at + 1];
        if (marker == 0xFF) { // fill bytes
            ++at;
            continue;
        }
        const qsizetype length = (qsizetype(b[at + 2]) << 8) | b[at + 3];
        // A length of at least 3 means that the payload's first byte, read next, is there.
        if (length < 3 || at + 2 + length > n)
            return true;
        const uchar first = b[at + 4];
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC9) { // baseline, extended, arithmetic
            // The component count lies 9 bytes from the marker, which a length of 8 just covers. A
            // second frame header is not expected, so it too answers true.
            if (length < 8 || frameComponents)
                return true;
            sequential = true;
            frameComponents = b[at + 9];
        } else if (marker >= 0xC2 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            return true; // progressive, lossless or hierarchical
        } else if (marker == 0xDA) {
            // The first byte of a scan header is its number of components: 3 in a frame of 3 means
            // they are interleaved in one scan, while 1 in a frame of 3 means more scans must
            // follow.
            return !(sequential && frameComponents > 0 && first == frameComponents);
        }
        at += 2 + length;
    }
    return true;
}

bool jpegHasAdobeSegment(const QByteArray &jpeg)
{
    bool adobe = false;
    forEachJpegSegment(jpeg, [&](uchar marker, QByteArrayView payload) {
        adobe = marker == 0xEE && payload.size() >= 5 && payload.first(5) == QByteArrayView("Adobe");
        return !adobe;
    });
    return adobe;
}

// Decodes to RGB32 at 1/reduction of the size, which must be a factor TurboJPEG supports. A CMYK
// file without a usable CMYK profile gives a null image with refused false, so a caller can tell
// it from one stopped at the scan limit.
ReducedJpeg decodeJpegReduced(const QByteArray &jpeg, int reduction, bool fast, QImage *buffer,
                              const QByteArray &cmykProfile)
{
    tjhandle handle = tjInitDecompress();
    if (!handle)
        return {};
    bool refused = false;
    bool fromCmyk = false;
    const auto *data = reinterpret_cast<const unsigned char *>(jpeg.constData());
    const auto size = static_cast<unsigned long>(jpeg.size());
    int w = 0, h = 0, subsampling = 0, colourspace = 0;
    QImage image;
    const bool header =
        tjDecompressHeader3(handle, data, size, &w, &h, &subsampling, &colourspace) == 0 && w > 0 && h > 0;
    const bool cmyk = colourspace == TJCS_CMYK || colourspace == TJCS_YCCK;
    const int flags = TJFLAG_LIMITSCANS | (fast ? TJFLAG_FASTUPSAMPLE | TJFLAG_FASTDCT : 0);
    const tjscalingfactor factor{1, reduction};
    // TJSCALED rounds up: 1001 pixels at a quarter give 251. The buffer must have exactly this
    // size to be reused.
    const int sw = TJSCALED(w, factor);
    const int sh = TJSCALED(h, factor);
    if (header && !cmyk) {
        // Swapping takes over the caller's memory and leaves a null image in buffer. If the
        // decoding then fails, that memory is gone too.
        if (buffer && buffer->size() == QSize(sw, sh) && buffer->format() == QImage::Format_RGB32)
            image.swap(*buffer);
        else
            image = QImage(sw, sh, QImage::Format_RGB32);
        if (image.isNull() ||
            tjDecompress2(handle, data, size, image.bits(), sw, int(image.bytesPerLine()), sh, TJPF_BGRX, flags) != 0) {
            // Asked before tjDestroy, since the error belongs to the handle.
            refused = tjGetErrorCode(handle) == TJERR_FATAL && isScanLimit(tjGetErrorStr2(handle));
            image = QImage();
        }
    } else if (header && cmyk && isCmykProfile(cmykProfile)) {
        // The inks, then the picture through the file's own profile.
        QImage inks(sw, sh, QImage::Format_RGB32); // 4 bytes a pixel: C, M, Y, K
        if (!inks.isNull() &&
            tjDecompress2(handle, data, size, inks.bits(), sw, int(inks.bytesPerLine()), sh, TJPF_CMYK, flags) == 0) {
            image = cmykToSrgb(inks, jpegHasAdobeSegment(jpeg), cmykProfile);
            fromCmyk = !image.isNull();
        } else {
            refused = tjGetErrorCode(handle) == TJERR_FATAL && isScanLimit(tjGetErrorStr2(handle));
        }
    }
    tjDestroy(handle);
    return {std::move(image), refused, fromCmyk};
}

// Grey pictures stay one channel; others go through RGB32, which drops alpha, and are stored with
// halved colour resolution (4:2:0).
std::optional<QByteArray> encodeJpeg(const QImage &image, int quality)
{
    if (image.isNull())
        return std::nullopt;
    const bool grey = image.format() == QImage::Format_Grayscale8;
    const QImage pixels = grey ? image : image.convertToFormat(QImage::Format_RGB32);
    if (pixels.isNull())
        return std::nullopt;
    tjhandle handle = tjInitCompress();
    if (!handle)
        return std::nullopt;
    unsigned char *out = nullptr;
    unsigned long outSize = 0;
    const int status = tjCompress2(handle, pixels.constBits(), pixels.width(), int(pixels.bytesPerLine()),
                                   pixels.height(), grey ? TJPF_GRAY : TJPF_BGRX, &out, &outSize,
                                   grey ? TJSAMP_GRAY : TJSAMP_420, std::clamp(quality, 1, 100), 0);
    std::optional<QByteArray> result;
    if (status == 0 && out)
        result = QByteArray(reinterpret_cast<const char *>(out), qsizetype(outSize));
    tjFree(out);
    tjDestroy(handle);
    return result;
}

// Finds where the first picture ends, so that data appended after it can be told apart. Whenever
// the walk cannot reach an end marker, mainEnd stays at the full size.
JpegLayout jpegLayout(const QByteArray &jpeg)
{
    JpegLayout layout{jpeg.size(), false};
    const auto byte = [&](qsizetype at) { return quint8(jpeg.at(at)); };
    if (jpeg.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8)
        return layout;
    qsizetype at = 2;
    // An end marker in the last two bytes is not visited, as 4 bytes are needed here, but the
    // preset full size is then the right end already.
    while (at + 4 <= jpeg.size()) {
        if (byte(at) != 0xFF)
            return layout; // not where a marker belongs: damaged
        const quint8 marker = byte(at + 1);
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD9) { // EOI
            layout.mainEnd = at + 2;
            return layout;
        }
        const qsizetype length = (qsizetype(byte(at + 2)) << 8) | byte(at + 3);
        if (length < 2 || at + 2 + length > jpeg.size())
            return layout;
        // Length 6 is the two length bytes plus "MPF" and its zero, so the reads stay inside the
        // segment.
        if (marker == 0xE2 && length >= 6 && jpeg.mid(at + 4, 3) == "MPF" && byte(at + 7) == 0)
            layout.multiPicture = true;
        // Stepping by length also passes over a thumbnail inside a segment, whose own end marker
        // would otherwise be taken for the picture's.
        at += 2 + length;
        if (marker == 0xDA) {
            // Entropy-coded data: up to the next marker that is no restart and no stuffing.
            while (at + 1 < jpeg.size() &&
                   !(byte(at) == 0xFF && byte(at + 1) != 0x00 && (byte(at + 1) < 0xD0 || byte(at + 1) > 0xD7)))
                ++at;
        }
    }
    return layout;
}

} // namespace lumeno::imaging
