#pragma once

#include <QByteArray>
#include <QSize>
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
std::optional<QByteArray> transformJpeg(const QByteArray &jpeg, JpegTransform transform,
                                        bool keepMarkers = true);

// The quality (1-100) a JPEG was written at, estimated from its luminance
// quantisation table against the standard one; nothing when it is no JPEG.
std::optional<int> estimateJpegQuality(const QByteArray &jpeg);

// The pixel size a JPEG's header declares (0 x 0 when it is no JPEG).
QSize jpegSize(const QByteArray &jpeg);

} // namespace lumeno::imaging
