#pragma once

namespace lumeno::imaging {

// Why a picture was not decoded, as a small value; the decoding library's
// own words go with it (Picture::failureWords) and are logged under
// lumeno.decode as it fails.
enum class DecodeFailure {
    None,        // decoded, or no reason known
    Unreadable,  // the file could not be opened or read
    Broken,      // the decoder found the content broken
    TooLarge,    // more pixels or memory than is ever decoded
    Unsupported, // a kind of picture the decoder does not take
};

} // namespace lumeno::imaging
