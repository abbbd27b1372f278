#pragma once

#include <QFont>

namespace lumeno {

// Makes the window fonts (Tahoma, MS Sans Serif) available: the copies Debian's
// fonts-wine ships are loaded, and DejaVu Sans or Liberation Sans stand in
// where they are missing.
void loadFonts();

// A font of the family whose characters are the given number of pixels high;
// where the family has no such size (a bitmap font), Liberation Sans (else
// DejaVu Sans) at that size.
QFont pixelFont(const char *family, int pixels);

// The windows' usual fonts.
inline QFont tahoma(int pixels)
{
    return pixelFont("Tahoma", pixels);
}
inline QFont msSansSerif(int pixels)
{
    return pixelFont("MS Sans Serif", pixels);
}

} // namespace lumeno
