/*
 * Checks the helpers that take paths apart, sort names, list a folder and pick a file out of
 * dropped URLs. A slot ending in _data fills a table; Qt Test then runs the slot of the same name
 * without that ending once per row, and it reads its values with QFETCH. The listing test builds a
 * real temporary folder, because the kind of an entry, not its name, decides whether it counts.
 */
#include "core/paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace lumeno;

class TestFolderListing : public QObject {
    Q_OBJECT

private slots:
    void extension_data();
    void extension();
    void folderPart_data();
    void folderPart();
    void naturalOrder();
    void listsFilesOnly();
    void missingFolder();
    void droppedFile();
};

void TestFolderListing::extension_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "/a/b/photo.jpg"
                           << ".jpg";
    QTest::newRow("capitals kept") << "/a/PHOTO.JPG"
                                   << ".JPG";
    QTest::newRow("last dot") << "/a/x.tar.gz"
                              << ".gz";
    QTest::newRow("no dot") << "/a/README"
                            << "";
    // The search for a dot has to end at the last slash; otherwise this path would give
    // ".b/README".
    QTest::newRow("dot in folder only") << "/a.b/README"
                                        << "";
    // A lone dot is returned as it is, so a name ending in a dot can be told from one without a
    // dot.
    QTest::newRow("trailing dot") << "/a/name."
                                  << ".";
    QTest::newRow("hidden file") << "/a/.hidden"
                                 << ".hidden";
}

void TestFolderListing::extension()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(fileExtension(path), expected);
}

void TestFolderListing::folderPart_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nested") << "/home/u/p/x.jpg"
                            << "/home/u/p/";
    QTest::newRow("root folder has one separator") << "/x.jpg"
                                                   << "/";
}

void TestFolderListing::folderPart()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(folderOf(path), expected);
}

void TestFolderListing::naturalOrder()
{
    // Runs of digits compare as numbers, so 10 comes after 2, and 02 counts as 2. A.png already
    // stands before a.png here, so their order also holds under a stable sort that ignores case.
    QStringList names{"img10.jpg", "IMG2.jpg", "img1.jpg", "b.png", "A.png", "a.png", "img02b.jpg"};
    sortNatural(names);
    const QStringList expected{"A.png", "a.png", "b.png", "img1.jpg", "IMG2.jpg", "img02b.jpg", "img10.jpg"};
    QCOMPARE(names, expected);
}

void TestFolderListing::listsFilesOnly()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const char *name : {"p10.jpg", "p9.jpg", ".hidden.jpg", "notes.txt"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub.jpg")));
    // A link is judged by its target: this one leads to a regular file, so it is listed.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("p9.jpg")), dir.filePath(QStringLiteral("link.jpg"))));
    // No photos, though named like them: a pipe, a socket, a device behind a
    // link, and a link to nothing.
    QCOMPARE(mkfifo(QFile::encodeName(dir.filePath("pipe.jpg")).constData(), 0600), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(dir.filePath("socket.jpg"));
    // sun_path has a fixed size. The strict comparison leaves room for the ending zero, which the
    // zeroed address supplies; a long temporary path fails here instead of being copied past the
    // array.
    QVERIFY(size_t(socketPath.size()) < sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    // Binding is what creates the socket's entry in the folder.
    QCOMPARE(bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), dir.filePath(QStringLiteral("zero.jpg"))));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone.jpg")), dir.filePath(QStringLiteral("dangling.jpg"))));

    const auto names = listFolderFiles(dir.path() + u'/');
    ::close(sock);
    QVERIFY(names.has_value());
    QCOMPARE(*names, (QStringList{".hidden.jpg", "link.jpg", "notes.txt", "p9.jpg", "p10.jpg"}));
    QVERIFY(isRegularFile(dir.filePath("link.jpg")));
    for (const char *name : {"pipe.jpg", "socket.jpg", "zero.jpg", "dangling.jpg", "sub.jpg", ""})
        QVERIFY2(!isRegularFile(name[0] ? dir.filePath(QString::fromLatin1(name)) : QString()), name);
}

void TestFolderListing::missingFolder()
{
    // A folder that cannot be listed gives no value, rather than an empty list.
    QVERIFY(!listFolderFiles(QStringLiteral("/no/such/folder/")).has_value());
}

void TestFolderListing::droppedFile()
{
    const QUrl remote(QStringLiteral("https://example.invalid/a.jpg"));
    const QUrl first = QUrl::fromLocalFile(QStringLiteral("/p/first.jpg"));
    const QUrl second = QUrl::fromLocalFile(QStringLiteral("/p/second.jpg"));
    QCOMPARE(droppedFileName({remote, first, second}), std::optional<QString>(QStringLiteral("/p/first.jpg")));
    QCOMPARE(droppedFileName({remote}), std::nullopt);
    QCOMPARE(droppedFileName({}), std::nullopt);
    // The slash and 999 letters make 1000 characters, the longest path accepted. One more gives
    // nothing, and the usable URL after it is not tried.
    const QString longest = u'/' + QString(999, u'x');
    QCOMPARE(droppedFileName({QUrl::fromLocalFile(longest)}), std::optional<QString>(longest));
    QCOMPARE(droppedFileName({QUrl::fromLocalFile(longest + u'y'), first}), std::nullopt);
}

QTEST_GUILESS_MAIN(TestFolderListing)
#include "test_paths.moc"
