#include "picture_container.h"

#include "platform/folder_listing.h"

#include <QFileInfo>

namespace lumeno {

namespace {

imaging::Format formatForExtension(const QString &extension)
{
    using imaging::Format;
    const QString lower = extension.toLower();
    if (lower == u".bmp")
        return Format::Bmp;
    if (lower == u".ico")
        return Format::Ico;
    if (lower == u".emf")
        return Format::Emf;
    if (lower == u".wmf")
        return Format::Wmf;
    if (lower == u".tif" || lower == u".tiff")
        return Format::Tiff;
    if (lower == u".png")
        return Format::Png;
    if (lower == u".jpg" || lower == u".jpeg")
        return Format::Jpeg;
    return Format::Unknown;
}

} // namespace

std::optional<QString> PictureContainer::load(const QString &path, int fitWidth)
{
    const QString extension = fileExtension(path);
    const imaging::Format format = formatForExtension(extension);
    if (format == imaging::Format::Unknown)
        return QStringLiteral("Неизвестное расширение файла рисунка (%1)")
            .arg(extension.isEmpty() ? QStringLiteral("без расширения") : extension);
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return QStringLiteral("Не удаётся открыть файл \"%1\": такого файла нет.").arg(path);
    if (!info.isReadable())
        return QStringLiteral("Не удаётся открыть файл \"%1\": нет доступа.").arg(path);

    imaging::DecodeHints hints;
    if (fitWidth > 0)
        hints.fitBox = QSize(fitWidth, 1 << 30); // a tall photo is scrolled at full width
    imaging::Picture picture = imaging::decodeFileAs(path, format, hints);
    if (picture.isNull())
        return QStringLiteral("Файл \"%1\" не является рисунком этого формата или повреждён.")
            .arg(path);
    m_picture = std::move(picture);
    return std::nullopt;
}

} // namespace lumeno
