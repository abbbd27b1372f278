#pragma once

#include "metadata.h"
#include "surface.h"

#include <QString>

#include <functional>

namespace lumeno::imaging {

enum class TurnResult {
    Turned,
    Failed,      // the file is as it was; see the reason
    NotTurnable, // a kind of file that is not turned: nothing was tried
};

struct TurnOutcome {
    TurnResult result = TurnResult::Turned;
    QString reason; // why it failed, for the user
};

// Turns a photo file a quarter turn and writes it over itself with the
// encoder of the MIME type, upright (an EXIF orientation is applied and
// reset). A JPEG is turned losslessly when its size allows; otherwise it is
// re-encoded at its own estimated quality; either way it keeps as much of its
// metadata as can be written. Other formats are decoded, turned and written
// with their encoder's defaults. The file is read once, and replaced only by
// a complete new one. A file that holds more than the one picture the turn
// writes (frames, pages, 16 bits or a palette a channel, an MPF picture) is
// refused and left as it was; data after a JPEG's main picture is kept byte
// for byte after the turned one.
[[nodiscard]] TurnOutcome turnPhotoFile(const QString &path, const QString &mimeType, TurnDirection direction,
                                       const MetadataWriter &writer = writeMetadata);

// A listed photo turned by a command of the viewer or the sheet: a kind of
// file that is not turned is left alone; otherwise release is told to drop
// whatever it holds decoded of the file, then the file is turned in place.
[[nodiscard]] TurnOutcome turnListedPhoto(const QString &path, TurnDirection direction,
                                         const std::function<void(const QString &path)> &release);

} // namespace lumeno::imaging
