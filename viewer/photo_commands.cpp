/*
 * Carries out the copy, move and wallpaper commands for one photo, with questions and failure
 * messages going through the platform layer. Copy and move first ask for a target path, stop when
 * none comes back, then try the file operation and report a taken name or an error. The wallpaper
 * command reports through a callback instead.
 */
#include "photo_commands.h"

#include "core/file_commands.h"
#include "core/paths.h"
#include "platform/platform.h"
#include "ui/messages.h"
#include "ui/output_name.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>

namespace lumeno {

void copyPhotoFile(Platform &platform, QWidget *window, const QString &path, QString &lastCopyFolder)
{
    QString initialFolder = folderOf(path);
    if (!lastCopyFolder.isEmpty() && QDir(lastCopyFolder).exists())
        initialFolder = lastCopyFolder;
    QString chosenFolder;
    const OutputQuestion question{
        .proposedName = QFileInfo(path).fileName(),
        .initialFolder = initialFolder,
        .sourceExtension = fileExtension(path),
        .place = [&](const QString &named) -> std::optional<QString> {
            // Keeps the folder as chosen, without the added subfolder. Remembering the final
            // target's folder would start the next question inside "Скопированное фото" and nest a
            // second folder of that name in it.
            chosenFolder = folderOf(named);
            return inFolderMade(platform, window, chosenFolder + QStringLiteral("Скопированное фото"),
                                QFileInfo(named).fileName());
        },
        .focus = true,
    };
    const auto target = askOutputName(platform, window, question);
    if (!target)
        return;
    lastCopyFolder = chosenFolder;
    const FileOutcome outcome = copyFileInBlocks(path, *target);
    if (outcome.result == FileResult::TargetExists)
        platform.message(window, messages::NameTaken);
    else if (outcome.result != FileResult::Ok)
        platform.error(window, messages::notCopied(path, outcome.error));
}

bool movePhotoFile(Platform &platform, QWidget *window, const QString &path)
{
    const auto target = askOutputName(
        platform, window,
        {.proposedName = QFileInfo(path).fileName(), .sourceExtension = fileExtension(path), .focus = true});
    if (!target)
        return false;
    // A failed move leaves the file where it was, and says why.
    const FileOutcome moved = moveFile(path, *target);
    if (moved.result == FileResult::TargetExists)
        platform.message(window, messages::NameTaken);
    else if (moved.result != FileResult::Ok)
        platform.error(window, messages::notMoved(path, moved.error));
    // Also reached after a failed move: the result tells that a target was given, not that the
    // file moved.
    return true;
}

void setPhotoAsWallpaper(Platform &platform, QWidget *window, const QString &path)
{
    // If the window is destroyed before the answer comes, the QPointer reads as null and no
    // message is shown. The platform is captured by reference, so it must outlive the callback.
    QPointer<QWidget> over(window);
    platform.setWallpaper(path, [&platform, over](bool accepted) {
        if (!accepted && over)
            platform.message(over, QStringLiteral("Установка обоев закончилась неудачей.\n"
                                                  "Попробуйте преобразовать файл в формат - .BMP"));
    });
}

} // namespace lumeno
