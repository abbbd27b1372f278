#pragma once

#include "decode_failure.h"

#include "core/formats.h"
#include "core/work_ahead.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <chrono>

namespace lumeno::imaging {

// A decoded picture or a new bitmap. A picture that could not be decoded or
// allocated has width and height 0; drawing it or saving it fails.
class Picture {
public:
    Picture() = default;
    explicit Picture(QImage image);
    Picture(QImage image, QSize sourceSize);

    // A picture that failed for the reason: logged under lumeno.decode with
    // the decoder's name and its own words (its error message or status),
    // which it carries; declared, for a picture refused as too large, is the
    // size its header declared.
    static Picture failed(DecodeFailure why, const char *decoder, const QString &words = {}, QSize declared = {});
    DecodeFailure failure() const { return m_failure; }
    // The decoder's name and its own words ("libpng: IDAT: incorrect data
    // check"), empty when it decoded or gave none.
    const QString &failureWords() const { return m_failureWords; }
    // The size a picture refused as too large declared; invalid otherwise.
    QSize declaredSize() const { return m_declared; }

    // The picture's own size in pixels (upright), 0 x 0 when it failed.
    int width() const { return m_sourceSize.width(); }
    int height() const { return m_sourceSize.height(); }
    QSize size() const { return m_sourceSize; }
    bool isNull() const { return m_image.isNull(); }

    // The pixels. A picture decoded for a smaller box holds fewer pixels than its
    // own size says; it is still drawn whole.
    const QImage &image() const { return m_image; }
    QImage &image() { return m_image; }

    // The ICC profile embedded in the file the picture was decoded from: its
    // pixels are in that colour space (empty: sRGB). Drawn for the screen,
    // they are converted (see colour.h); saved, the profile goes with them.
    const QByteArray &iccProfile() const { return m_icc; }
    void setIccProfile(QByteArray icc) { m_icc = std::move(icc); }

    // Whether the pixels stand in for a fuller decode: a RAW's preview or a
    // HEIF's thumbnail that covers the box the picture is shown in now, or is
    // wanted meanwhile, short of its fit box. A decode without those hints
    // (see DecodeHints::shownBox) gives more.
    bool standsIn() const { return m_standsIn; }
    void setStandsIn(bool standsIn) { m_standsIn = standsIn; }

    // Releases the pixels; the picture reads as 0 x 0 afterwards.
    void release();

private:
    QImage m_image;
    QSize m_sourceSize{0, 0};
    QByteArray m_icc;
    DecodeFailure m_failure = DecodeFailure::None;
    QString m_failureWords;
    QSize m_declared;
    bool m_standsIn = false;
};

// Whether pixels of this size, drawn at that size, look as sharp as the
// picture can: stretched by under 1% (many cameras' 1616 x 1080 previews
// drawn at 1620 x 1080) they look the same.
bool pixelsCover(QSize pixels, QSize drawn);

// A picture's format, by its content: one of the program's families (None:
// none it reads).
using Format = PictureFamily;

struct DecodeHints {
    // When valid, the picture will only ever be drawn fitted into a box of this
    // size: a large JPEG may then be decoded at 1/2, 1/4 or 1/8 of its size, never
    // below what the fit draws, and a metafile is rendered at the fitted size.
    // The picture's own size stays what the file says.
    QSize fitBox;
    // A buffer from a previous photo to decode into when its size and format
    // fit, which spares touching fresh memory for every photo.
    QImage *reuse = nullptr;
    // Bytes of an earlier file for a JPEG's bytes to be read into (their
    // memory reused when it is large enough); they are left there afterwards.
    QByteArray *readInto = nullptr;
    // A little quality may go for speed (thumbnails).
    bool fast = false;
    // A camera's RAW photo may be shown from its embedded preview, or
    // developed at half size, when that covers the box; the tools, which
    // write what they make, develop the raw data whole.
    bool rawShortcuts = true;
    // When valid, the box the picture is shown in now (a window smaller than
    // the fit box's screen): a RAW's embedded preview or a HEIF's thumbnail
    // that covers it serves, standing in (Picture::standsIn) until a larger
    // view asks for more.
    QSize shownBox = QSize();
    // A RAW's preview or a HEIF's largest thumbnail that covers neither box
    // stands in all the same, drawn scaled up, where developing or decoding
    // the photo would keep the caller waiting: a fuller decode off its thread
    // follows.
    bool previewMeanwhile = false;
    // When set and cancelled, a RAW's development stops at its next stage and
    // the picture fails.
    const CancelToken *cancel = nullptr;
    // How long a RAW's raw data may take to unpack and develop: past it,
    // LibRaw is stopped at its next stage and the photo refused.
    std::chrono::milliseconds rawTimeBound{30000};
};

// Starts the imaging services: decode limits and quiet libraries. Call once at start.
void startup();

// Decodes a file by its content (the extension does not matter), EXIF
// orientation applied (JPEG, TIFF and a PNG's eXIf chunk; HEIF, AVIF and JPEG
// XL files turn by their own means). Only regular files
// are read. Width and height are 0 when it cannot be decoded.
Picture decodeFile(const QString &path, const DecodeHints &hints = {});

// Decodes a picture file's content held in memory, as decodeFile does.
Picture decodeBytes(const QByteArray &bytes, const DecodeHints &hints = {});

// Decodes a file with the decoder of the given format only; 0 x 0 when the
// content is not of that format or does not decode.
Picture decodeFileAs(const QString &path, Format format, const DecodeHints &hints = {});

// The format of a file's content, or Unknown.
Format detectFormat(const QString &path);

// The same for a file's content held in memory.
Format detectContentFormat(const QByteArray &bytes);

// The pixels in a 32-bit format, as a window shows them: a pixmap made from a
// 1-bit or palette picture keeps its depth on X11 and draws as black and white.
QImage forScreen(const QImage &image);

// The size a picture file shows at, upright, from its header where that says
// it (a metafile is rendered to tell); 0 x 0 when it is no picture.
QSize pictureSize(const QString &path);

// The memory a decode of the file for a box takes, from its header alone: 4
// bytes a pixel, a JPEG at the reduced size it is decoded at, a metafile at
// the box's size; 0 when it is no picture.
qint64 decodedBytes(const QString &path, QSize fitBox);

// A new, fully transparent 32-bit ARGB bitmap; 0 x 0 when it cannot be made.
Picture newBitmap(int width, int height);

// The largest picture decoded, in pixels; larger declared sizes are refused.
constexpr qint64 kMaxPixels = 256LL * 1024 * 1024;

} // namespace lumeno::imaging
