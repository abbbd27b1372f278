#pragma once

#include <QRect>

namespace lumeno {

// Where the viewer draws a photo of width x height in a box of boxWidth x
// boxHeight: as large as fits, proportions kept, centred. Sizes round half to
// even; margins are rounded from the unrounded size, then halved with
// truncation. An empty photo or box gives an empty rectangle.
QRect fitPhoto(int width, int height, int boxWidth, int boxHeight);

// The next index forward and back, wrapping at both ends of 0..lastIndex.
int nextPhotoIndex(int index, int lastIndex);
int previousPhotoIndex(int index, int lastIndex);

} // namespace lumeno
