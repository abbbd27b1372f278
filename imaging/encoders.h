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

// The file content the encoder makes of the picture, or nothing on failure;
// quality (0-100) reaches the JPEG encoder only.
[[nodiscard]] std::optional<QByteArray> encode(const Picture &picture, const EncoderId &id,
                                               std::optional<int> quality = std::nullopt);

} // namespace lumeno::imaging
