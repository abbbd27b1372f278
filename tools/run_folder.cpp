/*
 * Maps the result of createRunFolder to a bool and shows at most one box for it.
 */
#include "run_folder.h"

#include "core/file_commands.h"
#include "platform/platform.h"
#include "ui/messages.h"

namespace lumeno {

bool makeRunFolder(Platform &platform, QWidget *window, const QString &path, bool silentOnFile)
{
    switch (createRunFolder(path)) {
    case NewFolder::Created: return true;
    case NewFolder::FolderExists: platform.message(window, messages::FolderExists); return false;
    case NewFolder::FileExists:
        if (silentOnFile)
            return false;
        // Leaves the switch for the error box below, which a blocking file shares with a failed
        // creation.
        break;
    case NewFolder::Failed: break;
    }
    platform.error(window, QStringLiteral("Не удаётся создать папку \"%1\".").arg(path));
    return false;
}

} // namespace lumeno
