#pragma once

#include <QByteArray>
#include <functional>
#include <memory>
#include <optional>

namespace lumeno::imaging {

// A photo's metadata: EXIF, XMP, IPTC and its colour profile, read from one
// file to be written into another.
struct Metadata;
using MetadataPtr = std::shared_ptr<const Metadata>;

// Readies the metadata library for use from several threads; the imaging
// services' start-up calls it once, before any thread reads metadata.
void startMetadata();

// The metadata of a file's content; null when it has none that can be read.
MetadataPtr readMetadata(const QByteArray &file);

// The EXIF orientation (1 to 8) the metadata gives; 1 without one.
int orientationOf(const MetadataPtr &metadata);

// Whether it holds an EXIF block.
bool hasExif(const MetadataPtr &metadata);

// The metadata with the given colour profile in place of the one read from
// the file (a decoder's own, or one made from a colour description); the
// file's stays when none is given.
MetadataPtr withColourProfile(const MetadataPtr &metadata, const QByteArray &icc);

// Only the colour profile of the metadata.
MetadataPtr colourProfileOf(const MetadataPtr &metadata);

// Writes metadata into a picture file's content (JPEG, TIFF or PNG) whose
// pixels are upright and width x height: the orientation is reset to 1 and
// the pixel sizes set. The new content, or nothing when it cannot be written.
using MetadataWriter =
    std::function<std::optional<QByteArray>(const QByteArray &jpeg, const Metadata &, int width, int height)>;
std::optional<QByteArray> writeMetadata(const QByteArray &jpeg, const Metadata &metadata, int width, int height);

// The picture file's content with as much of the metadata as the writer can
// put into it: all of it, else its colour profile alone, else none.
QByteArray carryMetadata(const QByteArray &jpeg, const MetadataPtr &metadata, int width, int height,
                         const MetadataWriter &writer = writeMetadata);

// The chunks (whole: length, type, data, CRC) that put as much of the metadata
// as can be written into a PNG file of width x height pixels (see
// carryMetadata), to go right after its header; empty without metadata.
QByteArray pngMetadataChunks(const MetadataPtr &metadata, int width, int height);

} // namespace lumeno::imaging
