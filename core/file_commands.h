#pragma once

#include <QString>
#include <cstdio>
#include <functional>
#include <optional>

namespace lumeno {

// The name a save dialog's answer stands for: when its extension differs from
// the source's extension (exactly, letter case counting), the source's
// extension is appended.
QString applySaveNameRule(const QString &chosen, const QString &sourceExtension);

// The path with the last extension of its file name replaced by "." and the
// given extension, or that appended when the name has no extension.
QString replaceLastExtension(const QString &path, const QString &extension);

// The path without the extension of its file name ("Out.1" gives "Out").
QString withoutExtension(const QString &path);

// The folder a bulk run writes into, named in a save dialog: made new, never
// an existing one.
enum class NewFolder { Created, FolderExists, FileExists, Failed };
[[nodiscard]] NewFolder createRunFolder(const QString &path);

// Removes a run's folder again when the run wrote nothing into it.
void removeRunFolderIfEmpty(const QString &path);

// A file as the file system has it: its identity, size, modification time
// and names, to tell whether it changed between two looks.
struct FileStamp {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 seconds = 0;
    qint64 nanoseconds = 0;
    quint64 links = 0;
    bool regular = false;

    // The same file, of the same size and time: nothing was written to it.
    bool sameFileAs(const FileStamp &other) const
    {
        return device == other.device && inode == other.inode && size == other.size && seconds == other.seconds &&
               nanoseconds == other.nanoseconds;
    }
};
std::optional<FileStamp> fileStamp(const QString &path);

// What a file command did; the window turns it into a message.
enum class FileResult {
    Ok,
    TargetExists, // nothing was written
    SourceMissing,
    Failed, // see the error text; the source is untouched and no partial target is left
};

struct FileOutcome {
    FileResult result = FileResult::Ok;
    QString error;
};

constexpr qint64 kCopyBlock = 12288;

// Copies a file in blocks of 12288 bytes into a new file (an existing target is
// refused), written whole or not at all: under a temporary name in the
// target's folder, synced, then named.
[[nodiscard]] FileOutcome copyFileInBlocks(const QString &source, const QString &target);

// Moves a file. Within a file system it is renamed; across file systems it is
// copied, flushed, checked for its size, and only then is the source removed.
// renameCall stands in for the system's rename() in tests.
using RenameCall = std::function<int(const char *, const char *)>;
[[nodiscard]] FileOutcome moveFile(const QString &source, const QString &target,
                                   const RenameCall &renameCall = ::rename);

// Moves a file to the desktop's trash, where the user can restore it. Failed
// (with the reason) when the trash cannot take it: a file system without a
// trash, a name too long for the trash's records; the file then stays.
[[nodiscard]] FileOutcome moveToTrash(const QString &path);

// Deletes a regular file for good.
[[nodiscard]] FileOutcome deleteForGood(const QString &path);

} // namespace lumeno
