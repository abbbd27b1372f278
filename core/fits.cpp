/*
 * Computes where pictures are drawn, how large they become, and which photo comes next. The
 * functions keep no state and work on plain numbers. lookAheadIndexes builds its answer from the
 * two stepping functions, so it wraps at the ends as they do.
 */
#include "fits.h"

#include "rounding.h"

#include <cmath>

namespace lumeno {

QRect fitPhoto(int width, int height, int boxWidth, int boxHeight)
{
    if (width <= 0 || height <= 0 || boxWidth <= 0 || boxHeight <= 0)
        return {};
    const double aspect = double(width) / height;
    const double boxRatio = double(boxWidth) / boxHeight;
    // A box relatively wider than the photo is filled in height, otherwise in width: a 4000 x 3000
    // photo in a 1000 x 1000 box becomes 1000 x 750 with a top margin of 125.
    if (boxRatio >= aspect) {
        const double exact = boxHeight * aspect;
        const int left = int(roundHalfEven(boxWidth - exact) / 2);
        return QRect(left, 0, int(roundHalfEven(exact)), boxHeight);
    }
    const double exact = boxWidth / aspect;
    const int top = int(roundHalfEven(boxHeight - exact) / 2);
    return QRect(0, top, boxWidth, int(roundHalfEven(exact)));
}

QRect fitThumbnail(int width, int height, int x0, int y0)
{
    constexpr int kBox = 206;
    constexpr int kFrame = 210;
    if (width > height) {
        // For a 300 x 200 photo this is 206 / 1.5, rounded to 137, and the top offset is (210 -
        // 137) / 2 = 36.
        const int h = int(roundHalfEven(kBox / (double(width) / height)));
        return QRect(x0 + 2, y0 + (kFrame - h) / 2, kBox, h);
    }
    if (height > width) {
        const int w = int(roundHalfEven(kBox / (double(height) / width)));
        return QRect(x0 + (kFrame - w) / 2, y0 + 2, w, kBox);
    }
    return QRect(x0 + 2, y0 + 2, kBox, kBox);
}

ReducedSize reducedSize(int width, int height, double factor)
{
    return {std::nearbyint(width / factor), std::nearbyint(height / factor)};
}

QSize deviceSize(QSize logical, double ratio)
{
    if (ratio <= 0)
        ratio = 1;
    // A hair under each whole pixel, so that 2 x 100.0000001 stays 200.
    const auto side = [ratio](int length) { return std::max(0, int(std::ceil(length * ratio - 1e-6))); };
    return {side(logical.width()), side(logical.height())};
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

QList<int> lookAheadIndexes(int index, int lastIndex, bool backward)
{
    if (lastIndex < 1)
        return {};
    auto on = [&](int from) {
        return backward ? previousPhotoIndex(from, lastIndex) : nextPhotoIndex(from, lastIndex);
    };
    const int behind = backward ? nextPhotoIndex(index, lastIndex) : previousPhotoIndex(index, lastIndex);
    // Index 0 of 0..4 going forward gives 1, 4, 2. With two photos the list repeats itself and
    // includes the shown one: 1, 1, 0.
    return {on(index), behind, on(on(index))};
}

} // namespace lumeno
