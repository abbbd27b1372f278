#pragma once

#include <QList>
#include <QRect>

namespace lumeno {

// Where the viewer draws a photo of width x height in a box of boxWidth x
// boxHeight: as large as fits, proportions kept, centred. Sizes round half to
// even; margins are rounded from the unrounded size, then halved with
// truncation. An empty photo or box gives an empty rectangle.
QRect fitPhoto(int width, int height, int boxWidth, int boxHeight);

// Where a thumbnail of a photo of width x height goes in the frame whose
// top-left corner is (x0, y0): a 206-pixel box 2 pixels inside the 210-pixel
// frame along the long side, centred along the short one (its size rounded
// half to even). A square or undecodable (0 x 0) photo fills the box.
QRect fitThumbnail(int width, int height, int x0, int y0);

// A picture's size divided by a factor, each side rounded half to even; the
// sides as doubles, so that a caller can test limits beyond the 32-bit range.
struct ReducedSize {
    double width = 0;
    double height = 0;
};
ReducedSize reducedSize(int width, int height, double factor);

// The screen pixels a logical size covers at a device pixel ratio (2 on a
// screen scaled to 200%), rounded up so that a picture made at that size
// leaves no seam at the edges of its place on any ratio.
QSize deviceSize(QSize logical, double ratio);

// The next index forward and back, wrapping at both ends of 0..lastIndex.
int nextPhotoIndex(int index, int lastIndex);
int previousPhotoIndex(int index, int lastIndex);

// The photos worth decoding ahead while the one at index is shown: the next
// two in the direction of stepping, and the one behind. Empty for a list of
// fewer than two photos.
QList<int> lookAheadIndexes(int index, int lastIndex, bool backward);

} // namespace lumeno
