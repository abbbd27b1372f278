#include "photo_commands.h"

#include "core/file_commands.h"
#include "core/paths.h"
#include "platform/platform.h"
#include "ui/messages.h"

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
    const QString extension = fileExtension(path);
    const auto chosen = platform.saveFile(window, QFileInfo(path).fileName(), initialFolder, {});
    window->setFocus();
    if (!chosen)
        return;
    const QString named = applySaveNameRule(*chosen, extension);
    const QString chosenFolder = folderOf(named);
    const QString targetFolder = chosenFolder + QStringLiteral("Скопированное фото");
    if (!QDir().mkpath(targetFolder)) {
        platform.error(window, QStringLiteral("Не удаётся создать папку \"%1\".").arg(targetFolder));
        return;
    }
    const QString target = targetFolder + u'/' + QFileInfo(named).fileName();
    if (QFileInfo::exists(target)) {
        platform.message(window, messages::NameTaken);
        return;
    }
    lastCopyFolder = chosenFolder;
    const FileOutcome outcome = copyFileInBlocks(path, target);
    if (outcome.result == FileResult::TargetExists)
        platform.message(window, messages::NameTaken);
    else if (outcome.result != FileResult::Ok)
        platform.error(window, outcome.error);
}

bool movePhotoFile(Platform &platform, QWidget *window, const QString &path)
{
    const QString extension = fileExtension(path);
    const auto chosen = platform.saveFile(window, QFileInfo(path).fileName(), {}, {});
    window->setFocus();
    if (!chosen)
        return false;
    const QString target = applySaveNameRule(*chosen, extension);
    if (QFileInfo::exists(target)) {
        platform.message(window, messages::NameTaken);
        return false;
    }
    // A failed move leaves the file where it was; as with a failed delete, no message.
    if (moveFile(path, target).result == FileResult::TargetExists)
        platform.message(window, messages::NameTaken);
    return true;
}

void setPhotoAsWallpaper(Platform &platform, QWidget *window, const QString &path)
{
    QPointer<QWidget> over(window);
    platform.setWallpaper(path, [&platform, over](bool accepted) {
        if (!accepted && over)
            platform.message(over, QStringLiteral("Установка обоев закончилась неудачей.\n"
                                                  "Попробуйте преобразовать файл в формат - .BMP"));
    });
}

} // namespace lumeno
