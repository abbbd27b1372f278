#pragma once

#include "picture.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace lumeno::imaging {

// Identifies an installed encoder (the writer's format name).
struct EncoderId {
    QByteArray format;
    bool operator==(const EncoderId &) const = default;
};

struct EncoderInfo {
    QString mimeType;
    EncoderId id;
};

// The installed encoders, in a fixed order: BMP, JPEG, GIF, TIFF, PNG.
const std::vector<EncoderInfo> &installedEncoders();

// The encoder for a MIME type, compared exactly (letter case counts); with
// several matches the last one. Nothing when none is installed for it.
[[nodiscard]] std::optional<EncoderId> findEncoder(const QString &mimeType);

// Saves the picture as a file of the given path with the encoder; quality
// (0-100) reaches the JPEG encoder only. A file of that name is replaced, but
// only once the new one is completely written: a failed save leaves it as it was.
[[nodiscard]] Status save(const Picture &picture, const QString &path, const EncoderId &id,
                          std::optional<int> quality = std::nullopt);

// The file content the encoder makes of the picture, or nothing on failure.
[[nodiscard]] std::optional<QByteArray> encode(const Picture &picture, const EncoderId &id,
                                               std::optional<int> quality = std::nullopt);

// Writes bytes as the file of the given path, replacing it only once they are
// all written.
[[nodiscard]] Status saveBytes(const QString &path, const QByteArray &bytes);

} // namespace lumeno::imaging
