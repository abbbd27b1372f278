/*
 * Fills the viewer's list from the folder of a chosen file. The sorted names are filtered into
 * full paths, the chosen file is looked up among them, and the result replaces the list and
 * position in ViewerState.
 */
#include "photo_list.h"

#include "formats.h"
#include "paths.h"

#include <QFileInfo>

namespace lumeno {

namespace {
constexpr qsizetype kListStep = 1000;
} // namespace

PhotoListing listFolderPhotos(const QString &folder)
{
    PhotoListing listing;
    listing.list.resize(kListStep);
    qsizetype count = 0;
    if (const auto names = listFolderFiles(folder)) {
        for (const QString &name : *names) {
            const QString path = folder + name;
            if (!isViewerPictureExtension(path))
                continue;
            // The 1001st picture grows the list to 2000 slots; the unused ones stay empty, so
            // lastIndex and not the list's size marks the end.
            if (count == listing.list.size())
                listing.list.resize(listing.list.size() + kListStep);
            listing.list[count++] = path;
        }
    }
    listing.lastIndex = int(count) - 1;
    return listing;
}

int findPhotoIndex(const PhotoListing &listing, const QString &name)
{
    for (int i = 0; i <= listing.lastIndex; ++i) {
        if (listing.list.at(i) == name)
            return i;
    }
    return listing.lastIndex + 1;
}

} // namespace lumeno

namespace lumeno {

void openPhotoFolder(ViewerState &state, const QString &file)
{
    PhotoListing listing = listFolderPhotos(folderOf(file));
    // The lookup needs the list still in place, before it is moved into the state below.
    state.PhotoIndex = findPhotoIndex(listing, file);
    state.PhotoLastIndex = listing.lastIndex;
    state.PhotoList = std::move(listing.list);
    state.ReloadPending = true;
}

} // namespace lumeno
