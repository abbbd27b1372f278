#pragma once

#include <QString>

namespace lumeno::messages {

// The fixed texts more than one window shows.
inline const QString NoFile = QStringLiteral("Нет файла.");
// Shown with one line break between the two sentences.
inline const QString NameTaken = QStringLiteral("Файл с таким именем уже существует.\nСМЕНИТЕ ПАПКУ или ИМЯ ФАЙЛА.");
inline const QString FolderExists = QStringLiteral("Папка с этим именем уже существует");
inline const QString Done = QStringLiteral("ГОТОВО");

// A command on a file that failed, with the file and the reason.
inline QString notTurned(const QString &path, const QString &reason)
{
    return QStringLiteral("Файл \"%1\" не повёрнут: %2.").arg(path, reason);
}
inline QString notCopied(const QString &path, const QString &reason)
{
    return QStringLiteral("Файл \"%1\" не скопирован: %2").arg(path, reason);
}
inline QString notMoved(const QString &path, const QString &reason)
{
    return QStringLiteral("Файл \"%1\" не перемещён: %2").arg(path, reason);
}

} // namespace lumeno::messages
