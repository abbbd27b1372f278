#pragma once

namespace lumeno {

// Makes the window fonts (Tahoma, MS Sans Serif) available: the copies Debian's
// fonts-wine ships are loaded, and DejaVu Sans or Liberation Sans stand in
// where they are missing.
void loadFonts();

} // namespace lumeno
