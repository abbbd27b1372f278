#pragma once

#include <QString>

class QWidget;

namespace lumeno {

class Platform;

// Makes the new folder a bulk run writes into, telling the user what stands
// in the way: "Папка с этим именем уже существует" for an existing folder, an
// error box when it cannot be made. A file of that name ends the run in
// silence when silentOnFile, else as a folder that cannot be made. True when made.
[[nodiscard]] bool makeRunFolder(Platform &platform, QWidget *window, const QString &path, bool silentOnFile);

} // namespace lumeno
