#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace lumeno::test {

// What a DNG made for a test holds.
struct DngContent {
    QImage scene;         // what the camera saw: its pixels sampled through an RGGB colour filter
    int orientation = 1;  // the TIFF orientation tag
    QImage preview;       // when not null: embedded as a JPEG, a page of its own
    QByteArray previewJpeg; // else, when not empty: a JPEG embedded as it stands
    QSize previewSize;    // when valid: the embedded preview's size as its page declares it
    int bits = 16;        // a raw sample's bits: 16, or 8 for a smaller file
    int previewColourSpace = 0; // the DNG's PreviewColorSpace tag when not 0 (2 sRGB, 3 Adobe RGB)
    QSize declared;       // when valid: the raw's size as its header declares it, whatever the data
    QByteArray dateTime;  // when not empty: the DateTime tag ("YYYY:MM:DD HH:MM:SS")
    QByteArray losslessJpeg; // when not empty: the raw data as it stands, a lossless JPEG, in place of the scene's
    int tileSide = 0;        // when not 0: that lossless JPEG is every tile of this side, all at one place
};

// A DNG of a camera whose colour filters are the sRGB primaries (ColorMatrix1
// is the matrix from XYZ to linear sRGB, AsShotNeutral 1 1 1): developed, its
// colours are the scene's, but for the raw developer's tone curve. Little
// endian, the raw data uncompressed in the first page.
QByteArray makeDng(const DngContent &content);

// A picture as a JPEG of the quality, as a camera's preview is coded (empty
// when it cannot be written).
QByteArray jpegOf(const QImage &image, int quality = 95);

} // namespace lumeno::test
