#pragma once

#include "platform.h"

#include "core/keys.h"

#include <QCoreApplication>
#include <QObject>
#include <QPixmap>
#include <QSet>

class QFileDialog;

namespace lumeno {

// Gives a file dialog its list of file types, each shown exactly as written.
void setNameFilters(QFileDialog &dialog, const QList<NameFilter> &filters);

// The open dialog's small picture of a file: fitted into the box (logical
// pixels), made at the screen's pixel ratio; null when the file does not decode.
QPixmap openDialogPreview(const QString &path, QSize box, double ratio);
// The same as an image, made on any thread.
QImage openDialogPreviewImage(const QString &path, QSize box, double ratio);

// The desktop as Qt shows it. Letter keys are tracked from the key events the
// application receives, since X11 gives no portable way to ask for a key's state.
class QtPlatform : public QObject, public Platform {
    Q_OBJECT
public:
    QtPlatform();

    std::optional<QString> openPicture(QWidget *parent, const QList<NameFilter> &filters, bool withPreview) override;
    std::optional<QString> newFolderName(QWidget *parent, const QString &proposedName) override;
    std::optional<QString> saveFile(QWidget *parent, const QString &proposedName, const QString &initialFolder,
                                    const QString &filter) override;
    void message(QWidget *parent, const QString &text) override;
    void error(QWidget *parent, const QString &text) override;
    bool isCtrlDown() override;
    bool isKeyDown(int qtKey) override;
    QPoint cursorPos() override;
    void setCursorPos(const QPoint &pos) override;
    bool canMoveCursor() override;
    QSize screenSize() override;
    void setWallpaper(const QString &path, std::function<void(bool)> done) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    HeldKeys m_heldKeys; // by key code and, for letters, by place
};

// Qt's own texts (the file dialogs' buttons and labels, the message boxes'
// buttons) in Russian, as every text of the program is, whatever the
// system's language: Debian's qt6-translations-l10n. False when they are
// not installed (the dialogs then speak English).
bool installRussianQtTexts(QCoreApplication &app);

// The screen's colour profile as the desktop publishes it (the X11 root
// window's _ICC_PROFILE, set by colour managers); empty when there is none
// or the display is not X11.
QByteArray screenColourProfile();

} // namespace lumeno
