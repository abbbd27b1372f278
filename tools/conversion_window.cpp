// The conversion tool (client area 472 x 303):
//
//   +--------------------------------------------------+
//   |                 ГОТОВО                             |
//   |   [===============Gauge1=================]        |
//   | Преобразовать в другой формат        [ ] Все файлы |
//   | Копировать все файлы формата   [ ] Одно расширение |
//   | Переместить все файлы формата                      |
//   | +-Panel3: BMP JPEG GIF TIFF PNG (targets)-------+  |
//   | | Panel4 over it: BMP JPEG GIF TIFF / PNG EMF.. |  |
//   | +-----------------------------------------------+  |
//   |   [Выполнить]                        [Закрыть]     |
//   +--------------------------------------------------+

#include "conversion_window.h"

#include "core/batch_run.h"
#include "core/file_commands.h"
#include "core/formats.h"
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
#include <QRadioButton>

namespace lumeno {

namespace {

const QColor kWindowColour(22, 250, 175);
// The colour of an action caption that isn't chosen; chooseAction puts it back when the choice
// moves on.
const QColor kNavy(0, 0, 128);

// The target formats (RadioButton1 to RadioButton5) and the source formats
// (RadioButton6 to RadioButton13, SourceKind 1 to 8).
const PictureFamily kTargets[] = {PictureFamily::Bmp, PictureFamily::Jpeg, PictureFamily::Gif, PictureFamily::Tiff,
                                  PictureFamily::Png};
// The position here ties everything together: entry i belongs to caption i, to button i of
// m_sources and to SourceKind i + 1. Reordering one list alone would make a button act on another
// format.
const PictureFamily kSources[] = {PictureFamily::Bmp, PictureFamily::Jpeg, PictureFamily::Gif, PictureFamily::Tiff,
                                  PictureFamily::Png, PictureFamily::Emf,  PictureFamily::Wmf, PictureFamily::Ico};
// Captions run parallel to the format arrays above. The loops that build the buttons count to a
// fixed 5 and 8, so a new format needs its array, its caption and its loop bound changed together.
const char *const kTargetCaptions[] = {"BMP", "JPEG", "GIF", "TIFF", "PNG"};
const char *const kSourceCaptions[] = {"BMP", "JPEG", "GIF", "TIFF", "PNG", "EMF", "WMF", "ICO"};

} // namespace

TForm10g::TForm10g(Platform &platform, const ViewerState &state, QWidget *owner)
    : ToolRunWindow(owner), m_platform(platform), m_state(state)
{
    setupWidgets();
    // FormCreate
    SelectedAction = 0;
    // Zero means no source format yet. CopyOrMoveByFormat sets 1 to 8 before it uses the value as
    // an index.
    SourceKind = 0;
}

TForm10g::~TForm10g() = default;

void TForm10g::setupWidgets()
{
    setObjectName(QStringLiteral("Form10g"));
    setupToolWindow(this, QStringLiteral("Преобразовать фото  "), QSize(472, 303), kWindowColour);

    makeRunWidgets(QRect(184, 16, 80, 24), QRect(272, 20, 196, 20), this, QRect(24, 56, 417, 17));

    // One row per action caption: the field that receives the label, its texts, its top edge and
    // its click handler. The member pointers let one loop fill three different fields.
    const struct {
        ClickLabel *TForm10g::*member;
        const char *name;
        const char *caption;
        int top;
        void (TForm10g::*handler)();
    } actions[] = {
        {&TForm10g::Label2, "Label2", "Преобразовать в другой формат", 88, &TForm10g::Label2Click},
        {&TForm10g::Label3, "Label3", "Копировать все файлы формата", 120, &TForm10g::Label3Click},
        {&TForm10g::Label4, "Label4", "Переместить все файлы формата", 152, &TForm10g::Label4Click},
    };
    for (const auto &a : actions) {
        // The captions are Russian text in plain char strings, so they need UTF-8 decoding; the
        // object names are ASCII, and Latin-1 is enough.
        auto *label = new ClickLabel(QString::fromUtf8(a.caption), this);
        label->setObjectName(QString::fromLatin1(a.name));
        label->setFont(msSansSerif(16));
        setTextColour(label, kNavy);
        label->move(8, a.top);
        label->adjustSize();
        connect(label, &ClickLabel::clicked, this, a.handler);
        this->*a.member = label;
    }

    CheckBox1 = new QCheckBox(QStringLiteral("Все файлы"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setGeometry(336, 88, 97, 17);
    CheckBox2 = new QCheckBox(QStringLiteral("Одно расширение"), this);
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    CheckBox2->setGeometry(288, 136, 145, 17);
    Panel1 = makeToolButton(this, "Panel1", QStringLiteral("Выполнить"), QRect(24, 256, 113, 25), colours::Aqua);
    Panel2 = makeToolButton(this, "Panel2", QStringLiteral("Закрыть"), QRect(360, 256, 89, 25), QColor(255, 168, 81));
    connect(Panel1, &PanelButton::clicked, this, &TForm10g::Panel1Click);
    connect(Panel2, &PanelButton::clicked, this, &QWidget::close);

    Panel3 = new QWidget(this);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setGeometry(8, 184, 449, 57);
    for (int i = 0; i < 5; ++i) {
        auto *radio = new QRadioButton(QString::fromLatin1(kTargetCaptions[i]), Panel3);
        radio->setObjectName(QStringLiteral("RadioButton%1").arg(i + 1));
        // Steps of 88 put the five buttons at 8, 96, 184, 272 and 360, so the last ends at 440,
        // inside the panel's 449.
        radio->setGeometry(8 + 88 * i, 20, 80, 17);
        m_targets << radio;
    }
    // Being a child of Panel3 and made after the target buttons, Panel4 covers them when visible.
    // It also separates the choices: radio buttons exclude each other only within one parent, so
    // picking a source leaves the target alone.
    Panel4 = new QWidget(Panel3);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    Panel4->setGeometry(0, 0, 449, 57);
    setBackground(Panel4, kWindowColour);
    for (int i = 0; i < 8; ++i) {
        auto *radio = new QRadioButton(QString::fromLatin1(kSourceCaptions[i]), Panel4);
        radio->setObjectName(QStringLiteral("RadioButton%1").arg(i + 6));
        // Two rows of four: button 5, "WMF" being 6, lands in column 1 of the second row, at 118,
        // 32.
        radio->setGeometry(8 + 110 * (i % 4), i < 4 ? 6 : 32, 100, 17);
        m_sources << radio;
    }
    // A source is checked from the start, so copying and moving have a format to work with. No
    // target is checked, which is why converting needs TargetChosen.
    m_sources[1]->setChecked(true); // "JPEG"
    // Panel4 is hidden in its own right, so showing Panel3 later doesn't bring it up as well.
    Panel4->hide();
    Panel3->hide();
    setTabOrder(CheckBox1, CheckBox2);
}

// The three captions all come through here, which keeps the panels, the colours and SelectedAction
// in step. It only prepares the choice; Panel1Click starts the work.
void TForm10g::chooseAction(int action)
{
    Label1->hide();
    TargetChosen = false;
    SelectedAction = action;
    Panel3->show();
    // Panel3 is shown for each action because Panel4 lives inside it. Action 1 takes the cover off
    // to reveal the targets; 2 and 3 put it on to offer the sources.
    Panel4->setVisible(action != 1);
    ClickLabel *labels[] = {Label2, Label3, Label4};
    // Actions count from 1 and labels from 0, so action 2 turns labels[1], Label3, red and the
    // other two navy.
    for (int i = 0; i < 3; ++i)
        setTextColour(labels[i], i + 1 == action ? QColor(Qt::red) : kNavy);
}

void TForm10g::Label2Click()
{
    chooseAction(1);
}

void TForm10g::Label3Click()
{
    chooseAction(2);
}

void TForm10g::Label4Click()
{
    chooseAction(3);
}

void TForm10g::Panel1Click()
{
    if (!readyForCommand())
        return;
    if (SelectedAction == 0)
        return;
    // Copy and move share one method, which looks at SelectedAction again to tell them apart.
    if (SelectedAction != 1) {
        CopyOrMoveByFormat();
        return;
    }
    // Turns the checked button into the extension and MIME type that both convert methods read
    // from the fields. With "GIF" checked, i is 2 and kTargets[2] supplies them. With no button
    // checked, the command ends quietly below.
    for (int i = 0; i < m_targets.size(); ++i) {
        if (m_targets[i]->isChecked()) {
            const FamilyInfo info = familyInfo(kTargets[i]);
            FormatExt = info.extension;
            FormatMime = info.mimeType;
            TargetChosen = true;
        }
    }
    if (!TargetChosen)
        return;
    if (CheckBox1->isChecked())
        convertAll();
    else
        convertOne(m_state.currentPhoto());
}

void TForm10g::convertOne(const QString &source)
{
    if (!isRegularFile(source)) {
        m_platform.message(this, messages::NoFile);
        return;
    }
    // The extension is copied into the lambda, so the name it builds doesn't depend on the field
    // afterwards.
    const OutputQuestion question{
        .proposedName = QFileInfo(source).fileName(),
        .sourceExtension = fileExtension(source),
        .place = [extension = FormatExt](const QString &named) { return replaceLastExtension(named, extension); },
    };
    const auto target = askOutputName(m_platform, this, question);
    if (!target)
        return;
    const auto bytes = convertedPhoto(source, FormatMime);
    // No converted bytes and a failed write lead to the same message; writeOutput is skipped in
    // the first case.
    if (bytes && writeOutput(*target, *bytes).result == WriteResult::Done)
        Label1->show();
    else
        m_platform.message(this,
                           QStringLiteral("Этот файл не преобразуются в формат") + FormatExt + QStringLiteral("типа"));
}

void TForm10g::convertAll()
{
    const auto chosen = m_platform.newFolderName(this, QStringLiteral("Фото1 формата ") + FormatExt);
    // The order of the test matters: the folder is made only once there is a name to dereference.
    if (!chosen || !makeRunFolder(m_platform, this, *chosen, true))
        return;
    const QString folder = *chosen;
    Gauge1->setRange(0, m_state.PhotoLastIndex);
    BatchJob job = conversionJob(m_state.listedPhotos(), folder, FormatExt, FormatMime);
    // This run stops on the S key, whereas copying and moving stop on Ctrl.
    job.stopRequested = [&platform = m_platform] { return platform.isKeyDown(Qt::Key_S); };
    // FormatExt is a field that later commands overwrite, so the run keeps its own copy for the
    // message. That message appears when nothing at all was written; one written file is enough
    // for showDone.
    startRun(std::move(job), folder, [this, extension = FormatExt](const BatchResult &result) {
        if (result.written > 0)
            showDone(result);
        else
            m_platform.message(this, QStringLiteral("Эти файлы не преобразуются в формат") + extension +
                                         QStringLiteral("типа"));
    });
}

void TForm10g::CopyOrMoveByFormat()
{
    for (int i = 0; i < m_sources.size(); ++i) {
        if (m_sources[i]->isChecked()) {
            // With "JPEG" checked, i is 1 and SourceKind becomes 2; the job below takes 1 off
            // again to reach kSources[1]. FormatExt is set here for the proposed folder name.
            SourceKind = i + 1;
            FormatExt = familyInfo(kSources[i]).extension;
        }
    }
    const bool oneExtension = CheckBox2->isChecked();
    const auto chosen = m_platform.newFolderName(this, QStringLiteral("Фото1 формата ") + FormatExt);
    // Done before the answer is tested, so the window is activated after a cancelled question too.
    activateWindow();
    if (!chosen || !makeRunFolder(m_platform, this, *chosen, true))
        return;
    const QString folder = *chosen;
    Gauge1->setRange(0, m_state.PhotoLastIndex);
    // Panel1Click has already dealt with 0 and 1, so anything other than 2 here is 3, a move.
    const Transfer transfer = SelectedAction == 2 ? Transfer::Copy : Transfer::Move;
    BatchJob job = transferJob(m_state.listedPhotos(), folder, kSources[SourceKind - 1], oneExtension, transfer);
    job.stopRequested = [&platform = m_platform] { return platform.isCtrlDown(); };
    // A run that wrote nothing ends without a message, unlike a conversion.
    startRun(std::move(job), folder, [this](const BatchResult &result) {
        if (result.written > 0)
            showDone(result);
    });
}

} // namespace lumeno
