// The preview window, as large as the screen:
//
//   +----------------------------------------------------------------------+
//   | ScrollBox1: Image1 holds the sheet; cells 220 px apart, each a       |
//   |  rounded frame of 210 px with the thumbnail in its 206-px box        |
//   |   .------.  .------.  .------.  .------.                             |
//   |   |      |  |      |  |      |  |      |   ...                       |
//   |   '------'  '------'  '------'  '------'                             |
//   +----------------------------------------------------------------------+
//   | Panel2: Label2 "250-170" | Panel1: Label1, the keys                  |
//   +----------------------------------------------------------------------+

#include "preview_window.h"

#include "core/file_commands.h"
#include "core/fits.h"
#include "core/formats.h"
#include "core/keys.h"
#include "core/paths.h"
#include "core/jobs.h"
#include "imaging/turn_file.h"
#include "platform/platform.h"
#include "platform/window_placement.h"
#include "sheet_view.h"
#include "ui/colours.h"
#include "ui/fonts.h"
#include "ui/menu.h"
#include "ui/messages.h"
#include "ui/output_name.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

namespace lumeno {

namespace {

const QColor kSheetBackground(204, 230, 230);
const QColor kFramePen(20, 166, 173);
const QColor kWindowColour(19, 201, 210);
constexpr int kThumbnailBox = 206;

// The sheet is drawn in the screen's own pixels: a thumbnail is made at its
// place's size times the ratio (412 x 308 for a 4:3 photo at 200%).
imaging::DrawnSize thumbnailSize(double ratio)
{
    return [ratio](QSize photo) { return deviceSize(fitThumbnail(photo.width(), photo.height(), 0, 0).size(), ratio); };
}

QSize thumbnailBox(double ratio)
{
    return deviceSize(QSize(kThumbnailBox, kThumbnailBox), ratio);
}

// The desktop's cache, read and written in the bucket of the box at this ratio.
imaging::ThumbnailCacheUse desktopCache(double ratio)
{
    return {std::make_shared<const imaging::ThumbnailCache>(), imaging::ThumbnailCache::bucketFor(kThumbnailBox, ratio)};
}

} // namespace

TForm14::TForm14(Platform &platform, ViewerState &state, ViewerLink viewer, QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint),
      m_platform(platform), m_state(state), m_viewer(std::move(viewer)), m_ratio(qApp->devicePixelRatio()),
      m_thumbnails(thumbnailBox(m_ratio), thumbnailSize(m_ratio), QThread::idealThreadCount(), desktopCache(m_ratio)),
      m_drawing(kSheetBackground, kFramePen)
{
    setupWidgets();
    setupMenu();
    // FormCreate: the shared flags are the viewer's and are not touched.
    PageLimit = kPageLimit;
    CursorMaxX = m_state.ScreenWidth - 40;
    CursorMaxY = m_state.ScreenHeight - 40;
    qApp->installEventFilter(this);
    connect(&m_thumbnails, &imaging::ThumbnailMaker::made, this, &TForm14::thumbnailMade);
    m_frameWatchTimer.setInterval(kFrameWatchInterval);
    connect(&m_frameWatchTimer, &QTimer::timeout, this, &TForm14::watchFrame);
}

TForm14::~TForm14() = default;

void TForm14::thumbnailMade(const QString &path)
{
    // The cell that waited for this thumbnail goes on.
    if (m_builder && m_builder->build().nextIsCell() && m_state.photoAt(m_builder->build().nextIndex()) == path)
        m_builder->thumbnailMade(m_builder->build().nextIndex());
    // A cell drawn again at a new ratio gets its thumbnail.
    for (const int index : m_redrawn.values(path)) {
        if (const auto cell = cellOfIndex(index, PageStart, m_layout))
            drawThumbnail(frameCorner(cell->y(), cell->x()), m_thumbnails.take(path));
    }
    m_redrawn.remove(path);
}

// On a screen of another pixel ratio, the thumbnails are made for its pixels
// and a built page is drawn again with them; during a build, once it is over.
void TForm14::followPixelRatio()
{
    const double ratio = devicePixelRatioF();
    const bool drawnForIt = !m_drawing.begun() || m_drawing.ratio() == ratio;
    if ((ratio == m_ratio && drawnForIt) || building())
        return;
    m_ratio = ratio;
    m_thumbnails.retarget(thumbnailBox(ratio), thumbnailSize(ratio), desktopCache(ratio));
    m_redrawn.clear();
    if (!m_drawing.begun())
        return;
    m_drawing.begin(ratio);
    QStringList photos;
    for (int index = PageStart; index < PageStart + LoadedCount; ++index) {
        const auto cell = cellOfIndex(index, PageStart, m_layout);
        if (!cell)
            continue;
        drawFrame(cell->y(), cell->x());
        const QString path = m_state.photoAt(index);
        if (isRegularFile(path) && !m_redrawn.contains(path))
            photos << path;
        m_redrawn.insert(path, index);
    }
    Image1->update();
    m_thumbnails.start(photos);
}

void TForm14::setupWidgets()
{
    setObjectName(QStringLiteral("Form14"));
    setWindowTitle(QStringLiteral("Предосмотр"));
    setBackground(this, kWindowColour);
    setFont(tahoma(11));
    resize(698, 457);

    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBox1->setWidgetResizable(false);
    setBackground(ScrollBox1->viewport(), kSheetBackground);
    Image1 = new SheetView(m_drawing);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setMouseTracking(true);
    ScrollBox1->setWidget(Image1);
    connect(Image1, &SheetView::doubleClicked, this, &TForm14::Image1DblClick);
    connect(Image1, &SheetView::menuRequested, this, [this](const QPoint &at) {
        PickAtCursor(); // PopupMenu1Popup: the items act on the photo under the cursor
        PopupMenu1->popup(at);
    });

    Panel2 = new QFrame(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    setBackground(Panel2, Qt::black);
    Label2 = new QLabel(Panel2);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->move(5, 5);
    Label2->setFont(msSansSerif(13));
    setTextColour(Label2, Qt::white);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    setBackground(Panel1, kFramePen);
    Label1 = new QLabel(KeyLine, Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(6, 5);
    Label1->setFont(msSansSerif(13));
}

void TForm14::setupMenu()
{
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    const QList<QAction *> items = addMenuItems(PopupMenu1, {{"C1", "Копировать - C"},
                                                             {"V1", "Имя - V"},
                                                             {"pr1", "Просмотр - Пробел"},
                                                             {"e1", "Выход - Enter"},
                                                             {"mb1", "Загрузка вперёд - B"},
                                                             {"mb2", "Загрузка назад - N"},
                                                             {"pG1", "Поворот вправо - G"},
                                                             {"F1", "Поворот влево - F"}});
    QAction **members[] = {&C1, &V1, &pr1, &e1, &mb1, &mb2, &pG1, &F1};
    for (int i = 0; i < items.size(); ++i)
        *members[i] = items[i];
    connect(C1, &QAction::triggered, this, &TForm14::C1Click);
    connect(V1, &QAction::triggered, this, &TForm14::V1Click);
    connect(pr1, &QAction::triggered, this, &TForm14::pr1Click);
    connect(mb1, &QAction::triggered, this, &TForm14::mb1Click);
    connect(mb2, &QAction::triggered, this, &TForm14::mb2Click);
    connect(pG1, &QAction::triggered, this, &TForm14::pG1Click);
    connect(F1, &QAction::triggered, this, &TForm14::F1Click);
    connect(e1, &QAction::triggered, this, &QWidget::close);
}

void TForm14::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    const int w = width();
    const int h = height();
    // The view stays where it was: a box grown before its drawing follows
    // would otherwise be left scrolled to the top.
    QScrollBar *bar = ScrollBox1->verticalScrollBar();
    const int scrolled = bar->value();
    ScrollBox1->setGeometry(0, 0, w - 1, h - 34);
    Panel2->setGeometry(0, h - 31, 70, 25);
    Panel1->setGeometry(70, h - 31, w - 9, 25); // reaches past the right edge
    Image1->resize(ScrollBox1->viewport()->width(), drawingHeight());
    bar->setValue(scrolled);
}

// The drawing's height. While it comes from the scroll box, it follows the
// box: the window manager may size the window again after a build began
// (when it tells the frame late), and a page that fits is then not left
// with a scroll range of the old height.
int TForm14::drawingHeight() const
{
    return m_boxFloor ? std::max(ScrollBox1->height(), *m_boxFloor) : std::max(Image1->height(), 1);
}

void TForm14::showEvent(QShowEvent *event)
{
    FormShow();
    if (!m_state.PreviewOpen)
        m_thumbnails.start(pagePhotos(chooseBuild(m_state, ResumeIndex))); // while the window appears
    QDialog::showEvent(event);
    // The first showing builds the sheet once the window is on the screen.
    QTimer::singleShot(0, this, &TForm14::FormActivate);
    // The window manager may tell the sheet's frame after every event the
    // window gets from it: the frame is looked at a while longer.
    m_frameWatch = 0;
    m_frameWatchTimer.start();
}

void TForm14::FormShow()
{

    // As large as the screen, frame included, from its top-left corner: with
    // the sheet's own frame once the window manager has told it, before that
    // with the frame of the viewer's window (a full-screen viewer has none).
    const QWidget *framed = this;
    if (!frameKnown(this) && parentWidget() && !parentWidget()->isFullScreen())
        framed = parentWidget();
    const QRect client = clientInside(framed, QRect(0, 0, m_state.ScreenWidth, m_state.ScreenHeight));
    m_placedClient = framed == this ? client : QRect();
    setFixedSize(client.size()); // a single border, not resizable
    setGeometry(client);
}

void TForm14::moveEvent(QMoveEvent *event)
{
    QDialog::moveEvent(event);
    placeAgainInItsFrame();
}

// When the window manager has told the sheet's frame (after a move, or by the
// time the window is active) and the window was not placed in it (to the
// screen's pixel), the window is placed again, the screen's size outside.
void TForm14::placeAgainInItsFrame()
{
    if (!isVisible() || !frameKnown(this))
        return;
    if (clientInside(this, QRect(0, 0, m_state.ScreenWidth, m_state.ScreenHeight)) != m_placedClient)
        QTimer::singleShot(kPlaceAgainDelay, this, &TForm14::FormShow);
}

bool TForm14::event(QEvent *event)
{
    if (event->type() == QEvent::ScreenChangeInternal)
        followPixelRatio();
    if (event->type() == QEvent::WindowActivate) {
        placeAgainInItsFrame();
        QTimer::singleShot(0, this, &TForm14::FormActivate);
    }
    return QDialog::event(event);
}

void TForm14::watchFrame()
{
    placeAgainInItsFrame();
    keepItsSize(this); // a size the window manager dropped, unknown to Qt
    if (++m_frameWatch >= kFrameWatches || !isVisible())
        m_frameWatchTimer.stop();
}

void TForm14::FormActivate()
{
    if (m_state.PreviewOpen || building() || m_discarded || !isVisible())
        return;
    build();
}

// The build draws a cell a turn of the event loop, so the window repaints,
// scrolls and takes input while it builds; a close ends it first.
void TForm14::build()
{
    SheetBuilder::Hooks hooks{[this] { return m_platform.isCtrlDown(); },
                              [this](int index) { return m_thumbnails.isReady(m_state.photoAt(index)); }};
    m_redrawn.clear(); // a new page: no cell of the last one waits
    m_builder = new SheetBuilder(m_state, ResumeIndex, ScrollBox1->width(), PageLimit, std::move(hooks), this);
    connect(m_builder, &SheetBuilder::stepTaken, this, &TForm14::draw);
    connect(m_builder, &SheetBuilder::finished, this, &TForm14::endBuild);
    const SheetBuild &build = m_builder->build();
    PageStart = build.pageStart();
    FormShow();
    const QSize box = ScrollBox1->size();
    m_layout = build.layout();
    PageCells = m_layout.pageCells;
    // The drawing as large as the scroll box first (the view comes back to
    // the top of the new page), then as tall as the planned sheet.
    Image1->resize(ScrollBox1->viewport()->size());
    m_boxFloor = m_layout.plannedHeight;
    Image1->resize(ScrollBox1->viewport()->width(), drawingHeight());
    m_drawing.begin(m_ratio);
    m_sheetHeight = 0;
    growSheetTo(box.height());

    // The thumbnails of the page are made ahead, in list order.
    m_thumbnails.start(pagePhotos({build.count(), build.pageStart()}));
    m_builder->start();
}

void TForm14::draw(const SheetStep &step)
{
    if (step.kind == SheetStep::Cell) {
        drawCell(step.row, step.column, m_state.photoAt(step.index));
    } else if (step.kind == SheetStep::RowEnd) {
        if (step.stopped) {
            m_boxFloor.reset();
            Image1->resize(Image1->width(), (step.row + 1) * kCellPitch + 2 * kSheetMargin);
        }
        growSheet(1);
        scrollBy(kCellPitch);
    }
}

void TForm14::endBuild(const SheetStep &finished)
{
    m_thumbnails.stop();
    LoadedCount = m_builder->build().loaded();
    ResumeIndex = finished.resumeIndex;
    // Freed once it has returned from telling this.
    std::exchange(m_builder, nullptr)->deleteLater();
    Label2->setText(countLabel(m_state.PhotoLastIndex + 1, ResumeIndex, PageLimit));
    Label2->adjustSize();
    followPixelRatio(); // a screen changed while the page was built
}

void TForm14::stopBuild()
{
    if (m_builder)
        m_builder->stop(); // as a stop key held before the next cell: the row is left, the build ends
}

// The photos of the page a build of that choice can reach.
QStringList TForm14::pagePhotos(const BuildChoice &choice) const
{
    const SheetLayout layout = planSheet(choice.count, ScrollBox1->width(), PageLimit);
    QStringList page;
    for (int i = choice.first; i < choice.first + std::min(choice.count, layout.pageCells); ++i)
        page << m_state.photoAt(i);
    return page;
}

// Draws the frame of a cell and, when its file decodes, its thumbnail.
void TForm14::drawCell(int row, int column, const QString &path)
{
    const QPoint corner = drawFrame(row, column);
    if (isRegularFile(path))
        drawThumbnail(corner, m_thumbnails.take(path));
}

// The cell's frame; answers its corner.
QPoint TForm14::drawFrame(int row, int column)
{
    const QPoint corner = frameCorner(row, column);
    m_drawing.addFrame(corner);
    Image1->update(SheetDrawing::cellArea(corner));
    return corner;
}

void TForm14::drawThumbnail(QPoint corner, const imaging::Thumbnail &thumbnail)
{
    if (thumbnail.image.isNull())
        return;
    const QRect place = fitThumbnail(thumbnail.photoSize.width(), thumbnail.photoSize.height(), corner.x(), corner.y());
    m_drawing.setThumbnail(corner, place, thumbnail.image);
    Image1->update(place);
}

QImage TForm14::sheet() const
{
    return m_drawing.rendered(QSize(Image1->width(), std::max(m_sheetHeight, Image1->height())));
}

void TForm14::growSheet(int rows)
{
    growSheetTo(m_sheetHeight + rows * kCellPitch);
}

void TForm14::growSheetTo(int height)
{
    m_sheetHeight = height;
}

void TForm14::scrollBy(int pixels)
{
    QScrollBar *bar = ScrollBox1->verticalScrollBar();
    bar->setValue(bar->value() + pixels);
}

void TForm14::clearSheet()
{
    m_drawing.clear();
    m_boxFloor = 0;
    Image1->resize(Image1->width(), drawingHeight());
    Image1->update();
}

void TForm14::mb1Click()
{
    if (building() || m_state.PhotoLastIndex + 1 <= PageLimit)
        return;
    m_state.sheetPaged();
    build();
}

void TForm14::mb2Click()
{
    if (building() || m_state.PhotoLastIndex + 1 <= PageLimit || ResumeIndex <= PageCells)
        return;
    ResumeIndex = backPageResume(ResumeIndex, PageCells, LoadedCount);
    m_state.sheetPaged();
    build();
}

void TForm14::closeEvent(QCloseEvent *event)
{
    stopBuild(); // a build ends first, as Ctrl ends it
    // A built sheet is kept, hidden, for the next showing; else the window goes.
    m_discarded = !m_state.PreviewOpen;
    setAttribute(Qt::WA_DeleteOnClose, m_discarded);
    event->accept();
}

void TForm14::reject()
{
    close();
}

bool TForm14::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->window() == this) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (FormShortCut({key->key(), key->nativeScanCode(), key->modifiers().testFlag(Qt::KeypadModifier)}))
            return true;
    } else if (watched == Image1 && event->type() == QEvent::MouseMove) {
        m_ownPointer.reset(); // the mouse points again
        Image1->setPointer(std::nullopt);
    } else if (event->type() == QEvent::Wheel && watched->isWidgetType() &&
               static_cast<QWidget *>(watched)->window() == this) {
        // Over any part of the window, one message of the vertical wheel
        // moves the view 8 pixels, up for a turn away from the user; a
        // sideways wheel moves nothing.
        const int turn = static_cast<QWheelEvent *>(event)->angleDelta().y();
        if (turn != 0)
            scrollBy(turn > 0 ? -8 : 8);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

bool TForm14::FormShortCut(const KeyPress &press)
{
    switch (previewCommand(press)) {
    case PreviewCommand::ScrollUp:
    case PreviewCommand::ScrollDown:
        if (!ScrollBox1->hasFocus())
            ScrollBox1->setFocus();
        scrollBy(previewCommand(press) == PreviewCommand::ScrollUp ? -10 : 10);
        return true;
    case PreviewCommand::CursorUp: moveCursor({0, -5}); return true;
    case PreviewCommand::CursorDown: moveCursor({0, 5}); return true;
    case PreviewCommand::CursorRight: moveCursor({5, 0}); return true;
    case PreviewCommand::CursorLeft: moveCursor({-5, 0}); return true;
    case PreviewCommand::View: view(true); return true;
    case PreviewCommand::Close: close(); return true;
    case PreviewCommand::Copy:
        PickAtCursor();
        C1Click();
        return true;
    case PreviewCommand::Name:
        PickAtCursor();
        V1Click();
        return true;
    case PreviewCommand::TurnRight:
        PickAtCursor();
        pG1Click();
        return true;
    case PreviewCommand::TurnLeft:
        PickAtCursor();
        RotateLeft = true;
        turn();
        return true;
    case PreviewCommand::PageForward:
        if (!mb1->isEnabled())
            return false;
        mb1Click();
        return true;
    case PreviewCommand::PageBack:
        if (!mb2->isEnabled())
            return false;
        mb2Click();
        return true;
    case PreviewCommand::None: break;
    }
    return false;
}

QPoint TForm14::pointer()
{
    return m_ownPointer ? *m_ownPointer : m_platform.cursorPos();
}

void TForm14::moveCursor(QPoint step)
{
    const QPoint at = pointer();
    const bool moves = (step.y() < 0 && at.y() > 60) || (step.y() > 0 && at.y() < CursorMaxY) ||
                       (step.x() > 0 && at.x() < CursorMaxX) || (step.x() < 0 && at.x() > 30);
    if (!moves)
        return;
    if (m_platform.canMoveCursor()) {
        m_platform.setCursorPos(at + step);
        return;
    }
    // The desktop does not let a program move the cursor: the window points itself.
    m_ownPointer = at + step;
    Image1->setPointer(Image1->mapFromGlobal(*m_ownPointer));
}

void TForm14::PickAtCursor()
{
    const int resume = m_builder ? m_builder->build().resumeIndex() : ResumeIndex;
    const int limit = m_state.PreviewStopped ? resume - PageStart - 1 : m_state.PhotoLastIndex;
    PhotoPicked = false;
    // The sheet's visible part, wherever the window and its frame put it.
    const QPoint visible = pointer() - ScrollBox1->viewport()->mapToGlobal(QPoint(0, 0));
    const auto cell = cellAt(visible, ScrollBox1->verticalScrollBar()->value(), m_layout, limit);
    if (!cell || !isRegularFile(m_state.photoAt(PageStart + *cell)))
        return;
    PhotoPicked = true;
    m_state.PhotoIndex = PageStart + *cell;
}

void TForm14::view(bool pickFirst)
{
    if (pickFirst)
        PickAtCursor();
    if (!PhotoPicked)
        return;
    close();
    m_state.ReloadPending = true;
    if (m_viewer.ipl)
        m_viewer.ipl();
}

void TForm14::Image1DblClick()
{
    view(true);
}

void TForm14::pr1Click()
{
    view(false); // the pick made as the menu opened
}

void TForm14::C1Click()
{
    if (!PhotoPicked)
        return;
    const QString source = m_state.currentPhoto();
    if (!isRegularFile(source)) {
        m_platform.message(this, messages::NoFile);
        return;
    }
    const OutputQuestion question{
        .proposedName = source,
        .sourceExtension = fileExtension(source),
        .place = [this, &source](const QString &named) -> std::optional<QString> {
            if (named != source)
                return named;
            // The file itself: the copy goes into a folder beside it.
            return inFolderMade(m_platform, this, folderOf(named) + QStringLiteral("Скопированные файлы"),
                                QFileInfo(source).fileName());
        },
        .focus = true,
    };
    const auto target = askOutputName(m_platform, this, question);
    if (!target)
        return;
    const FileOutcome outcome = copyFileInBlocks(source, *target);
    if (outcome.result == FileResult::TargetExists)
        m_platform.message(this, messages::NameTaken);
    else if (outcome.result != FileResult::Ok)
        m_platform.error(this, messages::notCopied(source, outcome.error));
}

void TForm14::V1Click()
{
    if (!PhotoPicked)
        return;
    const QString path = m_state.currentPhoto();
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    if (!isRegularFile(path) || !file.open(QIODevice::ReadOnly)) {
        m_platform.error(this, QStringLiteral("Не удаётся открыть файл \"%1\": %2").arg(path, file.errorString()));
        return;
    }
    const qint64 bytes = file.size();
    file.close();
    const QString folder = path.left(path.size() - name.size());
    m_platform.message(
        this,
        QStringList{folder, name, QStringLiteral("%1 КБ").arg(bytes / 1000), QString::number(m_state.PhotoIndex)}.join(
            u'\n'));
}

void TForm14::pG1Click()
{
    turn();
}

void TForm14::F1Click()
{
    RotateLeft = true;
    turn();
}

void TForm14::turn()
{
    const auto direction = RotateLeft ? imaging::TurnDirection::Left : imaging::TurnDirection::Right;
    RotateLeft = false;
    if (!PhotoPicked)
        return;
    const QString path = m_state.currentPhoto();
    if (!cellOfIndex(m_state.PhotoIndex, PageStart, m_layout) || !isRegularFile(path))
        return;
    m_turns.push_back({m_state.PhotoIndex, path, direction});
    if (m_turns.size() == 1)
        startTurn();
}

// The first turn asked is written on a worker; those asked meanwhile wait
// their turn, in order. The sheet answers all the while.
void TForm14::startTurn()
{
    const PendingTurn turn = m_turns.front();
    if (m_viewer.forget)
        m_viewer.forget(turn.path); // the viewer holds nothing of the old file
    runWholeJob(
        Workers::Files, m_replies.replies(), CancelToken(),
        [turn](const CancelToken &) { return imaging::turnListedPhoto(turn.path, turn.direction, {}); },
        [this, turn](const imaging::TurnOutcome &turned) {
            turnEnded(turn, turned);
            m_turns.pop_front();
            if (!m_turns.empty())
                startTurn();
        });
}

void TForm14::turnEnded(const PendingTurn &turn, const imaging::TurnOutcome &turned)
{
    if (m_viewer.forget)
        m_viewer.forget(turn.path); // decoded ahead from the old file meanwhile
    if (turned.result == imaging::TurnResult::Failed)
        m_platform.error(this, messages::notTurned(turn.path, messages::turnReason(turned.reason, turned.systemError)));
    if (turned.result != imaging::TurnResult::Turned)
        return;
    // The cell, while its photo is still on the page, shows the turned
    // photo once its thumbnail is made anew.
    const auto cell = cellOfIndex(turn.index, PageStart, m_layout);
    if (!cell || turn.index >= PageStart + LoadedCount || m_state.photoAt(turn.index) != turn.path)
        return;
    m_drawing.clearCell(frameCorner(cell->y(), cell->x()));
    drawFrame(cell->y(), cell->x());
    m_redrawn.insert(turn.path, turn.index);
    m_thumbnails.also({turn.path});
}

} // namespace lumeno
