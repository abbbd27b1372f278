/*
 * Computes where a photo is drawn in its box, and which photo comes next or before in a circular
 * list.
 */
#include "viewer_fit.h"

#include "imaging/rounding.h"

namespace lumeno {

QRect fitPhoto(int width, int height, int boxWidth, int boxHeight)
{
    if (width <= 0 || height <= 0 || boxWidth <= 0 || boxHeight <= 0)
        return {};
    const double aspect = double(width) / height;
    const double boxRatio = double(boxWidth) / boxHeight;
    // A box wider than the photo's shape limits the height. For 800 x 600 in 1000 x 500 the exact
    // width is 666.67, so the photo is 667 wide, and the margin of 333.33 becomes 333, then 166.
    if (boxRatio >= aspect) {
        const double exact = boxHeight * aspect;
        const int left = int(roundHalfEven(boxWidth - exact) / 2);
        return QRect(left, 0, int(roundHalfEven(exact)), boxHeight);
    }
    const double exact = boxWidth / aspect;
    const int top = int(roundHalfEven(boxHeight - exact) / 2);
    return QRect(0, top, boxWidth, int(roundHalfEven(exact)));
}

int nextPhotoIndex(int index, int lastIndex)
{
    ++index;
    return index > lastIndex ? 0 : index;
}

int previousPhotoIndex(int index, int lastIndex)
{
    return index == 0 ? lastIndex : index - 1;
}

} // namespace lumeno
