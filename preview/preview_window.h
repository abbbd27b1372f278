#pragma once

#include "core/sheet.h"
#include "sheet_builder.h"
#include "sheet_drawing.h"
#include "core/viewer_state.h"
#include "core/jobs.h"
#include "imaging/thumbnails.h"
#include "imaging/turn_file.h"

#include <QDialog>
#include <QMultiHash>
#include <QImage>
#include <QMargins>
#include <QTimer>
#include <deque>
#include <functional>
#include <optional>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QScrollArea;

namespace lumeno {

class Platform;
class SheetView;
struct KeyPress;

// What the preview may ask of the viewer: to show the photo at PhotoIndex,
// and to forget what it decoded of a file the preview rewrote.
struct ViewerLink {
    std::function<void()> ipl;
    std::function<void(const QString &path)> forget;
};

// "Предосмотр": the viewer's list as a sheet of thumbnails over the whole
// screen, built page by page, with commands on the photo under the cursor.
class TForm14 : public QDialog {
    Q_OBJECT
public:
    TForm14(Platform &platform, ViewerState &state, ViewerLink viewer, QWidget *owner);
    ~TForm14() override;

    static inline const QString KeyLine =
        QStringLiteral("Просмотр - Пробел, Курсор - Стрелка, Полоса прокрутки - Z, X, Выход - Enter, "
                       "Копировать - C, Имя - V, Остановить загрузку - Ctrl, Загрузка вперёд - B, Загрузка назад - N ");

    void FormActivate(); // builds the sheet unless it is built
    void mb1Click();     // forward paging
    void mb2Click();     // back paging
    void PickAtCursor();
    void C1Click();  // copy the picked photo's file
    void V1Click();  // its folder, name and size
    void pr1Click(); // show it in the viewer
    void pG1Click(); // turn it clockwise
    void F1Click();  // counter-clockwise
    void Image1DblClick();
    // Empties the sheet of a list the viewer no longer shows.
    void clearSheet();
    // Ends a build, as a stop key does, before its next cell.
    void stopBuild();

    bool building() const { return m_builder != nullptr; }
    bool turning() const { return !m_turns.empty(); }       // a turn is being written
    bool redrawing() const { return !m_redrawn.isEmpty(); } // a cell waits for its thumbnail
    // Closed without a built sheet: it frees itself and is not shown again.
    bool discarded() const { return m_discarded; }
    const SheetLayout &layout() const { return m_layout; }
    // The sheet as it is drawn, from its top to the bottom of what it has
    // grown to, in the screen's pixels (its ratio set).
    QImage sheet() const;
    // The drawing itself, as the window paints it (a test draws on it as
    // another screen would have).
    SheetDrawing &drawing() { return m_drawing; }
    int pageStart() const { return PageStart; }
    int resumeIndex() const { return ResumeIndex; }
    int loadedCount() const { return LoadedCount; }
    bool photoPicked() const { return PhotoPicked; }
    std::optional<QPoint> ownPointer() const { return m_ownPointer; }

protected:
    bool event(QEvent *event) override;
    void reject() override; // Escape: closes as the close button does
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupWidgets();
    void setupMenu();
    void FormShow();
    bool FormShortCut(const KeyPress &press);
    void build();
    void draw(const SheetStep &step);
    void placeAgainInItsFrame();
    void watchFrame();
    void endBuild(const SheetStep &finished);
    QStringList pagePhotos(const BuildChoice &choice) const;
    void drawCell(int row, int column, const QString &path);
    QPoint drawFrame(int row, int column);
    void drawThumbnail(QPoint corner, const imaging::Thumbnail &thumbnail);
    void thumbnailMade(const QString &path);
    void followPixelRatio();
    void growSheet(int rows);
    void growSheetTo(int height);
    void scrollBy(int pixels);
    int drawingHeight() const;
    void moveCursor(QPoint step);
    QPoint pointer();
    void view(bool closeFirst);
    void turn();
    struct PendingTurn {
        int index = 0;
        QString path;
        imaging::TurnDirection direction{};
    };
    void startTurn();
    void turnEnded(const PendingTurn &turn, const imaging::TurnOutcome &turned);

    Platform &m_platform;
    ViewerState &m_state;
    ViewerLink m_viewer;
    double m_ratio = 1; // the screen's pixels to a logical pixel, as the sheet is drawn
    imaging::ThumbnailMaker m_thumbnails;
    QMultiHash<QString, int> m_redrawn; // drawn again at a new ratio: the cells waiting for their thumbnails
    SheetLayout m_layout;
    SheetDrawing m_drawing;
    int m_sheetHeight = 0;             // how far down the sheet has grown
    std::optional<int> m_boxFloor;     // while the drawing is as tall as the scroll box: the least it may be
    SheetBuilder *m_builder = nullptr; // while a build runs; a child, freed from the event loop once over
    bool m_discarded = false;
    QRect m_placedClient; // where the window was last placed in its own frame (none: in another's)
    // Placed again in its frame a moment after the window manager told it:
    // a size asked for while the window manager still places the window it
    // has just mapped may be lost (openbox kept the height of the first).
    static constexpr int kPlaceAgainDelay = 150;
    // For two seconds after it shows, the window looks at its frame every 50 ms.
    static constexpr int kFrameWatchInterval = 50;
    static constexpr int kFrameWatches = 40;
    QTimer m_frameWatchTimer;
    int m_frameWatch = 0;
    std::optional<QPoint> m_ownPointer; // where the arrow keys point when the cursor cannot move

    // Per window, as the sheet's state goes.
    int PageLimit = kPageLimit;
    int PageStart = 0;
    int ResumeIndex = 0;
    int LoadedCount = 0;
    int PageCells = 0;
    bool PhotoPicked = false;
    bool RotateLeft = false;
    std::deque<PendingTurn> m_turns; // the first being written, the others waiting for it
    int CursorMaxX = 0;
    int CursorMaxY = 0;

    QScrollArea *ScrollBox1 = nullptr;
    SheetView *Image1 = nullptr;
    QFrame *Panel1 = nullptr;
    QFrame *Panel2 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *C1 = nullptr, *V1 = nullptr, *pr1 = nullptr, *e1 = nullptr, *mb1 = nullptr, *mb2 = nullptr, *pG1 = nullptr,
            *F1 = nullptr;
    ReplyBox m_replies; // where its turns tell their end
};

} // namespace lumeno
