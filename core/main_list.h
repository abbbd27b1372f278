#pragma once

#include "formats.h"

#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace lumeno {

// The main window's state: its own folder list, position and fit.
struct MainState {
    bool UseOpenDialog = true;  // the next open asks; false: it takes MainFileName (a drop)
    bool MainListReady = false; // a photo was opened; stepping is allowed
    QString MainFileName;
    QStringList MainPhotoList; // pictures first; later entries are never visited
    std::int32_t MainLastIndex = 0;
    std::int32_t MainStepsLeft = 0; // entries after the position; position = last - left
    std::int32_t MainFitMode = 0;   // 0 none yet, 1 at least as tall as wide, 2 wider
    std::int64_t MainAspect = 0;    // longer side / shorter side, times 10000
    std::int32_t MainFitWidth = 0;
    std::int32_t MainFitHeight = 0;
    std::int32_t MainBoxWidth = 0;
    std::int32_t MainBoxHeight = 0;

    int position() const { return MainLastIndex - MainStepsLeft; }
};

// Lists the pictures of MainFileName's folder into MainPhotoList, in natural order.
void buildMainList(MainState &state);

// Records a newly loaded photo's size, orientation and aspect.
void measureMainPhoto(MainState &state, QSize photo);

// Fits the measured photo to the recorded box. Returns the new height of the
// picture control, or nothing when it keeps its size.
std::optional<int> fitMainPhoto(MainState &state);

// Move the position one entry on or back, wrapping at both ends. Return the
// new position, or nothing when stepping is not possible.
std::optional<int> stepMainForward(MainState &state);
std::optional<int> stepMainBack(MainState &state);

} // namespace lumeno
