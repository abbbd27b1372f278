#include "atomic_file.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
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

// The name of a temporary file: the process that writes it, then six
// letters of its own ("XXXXXX" for mkostemp).
QString temporaryName(const QString &folder, const QString &letters)
{
    return folder + QStringLiteral("/.lumeno-%1-%2").arg(::getpid()).arg(letters);
}

// Whether the process of a temporary file's name has ended.
bool writerEnded(const QString &fileName)
{
    static const QRegularExpression named(QStringLiteral("^\\.lumeno-([0-9]+)-[A-Za-z0-9]{6}$"));
    const QRegularExpressionMatch match = named.match(fileName);
    if (!match.hasMatch())
        return false;
    bool number = false;
    const pid_t writer = pid_t(match.captured(1).toLongLong(&number));
    return number && writer > 0 && writer != ::getpid() && ::kill(writer, 0) != 0 && errno == ESRCH;
}

// Removes, once per folder and run, the temporary files a killed run of this
// program left there: named as it names them, regular, owned by this user,
// and either named for a process that has ended or untouched for an hour.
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
    static const QRegularExpression name(QStringLiteral("^\\.lumeno-([0-9]+-)?[A-Za-z0-9]{6}$"));
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-kStaleSeconds);
    QDirIterator files(folder, {QStringLiteral(".lumeno-*")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    while (files.hasNext()) {
        const QFileInfo file(files.next());
        if (name.match(file.fileName()).hasMatch() && file.ownerId() == ::getuid() &&
            (writerEnded(file.fileName()) || file.lastModified().toUTC() < before))
            ::unlink(QFile::encodeName(file.filePath()).constData());
    }
}

// Whether the system can give an unnamed file a name later (through /proc).
bool namesUnnamedFiles()
{
    static const bool proc = ::access("/proc/self/fd", X_OK) == 0;
    return proc;
}

// Gives an unnamed file (O_TMPFILE) a name: 0, or the errno.
int nameUnnamed(int fd, const QByteArray &name)
{
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    return ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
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
    // Unnamed until committed, where the file system allows: a kill or a
    // crash midway leaves nothing behind.
    if (namesUnnamedFiles()) {
        m_fd = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (m_fd >= 0) {
            m_folder = folder;
            return true;
        }
    }
    QByteArray pattern = QFile::encodeName(temporaryName(folder, QStringLiteral("XXXXXX")));
    m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (m_fd < 0)
        return fail(errno);
    m_temporary = QFile::decodeName(pattern);
    return true;
}

bool AtomicFile::nameTemporary()
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString letters;
        for (int i = 0; i < 6; ++i)
            letters += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters - 1))]);
        const QString name = temporaryName(m_folder, letters);
        const int error = nameUnnamed(m_fd, QFile::encodeName(name));
        if (error == 0) {
            m_temporary = name;
            return true;
        }
        if (error != EEXIST)
            return fail(error);
    }
    return fail(EEXIST);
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
    struct stat old {};
    const bool replacing = mode == Mode::Replace && ::stat(target.constData(), &old) == 0;
    const mode_t permissions = m_access == Access::OwnerOnly ? 0600 : replacing ? (old.st_mode & 07777) : newFileMode();
    const bool synced = m_synced || m_durability == Durability::Unsynced;
    if (::fchmod(m_fd, permissions) != 0 || (!synced && ::fsync(m_fd) != 0)) {
        fail(errno);
        return WriteResult::Failed;
    }
    // An unnamed file is named while it is open: at once as the target when
    // it is new (a link never replaces a file), else as a temporary file.
    int error = 0;
    const bool unnamed = m_temporary.isEmpty();
    if (unnamed && mode == Mode::NewFile)
        error = nameUnnamed(m_fd, target);
    else if (unnamed && !nameTemporary())
        return WriteResult::Failed;
    const int closed = ::close(m_fd);
    m_fd = -1;
    if (error == 0 && closed != 0)
        error = errno;
    if (error == 0 && !(unnamed && mode == Mode::NewFile)) {
        const QByteArray temporary = QFile::encodeName(m_temporary);
        if (mode == Mode::Replace)
            error = ::rename(temporary.constData(), target.constData()) == 0 ? 0 : errno;
        else
            error = giveNewName(temporary, target);
    }
    if (error != 0) {
        fail(error);
        return error == EEXIST && mode == Mode::NewFile ? WriteResult::TargetExists : WriteResult::Failed;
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
