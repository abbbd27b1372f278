// The main window, at its design size of 618 x 387:
//
//   +--------------------------------------------------------------+
//   | [ Назад ] [ Открыть ] [ Вперёд ]          [ Фото 2 ]         |  buttons keep their
//   | +----------------------------------------------------------+ |  centre's fraction
//   | | ScrollBox1: Image1 spans the pane's width, its height    | |  of the width
//   | | follows the photo's proportions; scroll for the rest     | |
//   | +----------------------------------------------------------+ |  pane: all four edges
//   | Label1: the photo's path and place in its folder             |  left and bottom
//   +--------------------------------------------------------------+

#include "main_window.h"

#include "core/rounding.h"
#include "core/formats.h"
#include "core/paths.h"
#include "platform/platform.h"
#include "platform/window_placement.h"
#include "stretch_image.h"

#include "core/fits.h"
#include "ui/colours.h"
#include "ui/fonts.h"
#include "viewer/viewer_window.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

namespace lumeno {

namespace {

// The sizes set in setupWidgets agree with these two: the pane is 618 - 16 = 602 wide and 387 - 49
// = 338 high, just as layoutControls works them out for a window of this size.
constexpr int kDesignWidth = 618;
constexpr int kDesignHeight = 387;

// left is the button's left edge in a window of the design width; layoutControls scales its centre
// from there.
struct TopButton {
    const char *name;
    const char *caption;
    int left;
};

// The order here, left to right on screen, is also that of targets in setupWidgets and buttons in
// layoutControls. The three are matched by index, so a change to one must be made in all.
constexpr TopButton kTopButtons[] = {
    {"BitBtn3", "Назад", 16},
    {"BitBtn1", "Открыть", 128},
    {"BitBtn2", "Вперёд", 240},
    {"BitBtn4", "Фото 2", 417},
};
constexpr int kButtonWidth = 97;
constexpr int kButtonHeight = 25;
constexpr int kButtonTop = 3;

// The picture dialog's filter: all the main window's pictures together, then
// one entry per extension, in the order of the format table, then today's
// formats in one entry.
QList<NameFilter> openFilters()
{
    auto kindOf = [](PictureFamily family) -> const char * {
        switch (family) {
        case PictureFamily::Jpeg: return "Рисунок JPEG";
        case PictureFamily::Png: return "Рисунок PNG";
        case PictureFamily::Bmp: return "Точечный рисунок";
        case PictureFamily::Tiff: return "Рисунок TIFF";
        case PictureFamily::Emf: return "Расширенный метафайл";
        case PictureFamily::Wmf: return "Метафайл";
        case PictureFamily::Ico: return "Значок";
        default: return "Рисунок";
        }
    };
    QStringList all;
    QList<NameFilter> entries;
    for (const FormatEntry &format : formatTable()) {
        if (!format.mainWindow)
            continue;
        const QString pattern = u'*' + QString::fromUtf16(format.extension);
        all << pattern;
        // These two groups count towards the first entry's patterns but get no entry per
        // extension; each is gathered into one entry after the loop.
        if (!isTodaysFamily(format.family) && !isRawFamily(format.family))
            entries << NameFilter{QStringLiteral("%1 (%2)").arg(QString::fromUtf8(kindOf(format.family)), pattern),
                                  {pattern}};
    }
    // Put in front only after the loop, because the list of all patterns is complete only then.
    entries.prepend(NameFilter{QStringLiteral("Все рисунки (%1)").arg(all.join(u' ')), all});
    const QStringList todays = todaysPatterns();
    entries << NameFilter{QStringLiteral("Рисунки HEIF, AVIF, WebP и JPEG XL (%1)").arg(todays.join(u' ')), todays};
    const QStringList raws = rawPatterns();
    entries << NameFilter{QStringLiteral("Снимки RAW (%1)").arg(raws.join(u' ')), raws};
    return entries;
}

} // namespace

TForm1::TForm1(Platform &platform, ViewerState &viewerState, QWidget *parent)
    : QWidget(parent), m_platform(platform), m_viewerState(viewerState)
{
    setupWidgets();
    FormCreate();
}

void TForm1::setupWidgets()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Люмено"));
    setFont(tahoma(11));
    // No widget exists yet, but the window is still hidden, so Qt holds the resize event back
    // until the first show and layoutControls does not meet null pointers.
    resize(kDesignWidth, kDesignHeight);

    const QFont buttonFont = tahoma(16);
    QPushButton **targets[] = {&BitBtn3, &BitBtn1, &BitBtn2, &BitBtn4};
    for (size_t i = 0; i < std::size(kTopButtons); ++i) {
        auto *button = new QPushButton(QString::fromUtf8(kTopButtons[i].caption), this);
        button->setObjectName(QString::fromLatin1(kTopButtons[i].name));
        button->setFont(buttonFont);
        button->setGeometry(kTopButtons[i].left, kButtonTop, kButtonWidth, kButtonHeight);
        *targets[i] = button;
    }
    connect(BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TForm1::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TForm1::BitBtn3Click);
    connect(BitBtn4, &QPushButton::clicked, this, &TForm1::BitBtn4Click);

    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    ScrollBox1->setLineWidth(2);
    // Image1's size is set by this class: its width by eventFilter, its height by FormResize and
    // measureAndFit. A resizable widget would be resized by the scroll area as well.
    ScrollBox1->setWidgetResizable(false);
    // Image1 always spans the pane's width, so the pane never scrolls sideways.
    ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setBackground(ScrollBox1->viewport(), QColor(0, 150, 151));
    ScrollBox1->setGeometry(8, 32, 602, 338);

    Image1 = new StretchImage;
    Image1->setObjectName(QStringLiteral("Image1"));
    // The pane's inside at the design size: 602 x 338 less the frame of 2 on each side.
    Image1->resize(598, 334);
    ScrollBox1->setWidget(Image1);
    ScrollBox1->viewport()->installEventFilter(this);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(16, 372, 529, 13);
    // File names are shown as written, even one with angle brackets that Qt could take for rich
    // text.
    Label1->setTextFormat(Qt::PlainText);

    // Tab goes from the pane to Открыть, Вперёд, Назад and Фото 2, which is not the buttons' order
    // on screen.
    setTabOrder(ScrollBox1, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
    setTabOrder(BitBtn2, BitBtn3);
    setTabOrder(BitBtn3, BitBtn4);

    // Installed on the application so that the arrow keys work whichever child has the focus. It
    // comes last because eventFilter uses ScrollBox1 and Image1 at once.
    qApp->installEventFilter(this);
}

void TForm1::FormCreate()
{
    m_state.MainFitMode = 0;
    m_state.MainLastIndex = 0;
    m_state.MainStepsLeft = 0;
    m_state.UseOpenDialog = true;
    m_state.MainListReady = false;
    setAcceptDrops(true);
}

// Scales only the buttons' places, not their size. In a window 927 wide, the first button's centre
// goes from 64.5 to 96.75, so its left edge is 48.25, rounded to 48; at 618 it is 16 again.
void TForm1::layoutControls()
{
    const int w = width();
    const int h = height();
    QPushButton *buttons[] = {BitBtn3, BitBtn1, BitBtn2, BitBtn4};
    for (size_t i = 0; i < std::size(kTopButtons); ++i) {
        // The centre stays at the same fraction of the width as at design size.
        const double centre = (kTopButtons[i].left + kButtonWidth / 2.0) * w / kDesignWidth;
        const int left = int(roundHalfEven(centre - kButtonWidth / 2.0));
        buttons[i]->move(left, kButtonTop);
    }
    // 16 is the margin of 8 on both sides, 49 the 32 above and 17 below. A window smaller than its
    // margins gives an empty pane, not a negative size.
    ScrollBox1->setGeometry(8, 32, std::max(0, w - 16), std::max(0, h - 49));
    Label1->setGeometry(16, h - 15, 529, 13);
}

void TForm1::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutControls();
    // While the window is hidden only the controls are placed; the first showEvent calls
    // FormResize itself.
    if (isVisible())
        FormResize();
}

void TForm1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Centred on the first show only, so the window keeps its place when it comes back after a
    // viewer.
    if (!m_shownOnce) {
        m_shownOnce = true;
        centreOnScreen(this);
        FormResize();
    }
    activateWindow();
    raise();
    setFocus();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    setAcceptDrops(false);
    QWidget::closeEvent(event);
}

void TForm1::FormResize()
{
    // The box is Image1's present size, not the pane's. In a resize, layoutControls has to run
    // first: it resizes the pane, whose viewport passes the new width to Image1 through
    // eventFilter. Without a height from fitMainPhoto, Image1 keeps the one it has.
    m_state.MainBoxHeight = Image1->height();
    m_state.MainBoxWidth = Image1->width();
    if (const auto height = fitMainPhoto(m_state))
        Image1->resize(Image1->width(), *height);
}

// The application's filter also sees objects that are not widgets, hence the isWidgetType test
// before the cast. Keys pressed in another top-level window fail the window() test and are left to
// that window.
bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ScrollBox1->viewport() && event->type() == QEvent::Resize) {
        Image1->resize(ScrollBox1->viewport()->width(), Image1->height());
    } else if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
               static_cast<QWidget *>(watched)->window() == this) {
        // A key that was handled stops here; otherwise the focused button or the pane would act on
        // the same arrow too.
        if (FormShortCut(static_cast<QKeyEvent *>(event)->key()))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool TForm1::FormShortCut(int key)
{
    QScrollBar *bar = ScrollBox1->verticalScrollBar();
    switch (key) {
    case Qt::Key_Down: bar->setValue(bar->value() + 5); return true;
    // The scroll bar keeps its value within its range, so at either end the key moves nothing but
    // is still used up.
    case Qt::Key_Up: bar->setValue(bar->value() - 5); return true;
    case Qt::Key_Left: BitBtn3Click(); return true;
    case Qt::Key_Right: BitBtn2Click(); return true;
    default: return false;
    }
}

void TForm1::loadPhoto(const QString &path, std::function<void()> shown)
{
    // Read on a worker, so that a large or slow photo never stops the window;
    // a photo asked for later wins over one still being read.
    // Decoded for the screen's own pixels (twice the width on a screen at 200%).
    const int widest =
        deviceSize(QSize(std::max(m_platform.screenSize().width(), Image1->width()), 1), devicePixelRatioF()).width();
    if (m_read)
        m_read->cancel();
    m_read = CancelToken();
    // The worker's part holds copies of path and widest and touches no member of the window. All
    // changes to the window are made in the reply.
    runJob(
        Workers::Shown, m_replies.replies(), *m_read,
        [path, widest](const CancelToken &) { return readMainPicture(path, widest); },
        [this, path, shown = std::move(shown)](PictureRead read) {
            // Cleared before anything else, so reading() is already false when shown runs and when
            // photoRead is emitted.
            m_read.reset();
            if (!read.ok()) {
                m_platform.error(this, read.error);
            } else {
                m_picture.take(std::move(read.picture));
                Image1->setPicture(m_picture.image(), m_picture.iccProfile());
                // Set before shown(), because measureAndFit ends in updateLabel, which reads it.
                // After a failed read the earlier picture, path and label stay.
                m_shownPath = path;
                shown();
            }
            emit photoRead();
        });
}

// Needs the new photo already in m_picture, whose size it measures. The box is not refreshed here,
// so it is the one FormResize stored last.
void TForm1::measureAndFit()
{
    measureMainPhoto(m_state, QSize(m_picture.width(), m_picture.height()));
    if (const auto height = fitMainPhoto(m_state))
        Image1->resize(Image1->width(), *height);
    updateLabel();
}

// Serves both the button and a drop. For a drop, dropFiles has put the path in MainFileName and
// cleared UseOpenDialog.
void TForm1::BitBtn1Click()
{
    QString path = m_state.MainFileName;
    if (m_state.UseOpenDialog) {
        const auto chosen = m_platform.openPicture(this, openFilters(), true);
        if (!chosen)
            return;
        path = *chosen;
    } else {
        // Set back before the extension is checked, so that the next click asks with the dialog
        // even when this file is refused.
        m_state.UseOpenDialog = true;
        if (!isMainPictureExtension(path))
            return;
    }
    // The folder's list is built only once the photo has been read, so a photo that cannot be read
    // leaves the earlier list in place.
    loadPhoto(path, [this, path] {
        m_state.MainFileName = path;
        m_state.MainListReady = true;
        buildMainList(m_state);
        // Taken after the list is built. In a folder of five photos MainLastIndex is 4, so four
        // steps are left.
        m_state.MainStepsLeft = m_state.MainLastIndex;
        measureAndFit();
        setFocus();
    });
}

void TForm1::showPhotoAt(int position)
{
    const QString path = m_state.MainPhotoList.value(position);
    // A file that has gone since the list was built is passed over without a message, and the
    // photo on screen stays.
    if (!isRegularFile(path)) {
        updateLabel();
        return;
    }
    loadPhoto(path, [this] { measureAndFit(); });
}

void TForm1::BitBtn2Click()
{
    // No position means there is no step to take, and nothing is read.
    if (const auto position = stepMainForward(m_state))
        showPhotoAt(*position);
}

void TForm1::BitBtn3Click()
{
    if (const auto position = stepMainBack(m_state))
        showPhotoAt(*position);
}

TForm7g *TForm1::viewer() const
{
    // Null before the first viewer is made, and again once the last one made has been deleted,
    // since QPointer clears itself.
    return m_viewer;
}

void TForm1::BitBtn4Click()
{
    // A new viewer each time, owned by this window; it shows this window again
    // when it closes.
    m_viewer = new TForm7g(m_platform, m_viewerState, this);
    hide();
    m_viewer->show();
}

void TForm1::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent *event)
{
    event->acceptProposedAction();
    dropFiles(event->mimeData()->urls());
}

// Also opens the photo given on the command line. A drop without a usable path only brings the
// window forward.
void TForm1::dropFiles(const QList<QUrl> &urls)
{
    activateWindow();
    setFocus();
    const auto path = droppedFileName(urls);
    if (!path)
        return;
    m_state.MainFileName = *path;
    // A folder, for one, stops here, with UseOpenDialog still set, so the next click on the button
    // asks as usual.
    if (isRegularFile(*path)) {
        m_state.UseOpenDialog = false;
        BitBtn1Click();
    }
}

void TForm1::updateLabel()
{
    QString text = m_shownPath;
    // Looked up by the path shown, not by the list's current position, so the number stays right
    // when a step led to no photo. Index 2 with MainLastIndex 11 gives "3 / 12" and the path; a
    // photo not in the list gets its path alone. The path is filled in last, so a "%1" in a file
    // name is not replaced.
    const qsizetype index = m_state.MainPhotoList.indexOf(m_shownPath);
    if (index >= 0 && index <= m_state.MainLastIndex)
        text = QStringLiteral("%1 / %2   %3").arg(index + 1).arg(m_state.MainLastIndex + 1).arg(m_shownPath);
    // Cut in the middle, so that the start of the path and the file name at its end stay readable.
    // The label's width is fixed, so a resize of the window needs no new text.
    Label1->setText(Label1->fontMetrics().elidedText(text, Qt::ElideMiddle, Label1->width()));
    Label1->setToolTip(m_shownPath);
}

} // namespace lumeno
