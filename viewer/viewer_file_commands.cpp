// The viewer's commands on files: a photo dropped on it, the commands on the
// current photo's file (copy, move, delete, the turns, the wallpaper), and
// the windows it opens on its files (the sheet, the tools). While a turn is
// being written, each command on the files waits for it.

#include "viewer_window.h"

#include "core/formats.h"
#include "core/paths.h"
#include "delete_dialog.h"
#include "imaging/turn_file.h"
#include "photo_commands.h"
#include "platform/platform.h"
#include "platform/window_placement.h"
#include "ui/messages.h"
#include "ui/panel_button.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

namespace lumeno {

void TForm7g::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TForm7g::dropEvent(QDropEvent *event)
{
    event->acceptProposedAction();
    dropFiles(event->mimeData()->urls());
}

void TForm7g::dropFiles(const QList<QUrl> &urls)
{
    m_state.OpenedByDrop = false;
    m_state.DroppedFileName.clear();
    setFocus();
    if (const auto path = droppedFileName(urls)) {
        m_state.DroppedFileName = *path;
        if (Panel6->isEnabled() && isRegularFile(*path) && isViewerPictureExtension(*path)) {
            m_state.OpenedByDrop = true;
            Panel6Click();
        }
    }
    activateWindow();
    setFocus();
    clickInWindow(this, m_platform.cursorPos()); // the click the drop ends with
}

// The tools start alike: the show stops (when timed), no photo is held, one
// window of each at a time, modal over the viewer.
template <typename Tool>
void TForm7g::startTool(QPointer<Tool> &tool)
{
    if (!m_show.manual())
        Panel4Click();
    releaseBitmap();
    m_loader.releaseAll();
    if (tool)
        return;
    tool = new Tool(m_platform, m_state, this);
    tool->setWindowModality(Qt::WindowModal);
    centreOnScreen(tool);
    tool->show();
}

void TForm7g::mn7Click()
{
    if (waitsForTurn(&TForm7g::mn7Click))
        return;
    startTool(Form9g);
}

void TForm7g::mn8Click()
{
    if (waitsForTurn(&TForm7g::mn8Click))
        return;
    startTool(Form10g);
}

void TForm7g::mn10Click()
{
    if (waitsForTurn(&TForm7g::mn10Click))
        return;
    startTool(Form11g);
}

void TForm7g::Panel8Click()
{
    if (waitsForTurn(&TForm7g::Panel8Click))
        return;
    Panel4Click();
    releaseBitmap();
    m_loader.releaseAll(); // no photo file is held while the sheet reads them
    if (Form14 && Form14->discarded())
        Form14 = nullptr; // it is freeing itself
    if (!Form14) {
        ViewerLink link{[this] { ipl(); }, [this](const QString &path) { m_loader.forget(path); }};
        Form14 = new TForm14(m_platform, m_state, std::move(link), this);
        Form14->setWindowModality(Qt::WindowModal);
    }
    Form14->show();
    Form14->raise();
    Form14->activateWindow();
}

QString TForm7g::beginFileCommand()
{
    Panel4Click(); // a running slide show stops
    const QString path = m_state.currentPhoto();
    if (!isRegularFile(path)) {
        m_platform.message(this, messages::NoFile);
        return {};
    }
    releaseBitmap();
    return path;
}

void TForm7g::mn4Click()
{
    if (waitsForTurn(&TForm7g::mn4Click))
        return;
    const QString path = beginFileCommand();
    if (!path.isEmpty())
        copyPhotoFile(m_platform, this, path, m_window.LastCopyFolder);
}

void TForm7g::mn5Click()
{
    if (waitsForTurn(&TForm7g::mn5Click))
        return;
    const QString path = beginFileCommand();
    if (!path.isEmpty() && movePhotoFile(m_platform, this, path))
        m_loader.forget(path);
}

void TForm7g::mn6Click()
{
    if (waitsForTurn(&TForm7g::mn6Click))
        return;
    const QString target = m_state.currentPhoto();
    if (beginFileCommand().isEmpty())
        return;
    if (Form8)
        return;
    m_loader.forget(target);
    Form8 = new TForm8(m_platform, target, this);
    Form8->setModal(true);
    Form8->show();
}

bool TForm7g::waitsForTurn(void (TForm7g::*command)())
{
    if (!m_turn)
        return false;
    m_afterTurn.push_back(command);
    return true;
}

void TForm7g::rotate(imaging::TurnDirection direction)
{
    Panel4Click();
    const QString path = m_state.currentPhoto();
    if (const std::optional<imaging::TurnOutcome> refused = imaging::turnRefusedByName(path)) {
        turnEnded(path, *refused);
        return;
    }
    // The file is read, turned and written on a worker; the photo stays on
    // screen meanwhile, and is shown turned once the file is written.
    releaseBitmap();
    m_loader.forget(path);
    m_turn = CancelToken();
    // Cancelled by a close, the turn still goes on to its end, whole: only
    // its end is not told.
    runWholeJob(
        Workers::Files, m_replies.replies(), *m_turn,
        [path, direction](const CancelToken &) { return imaging::turnListedPhoto(path, direction, {}); },
        [this, path](const imaging::TurnOutcome &outcome) {
            m_turn.reset();
            m_loader.forget(path); // a neighbour decoded ahead of the old file meanwhile
            turnEnded(path, outcome);
            // What waited for the turn runs now, in order, until one turns again.
            while (!m_afterTurn.empty() && !m_turn) {
                const auto command = m_afterTurn.front();
                m_afterTurn.erase(m_afterTurn.begin());
                (this->*command)();
            }
        });
}

void TForm7g::turnEnded(const QString &path, const imaging::TurnOutcome &turned)
{
    if (turned.result == imaging::TurnResult::NotTurnable)
        return; // not a file that is turned: nothing happens
    // Turned, it is shown anew; a file that cannot be turned keeps its
    // content, is shown unturned, and the user is told why.
    ipl();
    if (turned.result == imaging::TurnResult::Failed)
        m_platform.error(this, messages::notTurned(path, messages::turnReason(turned.reason, turned.systemError)));
}

void TForm7g::pG1Click()
{
    if (!waitsForTurn(&TForm7g::pG1Click))
        rotate(imaging::TurnDirection::Right);
}

void TForm7g::F1Click()
{
    if (!waitsForTurn(&TForm7g::F1Click))
        rotate(imaging::TurnDirection::Left);
}

void TForm7g::Panel1Click()
{
    if (waitsForTurn(&TForm7g::Panel1Click))
        return;
    // Neither stops the slide show nor releases the photo.
    const QString path = m_state.currentPhoto();
    if (!isRegularFile(path)) {
        m_platform.message(this, messages::NoFile);
        return;
    }
    setPhotoAsWallpaper(m_platform, this, path);
}

} // namespace lumeno
