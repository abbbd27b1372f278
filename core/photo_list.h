#pragma once

#include "formats.h"
#include "viewer_state.h"

#include <QString>
#include <QStringList>

namespace lumeno {

struct PhotoListing {
    QStringList list;   // a multiple of 1000 entries, empty past lastIndex
    int lastIndex = -1; // -1 when nothing was accepted
};

// The pictures of a folder (a path ending in "/"), in natural name order; the
// list grows 1000 entries at a time.
PhotoListing listFolderPhotos(const QString &folder);

// Opens the folder of a chosen file: its photos become the list, the file
// the current photo (one past the last when it is not listed), and the photo
// is to be decoded again. Nothing else of the state changes.
void openPhotoFolder(ViewerState &state, const QString &file);

// The index of the first entry equal to name (letter case counts), or
// lastIndex + 1 when there is none.
int findPhotoIndex(const PhotoListing &listing, const QString &name);

} // namespace lumeno
