/*
 * Copies, moves and deletes files, and completes names chosen in a save dialog. A move tries a
 * rename first and falls back on copyFileInBlocks between file systems. A copy that fails part way
 * removes its target, and a move removes the source only after the copy has succeeded.
 */
#include "file_commands.h"

#include "platform/folder_listing.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace lumeno {

QString applySaveNameRule(const QString &chosen, const QString &sourceExtension)
{
    // The extension is added, not replaced: "a.png" with ".jpg" becomes "a.png.jpg".
    if (fileExtension(chosen) != sourceExtension)
        return chosen + sourceExtension;
    return chosen;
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
    if (!QFileInfo(source).isFile())
        return {FileResult::SourceMissing, {}};
    if (!in.open(QIODevice::ReadOnly))
        return failed(in.errorString());
    QFile out(target);
    // NewOnly makes the open fail when the target exists, so nothing is overwritten. This failure
    // does not go through abandon, which would remove a file that was there before.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return QFileInfo::exists(target) ? FileOutcome{FileResult::TargetExists, {}}
                                         : failed(out.errorString());

    auto abandon = [&](const QString &why) {
        out.close();
        QFile::remove(target);
        return failed(why);
    };
    QByteArray block(kCopyBlock, Qt::Uninitialized);
    auto copyBlock = [&](qint64 length) {
        return in.read(block.data(), length) == length && out.write(block.constData(), length) == length;
    };
    qint64 remaining = in.size();
    // With blocks of 12288 bytes, a file of 30000 goes as two blocks and a rest of 5424. An empty
    // file skips the loop and copies a rest of 0.
    while (remaining > kCopyBlock) {
        if (!copyBlock(kCopyBlock))
            return abandon(in.error() != QFileDevice::NoError ? in.errorString() : out.errorString());
        remaining -= kCopyBlock;
    }
    if (!copyBlock(remaining)) // the last 0 to 12288 bytes
        return abandon(in.error() != QFileDevice::NoError ? in.errorString() : out.errorString());
    // flush() hands Qt's buffer to the system and fsync() has the system write it to the disk;
    // moveFile counts on this before it removes the source.
    if (!out.flush() || ::fsync(out.handle()) != 0)
        return abandon(out.errorString());
    out.close();
    if (out.error() != QFileDevice::NoError)
        return abandon(out.errorString());
    return {};
}

FileOutcome moveFile(const QString &source, const QString &target, const RenameCall &renameCall)
{
    if (!QFileInfo(source).isFile())
        return {FileResult::SourceMissing, {}};
    if (QFileInfo::exists(target))
        return {FileResult::TargetExists, {}};
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    if (renameCall(from.constData(), to.constData()) == 0)
        return {};
    // EXDEV means that the paths lie on different file systems; any other error ends the move.
    // errno has to be read before another call can change it.
    if (errno != EXDEV)
        return failed(QString::fromLocal8Bit(std::strerror(errno)));

    // Another file system: a complete, flushed copy first, the source removed last.
    const qint64 size = QFileInfo(source).size();
    FileOutcome copied = copyFileInBlocks(source, target);
    if (copied.result != FileResult::Ok)
        return copied;
    if (QFileInfo(target).size() != size) {
        QFile::remove(target);
        return failed(QStringLiteral("the copy is incomplete"));
    }
    QFile original(source);
    // When the source cannot be removed the copy is taken back, so the file does not end up in
    // both places.
    if (!original.remove()) {
        const QString why = original.errorString();
        QFile::remove(target);
        return failed(why);
    }
    return {};
}

bool trashOrDelete(const QString &path)
{
    QFile file(path);
    if (file.moveToTrash())
        return true;
    // Deletes for good without asking when the trash refuses; the result does not tell which of
    // the two happened.
    return QFile::remove(path);
}

} // namespace lumeno
