// The wallpaper routes, on a private session bus (run under dbus-run-session):
// a fake desktop portal that records the file it is handed, and GNOME's
// setting written to a key file in a temporary configuration folder.

#include "platform/wallpaper.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <unistd.h>

using namespace lumeno;

namespace {

// Serves org.freedesktop.portal.Wallpaper on its own connection.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Wallpaper")
public:
    // The test opens this connection under a name of its own, so the portal is a separate peer on
    // the bus even though it lives in the same process and thread as the caller.
    explicit FakePortal(QDBusConnection bus) : m_bus(bus) {}

    // Sent back as the first argument of the Response signal; it must be set before the call comes
    // in.
    uint answer = 0; // 0 success, 1 cancelled, 2 failed
    QString receivedPath;
    QVariantMap receivedOptions;
    int calls = 0;

public slots:
    // QtDBus fills a trailing QDBusMessage parameter itself, so it is not part of the D-Bus
    // signature; it is needed here for the caller's bus name.
    QDBusObjectPath SetWallpaperFile(const QString &, const QDBusUnixFileDescriptor &fd, const QVariantMap &options,
                                     const QDBusMessage &message)
    {
        ++calls;
        receivedOptions = options;
        // Which file the descriptor is open on.
        receivedPath = QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd.fileDescriptor()));
        // The request path is built from the caller's unique name and its handle_token: ":1.42"
        // loses its colon and becomes "1_42", giving ".../request/1_42/<token>".
        QString sender = message.service().mid(1);
        sender.replace(u'.', u'_');
        const QString handle = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                   .arg(sender, options.value("handle_token").toString());
        // Queued for the next turn of the event loop, so the method's reply with the handle goes
        // out before the Response signal on that handle.
        QTimer::singleShot(0, this, [this, handle] {
            QDBusMessage response = QDBusMessage::createSignal(handle, QStringLiteral("org.freedesktop.portal.Request"),
                                                               QStringLiteral("Response"));
            response << answer << QVariantMap();
            m_bus.send(response);
        });
        return QDBusObjectPath(handle);
    }

private:
    QDBusConnection m_bus;
};

// Runs the event loop until the callback reports. An empty result means that it did not come
// within 20 seconds, which the comparisons below tell apart from a reported false. The fake portal
// answers from this same loop, so a plain sleep here would keep it from ever replying.
std::optional<bool> setAndWait(const QString &path)
{
    std::optional<bool> result;
    setDesktopWallpaper(path, [&result](bool ok) { result = ok; });
    QDeadlineTimer deadline(20000);
    while (!result && !deadline.hasExpired())
        QTest::qWait(10);
    return result;
}

} // namespace

class TestWallpaper : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void portal_data();
    void portal();
    void gnomeSettingWithoutAPortal();
    void nothingToAsk();
    void programsRunWithoutBlocking();
    void gvariantQuoting();

private:
    QTemporaryDir m_dir;
    QString m_photo;
};

void TestWallpaper::initTestCase()
{
    // A skip in initTestCase skips every test of the class.
    if (!QDBusConnection::sessionBus().isConnected())
        QSKIP("no session bus: run under dbus-run-session");
    // A name with a space, quotes, a dollar sign and Cyrillic letters.
    m_photo = m_dir.filePath(QStringLiteral("Фото $HOME 'x' \"y\".jpg"));
    QFile file(m_photo);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("jpeg");
}

// Runs before each test and each data row, undoing the changes that tests make to these two
// variables.
void TestWallpaper::init()
{
    qputenv("XDG_CURRENT_DESKTOP", "");
    qputenv("PATH", "/usr/bin:/bin");
}

void TestWallpaper::portal_data()
{
    QTest::addColumn<uint>("answer");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("taken") << 0u << true;
    QTest::newRow("cancelled") << 1u << false;
    QTest::newRow("failed") << 2u << false;
}

void TestWallpaper::portal()
{
    QFETCH(uint, answer);
    QFETCH(bool, accepted);
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-portal");
    FakePortal portal(bus);
    portal.answer = answer;
    // The object is in place before the service name is taken, so whoever finds the name also
    // finds the object.
    QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                               QDBusConnection::ExportAllSlots));
    QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

    QCOMPARE(setAndWait(m_photo), std::optional<bool>(accepted));
    QCOMPARE(portal.calls, 1);
    QCOMPARE(portal.receivedPath, m_photo);
    QCOMPARE(portal.receivedOptions.value("show-preview").toBool(), false);

    // With the name released, later tests no longer find a portal on the bus.
    bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
    QDBusConnection::disconnectFromBus("fake-portal");
}

void TestWallpaper::gnomeSettingWithoutAPortal()
{
    if (QStandardPaths::findExecutable("gsettings").isEmpty())
        QSKIP("gsettings is not installed");
    QTemporaryDir config;
    // Child processes inherit the environment, so the gsettings runs below read the same temporary
    // key file that the route under test wrote.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    qputenv("GSETTINGS_BACKEND", "keyfile");
    qputenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    QCOMPARE(setAndWait(m_photo), std::optional<bool>(true));

    for (const char *key : {"picture-uri", "picture-uri-dark"}) {
        QProcess get;
        get.start("gsettings", {"get", "org.gnome.desktop.background", key});
        QVERIFY(get.waitForFinished(10000));
        QString value = QString::fromUtf8(get.readAllStandardOutput()).trimmed();
        // GVariant text: in single quotes, or in double quotes when it holds one.
        const QChar quote = value.isEmpty() ? QChar() : value.front();
        QVERIFY2((quote == u'\'' || quote == u'"') && value.endsWith(quote), qPrintable(value));
        // Drops the outer quotes: 11 characters of quoted text leave the 9 between them.
        value = value.mid(1, value.size() - 2);
        value.replace(QStringLiteral("\\") + quote, QString(quote))
            .replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        // Decoding the URI restores the space, quotes and Cyrillic letters. Latin-1 is enough for
        // a percent-encoded URI; letters left unencoded would be lost here and fail the
        // comparison.
        QCOMPARE(QUrl::fromEncoded(value.toLatin1()).toLocalFile(), m_photo);
    }
    qunsetenv("GSETTINGS_BACKEND");
}

void TestWallpaper::nothingToAsk()
{
    // No portal, no known desktop, no feh or xwallpaper on the PATH.
    QTemporaryDir emptyPath;
    // An empty folder as the whole PATH hides every program, gsettings included.
    qputenv("PATH", QFile::encodeName(emptyPath.path()));
    qputenv("XDG_CURRENT_DESKTOP", "SomethingElse");
    QCOMPARE(setAndWait(m_photo), std::optional<bool>(false));
}

void TestWallpaper::programsRunWithoutBlocking()
{
    // A feh that takes its time: the window's event loop goes on meanwhile.
    QTemporaryDir bin;
    const QString feh = bin.filePath("feh");
    QFile script(feh);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // Records its third argument beside itself in "feh.called", without a trailing newline so that
    // the path compares exactly. The write follows the sleep, so a success reported too early
    // finds no file.
    script.write("#!/bin/sh\nsleep 2\nprintf '%s' \"$3\" > \"$0.called\"\n");
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    // The fake comes first in the search; the system folders stay because the script needs sleep.
    qputenv("PATH", QFile::encodeName(bin.path()) + ":/usr/bin:/bin");
    qputenv("XDG_CURRENT_DESKTOP", "SomethingElse");
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(50);
    QCOMPARE(setAndWait(m_photo), std::optional<bool>(true));
    // Two seconds at 50 ms make about 40 ticks, and half of that leaves room for a slow machine. A
    // blocking wait would yield hardly any.
    QVERIFY2(ticks >= 20, qPrintable(QString::number(ticks)));
    QFile called(feh + ".called");
    QVERIFY(called.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(called.readAll()), m_photo);
}

void TestWallpaper::gvariantQuoting()
{
    // The quote and the backslash each gain a backslash and the whole gains outer quotes, so 5
    // characters become 9.
    QCOMPARE(gvariantString(QStringLiteral("a'b\\c")), QStringLiteral("'a\\'b\\\\c'"));
}

QTEST_GUILESS_MAIN(TestWallpaper)
#include "test_wallpaper.moc"
