/*
 * Answers what a file is by its extension and what may be done with it, from two constant tables.
 * One table has a row for each extension, the other a row for each family, and the PictureFamily
 * value links them. The path queries go through formatOf, which yields nullptr for an unknown
 * extension, so they answer false for it. The tables last as long as the program, so the spans,
 * pointers and references handed out stay valid.
 */
#include "formats.h"

#include "paths.h"

#include <array>

namespace lumeno {

namespace {

using F = PictureFamily;

// Extensions must be written in lower case, because formatOf lowers only the path's side. The
// array's size has to follow the number of rows: one row too many does not compile, while a
// missing one leaves an entry with a null extension. The flags belong to the extension and not to
// the family: ".tif" is turnable, ".tiff" is not.
constexpr std::array<FormatEntry, 30> kFormats{{
    // extension   family    main   viewer turnable (the main window's nine first)
    {u".jpg", F::Jpeg, true, true, true},
    {u".jpeg", F::Jpeg, true, true, true},
    {u".png", F::Png, true, true, true},
    {u".bmp", F::Bmp, true, true, true},
    {u".tif", F::Tiff, true, true, true},
    {u".tiff", F::Tiff, true, true, false},
    {u".emf", F::Emf, true, true, false},
    {u".wmf", F::Wmf, true, true, false},
    {u".ico", F::Ico, true, true, false},
    {u".jpe", F::Jpeg, false, true, false},
    {u".jfif", F::Jpeg, false, true, false},
    {u".jpa", F::None, false, true, false},
    {u".dib", F::Bmp, false, true, false},
    {u".rle", F::Bmp, false, true, false},
    {u".gif", F::Gif, false, true, true},
    // today's formats: read and turned, never written
    {u".heic", F::Heif, true, true, true},
    {u".heif", F::Heif, true, true, true},
    {u".hif", F::Heif, true, true, true},
    {u".avif", F::Avif, true, true, true},
    {u".webp", F::Webp, true, true, true},
    {u".jxl", F::Jxl, true, true, true},
    // cameras' RAW photos: read, never written nor turned (a turn says why)
    {u".dng", F::Raw, true, true, false},
    {u".cr2", F::Raw, true, true, false},
    {u".cr3", F::Raw, true, true, false},
    {u".nef", F::Raw, true, true, false},
    {u".arw", F::Raw, true, true, false},
    {u".raf", F::Raw, true, true, false},
    {u".orf", F::Raw, true, true, false},
    {u".rw2", F::Raw, true, true, false},
    {u".pef", F::Raw, true, true, false},
}};

// None's row must stay first, since familyEntry falls back on the front of the table.
constexpr std::array<FamilyEntry, 14> kFamilies{{
    // family  extension  MIME type                    Qt's names   written
    {F::None, "", "", "", false},
    {F::Bmp, "bmp", "image/bmp", "bmp dib", true},
    {F::Jpeg, "jpg", "image/jpeg", "jpeg jpg", true},
    {F::Gif, "gif", "image/gif", "gif", true},
    {F::Tiff, "tif", "image/tiff", "tiff tif", true},
    {F::Png, "png", "image/png", "png", true},
    {F::Emf, "emf", "image/emf", "", false},
    {F::Wmf, "wmf", "image/wmf", "", false},
    {F::Ico, "ico", "image/vnd.microsoft.icon", "ico cur", false},
    {F::Heif, "heic", "image/heif", "", false},
    {F::Avif, "avif", "image/avif", "", false},
    {F::Webp, "webp", "image/webp", "", false},
    {F::Jxl, "jxl", "image/jxl", "", false},
    {F::Raw, "dng", "image/x-dcraw", "", false},
}};

} // namespace

std::span<const FormatEntry> formatTable()
{
    return kFormats;
}

const FormatEntry *formatOf(const QString &path)
{
    // "IMG.JPG" is looked up as ".jpg" and finds the first row.
    const QString extension = fileExtension(path).toLower();
    if (extension.isEmpty())
        return nullptr;
    for (const FormatEntry &entry : kFormats) {
        if (extension == QStringView(entry.extension))
            return &entry;
    }
    return nullptr;
}

std::span<const FamilyEntry> familyTable()
{
    return kFamilies;
}

const FamilyEntry &familyEntry(PictureFamily family)
{
    for (const FamilyEntry &entry : kFamilies) {
        if (entry.family == family)
            return entry;
    }
    return kFamilies.front(); // None
}

PictureFamily familyOfQtName(QByteArrayView qtName)
{
    const QByteArray name = qtName.toByteArray().toLower();
    for (const FamilyEntry &entry : kFamilies) {
        // The names are split at spaces and compared whole, so "jpg" finds Jpeg but "jp" finds
        // nothing. Families with no Qt names, such as Heif, are not reached from here.
        if (!name.isEmpty() && QByteArray(entry.qtNames).split(' ').contains(name))
            return entry.family;
    }
    return F::None;
}

FamilyInfo familyInfo(PictureFamily family)
{
    const FamilyEntry &entry = familyEntry(family);
    // The MIME type is passed on only for families that are written: Jpeg gives "jpg" and
    // "image/jpeg", Heif gives "heic" and an empty string.
    return {QString::fromLatin1(entry.extension), entry.written ? QString::fromLatin1(entry.mimeType) : QString()};
}

bool isMainPictureExtension(const QString &path)
{
    const FormatEntry *entry = formatOf(path);
    return entry && entry->mainWindow;
}

bool isViewerPictureExtension(const QString &path)
{
    const FormatEntry *entry = formatOf(path);
    return entry && entry->viewer;
}

bool isTodaysFamily(PictureFamily family)
{
    // The families are listed by hand, so a new one counts as today's, and enters todaysPatterns,
    // only when it is added here.
    return family == F::Heif || family == F::Avif || family == F::Webp || family == F::Jxl;
}

namespace {

// The patterns ("*.heic" ...) of the extensions of the families chosen, in the table's order.
QStringList patternsOf(bool (*chosen)(PictureFamily))
{
    QStringList patterns;
    for (const FormatEntry &entry : kFormats) {
        // The family alone decides, whatever the row's window flags say; isRawFamily, for
        // instance, picks the nine patterns from "*.dng" to "*.pef".
        if (chosen(entry.family))
            patterns << u'*' + QString::fromUtf16(entry.extension);
    }
    return patterns;
}

} // namespace

QStringList todaysPatterns()
{
    return patternsOf(isTodaysFamily);
}

bool isRawFamily(PictureFamily family)
{
    return family == F::Raw;
}

QStringList rawPatterns()
{
    return patternsOf(isRawFamily);
}

bool isTurnedExtension(const QString &path)
{
    const FormatEntry *entry = formatOf(path);
    return entry && entry->turnable;
}

} // namespace lumeno
