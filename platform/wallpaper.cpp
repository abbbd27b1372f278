#include "wallpaper.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

namespace lumeno {

namespace {

constexpr int kProgramMs = 10000;
constexpr int kPortalMs = 120000; // the portal may ask the user first

bool run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    if (QStandardPaths::findExecutable(program).isEmpty())
        return false;
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(kProgramMs)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString fileUri(const QString &path)
{
    return QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded());
}

bool setGnome(const QString &path)
{
    const QString uri = gvariantString(fileUri(path));
    const bool light = run(QStringLiteral("gsettings"),
                           {"set", "org.gnome.desktop.background", "picture-uri", uri});
    // Older GNOME has no dark variant; that is no failure.
    run(QStringLiteral("gsettings"), {"set", "org.gnome.desktop.background", "picture-uri-dark", uri});
    return light;
}

bool setCinnamon(const QString &path)
{
    return run(QStringLiteral("gsettings"), {"set", "org.cinnamon.desktop.background", "picture-uri",
                                             gvariantString(fileUri(path))});
}

bool setMate(const QString &path)
{
    return run(QStringLiteral("gsettings"),
               {"set", "org.mate.background", "picture-filename", gvariantString(path)});
}

bool setXfce(const QString &path)
{
    QByteArray listing;
    if (!run(QStringLiteral("xfconf-query"), {"-c", "xfce4-desktop", "-l"}, &listing))
        return false;
    bool any = false;
    for (const QByteArray &line : listing.split('\n')) {
        const QString property = QString::fromUtf8(line.trimmed());
        if (property.endsWith(u"/last-image"))
            any = run(QStringLiteral("xfconf-query"), {"-c", "xfce4-desktop", "-p", property, "-s", path}) || any;
    }
    if (!any)
        any = run(QStringLiteral("xfconf-query"),
                  {"-c", "xfce4-desktop", "-p", "/backdrop/screen0/monitor0/workspace0/last-image",
                   "-n", "-t", "string", "-s", path});
    return any;
}

bool setPlasma(const QString &path)
{
    // The URL as a JavaScript string literal, escaped by the JSON writer.
    QByteArray literal = QJsonDocument(QJsonArray{fileUri(path)}).toJson(QJsonDocument::Compact);
    literal = literal.mid(1, literal.size() - 2);
    const QString script = QStringLiteral(
        "var all = desktops();"
        "for (var i = 0; i < all.length; i++) {"
        "  var d = all[i];"
        "  d.wallpaperPlugin = 'org.kde.image';"
        "  d.currentConfigGroup = Array('Wallpaper', 'org.kde.image', 'General');"
        "  d.writeConfig('Image', %1);"
        "}").arg(QString::fromUtf8(literal));
    QDBusInterface shell(QStringLiteral("org.kde.plasmashell"), QStringLiteral("/PlasmaShell"),
                         QStringLiteral("org.kde.PlasmaShell"));
    if (!shell.isValid())
        return false;
    const QDBusMessage reply = shell.call(QStringLiteral("evaluateScript"), script);
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool setBareX(const QString &path)
{
    return run(QStringLiteral("feh"), {"--bg-fill", "--", path}) ||
           run(QStringLiteral("xwallpaper"), {"--zoom", path});
}

bool setByDesktop(const QString &path)
{
    const QStringList desktops =
        QString::fromLocal8Bit(qgetenv("XDG_CURRENT_DESKTOP")).toLower().split(u':', Qt::SkipEmptyParts);
    for (const QString &desktop : desktops) {
        if (desktop == u"gnome" || desktop == u"unity" || desktop == u"ubuntu")
            return setGnome(path) || setBareX(path);
        if (desktop == u"x-cinnamon" || desktop == u"cinnamon")
            return setCinnamon(path) || setBareX(path);
        if (desktop == u"mate")
            return setMate(path) || setBareX(path);
        if (desktop == u"xfce")
            return setXfce(path) || setBareX(path);
        if (desktop == u"kde")
            return setPlasma(path) || setBareX(path);
    }
    return setBareX(path);
}

// One request to the portal: the call, then its Response signal.
class PortalRequest : public QObject {
    Q_OBJECT
public:
    PortalRequest(const QString &path, std::function<void(bool)> done)
        : m_path(path), m_done(std::move(done)), m_bus(QDBusConnection::sessionBus())
    {
    }

    void start()
    {
        m_file.setFileName(m_path);
        if (!m_bus.isConnected() || !m_file.open(QIODevice::ReadOnly)) {
            fallBack();
            return;
        }
        const QString token = QStringLiteral("lumeno%1").arg(QRandomGenerator::global()->generate());
        QString sender = m_bus.baseService().mid(1);
        sender.replace(u'.', u'_');
        // Listen before calling, so that no early answer is missed.
        listen(QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token));

        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.Wallpaper"), QStringLiteral("SetWallpaperFile"));
        call << QString() << QVariant::fromValue(QDBusUnixFileDescriptor(m_file.handle()))
             << QVariantMap{{QStringLiteral("handle_token"), token},
                            {QStringLiteral("show-preview"), false},
                            {QStringLiteral("set-on"), QStringLiteral("both")}};
        auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
            w->deleteLater();
            const QDBusPendingReply<QDBusObjectPath> reply = *w;
            if (reply.isError()) {
                fallBack(); // no portal, or no wallpaper interface in it
                return;
            }
            if (reply.value().path() != m_handle)
                listen(reply.value().path());
        });
        QTimer::singleShot(kPortalMs, this, [this] { finish(false); });
    }

private slots:
    void onResponse(uint response, const QVariantMap &)
    {
        finish(response == 0);
    }

private:
    void listen(const QString &handle)
    {
        m_handle = handle;
        m_bus.connect(QStringLiteral("org.freedesktop.portal.Desktop"), handle,
                      QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"), this,
                      SLOT(onResponse(uint, QVariantMap)));
    }

    void fallBack()
    {
        finish(setByDesktop(m_path));
    }

    void finish(bool ok)
    {
        if (m_finished)
            return;
        m_finished = true;
        m_file.close();
        auto done = std::move(m_done);
        deleteLater();
        if (done)
            done(ok);
    }

    QString m_path;
    std::function<void(bool)> m_done;
    QDBusConnection m_bus;
    QFile m_file;
    QString m_handle;
    bool m_finished = false;
};

} // namespace

QString gvariantString(const QString &text)
{
    QString escaped = text;
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + escaped + u'\'';
}

void setDesktopWallpaper(const QString &path, std::function<void(bool)> done)
{
    auto *request = new PortalRequest(path, std::move(done));
    QTimer::singleShot(0, request, &PortalRequest::start);
}

} // namespace lumeno

#include "wallpaper.moc"
