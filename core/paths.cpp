#include "paths.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace lumeno {

QString fileExtension(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot < 0 || dot < slash)
        return {};
    return path.mid(dot);
}

QString folderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return QDir::currentPath().endsWith(u'/') ? QDir::currentPath() : QDir::currentPath() + u'/';
    return path.left(slash + 1);
}

void sortNatural(QStringList &names)
{
    // The C locale, in which CI runs, turns numeric mode off: name one explicitly.
    QCollator collator(QLocale(QLocale::English, QLocale::UnitedStates));
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(names.begin(), names.end(), [&collator](const QString &a, const QString &b) {
        const int order = collator.compare(a, b);
        if (order != 0)
            return order < 0;
        return a < b;
    });
}

std::optional<QString> droppedFileName(const QList<QUrl> &urls)
{
    constexpr qsizetype kMaxDroppedPath = 1000;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (path.size() > kMaxDroppedPath)
            return std::nullopt;
        return path;
    }
    return std::nullopt;
}

bool isRegularFile(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

std::optional<QStringList> listFolderFiles(const QString &folder)
{
    const QDir dir(folder);
    if (!dir.exists() || !QFileInfo(folder).isReadable())
        return std::nullopt;
    QStringList names;
    // Regular files and links to them only: pipes, sockets, devices and
    // dangling links are no photos, and reading one could block or never end.
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QFileInfo &entry : entries) {
        if (entry.isFile())
            names << entry.fileName();
    }
    sortNatural(names);
    return names;
}

} // namespace lumeno
