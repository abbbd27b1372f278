/*
 * Runs the copy, move, trash, delete and whole-file write functions on real files in temporary
 * folders, and checks both the returned outcome and what is left on disk. QtTest calls init()
 * before each test, and again for each data row, so that a test starts from an empty folder and
 * reaches its files through path(). Failures are provoked on purpose: a file size limit stops a
 * copy half-way, a replaced rename call reports EXDEV to force the copying way of a move, and a
 * forked child is killed in mid-copy. The naming rules are checked on strings alone, without
 * touching the disk.
 */
#include "tests/support/file_size_limit.h"
#include "core/atomic_file.h"
#include "core/file_commands.h"
#include "core/paths.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lumeno;
using lumeno::test::withFileSizeLimit;

namespace {

// Random content makes a lost, repeated or misplaced part of a copy show up in the comparison,
// which a constant fill would hide.
QByteArray randomBytes(qint64 size)
{
    // The array starts with undefined content, so the loop has to set each byte; bounded(256)
    // yields 0 to 255, the full range of a byte.
    QByteArray bytes(size, Qt::Uninitialized);
    auto *gen = QRandomGenerator::global();
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char(gen->bounded(256));
    return bytes;
}

// The file is closed when the helper returns, so the bytes are flushed before the command under
// test reads them. An existing file is truncated first.
void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A file that cannot be opened yields a marker text instead of an empty array. Without it, the
// zero-byte copy test could not tell a missing copy from an empty one.
QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

// QtTest runs the private slots in the order of their declaration. A slot named like another plus
// "_data" is not a test itself: it fills the table whose rows that other slot then fetches with
// QFETCH, so the two names must stay in step.
class TestFileCommands : public QObject {
    Q_OBJECT

private slots:
    // Assigning a new folder destroys the previous one, and QTemporaryDir removes its content with
    // it, so files of one test or row cannot reach the next.
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }
    void saveNameRule_data();
    void saveNameRule();
    void copyBlocks_data();
    void copyBlocks();
    void copyRefusesAnExistingTarget();
    void failedCopyLeavesNoPartialTarget();
    void copyBeyondTwoGibibytes();
    void moveWithinAFileSystem();
    void moveAcrossFileSystems_data();
    void moveAcrossFileSystems();
    void failedMoveAcrossFileSystemsKeepsTheSource();
    void moveRefusals();
    void staleTemporariesOfAKilledRunAreRemoved();
    void sourceWrittenDuringACrossDeviceMoveIsKept_data();
    void sourceWrittenDuringACrossDeviceMoveIsKept();
    void killedMidFileLeavesNoCutFile_data();
    void killedMidFileLeavesNoCutFile();
    void longestNameIsWritten();
    void deleteGoesToTheTrash();
    void outputNames_data();
    void outputNames();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestFileCommands::saveNameRule_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("sourceExtension");
    QTest::addColumn<QString>("name");
    QTest::newRow("typed without extension") << "/d/x"
                                             << ".jpg"
                                             << "/d/x.jpg";
    QTest::newRow("same extension") << "/d/x.jpg"
                                    << ".jpg"
                                    << "/d/x.jpg";
    // The comparison respects case: ".JPG" is not ".jpg", so the source's extension is still
    // appended and x.JPG becomes x.JPG.jpg.
    QTest::newRow("same in capitals counts as other") << "/d/x.JPG"
                                                      << ".jpg"
                                                      << "/d/x.JPG.jpg";
    QTest::newRow("another extension") << "/d/x.png"
                                       << ".jpg"
                                       << "/d/x.png.jpg";
    // With an empty source extension there is nothing to append, and the chosen name stays as it
    // is.
    QTest::newRow("source without extension") << "/d/x"
                                              << ""
                                              << "/d/x";
    // Only the last path component counts. A search for the dot in the whole path would take
    // ".jpg/x" from the folder's name as the extension.
    QTest::newRow("dot in the folder only") << "/d.jpg/x"
                                            << ".jpg"
                                            << "/d.jpg/x.jpg";
}

void TestFileCommands::saveNameRule()
{
    QFETCH(QString, chosen);
    QFETCH(QString, sourceExtension);
    QFETCH(QString, name);
    QCOMPARE(applySaveNameRule(chosen, sourceExtension), name);
}

void TestFileCommands::outputNames_data()
{
    // The save-name rule, then the last extension replaced by the written format's.
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("output");
    QTest::newRow("x.png typed abc") << "/p/x.png"
                                     << "/d/abc"
                                     << "jpg"
                                     << "/d/abc.jpg";
    QTest::newRow("x.png typed abc.bmp") << "/p/x.png"
                                         << "/d/abc.bmp"
                                         << "jpg"
                                         << "/d/abc.bmp.jpg";
    QTest::newRow("x.jpg typed abc.JPG") << "/p/x.jpg"
                                         << "/d/abc.JPG"
                                         << "jpg"
                                         << "/d/abc.JPG.jpg";
    QTest::newRow("x.jpg typed abc.jpg") << "/p/x.jpg"
                                         << "/d/abc.jpg"
                                         << "jpg"
                                         << "/d/abc.jpg";
    QTest::newRow("IMG_1.JPG typed holiday") << "/p/IMG_1.JPG"
                                             << "/d/holiday"
                                             << "png"
                                             << "/d/holiday.png";
    // The typed ".JPG" equals the source's extension, so nothing is appended, and replacing it
    // gives holiday.png. In the next row ".jpg" differs in case: the name first becomes
    // holiday.jpg.JPG, then holiday.jpg.png.
    QTest::newRow("typed holiday.JPG") << "/p/IMG_1.JPG"
                                       << "/d/holiday.JPG"
                                       << "png"
                                       << "/d/holiday.png";
    QTest::newRow("typed holiday.jpg") << "/p/IMG_1.JPG"
                                       << "/d/holiday.jpg"
                                       << "png"
                                       << "/d/holiday.jpg.png";
    // Typing the output format's own extension does not help, since the rule compares with the
    // source: holiday.png becomes holiday.png.JPG, then holiday.png.png.
    QTest::newRow("typed holiday.png") << "/p/IMG_1.JPG"
                                       << "/d/holiday.png"
                                       << "png"
                                       << "/d/holiday.png.png";
}

void TestFileCommands::outputNames()
{
    QFETCH(QString, source);
    QFETCH(QString, typed);
    QFETCH(QString, format);
    QFETCH(QString, output);
    // The order matters: the source's extension goes on first and is then the one replaced. For
    // x.png typed as abc.bmp that is abc.bmp.png, then abc.bmp.jpg; replacing alone would lose the
    // ".bmp" the user typed.
    QCOMPARE(replaceLastExtension(applySaveNameRule(typed, fileExtension(source)), format), output);
}

void TestFileCommands::copyBlocks_data()
{
    QTest::addColumn<qint64>("size");
    // Besides an empty file and a single byte, the sizes end one short of, exactly on and one past
    // 12288, then on and one past its double. The last, 1000003, is 81 times 12288 plus 4675, so
    // many full lengths are followed by a partial one.
    for (qint64 size : {qint64(0), qint64(1), qint64(12287), qint64(12288), qint64(12289), qint64(24576), qint64(24577),
                        qint64(1000003)})
        QTest::newRow(qPrintable(QString::number(size))) << size;
}

void TestFileCommands::copyBlocks()
{
    QFETCH(qint64, size);
    const QByteArray content = randomBytes(size);
    write(path("source.jpg"), content);
    const FileOutcome outcome = copyFileInBlocks(path("source.jpg"), path("copy.jpg"));
    QCOMPARE(outcome.result, FileResult::Ok);
    QCOMPARE(read(path("copy.jpg")), content);
    QCOMPARE(read(path("source.jpg")), content);
}

void TestFileCommands::copyRefusesAnExistingTarget()
{
    write(path("a.jpg"), "new");
    write(path("b.jpg"), "old");
    // The existing target is refused rather than overwritten, and its old content is compared to
    // prove that it was not even truncated.
    QCOMPARE(copyFileInBlocks(path("a.jpg"), path("b.jpg")).result, FileResult::TargetExists);
    QCOMPARE(read(path("b.jpg")), QByteArray("old"));
    QCOMPARE(copyFileInBlocks(path("none.jpg"), path("c.jpg")).result, FileResult::SourceMissing);
    // A missing source must be noticed before a target appears, or an empty c.jpg would be left.
    QVERIFY(!QFile::exists(path("c.jpg")));
}

void TestFileCommands::failedCopyLeavesNoPartialTarget()
{
    const QByteArray content = randomBytes(100000);
    write(path("big.jpg"), content);
    // The source of 100000 bytes is written before the limit applies; the limit of 50000 then
    // makes the copy fail with about half the data written, as a full disk would.
    const FileOutcome outcome =
        withFileSizeLimit(50000, [&] { return copyFileInBlocks(path("big.jpg"), path("partial.jpg")); });
    QCOMPARE(outcome.result, FileResult::Failed);
    QVERIFY(!outcome.error.isEmpty());
    QVERIFY(!QFile::exists(path("partial.jpg")));
    QCOMPARE(read(path("big.jpg")), content);
}

void TestFileCommands::copyBeyondTwoGibibytes()
{
    // The size is 2147495937 bytes, above 2147483647, the largest signed 32-bit value. A size or
    // offset kept in an int anywhere along the copy would overflow.
    const qint64 size = (qint64(1) << 31) + 12289;
    // Room for three times the size, about 6.4 GB, is asked for, because the copy may take its
    // full size on disk even where the source is sparse.
    if (QStorageInfo(m_dir->path()).bytesAvailable() < 3 * size)
        QSKIP("not enough free space for a file over 2 GiB");
    {
        QFile file(path("huge.bin"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(size)); // sparse: zeros
        // The four bytes end exactly at the size set above, so the file does not grow. Finding
        // them at the same offset in the copy shows that the part beyond 2 GiB arrived in its
        // place.
        QVERIFY(file.seek(size - 4));
        file.write("tail");
    }
    QCOMPARE(copyFileInBlocks(path("huge.bin"), path("huge-copy.bin")).result, FileResult::Ok);
    QFile copy(path("huge-copy.bin"));
    QCOMPARE(copy.size(), size);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QVERIFY(copy.seek(size - 4));
    QCOMPARE(copy.read(4), QByteArray("tail"));
}

void TestFileCommands::moveWithinAFileSystem()
{
    write(path("m.jpg"), "photo");
    // The folder is made first because a move does not create it; moveRefusals() expects a failure
    // for a missing one.
    QVERIFY(QDir().mkpath(path("sub")));
    QCOMPARE(moveFile(path("m.jpg"), path("sub/m.jpg")).result, FileResult::Ok);
    QVERIFY(!QFile::exists(path("m.jpg")));
    QCOMPARE(read(path("sub/m.jpg")), QByteArray("photo"));
}

void TestFileCommands::moveAcrossFileSystems_data()
{
    QTest::addColumn<bool>("realMount");
    QTest::newRow("rename refused with EXDEV") << false;
    QTest::newRow("tmpfs in /dev/shm") << true;
}

void TestFileCommands::moveAcrossFileSystems()
{
    QFETCH(bool, realMount);
    const QByteArray content = randomBytes(30000);
    write(path("x.jpg"), content);
    QString target = path("moved.jpg");
    // Declared outside the branch so that the second folder lives until the target has been
    // compared; its destructor removes the files in it.
    std::unique_ptr<QTemporaryDir> other;
    // In the real-mount row the system's own rename is passed on and the kernel refuses it; the
    // other row replaces it, so the copying way is tested even on a machine with one file system.
    RenameCall renameCall = ::rename;
    if (realMount) {
        struct stat here {
        }, shm{};
        // Equal device numbers mean that both folders are on one file system, where rename would
        // simply succeed and the copy would not be tested.
        if (stat(QFile::encodeName(m_dir->path()).constData(), &here) != 0 || stat("/dev/shm", &shm) != 0 ||
            here.st_dev == shm.st_dev)
            QSKIP("no second file system here");
        other = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/lumeno-XXXXXX"));
        QVERIFY(other->isValid());
        target = other->filePath("moved.jpg");
    } else {
        renameCall = [](const char *, const char *) {
            // The replacement keeps rename's contract: -1 as the result, with the reason in errno.
            // EXDEV is the reason that stands for two different file systems.
            errno = EXDEV;
            return -1;
        };
    }
    QCOMPARE(moveFile(path("x.jpg"), target, renameCall).result, FileResult::Ok);
    QVERIFY(!QFile::exists(path("x.jpg")));
    QCOMPARE(read(target), content);
}

void TestFileCommands::failedMoveAcrossFileSystemsKeepsTheSource()
{
    const QByteArray content = randomBytes(100000);
    write(path("keep.jpg"), content);
    const RenameCall crossDevice = [](const char *, const char *) {
        errno = EXDEV;
        return -1;
    };
    // The limit strikes during the copy that follows the refused rename. The source may be removed
    // only once the copy is complete, so here it must survive with its full content.
    const FileOutcome outcome =
        withFileSizeLimit(50000, [&] { return moveFile(path("keep.jpg"), path("half.jpg"), crossDevice); });
    QCOMPARE(outcome.result, FileResult::Failed);
    QCOMPARE(read(path("keep.jpg")), content);
    QVERIFY(!QFile::exists(path("half.jpg")));
}

void TestFileCommands::sourceWrittenDuringACrossDeviceMoveIsKept_data()
{
    QTest::addColumn<bool>("inPlace");
    QTest::newRow("appended") << false;
    QTest::newRow("rewritten in place, of the same size") << true;
}

void TestFileCommands::sourceWrittenDuringACrossDeviceMoveIsKept()
{
    // Another program writes to the photo while it is copied to another
    // file system: the source stays whole, with what was written, and no
    // copy is left.
    QFETCH(bool, inPlace);
    const QByteArray content = randomBytes(100000);
    write(path("growing.jpg"), content);
    const QString source = path("growing.jpg");
    const QByteArray written = "written by another program";
    // The write happens inside the rename call, the point where the test gets control while
    // moveFile runs. The lambda captures local variables, so RenameCall must accept more than a
    // plain function pointer.
    const RenameCall crossDeviceWhileWritten = [&](const char *, const char *) {
        QFile file(source);
        // ReadWrite keeps the old content and starts at offset 0, so the size stays 100000 and
        // cannot give the change away. WriteOnly would truncate the file. Append makes it grow by
        // 26 bytes to 100026.
        if (file.open(inPlace ? QIODevice::ReadWrite : QIODevice::Append)) {
            file.write(written);
            // Its time as another second's: the clock may not have moved yet.
            file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
        }
        errno = EXDEV;
        return -1;
    };
    const FileOutcome outcome = moveFile(source, path("moved.jpg"), crossDeviceWhileWritten);
    QCOMPARE(outcome.result, FileResult::Failed);
    // In place, the first 26 bytes are the other program's and the rest is the original from
    // offset 26; appended, the original comes first.
    QCOMPARE(read(source), inPlace ? written + content.mid(written.size()) : content + written);
    QVERIFY(!QFile::exists(path("moved.jpg")));
}

void TestFileCommands::staleTemporariesOfAKilledRunAreRemoved()
{
    // What a killed run left: two old temporary files of this program's
    // naming; a fresh one (a run at work now) and other names stay.
    const QDateTime old = QDateTime::currentDateTime().addSecs(-2 * 3600);
    // The first two have six characters after the prefix and are removed once old. "toolong1" has
    // eight, so it does not fit the pattern and stays despite its age, as does keep.jpg.
    for (const char *name : {".lumeno-abc123", ".lumeno-XYZ789", ".lumeno-fresh1", ".lumeno-toolong1", "keep.jpg"}) {
        write(path(name), "left over");
        if (QByteArrayView(name) != ".lumeno-fresh1") {
            // Setting a file time needs an open file, and ReadWrite opens it without truncating.
            QFile file(path(name));
            QVERIFY(file.open(QIODevice::ReadWrite) && file.setFileTime(old, QFileDevice::FileModificationTime));
        }
    }
    // Fresh ones named for their writer: a process that has ended, and this one.
    const pid_t ended = fork();
    // _exit ends the child at once, without running exit handlers or flushing buffers it inherited
    // from the test process.
    if (ended == 0)
        _exit(0);
    // Waiting also reaps the child. Until then its process number would still exist as a zombie,
    // and its temporary file could pass for one in use.
    QVERIFY(ended > 0 && ::waitpid(ended, nullptr, 0) == ended);
    const QString endedName = QStringLiteral(".lumeno-%1-abc123").arg(ended);
    const QString ownName = QStringLiteral(".lumeno-%1-abc123").arg(::getpid());
    write(path(endedName), "left by a killed run");
    write(path(ownName), "being written");
    // Writing an unrelated file is what sets off the clean-up in its folder; no separate call is
    // needed. The file with the ended process's number goes although it is fresh, the one with
    // this process's number stays.
    QCOMPARE(writeWholeFile(path("new.jpg"), "new", AtomicFile::Mode::NewFile).result, WriteResult::Done);
    QStringList left = QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    QStringList kept{".lumeno-fresh1", ".lumeno-toolong1", ownName, "keep.jpg", "new.jpg"};
    // Both lists are sorted by the same rule, because the place of ownName depends on the process
    // number and a folder listing may use another order.
    kept.sort();
    QCOMPARE(left, kept);
}

void TestFileCommands::moveRefusals()
{
    write(path("a.jpg"), "a");
    write(path("b.jpg"), "b");
    QCOMPARE(moveFile(path("a.jpg"), path("b.jpg")).result, FileResult::TargetExists);
    QCOMPARE(read(path("b.jpg")), QByteArray("b"));
    // Neither refusal may cost the source: a.jpg is compared after both the taken name and the
    // missing folder.
    QCOMPARE(moveFile(path("a.jpg"), path("no/such/folder/a.jpg")).result, FileResult::Failed);
    QCOMPARE(read(path("a.jpg")), QByteArray("a"));
    QCOMPARE(moveFile(path("gone.jpg"), path("c.jpg")).result, FileResult::SourceMissing);
}

void TestFileCommands::killedMidFileLeavesNoCutFile_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("copy") << "copy";
    QTest::newRow("move, rename refused with EXDEV") << "move";
    QTest::newRow("move to the tmpfs in /dev/shm") << "move to shm";
}

void TestFileCommands::killedMidFileLeavesNoCutFile()
{
    QFETCH(QString, command);
    std::unique_ptr<QTemporaryDir> other;
    // The target has a folder of its own, apart from the large source, so that the sizes added up
    // below belong to the copy alone.
    QString targetFolder = path("out");
    QVERIFY(QDir().mkpath(targetFolder));
    if (command == u"move to shm") {
        other = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/lumeno-XXXXXX"));
        if (!other->isValid())
            QSKIP("no /dev/shm here");
        targetFolder = other->path();
    }
    // A large file, so that the copy is still going when it is killed.
    const qint64 size = qint64(1) << 30;
    {
        QFile file(path("large.jpg"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(size));
        // Writing at the end of a resized file leaves a gap of zeros, so the source reads as 1 GiB
        // without that much being written here.
        QVERIFY(file.seek(size - 4));
        file.write("tail");
    }
    const QString target = targetFolder + QStringLiteral("/large.jpg");
    const pid_t child = fork();
    if (child == 0) {
        const RenameCall crossDevice = [](const char *, const char *) {
            errno = EXDEV;
            return -1;
        };
        const FileOutcome outcome = command == u"copy"   ? copyFileInBlocks(path("large.jpg"), target)
                                    : command == u"move" ? moveFile(path("large.jpg"), target, crossDevice)
                                                         : moveFile(path("large.jpg"), target);
        // Either exit code means that the child finished by itself, which the WIFSIGNALED check
        // below rejects: the kill must have come in time for the test to mean anything.
        _exit(outcome.result == FileResult::Ok ? 0 : 1);
    }
    QVERIFY(child > 0);
    // Killed once some megabytes are written: in the folder's files, or in
    // the files the child holds open there (an unnamed one, say).
    auto written = [&] {
        qint64 bytes = 0;
        for (const QFileInfo &file : QDir(targetFolder).entryInfoList(QDir::Files | QDir::Hidden))
            bytes += file.size();
        const QString open = QStringLiteral("/proc/%1/fd").arg(child);
        for (const QFileInfo &fd : QDir(open).entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
            // Linux shows an open file without a name as a link ending in "(deleted)". Named files
            // were counted in the first loop, so asking for this ending avoids counting them
            // twice.
            if (fd.symLinkTarget().startsWith(targetFolder + u'/') && fd.symLinkTarget().endsWith(u"(deleted)"))
                bytes += fd.size();
        }
        return bytes;
    };
    // 8 MiB is less than one percent of the 1 GiB source, which leaves the kill plenty of time to
    // land in mid-copy. The check is repeated for up to 20 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(written() > 8 * 1024 * 1024, 20000);
    ::kill(child, SIGKILL);
    // The wait must come before the folder is examined: once it returns, the child has ended and
    // its open files are closed.
    int status = 0;
    ::waitpid(child, &status, 0);
    QVERIFY(WIFSIGNALED(status)); // it was cut short
    QVERIFY2(!QFile::exists(target), "a cut copy stands under the final name");
    QCOMPARE(QFileInfo(path("large.jpg")).size(), size); // the source stays
    // Nor is a temporary file left beside it.
    QCOMPARE(QDir(targetFolder).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestFileCommands::longestNameIsWritten()
{
    // The file system allows 255 bytes; the temporary name must not add to it.
    const QString name = QString(251, u'n') + QStringLiteral(".jpg");
    write(path("short.jpg"), "photo");
    QCOMPARE(copyFileInBlocks(path("short.jpg"), path(name)).result, FileResult::Ok);
    QCOMPARE(read(path(name)), QByteArray("photo"));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).size(), 2); // no temporary file left
    // A private photo (0600) replaced stays private.
    QVERIFY(QFile::setPermissions(path(name), QFile::ReadOwner | QFile::WriteOwner));
    QCOMPARE(writeWholeFile(path(name), "again", AtomicFile::Mode::Replace).result, WriteResult::Done);
    QCOMPARE(read(path(name)), QByteArray("again"));
    // Qt reports the rights of the current user next to those of the owner, so 0600 reads back as
    // four flags. Comparing for equality also proves that no group or other right was added by the
    // replacement.
    QCOMPARE(QFile::permissions(path(name)), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    // The same call in NewFile mode must refuse the existing name and leave the content of the
    // earlier replacement.
    QCOMPARE(writeWholeFile(path(name), "new", AtomicFile::Mode::NewFile).result, WriteResult::TargetExists);
    QCOMPARE(read(path(name)), QByteArray("again"));
}

void TestFileCommands::deleteGoesToTheTrash()
{
    // A home folder as a new user's: no .local/share yet. The trash is made
    // where the desktop's file manager looks for it, and nothing lands in
    // the working folder.
    QTemporaryDir home;
    QTemporaryDir work;
    // With XDG_DATA_HOME unset, the data folder defaults to .local/share under HOME, so the trash
    // lands in the temporary home and not in that of the person running the tests.
    qputenv("HOME", QFile::encodeName(home.path()));
    qunsetenv("XDG_DATA_HOME");
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(work.path()));
    write(path("bin.jpg"), "photo");
    QCOMPARE(moveToTrash(path("bin.jpg")).result, FileResult::Ok);
    // The former working folder is restored before work is destroyed at the end of the function,
    // which would remove the folder the process stands in.
    QDir::setCurrent(before);
    QVERIFY(!QFile::exists(path("bin.jpg")));
    const QString trash = home.filePath(".local/share/Trash");
    QCOMPARE(read(trash + "/files/bin.jpg"), QByteArray("photo"));
    // The trash keeps two entries per item: the file itself under files, and a .trashinfo record
    // of the same name under info, which a file manager needs to restore it.
    QVERIFY(QFile::exists(trash + "/info/bin.jpg.trashinfo"));
    QCOMPARE(QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    QCOMPARE(moveToTrash(path("bin.jpg")).result, FileResult::SourceMissing); // nothing left
    // Where the trash cannot take a file it stays, and only deleting for good removes it.
    if (QTemporaryDir shm(QStringLiteral("/dev/shm/lumeno-XXXXXX")); shm.isValid()) {
        write(shm.filePath("kept.jpg"), "photo");
        const FileOutcome refused = moveToTrash(shm.filePath("kept.jpg"));
        QCOMPARE(refused.result, FileResult::Failed);
        QVERIFY(!refused.error.isEmpty());
        QCOMPARE(read(shm.filePath("kept.jpg")), QByteArray("photo"));
        QCOMPARE(deleteForGood(shm.filePath("kept.jpg")).result, FileResult::Ok);
        QVERIFY(!QFile::exists(shm.filePath("kept.jpg")));
    }
}

// The guiless main creates a QCoreApplication, so the tests run without a display. The moc output
// is included after it because a Q_OBJECT class defined in a source file needs its generated code
// in that same file.
QTEST_GUILESS_MAIN(TestFileCommands)
#include "test_file_commands.moc"
