#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <span>

namespace lumeno {

// What a picture file is, by its extension; files of one family are written
// alike (".jpg", ".jpeg", ".jpe" and ".jfif" are all JPEG). HEIF, AVIF, WebP
// and JPEG XL are today's formats: read and turned, never written.
enum class PictureFamily { None, Bmp, Jpeg, Gif, Tiff, Png, Emf, Wmf, Ico, Heif, Avif, Webp, Jxl, Raw };

// One extension the program knows, and what each part of it does with it.
struct FormatEntry {
    const char16_t *extension; // lower case, the dot included
    PictureFamily family;      // None: listed, but of no family (".jpa")
    bool mainWindow;           // listed and opened by the main window
    bool viewer;               // listed and opened by the viewer
    bool turnable;             // turned a quarter and written over itself
};

// What the program knows of a family, one row each, in one place.
struct FamilyEntry {
    PictureFamily family;
    const char *extension; // its usual extension, without the dot: what the tools write
    const char *mimeType;  // the format's MIME type (the desktop's thumbnail entries name it)
    const char *qtNames;   // Qt's names for it, its reader's first; empty: another library reads it
    bool written;          // the tools write it, with the encoder its MIME type finds
};

// Every family, one row each, None's (an empty one) first.
std::span<const FamilyEntry> familyTable();
const FamilyEntry &familyEntry(PictureFamily family);

// The family Qt's image reader names (any of its names, compared
// lower-cased), None for another.
PictureFamily familyOfQtName(QByteArrayView qtName);

// What a family is written as: its usual extension (no dot) and the MIME type
// of its encoder (empty when there is no encoder).
struct FamilyInfo {
    QString extension;
    QString mimeType;
};

// Every known extension, one row each.
std::span<const FormatEntry> formatTable();

// The row of a file's extension (compared lower-cased), or nullptr.
const FormatEntry *formatOf(const QString &path);

FamilyInfo familyInfo(PictureFamily family);

// The nine extensions of the main window (.jpg .jpeg .png .bmp .tif .tiff .emf
// .wmf .ico) and the fifteen of the viewer (those but .jpe .jpa .jfif .gif
// .dib .rle too), compared lower-cased; both list today's formats too.
bool isMainPictureExtension(const QString &path);
bool isViewerPictureExtension(const QString &path);

// Whether a family is one of today's formats (HEIF, AVIF, WebP, JPEG XL),
// which the open dialogs list in an entry of their own after the others.
bool isTodaysFamily(PictureFamily family);

// The patterns of today's formats ("*.heic" ...), in the table's order.
QStringList todaysPatterns();

// Whether a family is a camera's RAW photo (DNG, CR2, CR3, NEF, ARW, RAF,
// ORF, RW2, PEF): read, never written or turned; the open dialogs list them
// in an entry of their own after today's formats.
bool isRawFamily(PictureFamily family);

// The patterns of the RAW photos ("*.dng" ...), in the table's order.
QStringList rawPatterns();

// Whether a file is turned by the viewer's and the sheet's turn commands
// (.jpg .jpeg .bmp .png .tif .gif and today's formats, compared lower-cased);
// what it is turned as is told by its content.
bool isTurnedExtension(const QString &path);

} // namespace lumeno
