#pragma once

#include <QByteArray>
#include <QString>

namespace lumeno {

// How a write ended.
enum class WriteResult {
    Done,
    TargetExists, // a new file only: the name was taken; nothing was written under it
    Failed,       // see the error; the target is as it was
};

// A file written whole or not at all: the bytes go to a temporary file in the
// target's folder, unnamed where the file system allows (else with a short
// name of its own, marked with the writing process, so any name the file
// system allows can be written), are synced to the disk, and only then does
// the file take its name. A reader, a crash or a kill midway sees the old
// file (or no file) under the name, never part of the new one; what a killed
// run left under a temporary name is removed by the next write there.
class AtomicFile {
public:
    // Synced: a user's file reaches the disk before it takes its name.
    // Unsynced: a file made again when lost (a cache's), whose cut copy its
    // reader refuses, is not waited for.
    enum class Durability { Synced, Unsynced };
    // Usual: a new file is readable as the user's new files are, a replaced
    // one keeps the old one's permissions. OwnerOnly: 0600 either way.
    enum class Access { Usual, OwnerOnly };
    explicit AtomicFile(QString target, Durability durability = Durability::Synced, Access access = Access::Usual);
    ~AtomicFile(); // an uncommitted temporary file is removed
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    // Makes the temporary file; false with errorString() set.
    [[nodiscard]] bool open();
    [[nodiscard]] bool write(const char *data, qint64 length);
    // Syncs what is written to the disk now (commit then has no more to
    // sync): a worker thread can write and sync a file that another names.
    [[nodiscard]] bool sync();

    // Syncs the bytes and gives them the target's name: a new file never
    // replaces one of that name.
    enum class Mode { NewFile, Replace };
    [[nodiscard]] WriteResult commit(Mode mode);

    QString errorString() const { return m_error; }

private:
    bool fail(int error);
    bool nameTemporary(); // an unnamed file named as a temporary one

    QString m_target;
    Durability m_durability;
    Access m_access;
    QString m_folder;    // of an unnamed temporary file
    QString m_temporary; // the temporary file's name, while it has one
    QString m_error;
    int m_fd = -1;
    bool m_synced = false; // nothing written since the last sync
};

// Writes bytes as the whole content of a file, atomically (see AtomicFile).
struct WriteOutcome {
    WriteResult result = WriteResult::Done;
    QString error;
};
[[nodiscard]] WriteOutcome writeWholeFile(const QString &path, const QByteArray &bytes, AtomicFile::Mode mode,
                                          AtomicFile::Durability durability = AtomicFile::Durability::Synced,
                                          AtomicFile::Access access = AtomicFile::Access::Usual);

} // namespace lumeno
