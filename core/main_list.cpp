/*
 * Keeps the main window's picture list, its position in that list and the height its picture
 * control needs. measureMainPhoto has to run before fitMainPhoto, which does nothing while
 * MainFitMode is still 0. Stepping changes MainStepsLeft, the distance from the end, so going
 * forward lowers it.
 */
#include "main_list.h"

#include "rounding.h"
#include "formats.h"
#include "paths.h"

namespace lumeno {

void buildMainList(MainState &state)
{
    const QString folder = folderOf(state.MainFileName);
    const auto names = listFolderFiles(folder);
    if (!names) {
        state.MainPhotoList.clear();
        state.MainLastIndex = -1;
        return;
    }
    QStringList list;
    list.reserve(names->size());
    for (const QString &name : *names) {
        if (isMainPictureExtension(name))
            list.append(folder + name);
    }
    state.MainLastIndex = int(list.size()) - 1;
    // Pads the list with empty strings up to the folder's file count, so MainLastIndex has to be
    // taken first: 5 files with 3 pictures give last index 2 and two empty entries.
    list.resize(names->size());
    state.MainPhotoList = std::move(list);
}

void measureMainPhoto(MainState &state, QSize photo)
{
    state.MainFitHeight = photo.height();
    state.MainFitWidth = photo.width();
    state.MainFitMode = photo.width() > photo.height() ? 2 : 1;
    if (photo.width() <= 0 || photo.height() <= 0) {
        // A neutral aspect keeps the divisions here and in fitMainPhoto away from zero.
        state.MainAspect = 10000;
        return;
    }
    const double ratio =
        state.MainFitMode == 1 ? double(photo.height()) / photo.width() : double(photo.width()) / photo.height();
    // A 4000 x 3000 photo gives mode 2 and 13333; at box width 800 fitMainPhoto then returns 600.
    state.MainAspect = roundHalfEven(ratio * 10000.0);
}

std::optional<int> fitMainPhoto(MainState &state)
{
    if (state.MainFitMode == 0)
        return std::nullopt;
    // After a fit MainFitWidth equals the box width, so a repeated call with the same box returns
    // nothing.
    if (state.MainFitWidth != state.MainBoxWidth) {
        state.MainFitWidth = state.MainBoxWidth;
        if (state.MainFitMode == 1)
            return int(divideHalfEven(std::int64_t(state.MainBoxWidth) * state.MainAspect, 10000));
        return int(roundHalfEven(state.MainBoxWidth / (double(state.MainAspect) / 10000.0)));
    }
    if (state.MainFitHeight != state.MainBoxHeight)
        state.MainFitHeight = state.MainBoxHeight;
    return std::nullopt;
}

std::optional<int> stepMainForward(MainState &state)
{
    if (!state.MainListReady || state.MainLastIndex < 0)
        return std::nullopt;
    // With last index 4, nothing left means position 4; setting 4 left wraps to position 0.
    state.MainStepsLeft = state.MainStepsLeft == 0 ? state.MainLastIndex : state.MainStepsLeft - 1;
    return state.position();
}

std::optional<int> stepMainBack(MainState &state)
{
    if (!state.MainListReady || state.MainLastIndex < 0)
        return std::nullopt;
    state.MainStepsLeft = state.MainStepsLeft == state.MainLastIndex ? 0 : state.MainStepsLeft + 1;
    return state.position();
}

} // namespace lumeno
