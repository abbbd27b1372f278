#pragma once

#include "encoders.h"
#include "picture.h"
#include "png_writer.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace lumeno::imaging {

// A change made to a decoded photo before it is encoded (the scaling tool's
// redraw); an empty picture makes the recode fail.
using PictureChange = std::function<Picture(const Picture &photo)>;

// A photo file's content made anew with an encoder: decoded upright, changed
// when asked, composed over white for an encoder that keeps no transparency
// (BMP, JPEG), encoded (quality reaches JPEG only), and given the source's
// metadata (EXIF with the orientation reset, XMP, IPTC, the colour profile)
// where the format holds it (JPEG, TIFF, PNG). Nothing when it cannot be
// decoded or encoded. With hints.reuse, a JPEG is decoded into that buffer
// and the decoded pixels are left there afterwards for the next photo.
[[nodiscard]] std::optional<QByteArray> recodePhoto(const QByteArray &file, const EncoderId &encoder,
                                                    std::optional<int> quality = std::nullopt,
                                                    const PictureChange &change = {}, const DecodeHints &hints = {});

// The same, the new content going to the sink as it is made (a PNG is
// written as it is encoded, never held whole); false when it cannot be
// decoded or encoded or the sink took no more.
[[nodiscard]] bool recodePhotoTo(const QByteArray &file, const EncoderId &encoder, const ByteSink &sink,
                                 std::optional<int> quality = std::nullopt, const PictureChange &change = {},
                                 const DecodeHints &hints = {});

// The same for a photo file, read once; nothing for a file that is not a
// regular file or cannot be read.
[[nodiscard]] std::optional<QByteArray> recodePhotoFile(const QString &path, const EncoderId &encoder,
                                                        std::optional<int> quality = std::nullopt,
                                                        const PictureChange &change = {},
                                                        const DecodeHints &hints = {});

[[nodiscard]] bool recodePhotoFileTo(const QString &path, const EncoderId &encoder, const ByteSink &sink,
                                     std::optional<int> quality = std::nullopt, const PictureChange &change = {},
                                     const DecodeHints &hints = {});

} // namespace lumeno::imaging
