#pragma once

#include <QString>
#include <QStringList>

namespace lumeno {

// Whether the viewer takes a file by its extension: fifteen extensions,
// compared lower-cased (.jpg .bmp .ico .emf .wmf .tif .png .gif .jpe .jpa .dib
// .rle .jpeg .tiff .jfif).
bool isViewerPictureExtension(const QString &path);

struct PhotoListing {
    QStringList list;     // a multiple of 1000 entries, empty past lastIndex
    int lastIndex = -1;   // -1 when nothing was accepted
};

// The pictures of a folder (a path ending in "/"), in natural name order; the
// list grows 1000 entries at a time.
PhotoListing listFolderPhotos(const QString &folder);

// The index of the first entry equal to name (letter case counts), or
// lastIndex + 1 when there is none.
int findPhotoIndex(const PhotoListing &listing, const QString &name);

} // namespace lumeno
