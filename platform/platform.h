#pragma once

#include <QPoint>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

namespace lumeno {

// One entry of an open dialog's list of file types: the text the user sees,
// exactly, and the name patterns the entry lets the user pick.
struct NameFilter {
    QString shown;
    QStringList patterns;
    bool operator==(const NameFilter &) const = default;
};

// Everything the windows ask of the desktop that tests must be able to script:
// dialogs, message boxes, the held-key state, the cursor, the screen and the
// wallpaper. Windows receive a Platform and never call the Qt dialogs directly.
class Platform {
public:
    virtual ~Platform() = default;

    // The open dialog for one picture, with a preview of the selected picture
    // when asked. Returns the chosen path, or nothing when cancelled.
    virtual std::optional<QString> openPicture(QWidget *parent, const QList<NameFilter> &filters, bool withPreview) = 0;

    // The save dialog: proposes a name in a folder. Returns the chosen path, or
    // nothing when cancelled.
    virtual std::optional<QString> saveFile(QWidget *parent, const QString &proposedName, const QString &initialFolder,
                                            const QString &filter) = 0;

    // The save dialog asking for the name of a new folder a bulk run writes
    // into: the name of an existing folder is an answer too (the run then
    // says that it exists), never a folder the dialog steps into.
    virtual std::optional<QString> newFolderName(QWidget *parent, const QString &proposedName) = 0;

    // A message with one of the program's fixed texts.
    virtual void message(QWidget *parent, const QString &text) = 0;

    // An error that a command did not handle, shown with the error's own text.
    virtual void error(QWidget *parent, const QString &text) = 0;

    // Whether Ctrl, or the given letter key (Qt::Key_A ... Qt::Key_Z), is held down now.
    virtual bool isCtrlDown() = 0;
    virtual bool isKeyDown(int qtKey) = 0;

    // The mouse cursor's position in screen coordinates.
    virtual QPoint cursorPos() = 0;
    virtual void setCursorPos(const QPoint &pos) = 0;
    // Whether a program may move the mouse cursor (a Wayland desktop does not let it).
    virtual bool canMoveCursor() = 0;

    // The size of the primary screen in pixels.
    virtual QSize screenSize() = 0;

    // Asks the desktop to use the picture as its wallpaper and to keep the
    // setting; done(true) when it took it. done may run later.
    virtual void setWallpaper(const QString &path, std::function<void(bool)> done) = 0;
};

} // namespace lumeno
