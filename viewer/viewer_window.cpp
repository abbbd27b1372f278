// The viewer window, at its first size (client area 758 x 515):
//
//   +--------------------------------------------------------------------+
//   | Panel13: the photo area; Image1 inside it holds the fitted photo,  |
//   | centred, drawn from a surface of the screen's size                  |
//   |                                                               471  |
//   +--------------------------------------------------------------------+
//   |      Panel2: [< >][Руч.|1 2 3 5 10 20][Предосмотр][Назад][Стоп]    |  44-pixel band,
//   |              [Вперёд][Копировать][Открыть][Обои]                   |  hidden in full
//   | Label1: path of the photo                           Label2: index  |  screen
//   +--------------------------------------------------------------------+

#include "viewer_window.h"

#include "core/fits.h"
#include "core/formats.h"
#include "core/keys.h"
#include "core/paths.h"
#include "core/photo_list.h"
#include "delete_dialog.h"
#include "imaging/colour.h"
#include "platform/platform.h"
#include "platform/window_placement.h"
#include "surface_view.h"
#include "viewer_strip.h"
#include "ui/colours.h"
#include "ui/fonts.h"
#include "ui/menu.h"
#include "ui/messages.h"
#include "ui/panel_button.h"
#include "ui/wait_cursor.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QVBoxLayout>

namespace lumeno {

namespace {

constexpr int kBand = 44;

// The open dialog's entries: their texts as shown, and the patterns they
// list; the first is the viewer's own, the second today's formats, the third
// the cameras' RAW photos.
QList<NameFilter> openFilters()
{
    const QStringList todays = todaysPatterns();
    const QStringList raws = rawPatterns();
    return {
        {QStringLiteral("Файлы (*.jpg;*.jpeg;*.bmp;*.ico;*.png;*.gif;*.tif;*.wmf;*.emf;*.jpe;*.jpa;*.dib;*.rle;)"),
         QStringLiteral("*.jpg;*.jpeg;*.bmp;*.ico;*.png;*.gif;*.tif;*.wmf;*.emf;*.jpe;*.jpa;*.dib;*.tiff;*.jfif;*.rle")
             .split(u';')},
        {QStringLiteral("Рисунки HEIF, AVIF, WebP и JPEG XL (%1;)").arg(todays.join(u';')), todays},
        {QStringLiteral("Снимки RAW (%1;)").arg(raws.join(u';')), raws}};
}

} // namespace

TForm7g::TForm7g(Platform &platform, ViewerState &state, QWidget *owner)
    : QWidget(owner, Qt::Window), m_platform(platform), m_state(state), m_show(state, this),
      m_loader(deviceSize(platform.screenSize(), qApp->devicePixelRatio()))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setupWidgets();
    setupStrip();
    setupMenu();
    FormCreate();
    qApp->installEventFilter(this); // the keys, before the focused control sees them
}

TForm7g::~TForm7g() = default;

void TForm7g::setupWidgets()
{
    setObjectName(QStringLiteral("Form7g"));
    setWindowTitle(QStringLiteral("Tavisel - Фото"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setFont(tahoma(11));
    resize(758, 515);
    setBackground(this, colours::PhotoArea);

    Panel13 = new QFrame(this);
    Panel13->setObjectName(QStringLiteral("Panel13"));
    setBackground(Panel13, colours::PhotoArea);
    Panel13->setGeometry(0, 0, 758, 471);
    Panel13->installEventFilter(this);

    Image1 = new SurfaceView(Panel13);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, 758, 471);
    connect(Image1, &SurfaceView::doubleClicked, this, &TForm7g::Image1DblClick);

    // Why the current photo is not shown, in the middle of the photo area
    // (the only one of its children a layout places).
    m_failure = new QLabel(Panel13);
    m_failure->setObjectName(QStringLiteral("FailureText"));
    setTextColour(m_failure, Qt::white);
    m_failure->setFont(tahoma(11));
    m_failure->setTextFormat(Qt::PlainText);
    m_failure->setAlignment(Qt::AlignCenter);
    m_failure->setWordWrap(true);
    m_failure->hide();
    auto *middle = new QVBoxLayout(Panel13);
    middle->setContentsMargins(20, 20, 20, 20);
    middle->addWidget(m_failure);

    for (QLabel **label : {&Label1, &Label2}) {
        *label = new QLabel(this);
        setTextColour(*label, Qt::white);
        (*label)->setFont(tahoma(11));
        (*label)->setTextFormat(Qt::PlainText); // file names are never markup
    }
    Label1->setObjectName(QStringLiteral("Label1"));
    Label2->setObjectName(QStringLiteral("Label2"));

    Timer2.setParent(this);
    Timer2.setObjectName(QStringLiteral("Timer2"));
    Timer2.setInterval(100);
    connect(&m_show, &SlideShow::stepDue, this, &TForm7g::step);
    connect(&m_show, &SlideShow::schemeChanged, this, &TForm7g::colour);
    connect(&Timer2, &QTimer::timeout, this, &TForm7g::Timer2Timer);
}

void TForm7g::setupStrip()
{
    auto *strip = new ViewerStrip(this);
    Panel2 = strip;
    Panel12 = strip->Panel12;
    for (auto [mine, theirs] : {std::pair{&Panel1, strip->Panel1},
                                {&Panel3, strip->Panel3},
                                {&Panel4, strip->Panel4},
                                {&Panel5, strip->Panel5},
                                {&Panel6, strip->Panel6},
                                {&Panel7, strip->Panel7},
                                {&Panel8, strip->Panel8},
                                {&Panel11, strip->Panel11}})
        *mine = theirs;
    connect(Panel11, &PanelButton::clicked, this, &TForm7g::Panel11Click);
    connect(Panel5, &PanelButton::clicked, this, &TForm7g::Panel5Click);
    connect(Panel4, &PanelButton::clicked, this, &TForm7g::Panel4Click);
    connect(Panel3, &PanelButton::clicked, this, &TForm7g::Panel3Click);
    connect(Panel6, &PanelButton::clicked, this, &TForm7g::Panel6Click);
    connect(Panel7, &PanelButton::clicked, this, &TForm7g::mn4Click);
    connect(Panel1, &PanelButton::clicked, this, &TForm7g::Panel1Click);
    connect(Panel8, &PanelButton::clicked, this, &TForm7g::Panel8Click);

    QRadioButton **byKey[] = {&RadioButton9, &RadioButton1, &RadioButton2, &RadioButton3,
                              &RadioButton4, &RadioButton5, &RadioButton6};
    for (int i = 0; i < strip->intervals().size(); ++i) {
        const auto [radio, ms] = strip->intervals().at(i);
        *byKey[i] = radio;
        if (ms == 0)
            connect(radio, &QRadioButton::clicked, this, &TForm7g::RadioButton9Click);
        else
            connect(radio, &QRadioButton::clicked, this, [this, radio, ms] { chooseInterval(radio, ms); });
    }
}

void TForm7g::setupMenu()
{
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    const QList<QAction *> items = addMenuItems(PopupMenu1, {{"mn1", "Назад"},
                                                             {"mn2", "Стоп"},
                                                             {"mn3", "Вперёд"},
                                                             {"mn4", "Копировать файл"},
                                                             {"mn5", "Переместить файл"},
                                                             {"mn6", "Удалить файл"},
                                                             {"mn7", "Сжать фото"},
                                                             {"mn8", "Преобразовать, коп. перем. файлы"},
                                                             {"mn10", "Масштабировать фото"},
                                                             {"pG1", "Повернуть вправо - G"},
                                                             {"F1", "Повернуть влево - F"},
                                                             {"mn11", "Установить обои на рабочий стол"}});
    QAction **members[] = {&mn1, &mn2, &mn3, &mn4, &mn5, &mn6, &mn7, &mn8, &mn10, &pG1, &F1, &mn11};
    for (int i = 0; i < items.size(); ++i)
        *members[i] = items[i];
    mn11->setShortcut(Qt::Key_F2);
    addAction(mn11); // the shortcut works without the menu open
    // The stepping items act only while their panel is enabled.
    connect(mn1, &QAction::triggered, this, [this] {
        if (Panel5->isEnabled())
            Panel5Click();
    });
    connect(mn2, &QAction::triggered, this, [this] {
        if (Panel4->isEnabled())
            Panel4Click();
    });
    connect(mn3, &QAction::triggered, this, [this] {
        if (Panel3->isEnabled())
            Panel3Click();
    });
    connect(mn4, &QAction::triggered, this, &TForm7g::mn4Click);
    connect(mn5, &QAction::triggered, this, &TForm7g::mn5Click);
    connect(mn6, &QAction::triggered, this, &TForm7g::mn6Click);
    connect(mn7, &QAction::triggered, this, &TForm7g::mn7Click);
    connect(mn8, &QAction::triggered, this, &TForm7g::mn8Click);
    connect(mn10, &QAction::triggered, this, &TForm7g::mn10Click);
    connect(pG1, &QAction::triggered, this, &TForm7g::pG1Click);
    connect(F1, &QAction::triggered, this, &TForm7g::F1Click);
    connect(mn11, &QAction::triggered, this, [this] {
        if (Panel1->isEnabled())
            Panel1Click();
    });
}

// The one place that enables and disables the controls: "Открыть" and "< >"
// always; the photo commands once a folder is open; stepping and the preview
// while the list holds other than one photo; the menu's stepping items once
// such a list was opened.
void TForm7g::updateActions()
{
    const bool opened = m_window.FolderOpened;
    const bool stepping = opened && m_window.SeveralPhotos;
    for (QAction *item : {mn4, mn5, mn6, mn7, mn8, mn10, pG1, F1, mn11})
        item->setEnabled(opened);
    for (QAction *item : {mn1, mn2, mn3})
        item->setEnabled(m_window.SteppingItems);
    for (PanelButton *panel : {Panel7, Panel1})
        panel->setEnabled(opened);
    for (PanelButton *panel : {Panel3, Panel4, Panel5, Panel8})
        panel->setEnabled(stepping);
}

void TForm7g::FormCreate()
{
    m_window.FullScreen = false;
    m_state.ReloadPending = true;
    const QSize screen = m_platform.screenSize();
    m_state.ScreenWidth = screen.width();
    m_state.ScreenHeight = screen.height();
    Image1->resize(m_state.ScreenWidth, m_state.ScreenHeight);
    Label1->setText(QString::number(m_state.ScreenHeight));
    m_state.sheetFromStart();
    m_window.SkipNextRefit = false;
    m_window.PhotoShown = false;
    m_window.LastCopyFolder.clear();
    followPixelRatio();
    layoutControls();
    updateActions();
    setAcceptDrops(true);
}

void TForm7g::layoutControls()
{
    const int cw = width();
    const int ch = height();
    Panel13->setGeometry(0, 0, cw, m_window.FullScreen ? ch : std::max(0, ch - kBand));
    Panel2->move((cw - Panel2->width()) / 2, ch - 43);
    Label1->setGeometry(5, ch - 13, std::max(0, cw - 60), 13);
    Label2->setGeometry(cw - 42, ch - 13, 42, 13);
}

void TForm7g::showEvent(QShowEvent *event)
{
    if (!m_shownOnce) {
        m_shownOnce = true;
        centreOnScreen(this);
    }
    QWidget::showEvent(event);
}

void TForm7g::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // The outer size may not go below 520 x 400; the frame is known once the
    // window manager has put it around the window.
    const QSize frame = frameGeometry().size() - size();
    if (!m_window.FullScreen)
        setMinimumSize(520 - frame.width(), 400 - frame.height());
}

void TForm7g::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutControls();
    FormResize();
}

bool TForm7g::event(QEvent *event)
{
    // Moved to a screen of another pixel ratio (or the screen's changed): the
    // photo is decoded and drawn again for the new one.
    if (event->type() == QEvent::ScreenChangeInternal && followPixelRatio() && m_window.PhotoShown) {
        m_state.ReloadPending = true;
        FormResize();
    }
    return QWidget::event(event);
}

void TForm7g::FormResize()
{
    if (m_window.PhotoShown && !Timer2.isActive())
        Timer2.start();
}

void TForm7g::Timer2Timer()
{
    if (m_window.SkipNextRefit) {
        m_window.SkipNextRefit = false;
        return;
    }
    Timer2.stop();
    ipl();
}

void TForm7g::closeEvent(QCloseEvent *event)
{
    // A tool's run and the sheet's build end before the viewer goes.
    for (QDialog *owned : std::initializer_list<QDialog *>{Form9g, Form10g, Form11g, Form14}) {
        if (owned)
            owned->close();
    }
    m_show.halt();
    Timer2.stop();
    // A turn being written goes on to its end, whole; nothing waits for it here.
    if (m_turn)
        m_turn->cancel();
    m_afterTurn.clear();
    releaseBitmap();
    m_loader.releaseAll();
    setAcceptDrops(false);
    if (QWidget *owner = parentWidget())
        owner->show();
    QWidget::closeEvent(event);
}

void TForm7g::releaseBitmap()
{
    if (m_state.BitmapLoaded) {
        m_loader.release();
        m_state.BitmapLoaded = false;
    }
}

void TForm7g::ipl()
{
    if (followPixelRatio() && m_state.BitmapLoaded)
        m_state.ReloadPending = true; // decoded for the old ratio's screen
    // A RAW's preview or a HEIF's thumbnail that covers the photo's area
    // stands in for the photo, here and in the look-ahead, until a larger
    // view needs more.
    m_loader.setShownBox(deviceSize(photoArea(), Image1->surface().devicePixelRatio()));
    if ((m_state.ReloadPending || !m_state.BitmapLoaded) && !loadCurrent())
        return; // shown once it is decoded
    Label1->setText(m_state.currentPhoto());
    Label2->setText(QString::number(m_state.PhotoIndex));
    const imaging::Picture &photo = m_loader.current();
    m_state.photoDecoded(photo.width(), photo.height());

    const QSize area = photoArea();
    // A picture that could not be decoded (0 x 0) gets an empty place: only the
    // background shows.
    const QRect place = fitPhoto(m_state.PhotoWidth, m_state.PhotoHeight, area.width(), area.height());
    drawPhoto(place);
    m_failure->setVisible(photo.isNull());
    if (photo.isNull())
        m_failure->setText(messages::notDecoded(photo.failure(), photo.failureWords()));
    m_window.PhotoShown = true;
    // Shown larger than what stands in holds (full screen): the fuller photo
    // is decoded off this thread and drawn once it is there.
    if (m_loader.needsFuller(deviceSize(place.size(), Image1->surface().devicePixelRatio())))
        m_loader.decodeFuller([this] { ipl(); });
    lookAhead();
}

// Makes the current photo of the list the loader's: true when it is there
// at once. Else it is decoded on a worker, for the whole screen (so full
// screen draws from enough pixels), and drawn when it lands; until then the
// window shows the photo before, and a newer step drops this one.
bool TForm7g::loadCurrent()
{
    const QString path = m_state.currentPhoto();
    if (!isRegularFile(path)) {
        m_loader.cancelLoad();
        Label1->setText(NoFileText);
        m_state.ReloadPending = false;
        return false;
    }
    if (m_state.ReloadPending && m_state.BitmapLoaded) {
        releaseBitmap();
        m_state.ReloadPending = false;
    }
    if (!m_loader.loading() && m_loader.currentPath() == path)
        return true; // it has landed
    return m_loader.load(path, drawnSize(), colours::PhotoArea, [this] { ipl(); });
}

// The size, in the screen's pixels, a photo of a given size is drawn at now.
imaging::DrawnSize TForm7g::drawnSize() const
{
    const QSize area = photoArea();
    const double ratio = Image1->surface().devicePixelRatio();
    return [area, ratio](QSize photo) {
        return deviceSize(fitPhoto(photo.width(), photo.height(), area.width(), area.height()).size(), ratio);
    };
}

QSize TForm7g::photoArea() const
{
    return QSize(width(), m_window.FullScreen ? height() : height() - kBand);
}

bool TForm7g::followPixelRatio()
{
    // The surface of the screen's size in the screen's own pixels, made once
    // and reused for every photo; made again on a screen of another ratio.
    const double ratio = devicePixelRatioF();
    QImage &surface = Image1->surface();
    if (!surface.isNull() && surface.devicePixelRatio() == ratio)
        return false;
    const QSize screen = deviceSize(QSize(m_state.ScreenWidth, m_state.ScreenHeight), ratio);
    surface = QImage(std::max(1, screen.width()), std::max(1, screen.height()), QImage::Format_RGB32);
    surface.setDevicePixelRatio(ratio);
    surface.fill(colours::PhotoArea);
    m_loader.setFitBox(screen); // decoded for the whole screen, so full screen draws from enough pixels
    return true;
}

void TForm7g::drawPhoto(const QRect &place)
{
    QImage &surface = Image1->surface();
    surface.fill(colours::PhotoArea);
    Image1->setGeometry(place);
    if (!place.isEmpty()) {
        // Drawn at the screen's pixels: ahead at this very size, it is only
        // copied; else scaled now.
        const double ratio = surface.devicePixelRatio();
        const QSize size = deviceSize(place.size(), ratio);
        QImage drawn = m_loader.drawnAhead(size);
        if (drawn.isNull())
            drawn = imaging::drawnForScreen(m_loader.current(), size, colours::PhotoArea);
        // Its pixels onto the surface's one to one (in the surface's own
        // pixels, rather than a copy of the picture with the ratio set).
        QPainter painter(&surface);
        painter.scale(1 / ratio, 1 / ratio);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QPointF(0, 0), drawn);
    }
    Image1->update();
}

void TForm7g::lookAhead()
{
    QStringList paths;
    for (int index : lookAheadIndexes(m_state.PhotoIndex, m_state.PhotoLastIndex, m_window.StepBackward))
        paths << m_state.photoAt(index);
    m_loader.lookAhead(paths, drawnSize(), colours::PhotoArea);
}

void TForm7g::Image1DblClick()
{
    if (!m_window.PhotoShown)
        return;
    m_window.SkipNextRefit = true;
    if (!m_window.FullScreen && isMaximized()) {
        // A maximized window keeps its mode; the photo is drawn again.
    } else if (!m_window.FullScreen) {
        enterFullScreen();
    } else {
        leaveFullScreen();
    }
    ipl();
    activateWindow();
    setFocus();
    setAcceptDrops(true);
}

void TForm7g::enterFullScreen()
{
    Panel2->hide();
    Label1->hide();
    Label2->hide();
    const QRect outer = frameGeometry();
    m_state.SavedWidth = outer.width();
    m_state.SavedHeight = outer.height();
    m_state.SavedLeft = outer.left();
    m_state.SavedTop = outer.top();
    // The frame as it is now: when the window comes back, the window manager
    // has not yet put a new frame around it.
    m_window.SavedFrame = frameMargins(this);
    m_window.FullScreen = true;
    setMinimumSize(0, 0);
    setWindowFlag(Qt::FramelessWindowHint, true);
    setGeometry(0, 0, m_state.ScreenWidth, m_state.ScreenHeight);
    show();
    Panel13->setGeometry(0, 0, width(), height());
}

void TForm7g::leaveFullScreen()
{
    setWindowFlag(Qt::FramelessWindowHint, false);
    // The same client area as before, inside the saved outer bounds.
    placeInside(this, QRect(m_state.SavedLeft, m_state.SavedTop, m_state.SavedWidth, m_state.SavedHeight),
                m_window.SavedFrame);
    show();
    Panel2->show();
    Label1->show();
    Label2->show();
    m_window.FullScreen = false;
    layoutControls();
}

void TForm7g::colour(SlideShow::Scheme scheme)
{
    using Scheme = SlideShow::Scheme;
    Panel3->setColour(scheme == Scheme::Forward ? colours::Active : colours::Panel);
    Panel4->setColour(scheme == Scheme::Stopped ? colours::Active : colours::Panel);
    Panel5->setColour(scheme == Scheme::Backward ? colours::Active : colours::Panel);
}

void TForm7g::Panel6Click()
{
    setFocus();
    m_show.beforeOpen();

    QString fileName;
    if (m_state.OpenedByDrop) {
        fileName = m_state.DroppedFileName;
        m_state.OpenedByDrop = false;
    } else {
        const auto chosen = m_platform.openPicture(this, openFilters(), false);
        setFocus();
        if (!chosen)
            return;
        fileName = *chosen;
        if (!isRegularFile(fileName)) {
            m_platform.message(this, QStringLiteral("Файла с этим именем в этой папке нет."));
            return;
        }
    }

    WaitCursor hourglass;
    openPhotoFolder(m_state, fileName);
    m_window.StepBackward = false;
    m_window.FolderOpened = true;
    m_window.SeveralPhotos = m_state.PhotoLastIndex != 0;
    m_window.SteppingItems = m_window.SteppingItems || m_window.SeveralPhotos;
    updateActions();
    ipl();
    if (m_window.SeveralPhotos) {
        m_state.PreviewStopped = false;
        m_state.PreviewPaged = false;
    }
    m_show.afterOpen(m_window.SeveralPhotos);
    if (Form14) {
        // The sheet belongs to the previous list, built or being built:
        // emptied, and its window goes.
        Form14->stopBuild();
        Form14->clearSheet();
        m_state.PreviewOpen = false;
        Form14->close();
        if (Form14 && !Form14->isVisible())
            Form14->deleteLater(); // hidden, it is freed all the same
        Form14 = nullptr;
    }
    m_state.PreviewOpen = false;
}

void TForm7g::step(bool backward)
{
    m_window.StepBackward = backward;
    m_state.stepPhoto(backward);
    ipl();
}

void TForm7g::Panel3Click()
{
    const bool timed = !m_show.manual();
    m_show.forward();
    if (timed)
        lookAhead();
}

void TForm7g::Panel5Click()
{
    const bool timed = !m_show.manual();
    m_show.backward();
    if (timed) {
        m_window.StepBackward = true;
        lookAhead();
    }
}

void TForm7g::Panel4Click()
{
    m_show.stop();
}

void TForm7g::chooseInterval(QRadioButton *button, int milliseconds)
{
    if (!button->isChecked())
        return;
    m_show.setTimed(milliseconds); // a running show counts the new interval from now
}

void TForm7g::RadioButton9Click()
{
    if (!RadioButton9->isChecked())
        return;
    m_show.setManual();
}

void TForm7g::Panel11Click()
{
    static_cast<ViewerStrip *>(Panel2)->toggleIntervals();
}

bool TForm7g::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Panel13 && event->type() == QEvent::MouseButtonDblClick) {
        Image1DblClick(); // Panel13DblClick
        return true;
    }
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->window() == this) {
        const auto *key = static_cast<QKeyEvent *>(event);
        return FormShortCut({key->key(), key->nativeScanCode(), key->modifiers().testFlag(Qt::KeypadModifier)});
    }
    return QWidget::eventFilter(watched, event);
}

// Every key of the table is handled, whether or not its command may act now.
bool TForm7g::FormShortCut(const KeyPress &press)
{
    switch (viewerCommand(press)) {
    case ViewerCommand::None: return false;
    case ViewerCommand::Forward:
        if (Panel3->isEnabled())
            Panel3Click();
        break;
    case ViewerCommand::Back:
        if (Panel5->isEnabled())
            Panel5Click();
        break;
    case ViewerCommand::Stop:
        if (Panel4->isEnabled())
            Panel4Click();
        break;
    case ViewerCommand::Copy:
        if (mn4->isEnabled())
            mn4Click();
        break;
    case ViewerCommand::FullScreen: Image1DblClick(); break;
    case ViewerCommand::Preview:
        if (Panel8->isEnabled())
            Panel8Click();
        break;
    case ViewerCommand::Minimize: showMinimized(); break;
    case ViewerCommand::Close: close(); break;
    case ViewerCommand::TurnRight:
        if (pG1->isEnabled())
            pG1Click();
        break;
    case ViewerCommand::TurnLeft:
        if (F1->isEnabled())
            F1Click();
        break;
    case ViewerCommand::Interval1: chooseByKey(RadioButton1); break;
    case ViewerCommand::Interval2: chooseByKey(RadioButton2); break;
    case ViewerCommand::Interval3: chooseByKey(RadioButton3); break;
    case ViewerCommand::Interval5: chooseByKey(RadioButton4); break;
    case ViewerCommand::Interval10: chooseByKey(RadioButton5); break;
    case ViewerCommand::Interval20: chooseByKey(RadioButton6); break;
    case ViewerCommand::Manual: chooseByKey(RadioButton9); break;
    }
    return true;
}

// Checks an interval button, runs its click and gives it the focus; in full
// screen the strip is hidden and nothing is chosen.
void TForm7g::chooseByKey(QRadioButton *button)
{
    if (m_window.FullScreen || !button->isEnabled())
        return;
    button->setChecked(true);
    emit button->clicked(true);
    button->setFocus();
}

void TForm7g::contextMenuEvent(QContextMenuEvent *event)
{
    PopupMenu1->popup(event->globalPos());
}

} // namespace lumeno
