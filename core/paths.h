#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace lumeno {

// The extension of a file's own name (after the last "/"): from the last dot on,
// the dot included; empty when the name has no dot. Letter case is kept.
QString fileExtension(const QString &path);

// The folder part of a path, ending in exactly one "/" ("/" for the root folder).
QString folderOf(const QString &path);

// Sorts names as a Linux file manager shows them: numbers by value (img2 before
// img10), letter case ignored; names equal but for case keep a fixed order.
void sortNatural(QStringList &names);

// The file a drop from a file manager names: the first local file of the list.
// Nothing when there is none, or when its path is longer than 1000 characters
// (a path cut short could name another file).
std::optional<QString> droppedFileName(const QList<QUrl> &urls);

// Whether a regular file (or a link to one) is at the path; folders, pipes,
// sockets, devices and dangling links are not.
bool isRegularFile(const QString &path);

// The names of a folder's regular files (hidden ones and links to regular
// files included), in natural order. Nothing when the folder cannot be listed.
std::optional<QStringList> listFolderFiles(const QString &folder);

} // namespace lumeno
