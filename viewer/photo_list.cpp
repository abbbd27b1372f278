/*
 * Builds the list of a folder's pictures and finds entries in it. Names from the folder listing
 * pass the extension test and are stored as full paths; lastIndex, not the list's size, marks
 * where the entries end.
 */
#include "photo_list.h"

#include "platform/folder_listing.h"

#include <QFileInfo>

namespace lumeno {

namespace {
constexpr qsizetype kListStep = 1000;
const QString kFourLetter = QStringLiteral(".jpg.bmp.ico.emf.wmf.tif.png.gif.jpe.jpa.dib.rle");
const QString kFiveLetter = QStringLiteral(".jpeg.tiff.jfif");
} // namespace

bool isViewerPictureExtension(const QString &path)
{
    const QString extension = fileExtension(path).toLower();
    const QString *windows = extension.size() == 4 ? &kFourLetter
                             : extension.size() == 5 ? &kFiveLetter
                                                     : nullptr;
    if (!windows)
        return false;
    // Steps by whole extensions, so a match cannot straddle two of them: ".bmp" is compared with
    // the text at 0 and found at 4.
    for (qsizetype at = 0; at + extension.size() <= windows->size(); at += extension.size()) {
        if (QStringView(*windows).mid(at, extension.size()) == extension)
            return true;
    }
    return false;
}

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
            // The 1001st picture grows the list to 2000 entries; exactly 1000 pictures leave no
            // empty ones.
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
    // Stops at lastIndex, so an empty name cannot match the unused entries behind it.
    for (int i = 0; i <= listing.lastIndex; ++i) {
        if (listing.list.at(i) == name)
            return i;
    }
    return listing.lastIndex + 1;
}

} // namespace lumeno
