/*
 * Carries out the Platform interface with Qt's dialogs, cursor and screen calls, and adds helpers
 * for previews, translated Qt texts and the X11 colour profile. Dialogs and message boxes run
 * nested event loops, so other events are handled before those calls return. Held keys take a
 * different path: the constructor installs the object as an application-wide event filter,
 * eventFilter records presses and releases in m_heldKeys, and isKeyDown answers from that record.
 * The open dialog's previews are decoded on a worker as QImage and become pixmaps only when the
 * reply is handled.
 */
#include "qt_platform.h"

#include "core/fits.h"

#include "wallpaper.h"

#include "core/log.h"
#include "imaging/colour.h"
#include "imaging/picture.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include "core/jobs.h"

#include <cstdlib>

namespace lumeno {

// Without an application object no filter is installed and isKeyDown has nothing to go on, so
// construct this after the QApplication.
QtPlatform::QtPlatform()
{
    if (qApp)
        qApp->installEventFilter(this);
}

// Returns a QImage because a QPixmap belongs to the GUI thread, while openPicture calls this from
// a worker. The fit keeps proportions and also enlarges: in a box of 200 x 200 at ratio 2, a 4000
// x 3000 photo becomes 400 x 300 pixels, drawn as 200 x 150.
QImage openDialogPreviewImage(const QString &path, QSize box, double ratio)
{
    // Made in the screen's own pixels, twice the size on a screen at 200%.
    const QSize pixels = deviceSize(box, ratio);
    imaging::DecodeHints hints;
    hints.fitBox = pixels;
    const imaging::Picture picture = imaging::decodeFile(path, hints);
    if (picture.isNull())
        return {};
    QImage small = imaging::forScreen(picture.image().scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // Done after scaling, so that only the preview's few pixels are converted.
    imaging::convertForDisplay(small, picture.iccProfile());
    small.setDevicePixelRatio(ratio);
    return small;
}

// For the GUI thread only, since it makes a pixmap.
QPixmap openDialogPreview(const QString &path, QSize box, double ratio)
{
    const QImage small = openDialogPreviewImage(path, box, ratio);
    return small.isNull() ? QPixmap() : QPixmap::fromImage(small);
}

void setNameFilters(QFileDialog &dialog, const QList<NameFilter> &filters)
{
    // Qt takes the patterns from the last parenthesised group and, with the
    // details hidden, shows what stands before it.
    QStringList entries;
    // A shown text may have parentheses of its own: "Photos (raw)" with *.nef and *.dng becomes
    // "Photos (raw) (*.nef *.dng)", and only the last group is read as patterns.
    for (const NameFilter &filter : filters)
        entries << filter.shown + QStringLiteral(" (") + filter.patterns.join(u' ') + u')';
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    dialog.setNameFilters(entries);
}

std::optional<QString> QtPlatform::openPicture(QWidget *parent, const QList<NameFilter> &filters, bool withPreview)
{
    QFileDialog dialog(parent);
    ReplyBox replies; // the previews' decodes, heard while the dialog is open
    // The token of the latest preview job, empty until a file is first highlighted. Like the reply
    // box, it is declared after the dialog and so destroyed before it, while the label that
    // replies write to still exists.
    std::optional<CancelToken> previewed;
    // AnyFile also accepts a typed name that does not exist, so the returned path may not lead to
    // a file.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    setNameFilters(dialog, filters);
    if (withPreview) {
        // Qt's own dialog, so that the preview can sit beside the file list.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        // If the layout is not a grid, the dialog still opens, just without a preview.
        if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout())) {
            auto *preview = new QLabel(&dialog);
            preview->setFixedSize(200, 200);
            preview->setAlignment(Qt::AlignCenter);
            preview->setFrameShape(QFrame::StyledPanel);
            // columnCount is one past the last column, so the label gets a new column at the right
            // edge, spanning all existing rows.
            grid->addWidget(preview, 0, grid->columnCount(), grid->rowCount(), 1);
            // Decoded on a worker, the last file chosen winning: the dialog
            // answers while a large photo decodes.
            QObject::connect(&dialog, &QFileDialog::currentChanged, preview, [&, preview](const QString &path) {
                if (previewed)
                    previewed->cancel();
                previewed = CancelToken();
                // The box and the ratio are read here and captured by value, because the widget
                // must not be touched from the worker. The job ignores its token, so a decode that
                // has begun runs to its end even when cancelled.
                runJob(
                    Workers::Shown, replies.replies(), *previewed,
                    [path, box = preview->contentsRect().size(), ratio = preview->devicePixelRatioF()](
                        const CancelToken &) { return openDialogPreviewImage(path, box, ratio); },
                    [preview](const QImage &small) {
                        // A null image clears the label, so the previous file's preview does not
                        // linger beside one that cannot be decoded.
                        preview->setPixmap(small.isNull() ? QPixmap() : QPixmap::fromImage(small));
                    });
            });
        }
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

namespace {

// A save dialog whose answer is the name typed, even when a folder of that
// name exists: Return on it does not step into the folder.
class FolderNameDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

protected:
    void accept() override
    {
        // Found by the object name Qt gives the field in its own dialog. Should it be absent, the
        // pointer is null and the usual QFileDialog behaviour applies.
        const auto *typed = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        const QStringList chosen = selectedFiles();
        if (typed && !typed->text().trimmed().isEmpty() && !chosen.isEmpty() &&
            QFileInfo(chosen.constFirst()).isDir()) {
            // Calls the grandparent's accept on purpose: QFileDialog::accept would open the
            // existing folder instead of closing the dialog.
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
    }
};

} // namespace

// Creates nothing: the answer is a path that may or may not exist. FolderNameDialog lets an
// existing folder through, and the overwrite question is switched off.
std::optional<QString> QtPlatform::newFolderName(QWidget *parent, const QString &proposedName)
{
    FolderNameDialog dialog(parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true); // its Return is ours to answer
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.selectFile(proposedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

std::optional<QString> QtPlatform::saveFile(QWidget *parent, const QString &proposedName, const QString &initialFolder,
                                            const QString &filter)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The dialog does not ask before an existing file is chosen, so the caller receives such a
    // path without the user having been warned here.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    // An empty filter or folder leaves the dialog's own default in place.
    if (!filter.isEmpty())
        dialog.setNameFilter(filter);
    if (!initialFolder.isEmpty())
        dialog.setDirectory(initialFolder);
    dialog.selectFile(proposedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

void QtPlatform::message(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), text, QMessageBox::Ok, parent);
    box.exec();
}

void QtPlatform::error(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(), text, QMessageBox::Ok, parent);
    box.exec();
}

bool QtPlatform::isCtrlDown()
{
    // Asks the window system for the present state rather than relying on the last event
    // delivered, unlike isKeyDown.
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
}

bool QtPlatform::isKeyDown(int qtKey)
{
    // Knows only the keys whose events reached this application; one pressed while another program
    // had the focus is not seen.
    return m_heldKeys.isDown(qtKey);
}

QPoint QtPlatform::cursorPos()
{
    return QCursor::pos();
}

void QtPlatform::setCursorPos(const QPoint &pos)
{
    QCursor::setPos(pos);
}

bool QtPlatform::canMoveCursor()
{
    // A prefix test, because Qt has several Wayland platform names, such as "wayland" and
    // "wayland-egl".
    return !QGuiApplication::platformName().startsWith(QStringLiteral("wayland"));
}

QSize QtPlatform::screenSize()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        return screen->size();
    // With no screen this is the invalid size -1 x -1, not 0 x 0.
    return {};
}

void QtPlatform::setWallpaper(const QString &path, std::function<void(bool)> done)
{
    // The callback holds its own copy of the path and of done, since it runs after this function
    // has returned.
    setDesktopWallpaper(path, [path, done = std::move(done)](bool accepted) {
        if (!accepted)
            qCWarning(lcWallpaper) << "no desktop took the wallpaper:" << path;
        done(accepted);
    });
}

// Only observes: the base class returns false, so events go on to their receivers. One key press
// can pass here several times as Qt hands it from the window to a widget and on to its parents.
bool QtPlatform::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        auto *key = static_cast<QKeyEvent *>(event);
        // While a key is held, auto-repeat can send releases as well as presses; counting them
        // would make the key seem to be let go.
        if (!key->isAutoRepeat()) {
            const KeyPress press{key->key(), key->nativeScanCode(), key->modifiers().testFlag(Qt::KeypadModifier)};
            if (event->type() == QEvent::KeyPress)
                m_heldKeys.press(press);
            else
                m_heldKeys.release(press);
        }
    } else if (event->type() == QEvent::ApplicationDeactivate) {
        // Once another application is active, the releases go there, and a key held during the
        // switch would otherwise stay down in the record.
        m_heldKeys.clear();
    }
    return QObject::eventFilter(watched, event);
}

bool installRussianQtTexts(QCoreApplication &app)
{
    auto *texts = new QTranslator(&app);
    // Tries qtbase_ru_RU.qm first, then less specific names such as qtbase_ru.qm. On success the
    // translator lives as long as app, its parent.
    if (!texts->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete texts;
        return false;
    }
    return QCoreApplication::installTranslator(texts);
}

QByteArray screenColourProfile()
{
    // The interface is null when Qt does not run on X11, which ends in an empty profile.
    const auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return {};
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const QByteArray name("_ICC_PROFILE");
    // The argument 1 asks only for an atom that already exists, so looking for a profile does not
    // create the name on the server. Replies are allocated with malloc and must be freed here; a
    // null one is harmless to free.
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, uint16_t(name.size()), name.constData()), nullptr);
    if (!atom || atom->atom == XCB_ATOM_NONE || !screen) {
        std::free(atom);
        return {};
    }
    // A profile is a few kilobytes; no display's is above 16 MB.
    constexpr uint32_t kMostWords = 4 * 1024 * 1024;
    // The length is given in 32-bit words, so kMostWords means 16 MB. The property is read without
    // being deleted.
    xcb_get_property_reply_t *property = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, screen->root, atom->atom, XCB_ATOM_ANY, 0, kMostWords), nullptr);
    std::free(atom);
    QByteArray icc;
    // Bytes left over mean the value was cut at the limit, and a partial profile is dropped rather
    // than returned. A missing property has format 0 and also yields an empty result.
    if (property && property->format == 8 && property->bytes_after == 0)
        icc = QByteArray(static_cast<const char *>(xcb_get_property_value(property)),
                         xcb_get_property_value_length(property));
    std::free(property);
    return icc;
}

} // namespace lumeno
