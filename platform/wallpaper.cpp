/*
 * Sets the desktop's wallpaper without blocking: the desktop portal is asked first, and if its
 * call fails, setByDesktop picks a Route by XDG_CURRENT_DESKTOP, with feh and xwallpaper as the
 * last resort. A Route is a function that starts its work and reports success through its Done.
 * firstThatWorks and everyRoute chain routes by calling themselves again from that answer, so the
 * state travels in the callbacks. A PortalRequest holds the whole attempt together and deletes
 * itself at the end. The work needs a running event loop.
 */
#include "wallpaper.h"

#include <QDBusConnection>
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

// For one program; a route that runs two in turn can take twice as long.
constexpr int kProgramMs = 10000;
constexpr int kPortalMs = 120000; // the portal may ask the user first

using Done = std::function<void(bool)>;
using Route = std::function<void(Done)>;

// Starts a program without waiting for it: then(ok, output) runs on the event
// loop once it has ended (ok: exit code 0), could not start, or ran out of time.
void runLater(const QString &program, const QStringList &arguments, std::function<void(bool, QByteArray)> then)
{
    if (QStandardPaths::findExecutable(program).isEmpty()) {
        // Answered from the event loop, so that then does not run before this call has returned.
        QTimer::singleShot(0, [then] { then(false, {}); });
        return;
    }
    // Has no parent: finish() deletes it, and the timer, its child, goes with it.
    auto *process = new QProcess;
    auto *limit = new QTimer(process);
    limit->setSingleShot(true);
    // Several signals can report an end. The property lets only the first one through, so then
    // runs once.
    auto finish = [process, then](bool ok) {
        if (process->property("finished").toBool())
            return;
        process->setProperty("finished", true);
        const QByteArray output = ok ? process->readAllStandardOutput() : QByteArray();
        process->deleteLater();
        then(ok, output);
    };
    QObject::connect(process, &QProcess::finished, process, [finish](int code, QProcess::ExitStatus status) {
        finish(status == QProcess::NormalExit && code == 0);
    });
    // Other errors, such as a crash, are followed by finished(), which reports them. A program
    // that failed to start sends no finished().
    QObject::connect(process, &QProcess::errorOccurred, process, [finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(false);
    });
    // Gives no answer itself: the kill leads to finished() with CrashExit, and so to then(false).
    QObject::connect(limit, &QTimer::timeout, process, [process] { process->kill(); });
    // Keeps warnings on standard error out of the listing that xfce() reads.
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->start(program, arguments);
    limit->start(kProgramMs);
}

// Runs a program for its exit code alone.
Route program(const QString &name, const QStringList &arguments)
{
    // Nothing starts until the Route is called, so lists of routes can be built freely.
    return
        [name, arguments](Done done) { runLater(name, arguments, [done](bool ok, const QByteArray &) { done(ok); }); };
}

// Tries the routes in order until one takes the picture.
void firstThatWorks(QList<Route> routes, Done done)
{
    if (routes.isEmpty()) {
        done(false);
        return;
    }
    const Route first = routes.takeFirst();
    // The remaining routes are captured by value, as this call has usually returned when the
    // answer comes.
    first([routes, done](bool ok) {
        if (ok)
            done(true);
        else
            firstThatWorks(routes, done);
    });
}

// Runs every route; done(true) when any of them took the picture.
void everyRoute(QList<Route> routes, Done done, bool any = false)
{
    if (routes.isEmpty()) {
        done(any);
        return;
    }
    const Route first = routes.takeFirst();
    // The next route starts once this one has answered, and a success is carried on: the answers
    // false, true, false end in done(true).
    first([routes, done, any](bool ok) { everyRoute(routes, done, any || ok); });
}

QString fileUri(const QString &path)
{
    return QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded());
}

Route gnome(const QString &path)
{
    // gsettings reads its value as GVariant text, so the URI needs quotes of its own.
    const QString uri = gvariantString(fileUri(path));
    return [uri](Done done) {
        // The dark key is set after the light one, whose result alone is passed on.
        program(QStringLiteral("gsettings"),
                {"set", "org.gnome.desktop.background", "picture-uri", uri})([uri, done](bool light) {
            // Older GNOME has no dark variant; that is no failure.
            program(QStringLiteral("gsettings"), {"set", "org.gnome.desktop.background", "picture-uri-dark", uri})(
                [light, done](bool) { done(light); });
        });
    };
}

Route cinnamon(const QString &path)
{
    return program(QStringLiteral("gsettings"),
                   {"set", "org.cinnamon.desktop.background", "picture-uri", gvariantString(fileUri(path))});
}

Route mate(const QString &path)
{
    // This key takes a plain path, where the GNOME and Cinnamon ones take a URI.
    return program(QStringLiteral("gsettings"),
                   {"set", "org.mate.background", "picture-filename", gvariantString(path)});
}

Route xfce(const QString &path)
{
    return [path](Done done) {
        // Lists the channel's properties first, because their names depend on the monitors and
        // workspaces in use.
        runLater(QStringLiteral("xfconf-query"), {"-c", "xfce4-desktop", "-l"},
                 [path, done](bool ok, const QByteArray &listing) {
                     if (!ok) {
                         done(false);
                         return;
                     }
                     QList<Route> sets;
                     for (const QByteArray &line : listing.split('\n')) {
                         const QString property = QString::fromUtf8(line.trimmed());
                         // Picks names such as /backdrop/screen0/monitor0/workspace0/last-image;
                         // each gets the picture.
                         if (property.endsWith(u"/last-image"))
                             sets << program(QStringLiteral("xfconf-query"),
                                             {"-c", "xfce4-desktop", "-p", property, "-s", path});
                     }
                     // Creates the property (-n, with its type). It runs when the listing held no
                     // such name, as everyRoute answers false for an empty list, or when none
                     // could be set.
                     const Route fallback =
                         program(QStringLiteral("xfconf-query"),
                                 {"-c", "xfce4-desktop", "-p", "/backdrop/screen0/monitor0/workspace0/last-image", "-n",
                                  "-t", "string", "-s", path});
                     everyRoute(sets, [fallback, done](bool any) {
                         if (any)
                             done(true);
                         else
                             fallback(done);
                     });
                 });
    };
}

Route plasma(const QString &path)
{
    return [path](Done done) {
        // The URL as a JavaScript string literal, escaped by the JSON writer.
        QByteArray literal = QJsonDocument(QJsonArray{fileUri(path)}).toJson(QJsonDocument::Compact);
        literal = literal.mid(1, literal.size() - 2);
        // The plugin is chosen before its settings group is selected, and writeConfig then writes
        // into that group, on each desktop in turn.
        const QString script = QStringLiteral("var all = desktops();"
                                              "for (var i = 0; i < all.length; i++) {"
                                              "  var d = all[i];"
                                              "  d.wallpaperPlugin = 'org.kde.image';"
                                              "  d.currentConfigGroup = Array('Wallpaper', 'org.kde.image', 'General');"
                                              "  d.writeConfig('Image', %1);"
                                              "}")
                                   .arg(QString::fromUtf8(literal));
        QDBusMessage call =
            QDBusMessage::createMethodCall(QStringLiteral("org.kde.plasmashell"), QStringLiteral("/PlasmaShell"),
                                           QStringLiteral("org.kde.PlasmaShell"), QStringLiteral("evaluateScript"));
        call << script;
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            QTimer::singleShot(0, [done] { done(false); });
            return;
        }
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [done](QDBusPendingCallWatcher *w) {
            w->deleteLater();
            // Success means that the call came back without a D-Bus error; the script's own output
            // is not read.
            done(!w->isError());
        });
    };
}

Route bareX(const QString &path)
{
    return [path](Done done) {
        // For feh, -- ends the options, so a path beginning with a dash is still taken as a file.
        firstThatWorks({program(QStringLiteral("feh"), {"--bg-fill", "--", path}),
                        program(QStringLiteral("xwallpaper"), {"--zoom", path})},
                       done);
    };
}

// The desktop's own setting by XDG_CURRENT_DESKTOP, then feh or xwallpaper.
void setByDesktop(const QString &path, Done done)
{
    // The variable can hold several names: "ubuntu:GNOME" gives ubuntu and gnome, and the first
    // one known below decides.
    const QStringList desktops =
        QString::fromLocal8Bit(qgetenv("XDG_CURRENT_DESKTOP")).toLower().split(u':', Qt::SkipEmptyParts);
    for (const QString &desktop : desktops) {
        Route own;
        if (desktop == u"gnome" || desktop == u"unity" || desktop == u"ubuntu")
            own = gnome(path);
        else if (desktop == u"x-cinnamon" || desktop == u"cinnamon")
            own = cinnamon(path);
        else if (desktop == u"mate")
            own = mate(path);
        else if (desktop == u"xfce")
            own = xfce(path);
        else if (desktop == u"kde")
            own = plasma(path);
        if (own) {
            // Later names are not tried: if the desktop's own route fails, feh and xwallpaper
            // follow directly.
            firstThatWorks({own, bareX(path)}, done);
            return;
        }
    }
    bareX(path)(done);
}

// One request to the portal: the call, then its Response signal.
class PortalRequest : public QObject {
    Q_OBJECT
public:
    // Must be made with new, since finish() ends in deleteLater().
    PortalRequest(const QString &path, std::function<void(bool)> done)
        : m_path(path), m_done(std::move(done)), m_bus(QDBusConnection::sessionBus())
    {
    }

    void start()
    {
        m_file.setFileName(m_path);
        // The portal call needs an open file. If that or the bus is lacking, the other routes
        // still get the path.
        if (!m_bus.isConnected() || !m_file.open(QIODevice::ReadOnly)) {
            fallBack();
            return;
        }
        // The random number keeps the handles of separate requests apart.
        const QString token = QStringLiteral("lumeno%1").arg(QRandomGenerator::global()->generate());
        // The portal forms the handle from the caller's bus name without its colon and with
        // underscores for dots: ":1.42" becomes "1_42".
        QString sender = m_bus.baseService().mid(1);
        sender.replace(u'.', u'_');
        // Listen before calling, so that no early answer is missed.
        listen(QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token));

        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.Wallpaper"), QStringLiteral("SetWallpaperFile"));
        // QDBusUnixFileDescriptor duplicates the descriptor, so closing m_file later does not take
        // the file from the message.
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
            // A portal may answer with a handle other than the expected one; its Response would
            // then go unheard.
            if (reply.value().path() != m_handle)
                listen(reply.value().path());
        });
        // Counts from the portal call and covers a fallback begun after it. With this as context,
        // the timer lapses when the request is gone.
        QTimer::singleShot(kPortalMs, this, [this] { finish(false); });
    }

private slots:
    // Code 0 means carried out. Any other, a cancel by the user included, is final: no fallback
    // follows.
    void onResponse(uint response, const QVariantMap &) { finish(response == 0); }

private:
    void listen(const QString &handle)
    {
        m_handle = handle;
        // Connected by the slot's name and argument types, so onResponse must stay a slot with
        // this exact signature.
        m_bus.connect(QStringLiteral("org.freedesktop.portal.Desktop"), handle,
                      QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"), this,
                      SLOT(onResponse(uint, QVariantMap)));
    }

    void fallBack()
    {
        m_file.close();
        // The time limit can end the request while the fallback's programs still run; the pointer
        // is then null and their answer is dropped.
        QPointer<PortalRequest> self(this);
        setByDesktop(m_path, [self](bool ok) {
            if (self)
                self->finish(ok);
        });
    }

    void finish(bool ok)
    {
        if (m_finished)
            return;
        // Set before done runs, so a further call is ignored: the response, the fallback and the
        // time limit can each arrive here.
        m_finished = true;
        m_file.close();
        // Moved out so that what the callback holds is freed when this call ends, not when the
        // object is deleted.
        auto done = std::move(m_done);
        deleteLater();
        if (done)
            done(ok);
    }

    QString m_path;
    std::function<void(bool)> m_done;
    QDBusConnection m_bus;
    QFile m_file;
    // The request path last listened on, compared with the one the portal returns.
    QString m_handle;
    bool m_finished = false;
};

} // namespace

QString gvariantString(const QString &text)
{
    QString escaped = text;
    // Backslashes go first; after the quotes, this step would double the ones just added. The text
    // it's becomes 'it\'s'.
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + escaped + u'\'';
}

void setDesktopWallpaper(const QString &path, std::function<void(bool)> done)
{
    auto *request = new PortalRequest(path, std::move(done));
    // The request starts from the event loop, so done cannot run before this function returns.
    QTimer::singleShot(0, request, &PortalRequest::start);
}

} // namespace lumeno

#include "wallpaper.moc"
