#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>

namespace lumeno::imaging {

// Colour management: a picture's pixels are in the colour space its embedded
// ICC profile names; the screen shows them right once they are converted to
// the display's profile. Transforms are made once per pair of profiles (keyed
// by the profiles' bytes) and shared by every thread. A picture without a
// profile is sRGB; on an sRGB display it, and one with an sRGB profile, is
// left as it is, no transform made.

// The display's profile: the screen's own (set at start-up from what the
// desktop publishes), else empty for sRGB.
void setDisplayProfile(const QByteArray &icc);
QByteArray displayProfile();

// Whether pixels tagged with the profile (empty: sRGB) would change on the
// way to the display's; false for a broken or non-RGB profile, and for sRGB
// on an sRGB display.
bool needsConversion(const QByteArray &icc);

// Converts the pixels of the area (all of the image when empty) of a 32-bit
// image from the profile to the display's, in place: perceptual where the
// profile has a perceptual table, else relative colorimetric with black-point
// compensation. Nothing happens for sRGB pixels (untagged or tagged) on an
// sRGB display, with a profile that cannot be read, or for another pixel format.
void convertForDisplay(QImage &image, const QByteArray &icc, const QRect &area = {});

// The same, to sRGB: for a file that cannot carry the profile.
void convertToSrgb(QImage &image, const QByteArray &icc);

// Whether the profile is a CMYK one that can be read.
bool isCmykProfile(const QByteArray &icc);

// Pixels of inks (4 bytes each: cyan, magenta, yellow, black; stored inverted
// when inverted is set, 0 meaning full ink) turned into an sRGB picture
// through their CMYK profile; a null image when the profile cannot be used.
QImage cmykToSrgb(const QImage &inks, bool inverted, const QByteArray &icc);

// Pixels described by their primaries and white point (CIE xy) and an ITU-T
// H.273 transfer characteristic, as HEIF and AVIF files may describe them.
struct Chromaticities {
    double redX, redY, greenX, greenY, blueX, blueY, whiteX, whiteY;
};

// The ICC profile of such pixels; empty when they are sRGB. The video
// transfers (BT.709, BT.601, BT.2020) count as the sRGB curve, as the encoders
// that write them for still pictures mean; PQ and HLG, which need tone
// mapping, too.
QByteArray iccFromChromaticities(const Chromaticities &c, int transfer);

// The ICC profile embedded in a JPEG's APP2 segments, joined in their order;
// empty when there is none or its pieces do not add up.
QByteArray jpegIccProfile(const QByteArray &jpeg);

} // namespace lumeno::imaging
