#pragma once

#include "metadata.h"
#include "surface.h"
#include "turn_refusal.h"

#include <QString>

#include <functional>
#include <optional>

namespace lumeno::imaging {

enum class TurnResult {
    Turned,
    Failed,      // the file is as it was; see the reason
    NotTurnable, // a kind of file that is not turned: nothing was tried
};

struct TurnOutcome {
    TurnResult result = TurnResult::Turned;
    TurnRefusal reason = TurnRefusal::None; // why it failed
    QString systemError;                    // the system's words, with SystemError
};

// Turns a photo file a quarter turn and writes it over itself in its own
// format, told by its content (never by its name), keeping all it holds:
// each format is turned its own way (see turn_formats.h); a JPEG losslessly
// when its size allows, else re-encoded at its own estimated quality, its
// metadata upright and the data after its main picture kept. A file that
// cannot be turned without losing part of it is refused and left as it was,
// with the reason. A link is followed and the file it leads to turned; a file
// with other names (hard links) is refused, as is one that changed while it
// was turned. The file is read once, and replaced only by a complete new one.
[[nodiscard]] TurnOutcome turnPhotoFile(const QString &path, TurnDirection direction,
                                        const MetadataWriter &writer = writeMetadata);

// What turnListedPhoto answers before it reads anything of the file: a
// camera's RAW refused, or a kind of file that is not turned; nullopt when it
// goes on to turn it.
[[nodiscard]] std::optional<TurnOutcome> turnRefusedByName(const QString &path);

// A listed photo turned by a command of the viewer or the sheet: a kind of
// file that is not turned is left alone; otherwise release is told to drop
// whatever it holds decoded of the file, then the file is turned in place.
[[nodiscard]] TurnOutcome turnListedPhoto(const QString &path, TurnDirection direction,
                                          const std::function<void(const QString &path)> &release);

} // namespace lumeno::imaging
