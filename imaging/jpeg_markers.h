#pragma once

#include <QByteArray>
#include <QSize>

#include <optional>

namespace lumeno::imaging {

// A JPEG's marker segments as metadata: what a re-encoded picture takes over
// from the file it came from, and the orientation mended in place.

// The encoded JPEG with the APP and COM segments of the original in their
// order, in place of its own (a JFIF header it wrote is kept when the
// original has none). Segments that describe the original's coded data
// rather than the photo are left out: Adobe's APP14 (its colour transform)
// and a CMYK colour profile, which the RGB pixels no longer match.
QByteArray withMarkersOf(const QByteArray &encoded, const QByteArray &original);

// The JPEG with its EXIF orientation set to 1 and its EXIF pixel dimensions
// set to the size, each in place, and an XMP orientation set to 1; every
// other byte kept. Nothing when an orientation is left that cannot be mended
// so (an EXIF block of another form).
std::optional<QByteArray> markedUpright(QByteArray jpeg, QSize size);

} // namespace lumeno::imaging
