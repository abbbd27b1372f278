#pragma once

#include "fits.h"

#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdint>

namespace lumeno {

// The viewer's state that lives for the whole run: shared with the preview
// window and the tools (passed to them by reference), and the viewer's own
// values that survive closing and reopening the viewer window. No window is
// reached through it: whoever must redraw the viewer is handed a way to.
struct ViewerState {
    // The opened folder's pictures; slots past PhotoLastIndex hold empty strings.
    QStringList PhotoList;
    std::int32_t PhotoIndex = 0;
    std::int32_t PhotoLastIndex = 0;
    std::int32_t PhotoWidth = 0;
    std::int32_t PhotoHeight = 0;
    bool ReloadPending = false;
    bool PreviewOpen = false;
    bool PreviewPaged = false;
    bool PreviewStopped = false;
    std::int32_t ScreenWidth = 0;
    std::int32_t ScreenHeight = 0;

    // Kept across viewer windows.
    bool BitmapLoaded = false;
    bool SlideBackward = false;
    std::int32_t SavedLeft = 0;
    std::int32_t SavedTop = 0;
    std::int32_t SavedWidth = 0;
    std::int32_t SavedHeight = 0;
    double PhotoAspect = 0.0;

    // A file dropped onto the viewer, taken by the next open.
    QString DroppedFileName;
    bool OpenedByDrop = false;

    // The path at an index; an index that addresses no photo reads as an empty
    // path (the path of a missing file).
    QString photoAt(int index) const
    {
        if (index < 0 || index > PhotoLastIndex || index >= PhotoList.size())
            return {};
        return PhotoList.at(index);
    }
    QString currentPhoto() const { return photoAt(PhotoIndex); }
    // The listed photos, 0 to PhotoLastIndex.
    QStringList listedPhotos() const { return PhotoList.mid(0, std::max(0, PhotoLastIndex + 1)); }

    // The next or previous photo of the list (round) becomes the current one,
    // to be decoded anew.
    void stepPhoto(bool backward)
    {
        PhotoIndex =
            backward ? previousPhotoIndex(PhotoIndex, PhotoLastIndex) : nextPhotoIndex(PhotoIndex, PhotoLastIndex);
        ReloadPending = true;
    }
    // The current photo was decoded at this size (0 x 0: not decoded).
    void photoDecoded(int width, int height)
    {
        PhotoWidth = width;
        PhotoHeight = height;
        BitmapLoaded = true;
        if (height > 0)
            PhotoAspect = double(width) / height;
    }
    // The sheet turns a page: it is built anew from the page's start.
    void sheetPaged()
    {
        PreviewOpen = false;
        PreviewPaged = true;
    }
    // A new list: the sheet starts again from its first page.
    void sheetFromStart()
    {
        PreviewOpen = false;
        PreviewPaged = false;
        PreviewStopped = false;
    }
};

} // namespace lumeno
