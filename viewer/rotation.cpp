/*
 * Turns a photo file by a quarter and writes the result over the same path. The extension decides
 * whether and as what type the file is written; a real JPEG then takes its own route, while other
 * content is decoded, turned and encoded again. The JPEG route folds the EXIF orientation into the
 * turn, tries a lossless transform first and falls back to re-encoding at an estimated quality.
 * Metadata is read from the original bytes before the turn and written into the new JPEG through a
 * replaceable writer, with poorer variants tried when that fails. The path is written in the last
 * step, after the new content has been made.
 */
#include "rotation.h"

#include "imaging/encoders.h"
#include "imaging/picture.h"
#include "imaging/surface.h"
#include "platform/folder_listing.h"

#include <QFile>

#include <array>
#include <csetjmp>
#include <cstdio>

#include <exiv2/exiv2.hpp>
#include <jpeglib.h>
#include <turbojpeg.h>

namespace lumeno {

// Defined outside the unnamed namespace because the header declares it for MetadataWriter. An
// orientation of 1 means the pixels are stored upright, which is also what a photo without the tag
// gets.
struct Metadata {
    Exiv2::ExifData exif;
    Exiv2::XmpData xmp;
    Exiv2::IptcData iptc;
    QByteArray icc;
    int orientation = 1;
};

namespace {

// The dihedral operations as 2 x 2 matrices acting on (x, y), y pointing down,
// in the order of TurboJPEG's TJXOP values.
using Matrix = std::array<int, 4>;
// The index is the operation's value, so compose can turn a matrix it finds here straight back
// into a TJXOP number. Reordering the rows would break that.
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

// The operation that shows a picture stored with an EXIF orientation upright.
int uprightOp(int orientation)
{
    // Indexed by the EXIF value itself, 1 to 8; entry 0 only fills the gap.
    static constexpr int ops[9] = {TJXOP_NONE, TJXOP_NONE, TJXOP_HFLIP, TJXOP_ROT180, TJXOP_VFLIP,
                                   TJXOP_TRANSPOSE, TJXOP_ROT90, TJXOP_TRANSVERSE, TJXOP_ROT270};
    return orientation >= 1 && orientation <= 8 ? ops[orientation] : TJXOP_NONE;
}

// The operation "first a, then b".
int compose(int a, int b)
{
    // Matrices act from the left, so the later operation b is the left factor. For orientation 6
    // turned right, a and b are both TJXOP_ROT90 and the product {-1, 0, 0, -1} is TJXOP_ROT180.
    // For orientation 2 turned right, the flip followed by the turn gives {0, -1, -1, 0},
    // TJXOP_TRANSVERSE.
    const Matrix &x = kOps[size_t(b)];
    const Matrix &y = kOps[size_t(a)];
    const Matrix product{x[0] * y[0] + x[1] * y[2], x[0] * y[1] + x[1] * y[3],
                         x[2] * y[0] + x[3] * y[2], x[2] * y[1] + x[3] * y[3]};
    for (size_t i = 0; i < kOps.size(); ++i) {
        if (kOps[i] == product)
            return int(i);
    }
    // The eight operations are closed under composition, so valid arguments find their match in
    // the loop.
    return TJXOP_NONE;
}

// Exiv2 reports unreadable data by throwing. Each such failure becomes an empty result, which
// callers treat as a photo without metadata, so it does not stop the turn.
std::optional<Metadata> readMetadata(const QByteArray &file)
{
    try {
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte *>(file.constData()),
                                               long(file.size()));
        if (image.get() == nullptr)
            return std::nullopt;
        image->readMetadata();
        Metadata meta;
        meta.exif = image->exifData();
        meta.xmp = image->xmpData();
        meta.iptc = image->iptcData();
        if (image->iccProfileDefined()) {
            const Exiv2::DataBuf *icc = image->iccProfile();
            // Copied, because the profile's buffer belongs to the image, which is gone when this
            // function returns.
            meta.icc = QByteArray(reinterpret_cast<const char *>(icc->pData_), int(icc->size_));
        }
        const auto found = meta.exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (found != meta.exif.end() && found->count() > 0)
            meta.orientation = int(found->toLong());
        return meta;
    } catch (...) {
        return std::nullopt;
    }
}

// Writes the metadata into a JPEG made of the photo: orientation reset, pixel
// sizes updated. Returns the new file content, or the JPEG as it was when
// there is nothing to carry over.
std::optional<QByteArray> withMetadata(const QByteArray &jpeg, Metadata meta, int width, int height)
{
    // An empty set counts as success, so a caller does not go on to its poorer variants for
    // nothing.
    if (meta.exif.empty() && meta.xmp.empty() && meta.iptc.empty() && meta.icc.isEmpty())
        return jpeg;
    try {
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte *>(jpeg.constData()),
                                               long(jpeg.size()));
        if (image.get() == nullptr)
            return std::nullopt;
        // Reads what the JPEG already holds, so that kinds of metadata not replaced below stay in
        // it when it is written.
        image->readMetadata();
        if (!meta.exif.empty()) {
            // The pixels are already upright; the old value would make viewers turn them a second
            // time. The assignment adds the tag if it is absent, whereas the pixel sizes below are
            // changed only where the photo had them.
            meta.exif["Exif.Image.Orientation"] = uint16_t(1);
            for (const char *key : {"Exif.Photo.PixelXDimension", "Exif.Photo.PixelYDimension"}) {
                const auto found = meta.exif.findKey(Exiv2::ExifKey(key));
                if (found != meta.exif.end())
                    meta.exif[key] = uint32_t(QByteArrayView(key).endsWith("XDimension") ? width : height);
            }
            image->setExifData(meta.exif);
        }
        if (!meta.xmp.empty()) {
            const auto found = meta.xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
            if (found != meta.xmp.end())
                meta.xmp["Xmp.tiff.Orientation"] = "1";
            image->setXmpData(meta.xmp);
        }
        if (!meta.iptc.empty())
            image->setIptcData(meta.iptc);
        if (!meta.icc.isEmpty()) {
            Exiv2::DataBuf icc(reinterpret_cast<const Exiv2::byte *>(meta.icc.constData()), long(meta.icc.size()));
            // The false turns off Exiv2's validity test of the profile, which is passed on just as
            // it was read.
            image->setIccProfile(icc, false);
        }
        // Writes into the image's memory buffer, not to a file; the new content is then read back
        // from its start.
        image->writeMetadata();
        Exiv2::BasicIo &io = image->io();
        if (io.open() != 0)
            return std::nullopt;
        const long size = long(io.size());
        QByteArray out(size, Qt::Uninitialized);
        io.seek(0, Exiv2::BasicIo::beg);
        const long got = io.read(reinterpret_cast<Exiv2::byte *>(out.data()), size);
        io.close();
        if (got != size)
            return std::nullopt;
        return out;
    } catch (...) {
        return std::nullopt;
    }
}

// The turned JPEG without decoding, when the picture's size allows a perfect
// transform; nothing otherwise.
std::optional<QByteArray> turnLosslessly(const QByteArray &jpeg, int op, bool keepMarkers = true)
{
    tjhandle handle = tjInitTransform();
    if (!handle)
        return std::nullopt;
    tjtransform transform{};
    transform.op = op;
    // TJXOPT_PERFECT makes the transform fail when partial blocks at an edge would have to move,
    // instead of leaving a spoilt strip. With 4:2:0 sampling the blocks are 16 x 16, so 1080 lines
    // leave 8 over and cannot turn right this way. TJXOPT_COPYNONE drops the old markers.
    transform.options = TJXOPT_PERFECT | (keepMarkers ? 0 : TJXOPT_COPYNONE);
    // A null buffer of size 0 lets TurboJPEG allocate the output. The bytes are copied into the
    // result before tjFree releases them.
    unsigned char *out = nullptr;
    unsigned long outSize = 0;
    const int status = tjTransform(handle, reinterpret_cast<const unsigned char *>(jpeg.constData()),
                                   static_cast<unsigned long>(jpeg.size()), 1, &out, &outSize,
                                   &transform, 0);
    std::optional<QByteArray> result;
    if (status == 0 && out && outSize > 0)
        result = QByteArray(reinterpret_cast<const char *>(out), qsizetype(outSize));
    tjFree(out);
    tjDestroy(handle);
    return result;
}

imaging::Picture turned(const imaging::Picture &source, TurnDirection direction)
{
    const int w = source.width();
    const int h = source.height();
    // A quarter turn swaps the sides, so the bitmap is h wide and w high.
    imaging::Picture target = imaging::newBitmap(h, w);
    imaging::Surface surface(target);
    const bool right = direction == TurnDirection::Right;
    // The three points are where the source's top left, top right and bottom left corners land.
    // Turning a 4 x 3 photo right puts them at (3, 0), (3, 4) and (0, 0) of a 3 x 4 bitmap;
    // turning it left puts them at (0, 4), (0, 0) and (3, 4).
    const imaging::Status status =
        right ? surface.drawTurned(source, {h, 0}, {h, w}, {0, 0})
              : surface.drawTurned(source, {0, w}, {0, 0}, {h, w});
    return status == imaging::Status::Ok ? target : imaging::Picture();
}

// The turned JPEG with as much of the photo's metadata as can be written into
// it: all of it, else its colour profile alone, else none. A photo is never
// left unturned because its metadata cannot be written back.
QByteArray carryMetadata(const QByteArray &bare, const std::optional<Metadata> &meta, int width,
                         int height, const MetadataWriter &writer)
{
    if (!meta)
        return bare;
    if (auto full = writer(bare, *meta, width, height))
        return *full;
    // Only the profile is filled in: without it the colours would be shown differently, while the
    // other metadata does not affect the pixels.
    Metadata colours;
    colours.icc = meta->icc;
    if (auto some = writer(bare, colours, width, height))
        return *some;
    return bare;
}

QSize jpegSize(const QByteArray &jpeg)
{
    int w = 0, h = 0, subsampling = 0, colourspace = 0;
    tjhandle handle = tjInitDecompress();
    tjDecompressHeader3(handle, reinterpret_cast<const unsigned char *>(jpeg.constData()),
                        static_cast<unsigned long>(jpeg.size()), &w, &h, &subsampling, &colourspace);
    tjDestroy(handle);
    return QSize(w, h);
}

RotateResult rotateJpeg(const QString &path, const QByteArray &original, TurnDirection direction,
                        const MetadataWriter &writer)
{
    const std::optional<Metadata> meta = readMetadata(original);
    const int orientation = meta ? meta->orientation : 1;
    const int turn = direction == TurnDirection::Right ? TJXOP_ROT90 : TJXOP_ROT270;
    // The lossless transform works on the stored pixels, so the operation must first make them
    // upright and then turn them.
    const int op = compose(uprightOp(orientation), turn);

    std::optional<QByteArray> result;
    if (auto lossless = turnLosslessly(original, op)) {
        // The markers came along; the orientation and sizes are mended.
        if (orientation != 1 || (meta && !meta->exif.empty())) {
            // Read from the result, because the sides do not always swap: orientation 6 turned
            // left composes to TJXOP_NONE and keeps the stored size.
            const QSize size = jpegSize(*lossless);
            result = writer(*lossless, meta ? *meta : Metadata{}, size.width(), size.height());
            if (!result) {
                // Without the old markers, whose orientation no longer holds.
                if (auto bare = turnLosslessly(original, op, false))
                    result = carryMetadata(*bare, meta, size.width(), size.height(), writer);
            }
        } else {
            result = std::move(lossless);
        }
    } else {
        // Re-encoded: upright pixels, turned, at the photo's own quality.
        const imaging::Picture source = imaging::decodeFile(path);
        if (source.isNull())
            return RotateResult::Failed;
        // Uses the plain direction, not op: the decoded pixels are already upright, and applying
        // the orientation again would turn them too far.
        const imaging::Picture target = turned(source, direction);
        imaging::EncoderId jpeg;
        imaging::findEncoder(QStringLiteral("image/jpeg"), jpeg);
        // 75 stands in when no quality can be estimated from the original.
        const auto encoded = imaging::encode(target, jpeg, estimateJpegQuality(original).value_or(75));
        if (!encoded)
            return RotateResult::Failed;
        result = carryMetadata(*encoded, meta, target.width(), target.height(), writer);
    }
    if (!result)
        return RotateResult::Failed;
    return imaging::saveBytes(path, *result) == imaging::Status::Ok ? RotateResult::Rotated
                                                                     : RotateResult::Failed;
}

// The manager must stay the first member: libjpeg hands back a pointer to it, and the error
// handler casts that to the whole structure to reach the jump buffer.
struct JpegErrorExit {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

} // namespace

// Narrower than the viewer's own list of extensions: .tiff and .jfif, for example, give an empty
// type, and rotatePhotoFile answers NotRotatable before touching the file.
QString rotationMimeType(const QString &path)
{
    const QString extension = fileExtension(path).toLower();
    if (extension == u".jpg" || extension == u".jpeg")
        return QStringLiteral("image/jpeg");
    if (extension == u".bmp")
        return QStringLiteral("image/bmp");
    if (extension == u".png")
        return QStringLiteral("image/png");
    if (extension == u".tif")
        return QStringLiteral("image/tiff");
    if (extension == u".gif")
        return QStringLiteral("image/gif");
    return {};
}

std::optional<int> estimateJpegQuality(const QByteArray &jpeg)
{
    // The standard luminance table, in natural order, that quality 50 writes.
    static constexpr unsigned kStandard[64] = {
        16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
        14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
        18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
        49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
    // Zeroed, so that destroying it is harmless even if an error strikes before creation is
    // complete.
    jpeg_decompress_struct info{};
    JpegErrorExit error{};
    info.err = jpeg_std_error(&error.manager);
    // libjpeg requires that error_exit does not return, and its default ends the process. The jump
    // leads to the cleanup below instead, so setjmp must run before the first call that can fail.
    error.manager.error_exit = [](j_common_ptr common) {
        std::longjmp(reinterpret_cast<JpegErrorExit *>(common->err)->jump, 1);
    };
    error.manager.output_message = [](j_common_ptr) {};
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(jpeg.constData()),
                 static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    // Table 0 is by convention the luminance table. If the header defines none, the quality stays
    // empty.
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
        // With all 64 entries at the limit there is nothing left to compare and the division would
        // be by zero, so the whole tables are used: 100 * 16320 / 3688 is about 442.5, which gives
        // quality 11.
        if (standard == 0) {
            sum = 255.0 * 64;
            for (unsigned value : kStandard)
                standard += value;
        }
        const double scale = 100.0 * sum / standard; // what quality q scales by
        // Inverts libjpeg's scaling, which is 200 - 2q from quality 50 up and 5000 / q below it. A
        // scale of 50 gives 75, and a scale of 200 gives 25.
        const double q = scale <= 100.0 ? (200.0 - scale) / 2.0 : 5000.0 / scale;
        quality = std::clamp(int(q + 0.5), 1, 100);
    }
    jpeg_destroy_decompress(&info);
    return quality;
}

// Makes withMetadata reachable from outside and serves as the default writer of rotatePhotoFile.
std::optional<QByteArray> writeJpegMetadata(const QByteArray &jpeg, const Metadata &meta, int width,
                                            int height)
{
    return withMetadata(jpeg, meta, width, height);
}

RotateResult rotatePhotoFile(const QString &path, TurnDirection direction, const MetadataWriter &writer)
{
    const QString mime = rotationMimeType(path);
    if (mime.isEmpty())
        return RotateResult::NotRotatable;
    QFile file(path);
    if (!isRegularFile(path) || !file.open(QIODevice::ReadOnly))
        return RotateResult::Failed;
    const QByteArray original = file.readAll();
    // Closed before the turn, because the same path is written again at the end.
    file.close();

    // Both the name and the content must be JPEG. A PNG named .jpg goes on below and is written as
    // a real JPEG, since the type follows the extension.
    if (mime == u"image/jpeg" && imaging::detectFormat(path) == imaging::Format::Jpeg)
        return rotateJpeg(path, original, direction, writer);

    const imaging::Picture source = imaging::decodeFile(path);
    if (source.isNull())
        return RotateResult::Failed;
    const imaging::Picture target = turned(source, direction);
    imaging::EncoderId encoder;
    // A negative result means that there is no encoder for the type; the file is then left
    // untouched.
    if (imaging::findEncoder(mime, encoder) < 0)
        return RotateResult::Failed;
    return imaging::save(target, path, encoder) == imaging::Status::Ok ? RotateResult::Rotated
                                                                        : RotateResult::Failed;
}

} // namespace lumeno
