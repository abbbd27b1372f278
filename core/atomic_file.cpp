#include "atomic_file.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumeno {

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The permissions a new file gets from this process: 0666 less the umask,
// read without changing it (umask() would, for every thread).
mode_t newFileMode()
{
    mode_t mask = 022;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:"))
                mask = mode_t(std::strtoul(line.mid(6).trimmed().constData(), nullptr, 8));
        }
    }
    return 0666 & ~mask;
}

// Gives a file a name no other file has: 0, or the errno (EEXIST: taken).
int giveNewName(const QByteArray &from, const QByteArray &to)
{
    // A link never replaces a file of that name; the old name goes after.
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return 0;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != ENOSYS && errno != EMLINK)
        return errno;
    // A file system without links (FAT): a rename that refuses to replace.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    struct stat taken {};
    if (::lstat(to.constData(), &taken) == 0)
        return EEXIST;
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

// Temporary files of this program that are older than this were left by a
// run that was killed or crashed: no write takes so long.
constexpr int kStaleSeconds = 3600;

// Removes, once per folder and run, the temporary files a killed run of this
// program left there: named as it names them, regular, owned by this user,
// untouched for an hour.
void removeStaleTemporaries(const QString &folder)
{
    static QMutex mutex;
    static QSet<QString> tidied;
    {
        const QMutexLocker lock(&mutex);
        if (tidied.contains(folder))
            return;
        tidied.insert(folder);
    }
    static const QRegularExpression name(QStringLiteral("^\\.lumeno-[A-Za-z0-9]{6}$"));
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-kStaleSeconds);
    QDirIterator files(folder, {QStringLiteral(".lumeno-??????")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    while (files.hasNext()) {
        const QFileInfo file(files.next());
        if (name.match(file.fileName()).hasMatch() && file.ownerId() == ::getuid() &&
            file.lastModified().toUTC() < before)
            ::unlink(QFile::encodeName(file.filePath()).constData());
    }
}

} // namespace

AtomicFile::AtomicFile(QString target, Durability durability, Access access)
    : m_target(std::move(target)), m_durability(durability), m_access(access)
{
}

AtomicFile::~AtomicFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_temporary.isEmpty())
        ::unlink(QFile::encodeName(m_temporary).constData());
}

bool AtomicFile::fail(int error)
{
    m_error = errnoText(error);
    return false;
}

bool AtomicFile::open()
{
    const QString folder = QFileInfo(m_target).absolutePath();
    removeStaleTemporaries(folder);
    QByteArray pattern = QFile::encodeName(folder + QStringLiteral("/.lumeno-XXXXXX"));
    m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (m_fd < 0)
        return fail(errno);
    m_temporary = QFile::decodeName(pattern);
    return true;
}

bool AtomicFile::write(const char *data, qint64 length)
{
    m_synced = false;
    while (length > 0) {
        const ssize_t n = ::write(m_fd, data, size_t(length));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(n < 0 ? errno : ENOSPC);
        data += n;
        length -= n;
    }
    return true;
}

bool AtomicFile::sync()
{
    if (m_durability == Durability::Synced && ::fsync(m_fd) != 0)
        return fail(errno);
    m_synced = true;
    return true;
}

WriteResult AtomicFile::commit(Mode mode)
{
    const QByteArray target = QFile::encodeName(m_target);
    const QByteArray temporary = QFile::encodeName(m_temporary);
    struct stat old {};
    const bool replacing = mode == Mode::Replace && ::stat(target.constData(), &old) == 0;
    const mode_t permissions = m_access == Access::OwnerOnly ? 0600 : replacing ? (old.st_mode & 07777) : newFileMode();
    const bool synced = m_synced || m_durability == Durability::Unsynced;
    if (::fchmod(m_fd, permissions) != 0 || (!synced && ::fsync(m_fd) != 0)) {
        fail(errno);
        return WriteResult::Failed;
    }
    const int closed = ::close(m_fd);
    m_fd = -1;
    if (closed != 0) {
        fail(errno);
        return WriteResult::Failed;
    }
    if (mode == Mode::Replace) {
        if (::rename(temporary.constData(), target.constData()) != 0) {
            fail(errno);
            return WriteResult::Failed;
        }
    } else if (const int error = giveNewName(temporary, target); error != 0) {
        fail(error);
        return error == EEXIST ? WriteResult::TargetExists : WriteResult::Failed;
    }
    m_temporary.clear();
    if (m_durability == Durability::Unsynced)
        return WriteResult::Done;
    // The new name itself reaches the disk with its folder.
    const int folder =
        ::open(QFile::encodeName(QFileInfo(m_target).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return WriteResult::Done;
}

WriteOutcome writeWholeFile(const QString &path, const QByteArray &bytes, AtomicFile::Mode mode,
                            AtomicFile::Durability durability, AtomicFile::Access access)
{
    AtomicFile file(path, durability, access);
    if (!file.open() || !file.write(bytes.constData(), bytes.size()))
        return {WriteResult::Failed, file.errorString()};
    const WriteResult result = file.commit(mode);
    return {result, result == WriteResult::Failed ? file.errorString() : QString()};
}

} // namespace lumeno
