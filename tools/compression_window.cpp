// The compression tool (client area 514 x 223):
//
//   +------------------------------------------------------+
//   |                    ГОТОВО                              |
//   |  +-Panel3---------------------------------------+     |
//   |  | Выберите величину сжатия               70    |     |
//   |  | [========TrackBar1 0..100=========]           |     |
//   |  +----------------------------------------------+     |  Panel4 with the
//   |  [ ] Сжать все файлы   [Выполнить]     [Закрыть]      |  gauge covers
//   +------------------------------------------------------+  Panel3 in a run

#include "compression_window.h"

#include "core/batch_run.h"
#include "core/file_commands.h"
#include "core/paths.h"
#include "platform/platform.h"
#include "run_folder.h"
#include "tool_runs.h"
#include "ui/click_label.h"
#include "ui/colours.h"
#include "ui/fonts.h"
#include "ui/gauge.h"
#include "ui/messages.h"
#include "ui/output_name.h"
#include "ui/panel_button.h"
#include "ui/tool_window.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QSlider>

namespace lumeno {

namespace {
// Panel4 is painted in the window's own colour, so when it covers Panel3 that area looks like bare
// window.
const QColor kWindowColour(22, 250, 175);
} // namespace

// Both references are kept, not copied, so the platform and the viewer state must outlive this
// window.
TForm9g::TForm9g(Platform &platform, const ViewerState &state, QWidget *owner)
    : ToolRunWindow(owner), m_platform(platform), m_state(state)
{
    setupWidgets();
}

TForm9g::~TForm9g() = default;

void TForm9g::setupWidgets()
{
    setObjectName(QStringLiteral("Form9g"));
    setupToolWindow(this, QStringLiteral("Сжать фото"), QSize(514, 223), kWindowColour);

    Panel3 = new QWidget(this);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setGeometry(8, 56, 489, 89);
    Label2 = new QLabel(QStringLiteral("Выберите величину сжатия"), Panel3);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->move(16, 16);
    Label2->setFont(msSansSerif(13));
    Label2->adjustSize();
    Label3 = new QLabel(QStringLiteral("70"), Panel3);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->move(424, 8);
    Label3->setFont(msSansSerif(19));
    setTextColour(Label3, Qt::blue);
    Label3->resize(60, 24);
    TrackBar1 = new QSlider(Qt::Horizontal, Panel3);
    TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
    TrackBar1->setGeometry(8, 40, 473, 45);
    TrackBar1->setRange(0, 100);
    // The value is set before the valueChanged connection below exists, so this call doesn't write
    // to Label3. The "70" typed into Label3 must therefore be changed together with this number.
    TrackBar1->setValue(70);
    TrackBar1->setSingleStep(2); // the arrow keys
    TrackBar1->setPageStep(10);
    TrackBar1->setTickPosition(QSlider::TicksBelow);
    TrackBar1->setTickInterval(10);
    connect(TrackBar1, &QSlider::valueChanged, this, [this](int value) {
        Label3->setText(QString::number(value)); // TrackBar1Change
    });
    // Panel4 is a child of Panel3, made after the labels and the slider, so it stacks above them.
    // At 0, 0 with Panel3's own 489 x 89 it hides them all. Hiding Panel3 instead would hide the
    // gauge as well.
    Panel4 = new QWidget(Panel3);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    Panel4->setGeometry(0, 0, 489, 89);
    setBackground(Panel4, kWindowColour);
    // Panel4 has to exist by now, because it is passed in as the holder of the gauge. The last
    // rectangle is in Panel4's coordinates, not the window's.
    makeRunWidgets(QRect(200, 16, 80, 24), QRect(290, 20, 220, 20), Panel4, QRect(8, 32, 473, 20));
    Panel4->hide();

    CheckBox1 = new QCheckBox(QStringLiteral("Сжать все файлы"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setGeometry(16, 176, 160, 17);
    CheckBox1->setFont(msSansSerif(13));
    Panel1 = makeToolButton(this, "Panel1", QStringLiteral("Выполнить"), QRect(184, 176, 105, 25), colours::Aqua);
    Panel2 = makeToolButton(this, "Panel2", QStringLiteral("Закрыть"), QRect(400, 176, 89, 25), QColor(255, 172, 89));
    connect(Panel1, &PanelButton::clicked, this, &TForm9g::Panel1Click);
    connect(Panel2, &PanelButton::clicked, this, &QWidget::close);

    // Each call links one pair, so the order of the three calls builds the chain CheckBox1,
    // Panel1, Panel2, TrackBar1.
    setTabOrder(CheckBox1, Panel1);
    setTabOrder(Panel1, Panel2);
    setTabOrder(Panel2, TrackBar1);
    // With TabFocus the buttons can be reached from the keyboard, but a mouse click doesn't move
    // the focus to them.
    for (QWidget *panel : {static_cast<QWidget *>(Panel1), static_cast<QWidget *>(Panel2)})
        panel->setFocusPolicy(Qt::TabFocus);
}

void TForm9g::Label1Click()
{
    Label1->hide();
}

void TForm9g::Panel1Click()
{
    if (!readyForCommand())
        return;
    // The slider is read once, and the number from 0 to 100 is passed on by value. Moving the
    // slider later can't change a command already started.
    const int quality = TrackBar1->value();
    if (CheckBox1->isChecked())
        compressAll(quality);
    else
        compressOne(quality);
}

// Compresses the current photo under a name the user gives. A missing file ends in a message and a
// refused name ends silently; both leave Label1 and Counts as they were.
void TForm9g::compressOne(int quality)
{
    const QString source = m_state.currentPhoto();
    if (!isRegularFile(source)) {
        m_platform.message(this, messages::NoFile);
        return;
    }
    // The extension is replaced by jpg whatever the source was, because the bytes written are
    // JPEG.
    const OutputQuestion question{
        .proposedName = QFileInfo(source).fileName(),
        .sourceExtension = fileExtension(source),
        .place = [](const QString &named) { return replaceLastExtension(named, QStringLiteral("jpg")); },
        .activate = true,
        .focus = true,
    };
    const auto target = askOutputName(m_platform, this, question);
    if (!target)
        return;
    const auto bytes = compressedPhoto(source, quality);
    // The && matters: when compression gives no bytes, writeOutput isn't called and the target
    // isn't touched.
    const bool written = bytes && writeOutput(*target, *bytes).result == WriteResult::Done;
    // A single photo is reported as a batch of one, so finish serves both paths: 1 written and 0
    // failed, or 0 written and 1 failed.
    finish(BatchResult{written ? 1 : 0, written ? 0 : 1, 0, false});
}

void TForm9g::compressAll(int quality)
{
    Gauge1->setRange(0, m_state.PhotoLastIndex);
    const auto chosen = m_platform.newFolderName(this, QStringLiteral("Сжатое фото1"));
    if (!chosen)
        return;
    // From here on this shortened name is the folder. The job and startRun must get the same
    // string that makeRunFolder was given, not the raw answer.
    const QString folder = withoutExtension(*chosen);
    if (!makeRunFolder(m_platform, this, folder, false))
        return;
    // Shown only after the last early return, since finish is what hides it again. Any earlier and
    // a cancelled question would leave the slider covered.
    Panel4->show();
    BatchJob job = compressionJob(m_state.listedPhotos(), folder, quality);
    // The capture refers to the Platform object itself, so the check for Ctrl doesn't go through
    // this window.
    job.stopRequested = [&platform = m_platform] { return platform.isCtrlDown(); };
    startRun(std::move(job), folder, [this](const BatchResult &result) { finish(result); });
}

// Ends both kinds of run. With 3 written and 1 failed, Label1 appears and Counts gets runCounts(3,
// 1). With 0 written and 2 failed, Label1 stays hidden and Counts reads "Не записано: 2". With
// neither, Counts is emptied.
void TForm9g::finish(const BatchResult &result)
{
    Label1->setVisible(result.written > 0);
    Counts->setText(result.written > 0  ? runCounts(result.written, result.failed)
                    : result.failed > 0 ? QStringLiteral("Не записано: %1").arg(result.failed)
                                        : QString());
    Gauge1->setProgress(0);
    Panel4->hide();
}

} // namespace lumeno
