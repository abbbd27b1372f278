/*
 * Copies, moves, trashes and deletes single files, makes and removes a run's folder, and builds
 * file names from extensions. The file commands report through a FileOutcome, whose default value
 * means success, and check the source before touching anything. moveFile tries a rename first and
 * uses copyFileInBlocks only when the target lies on another file system. On that path two
 * FileStamps, one taken before the rename and one after the copy, decide whether the source may be
 * removed.
 */
#include "file_commands.h"

#include <sys/stat.h>

#include <optional>

#include "atomic_file.h"
#include "log.h"

// GLib names a member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include "paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace lumeno {

QString applySaveNameRule(const QString &chosen, const QString &sourceExtension)
{
    // The comparison is exact, so a ".jpg" source turns "a.png" into "a.png.jpg" and "a.JPG" into
    // "a.JPG.jpg".
    if (fileExtension(chosen) != sourceExtension)
        return chosen + sourceExtension;
    return chosen;
}

QString replaceLastExtension(const QString &path, const QString &extension)
{
    return withoutExtension(path) + u'.' + extension;
}

QString withoutExtension(const QString &path)
{
    return path.left(path.size() - fileExtension(path).size());
}

NewFolder createRunFolder(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return NewFolder::FolderExists;
    // exists() follows a symbolic link and is false for one whose target is gone, so isSymLink()
    // is asked too; such a link still occupies the name.
    if (info.exists() || info.isSymLink())
        return NewFolder::FileExists;
    // mkdir() makes only the last folder of the path, so a missing parent ends as Failed.
    return QDir().mkdir(path) ? NewFolder::Created : NewFolder::Failed;
}

void removeRunFolderIfEmpty(const QString &path)
{
    QDir().rmdir(path); // only an empty folder goes
}

namespace {

FileOutcome failed(const QString &text)
{
    return {FileResult::Failed, text};
}

} // namespace

FileOutcome copyFileInBlocks(const QString &source, const QString &target)
{
    QFile in(source);
    if (!isRegularFile(source))
        return {FileResult::SourceMissing, {}};
    if (!in.open(QIODevice::ReadOnly))
        return failed(in.errorString());
    // This early look spares a useless copy; a target that appears during the copy is reported by
    // the commit below.
    if (QFileInfo::exists(target))
        return {FileResult::TargetExists, {}};
    // Written under a temporary name and named when whole: a copy cut short
    // (a full disk, the program killed) never stands under the target's name.
    AtomicFile out(target);
    if (!out.open())
        return failed(out.errorString());
    QByteArray block(kCopyBlock, Qt::Uninitialized);
    auto copyBlock = [&](qint64 length) {
        // A read shorter than asked ends the copy, as when the source has shrunk since its size
        // was taken.
        if (in.read(block.data(), length) != length)
            return false;
        return out.write(block.constData(), length);
    };
    auto why = [&] { return in.error() != QFileDevice::NoError ? in.errorString() : out.errorString(); };
    qint64 remaining = in.size();
    // The test is "greater than", so a last full block is left for the call after the loop: 24576
    // bytes take one pass and then 12288, 30000 bytes take two passes and then 5424. An empty
    // source skips the loop and copies a block of length 0.
    while (remaining > kCopyBlock) {
        if (!copyBlock(kCopyBlock))
            return failed(why());
        remaining -= kCopyBlock;
    }
    if (!copyBlock(remaining)) // the last 0 to 12288 bytes
        return failed(why());
    switch (out.commit(AtomicFile::Mode::NewFile)) {
    case WriteResult::Done: return {};
    case WriteResult::TargetExists: return {FileResult::TargetExists, {}};
    case WriteResult::Failed: break;
    }
    return failed(out.errorString());
}

std::optional<FileStamp> fileStamp(const QString &path)
{
    struct stat info {};
    // stat() follows symbolic links, so the stamp of a link describes the file it points to.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return FileStamp{info.st_dev,
                     info.st_ino,
                     qint64(info.st_size),
                     qint64(info.st_mtim.tv_sec),
                     qint64(info.st_mtim.tv_nsec),
                     quint64(info.st_nlink),
                     S_ISREG(info.st_mode)};
}

FileOutcome moveFile(const QString &source, const QString &target, const RenameCall &renameCall)
{
    if (!isRegularFile(source))
        return {FileResult::SourceMissing, {}};
    // rename() replaces an existing target without asking, so the target is looked for first.
    if (QFileInfo::exists(target))
        return {FileResult::TargetExists, {}};
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    // Taken before the rename so that it predates the first byte read by a copy.
    const auto before = fileStamp(source);
    if (renameCall(from.constData(), to.constData()) == 0)
        return {};
    // EXDEV is rename()'s answer for two different file systems; other errors end the move with
    // the source in place. A substitute renameCall has to set errno in the same way.
    if (errno != EXDEV)
        return failed(QString::fromLocal8Bit(std::strerror(errno)));

    // Another file system: a complete copy, synced and named, first; the source removed last.
    FileOutcome copied = copyFileInBlocks(source, target);
    if (copied.result != FileResult::Ok)
        return copied;
    // What another program wrote to the source meanwhile is not lost with it.
    const auto after = fileStamp(source);
    // A stamp that could not be taken counts as a change. The copy is then dropped and the source
    // kept, since the copy may lack the newer content.
    if (!before || !after || !after->sameFileAs(*before)) {
        QFile::remove(target);
        return failed(QStringLiteral("the file changed while it was copied"));
    }
    if (QFileInfo(target).size() != before->size) {
        QFile::remove(target);
        return failed(QStringLiteral("the copy is incomplete"));
    }
    QFile original(source);
    // When the source cannot be removed, the copy goes again, so a failed move does not leave the
    // file in both places.
    if (!original.remove()) {
        const QString why = original.errorString();
        QFile::remove(target);
        return failed(why);
    }
    return {};
}

FileOutcome moveToTrash(const QString &path)
{
    if (!isRegularFile(path))
        return {FileResult::SourceMissing, {}};
    // GIO's trash is the one the desktop's file manager uses: it makes the
    // home trash (and a volume's own trash) as the freedesktop trash rules have it.
    GFile *file = g_file_new_for_path(QFile::encodeName(path).constData());
    GError *error = nullptr;
    FileOutcome outcome;
    if (!g_file_trash(file, nullptr, &error)) {
        // The message is copied into the outcome here, before the GError that owns it is freed
        // below.
        outcome = failed(error ? QString::fromUtf8(error->message) : QStringLiteral("no trash"));
        qCWarning(lcFiles) << "not moved to the trash:" << path << outcome.error;
    }
    if (error)
        g_error_free(error);
    g_object_unref(file);
    return outcome;
}

FileOutcome deleteForGood(const QString &path)
{
    if (!isRegularFile(path))
        return {FileResult::SourceMissing, {}};
    QFile file(path);
    if (file.remove())
        return {};
    qCWarning(lcFiles) << "not deleted:" << path << file.errorString();
    return failed(file.errorString());
}

} // namespace lumeno
