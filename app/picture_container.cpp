#include "picture_container.h"

#include "core/formats.h"
#include "core/paths.h"
#include "ui/messages.h"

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
    const imaging::Format format = formatForExtension(path);
    if (format == imaging::Format::None)
        return failed(messages::unknownPictureExtension(fileExtension(path)));
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return failed(messages::noSuchPictureFile(path));
    if (!info.isReadable())
        return failed(messages::pictureFileNotReadable(path));

    imaging::DecodeHints hints;
    if (fitWidth > 0)
        hints.fitBox = QSize(fitWidth, 1 << 30); // a tall photo is scrolled at full width
    imaging::Picture picture = imaging::decodeFileAs(path, format, hints);
    if (picture.isNull()) {
        // A sound header whose picture is more than is ever decoded: said so.
        if (picture.failure() == imaging::DecodeFailure::TooLarge && picture.declaredSize().isValid())
            return failed(messages::pictureTooLarge(path, picture.declaredSize()));
        return failed(messages::notAPictureOfItsFormat(path, picture.failureWords()));
    }
    return {std::move(picture), {}};
}

} // namespace lumeno
