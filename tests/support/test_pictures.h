#pragma once

#include "imaging/encoders.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>

struct jpeg_compress_struct; // libjpeg's

namespace lumeno::test {

// A small picture whose every pixel has its own colour, so that any turn,
// mirror or shift shows.
QImage asymmetricPicture(int width, int height);

// A smooth picture (gradients), which lossy encoders keep close.
QImage gradientPicture(int width, int height);

// Writes the image with Qt's writer in the given format ("png", "jpeg", ...).
void writePicture(const QString &path, const QImage &image, const char *format, int quality = -1);

// Writes a JPEG whose EXIF block carries the given orientation (1 to 8).
void writeJpegWithOrientation(const QString &path, const QImage &image, int orientation);

// Writes an 8-bit run-length compressed bitmap of the image (at most 256 colours).
void writeRle8Bitmap(const QString &path, const QImage &image);

// Writes a 32-bit bitmap with a version 3 (56-byte) header: the common header
// followed by red, green, blue and alpha masks.
void writeBitmapV3(const QString &path, const QImage &image);

// A PNG file with one more chunk right after its header chunk; its length
// field says declaredLength (the data's own length when negative).
QByteArray withPngChunk(const QByteArray &png, const QByteArray &type, const QByteArray &data,
                        qint64 declaredLength = -1);

// An EXIF block (a big-endian TIFF header and one directory) holding an orientation.
QByteArray exifWithOrientation(int orientation);

// Encodes the picture with the encoder and writes it as the file of the path,
// replacing a file of that name only once the new one is whole (as the tools
// write their outputs); false when it was not encoded or not written.
[[nodiscard]] bool savePicture(const imaging::Picture &picture, const QString &path, const imaging::EncoderId &id,
                               std::optional<int> quality = std::nullopt);

// Writes bytes to a file.
void writeBytes(const QString &path, const QByteArray &bytes);

// A file's bytes (empty when it cannot be read).
QByteArray readBytes(const QString &path);

// A GIF of two 1 x 1 frames, as an animation is made.
QByteArray twoFrameGif();

// A photo of detail: blocks of block x block pixels in random colours (the
// same for the same seed), so that neighbouring screen pixels of it differ
// once it is fitted.
QImage detailedPhoto(int width, int height, int block, quint32 seed);

// The mean difference of horizontally neighbouring pixels: inside each pair
// of columns (0-1, 2-3 ...) and across pairs (1-2, 3-4 ...). A picture drawn
// at half a screen's resolution and doubled has nothing inside its pairs.
struct PairDifferences {
    double inside = 0;
    double across = 0;
};
PairDifferences pairDifferences(const QImage &image);

// Largest difference of any colour channel between two pictures of one size.
int maxChannelDifference(const QImage &a, const QImage &b);

// The mean difference of the red, green and blue channels of two pictures of
// one size (256 when their sizes differ).
double meanColourDifference(const QImage &a, const QImage &b);

// Writes a JPEG of one flat colour at any size, a row at a time (a photo of
// hundreds of megapixels in a few megabytes, never held whole).
void writeFlatJpeg(const QString &path, int width, int height, QRgb colour);

// A baseline JPEG of the picture (quality 90) with a restart marker after
// every MCU, as some cameras write them.
QByteArray jpegWithRestarts(const QImage &picture);

// A JPEG written by libjpeg itself (to memory): components samples a pixel
// in the colour space (a J_COLOR_SPACE), each row's given by fill; setup sets
// what libjpeg's defaults do not (quality, sampling, restarts, progression).
QByteArray libjpegEncode(QSize size, int components, int colourSpace,
                         const std::function<void(jpeg_compress_struct &)> &setup,
                         const std::function<void(int y, uchar *row)> &fill);

// A progressive CMYK JPEG without a colour profile (inks as Photoshop writes
// them), which the fast decoder leaves to Qt's.
QByteArray progressiveCmykJpeg(int width, int height);

// Runs a program found on the PATH in a folder; empty when it ran and
// succeeded, else what went wrong (its error output).
QString runTool(const QString &folder, const QString &program, const QStringList &arguments);

} // namespace lumeno::test
