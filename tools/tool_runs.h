#pragma once

#include "core/atomic_file.h"
#include "core/batch_run.h"
#include "core/formats.h"
#include "core/work_ahead.h"

#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

namespace lumeno {

// The JPEG copy of a photo file at a quality (0 to 100): upright, over white
// where it was transparent, with its metadata. Nothing when it cannot be
// decoded or encoded.
[[nodiscard]] std::optional<QByteArray> compressedPhoto(const QString &path, int quality);

// Writes bytes as a new file (never leaving part of one, never replacing a
// file of that name); how it went, logged when it failed.
[[nodiscard]] WriteOutcome writeOutput(const QString &path, const QByteArray &bytes);

// The compression tool's run over the list: every listed photo as a JPEG at
// the quality, into the folder, named as the photo with the extension ".jpg".
// The window adds the stop key, the gauge and the processing of events.
BatchJob compressionJob(const QStringList &photos, const QString &folder, int quality);

// A photo file encoded with the encoder of a MIME type, at the encoder's own
// settings: as compressedPhoto, for any of the five formats written.
[[nodiscard]] std::optional<QByteArray> convertedPhoto(const QString &path, const QString &mimeType);

// The conversion tool's run over the list: every listed photo encoded for the
// MIME type into the folder, named as the photo with its last extension
// replaced by the format's ("tif", "png", ...).
BatchJob conversionJob(const QStringList &photos, const QString &folder, const QString &extension,
                       const QString &mimeType);

// The conversion tool's copy, or move, of every listed file of a family into
// the folder, keeping its name, or giving it the family's extension.
enum class Transfer { Copy, Move };
BatchJob transferJob(const QStringList &photos, const QString &folder, PictureFamily family, bool oneExtension,
                     Transfer transfer);

// The scaling tool: a photo file redrawn at a size and encoded for the MIME
// type (metadata kept where the format holds it); nothing when it cannot be
// decoded, the bitmap cannot be made, or there is no encoder for the type.
[[nodiscard]] std::optional<QByteArray> scaledPhoto(const QString &path, QSize size, const QString &mimeType);

// The limits of a reduced size in the factor run: each side from 10 to
// 100000; smaller or larger files are passed over.
constexpr double kLeastSide = 10;
constexpr double kMostReducedSide = 100000;

// The scaling tool's run over the list: every listed photo reduced by the
// factor into the folder, with its own name, extension and format (a photo
// of today's formats as a JPEG of its name); files of no written format and
// reduced sizes out of the limits are passed over.
BatchJob scalingJob(const QStringList &photos, const QString &folder, double factor);

// The family a photo's scaled copy is written in: its own, or JPEG for
// today's formats, which are not written; nothing for one of no encoder.
FamilyInfo scaledFamily(const QString &path);

} // namespace lumeno
