#include "formats.h"

#include "paths.h"

#include <array>

namespace lumeno {

namespace {

using F = PictureFamily;

constexpr std::array<FormatEntry, 21> kFormats{{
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
}};

} // namespace

std::span<const FormatEntry> formatTable()
{
    return kFormats;
}

const FormatEntry *formatOf(const QString &path)
{
    const QString extension = fileExtension(path).toLower();
    if (extension.isEmpty())
        return nullptr;
    for (const FormatEntry &entry : kFormats) {
        if (extension == QStringView(entry.extension))
            return &entry;
    }
    return nullptr;
}

FamilyInfo familyInfo(PictureFamily family)
{
    switch (family) {
    case F::Bmp: return {QStringLiteral("bmp"), QStringLiteral("image/bmp")};
    case F::Jpeg: return {QStringLiteral("jpg"), QStringLiteral("image/jpeg")};
    case F::Gif: return {QStringLiteral("gif"), QStringLiteral("image/gif")};
    case F::Tiff: return {QStringLiteral("tif"), QStringLiteral("image/tiff")};
    case F::Png: return {QStringLiteral("png"), QStringLiteral("image/png")};
    case F::Emf: return {QStringLiteral("emf"), {}};
    case F::Wmf: return {QStringLiteral("wmf"), {}};
    case F::Ico: return {QStringLiteral("ico"), {}};
    case F::Heif: return {QStringLiteral("heic"), {}};
    case F::Avif: return {QStringLiteral("avif"), {}};
    case F::Webp: return {QStringLiteral("webp"), {}};
    case F::Jxl: return {QStringLiteral("jxl"), {}};
    case F::None: break;
    }
    return {};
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
    return family == F::Heif || family == F::Avif || family == F::Webp || family == F::Jxl;
}

QStringList todaysPatterns()
{
    QStringList patterns;
    for (const FormatEntry &entry : kFormats) {
        if (isTodaysFamily(entry.family))
            patterns << u'*' + QString::fromUtf16(entry.extension);
    }
    return patterns;
}

bool isTurnedExtension(const QString &path)
{
    const FormatEntry *entry = formatOf(path);
    return entry && entry->turnable;
}

} // namespace lumeno
