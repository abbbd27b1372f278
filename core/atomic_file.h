#pragma once

#include <QByteArray>
#include <QString>

namespace lumeno {

// A file written whole or not at all: the bytes go to a temporary file with a
// short name of its own in the target's folder (so any name the file system
// allows can be written), are synced to the disk, and only then does the file
// take its name. A reader, a crash or a kill midway sees the old file (or no
// file) under the name, never part of the new one.
class AtomicFile {
public:
    explicit AtomicFile(QString target);
    ~AtomicFile(); // an uncommitted temporary file is removed
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    // Makes the temporary file; false with errorString() set.
    [[nodiscard]] bool open();
    [[nodiscard]] bool write(const char *data, qint64 length);
    // Syncs what is written to the disk now (commit then has no more to
    // sync): a worker thread can write and sync a file that another names.
    [[nodiscard]] bool sync();

    enum class Commit {
        Done,
        TargetExists, // a new file only: the name was taken; nothing was written under it
        Failed,       // see errorString(); the target is as it was
    };
    // Syncs the bytes and gives them the target's name: a new file never
    // replaces one of that name; replacing keeps the old file's permissions.
    enum class Mode { NewFile, Replace };
    [[nodiscard]] Commit commit(Mode mode);

    QString errorString() const { return m_error; }
    const QString &temporaryPath() const { return m_temporary; }

private:
    bool fail(int error);

    QString m_target;
    QString m_temporary;
    QString m_error;
    int m_fd = -1;
    bool m_synced = false; // nothing written since the last sync
};

// Writes bytes as the whole content of a file, atomically (see AtomicFile).
enum class WriteResult { Done, TargetExists, Failed };
struct WriteOutcome {
    WriteResult result = WriteResult::Done;
    QString error;
};
[[nodiscard]] WriteOutcome writeWholeFile(const QString &path, const QByteArray &bytes, AtomicFile::Mode mode);

} // namespace lumeno
