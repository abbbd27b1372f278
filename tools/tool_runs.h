#pragma once

#include "core/batch_run.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace lumeno {

// The JPEG copy of a photo file at a quality (0 to 100): upright, over white
// where it was transparent, with its metadata. Nothing when it cannot be
// decoded or encoded.
std::optional<QByteArray> compressedPhoto(const QString &path, int quality);

// Writes bytes as a new file (never leaving part of one); true when written.
bool writeOutput(const QString &path, const QByteArray &bytes);

// The compression tool's run over the list: every listed photo as a JPEG at
// the quality, into the folder, named as the photo with the extension ".jpg".
// The window adds the stop key, the gauge and the processing of events.
BatchJob compressionJob(const QStringList &photos, const QString &folder, int quality);

} // namespace lumeno
