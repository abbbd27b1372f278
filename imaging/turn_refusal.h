#pragma once

namespace lumeno::imaging {

// Why a photo file was not turned, as a value; the words the user reads for
// each live with the other texts (ui/messages.h).
enum class TurnRefusal {
    None,
    Missing,            // no such file
    HardLinks,          // the file has other names
    TooLarge,           // larger than any photo that is turned
    ChangedMeanwhile,   // another program wrote it while it was turned
    SystemError,        // the system's own words are given with it
    Broken,             // the content is broken
    ManyPictures,       // a JPEG holding several pictures
    ManyFrames,         // an animation
    BmpKind,            // a kind of BMP that is not turned
    TiffKind,           // a kind of TIFF that is not turned
    CompressedPixels,   // a BMP with run-length pixels
    OutOfMemory,        // too little memory for the turned picture
    NotRewritten,       // the format's writer failed
    MetadataNotWritten, // the turned JPEG's metadata could not be written
    JxlNeedsRecoding,   // JPEG XL is not turned without re-encoding it
    FormatNotTurned,    // icons and metafiles
    FrameOutside,       // a GIF frame beyond the picture's edges
    DataNotMovable,     // a HEIF whose data cannot be moved
    DataWouldBeWrong,   // a PNG chunk the turn would make untrue
    Lossy,              // a lossy WebP that a turn would degrade
    CameraRaw,          // a camera's RAW photo, which is never rewritten
    TooManyPixels,      // more pixels than a turn decodes from a file of its size
    UnknownLayout,      // parts of the file repeated or laid out as the turn does not know
};

} // namespace lumeno::imaging
