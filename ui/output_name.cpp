/*
 * Leads from the save dialog to a path that no file has yet. The chosen name passes through the
 * save-name rule, then through the caller's place function if there is one, and any step can end
 * the command with nothing.
 */
#include "output_name.h"

#include "core/file_commands.h"
#include "messages.h"
#include "platform/platform.h"

#include <QDir>
#include <QFileInfo>
#include <QWidget>

namespace lumeno {

std::optional<QString> askOutputName(Platform &platform, QWidget *window, const OutputQuestion &question)
{
    const auto chosen = platform.saveFile(window, question.proposedName, question.initialFolder, {});
    // The window gets its activation and focus back before the answer is looked at, so a cancelled
    // dialog restores them too.
    if (question.activate)
        window->activateWindow();
    if (question.focus)
        window->setFocus();
    if (!chosen)
        return std::nullopt;
    const QString named = applySaveNameRule(*chosen, question.sourceExtension);
    const std::optional<QString> target = question.place ? question.place(named) : named;
    if (!target)
        return std::nullopt;
    // Checked after placing, since place may have changed the folder or extension.
    if (QFileInfo::exists(*target)) {
        platform.message(window, messages::NameTaken);
        return std::nullopt;
    }
    return target;
}

std::optional<QString> inFolderMade(Platform &platform, QWidget *window, const QString &folder, const QString &name)
{
    // mkpath makes missing parents as well, and succeeds when the folder is already there.
    if (!QDir().mkpath(folder)) {
        platform.error(window, QStringLiteral("Не удаётся создать папку \"%1\".").arg(folder));
        return std::nullopt;
    }
    return folder + u'/' + name;
}

} // namespace lumeno
