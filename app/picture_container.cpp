#include "picture_container.h"

#include "core/formats.h"
#include "core/paths.h"

#include <QFileInfo>

namespace lumeno {

namespace {

// The decoder the container takes for a file: by its extension, among the
// main window's nine and today's formats.
imaging::Format formatForExtension(const QString &path)
{
    const FormatEntry *entry = formatOf(path);
    return entry && entry->mainWindow ? entry->family : imaging::Format::None;
}

} // namespace

PictureRead readMainPicture(const QString &path, int fitWidth)
{
    const auto failed = [](QString error) { return PictureRead{{}, std::move(error)}; };
    const QString extension = fileExtension(path);
    const imaging::Format format = formatForExtension(path);
    if (format == imaging::Format::None)
        return failed(QStringLiteral("Неизвестное расширение файла рисунка (%1)")
                          .arg(extension.isEmpty() ? QStringLiteral("без расширения") : extension));
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return failed(QStringLiteral("Не удаётся открыть файл \"%1\": такого файла нет.").arg(path));
    if (!info.isReadable())
        return failed(QStringLiteral("Не удаётся открыть файл \"%1\": нет доступа.").arg(path));

    imaging::DecodeHints hints;
    if (fitWidth > 0)
        hints.fitBox = QSize(fitWidth, 1 << 30); // a tall photo is scrolled at full width
    imaging::Picture picture = imaging::decodeFileAs(path, format, hints);
    if (picture.isNull()) {
        // A sound header whose picture is more than is ever decoded: say so.
        const QSize declared = imaging::pictureSize(path);
        if (imaging::decodedBytes(path, hints.fitBox) > imaging::kMaxPixels * 4)
            return failed(QStringLiteral("Рисунок \"%1\" слишком велик: %2 × %3 точек.")
                              .arg(path)
                              .arg(declared.width())
                              .arg(declared.height()));
        return failed(QStringLiteral("Файл \"%1\" не является рисунком этого формата или повреждён.").arg(path));
    }
    return {std::move(picture), {}};
}

} // namespace lumeno
