#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QSize>

#include <functional>
#include <optional>

namespace lumeno::imaging {

// The eight ways a picture can be turned and mirrored, as TurboJPEG numbers
// them: none, mirror, flip, transpose, transverse, quarter right, half turn,
// quarter left.
enum class JpegTransform { None, Mirror, Flip, Transpose, Transverse, Right, HalfTurn, Left };

// The transform that shows a picture stored with an EXIF orientation (1 to 8) upright.
JpegTransform uprightTransform(int orientation);

// The transform "first a, then b".
JpegTransform compose(JpegTransform a, JpegTransform b);

// The JPEG transformed without decoding, when its size allows a perfect
// transform; nothing otherwise. keepMarkers carries its APP and COM markers.
std::optional<QByteArray> transformJpeg(const QByteArray &jpeg, JpegTransform transform, bool keepMarkers = true);

// The quality (1-100) a JPEG was written at, estimated from its luminance
// quantisation table against the standard one; nothing when it is no JPEG.
std::optional<int> estimateJpegQuality(const QByteArray &jpeg);

// The pixel size a JPEG's header declares (0 x 0 when it is no JPEG).
QSize jpegSize(const QByteArray &jpeg);

// What a JPEG file holds beside its main picture: where the main picture ends
// (after its EOI marker; the file's size when none is found), and whether an
// APP2 "MPF" segment says more pictures follow (their places are counted from
// it, so they move when the main picture changes size).
struct JpegLayout {
    qsizetype mainEnd = 0;
    bool multiPicture = false;
};
JpegLayout jpegLayout(const QByteArray &jpeg);

// The EXIF orientation (1 to 8) of a JPEG's APP1 block, 1 without one.
int jpegOrientation(const QByteArray &jpeg);

// Calls segment for each marker segment before the first scan, in order, with
// its payload (after the length), until it answers false or the markers end.
void forEachJpegSegment(const QByteArray &jpeg,
                        const std::function<bool(uchar marker, QByteArrayView payload)> &segment);

// The orientation an EXIF block (a TIFF header and its first directory) gives, 1 to 8.
int exifOrientation(const QByteArray &tiff);

// Encodes pixels as a baseline JPEG (4:2:0, or grey for a grey picture) at a
// quality from 0 to 100 (0 reads as 1, as libjpeg has it); transparency is
// dropped. Nothing when it cannot be encoded.
std::optional<QByteArray> encodeJpeg(const QImage &image, int quality);

// Decodes a JPEG reduced by 1, 2, 4 or 8 into 32-bit pixels as stored (not
// turned upright), into the buffer given when it has that size already.
// fast trades a little quality for speed (for thumbnails). A CMYK JPEG is
// decoded when its own CMYK profile is given (cmykProfile), through that
// profile into sRGB (inCmyk set). A null image for a JPEG this decoder does
// not take (CMYK without a usable profile, 12 bits, broken): the caller
// decodes it another way, unless refused: a progressive JPEG of more than
// 500 scans, made to keep a decoder busy for minutes, is decoded by none.
struct ReducedJpeg {
    QImage image;
    bool refused = false;
    bool fromCmyk = false; // the pixels came from CMYK through its profile: they are sRGB
};
[[nodiscard]] ReducedJpeg decodeJpegReduced(const QByteArray &jpeg, int reduction, bool fast, QImage *buffer = nullptr,
                                            const QByteArray &cmykProfile = {});

// The most scans a JPEG may have; one of more (made to keep a decoder busy
// for minutes) is decoded by none.
constexpr int kMostJpegScans = 500;

// How many scans a JPEG's markers hold, counted without decoding them.
int jpegScanCount(const QByteArray &jpeg);

// Whether a JPEG may be decoded through more than one scan: false only for a
// sequential one whose first scan holds every component, which a decoder
// stops at a second scan. True when its headers cannot tell.
bool jpegMayHaveManyScans(const QByteArray &jpeg);

// Whether a JPEG carries Adobe's APP14 segment: its CMYK is then stored
// inverted (0 full ink), as Photoshop writes it.
bool jpegHasAdobeSegment(const QByteArray &jpeg);

} // namespace lumeno::imaging
