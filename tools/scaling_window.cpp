// The scaling tool (client area 501 x 317):
//
//   +-------------------------------------------------------+
//   |                      ГОТОВО                            |
//   |    [=================Gauge1====================]      |
//   |  +-Panel6 (size mode)---------------------------+      |
//   |  |      Ширина [Edit3]          Высота [Edit4]  |      |  Panel5 (factor
//   |  +----------------------------------------------+      |  mode) lies in
//   |  Фото   4000 / 3000                 [ ] Все файлы      |  the same place:
//   |  ( ) BMP  ( ) JPEG  ( ) GIF  ( ) TIFF  ( ) PNG         |  [Edit1] , [Edit2]
//   |      [Выполнить]                     [Закрыть]         |  [Результат]
//   +-------------------------------------------------------+

#include "scaling_window.h"

#include "core/batch_run.h"
#include "core/file_commands.h"
#include "core/fits.h"
#include "core/formats.h"
#include "core/keys.h"
#include "core/paths.h"
#include "core/rounding.h"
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
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace lumeno {

namespace {

const QColor kWindowColour(47, 249, 203);
const QString kTooSmall = QStringLiteral("Мал масштаб");
const QString kTooLarge = QStringLiteral("Большой масштаб");
const QString kZero = QStringLiteral("Число ровно нулю");
constexpr double kMostTypedSide = 99999;

// Runs parallel to kFormatCaptions and to the radio buttons in m_formats: setupWidgets and
// scaleToSize pair them by index, so a change of order or number here has to be made in the
// captions too.
const PictureFamily kFormats[] = {PictureFamily::Bmp, PictureFamily::Jpeg, PictureFamily::Gif, PictureFamily::Tiff,
                                  PictureFamily::Png};
const char *const kFormatCaptions[] = {"BMP", "JPEG", "GIF", "TIFF", "PNG"};

QLabel *label(QWidget *parent, const char *name, const QString &text, QPoint at, const QFont &font)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFont(font);
    l->move(at);
    l->adjustSize();
    return l;
}

QLineEdit *edit(QWidget *parent, const char *name, const QRect &place, const QFont &font)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setGeometry(place);
    e->setFont(font);
    // Seven digits at most, so a typed side tops out at 9999999 and fits an int.
    e->setMaxLength(7);
    e->setReadOnly(true); // writable only while an accepted key is down
    return e;
}

// The digits among the first 100 characters of a text, in their order.
QString digitsOf(const QString &text)
{
    QString digits;
    for (const QChar c : text.left(100)) {
        if (c >= u'0' && c <= u'9')
            digits += c;
    }
    return digits;
}

} // namespace

TForm11g::TForm11g(Platform &platform, const ViewerState &state, QWidget *owner)
    : ToolRunWindow(owner), m_platform(platform), m_state(state)
{
    setupWidgets();
}

TForm11g::~TForm11g() = default;

void TForm11g::setupWidgets()
{
    setObjectName(QStringLiteral("Form11g"));
    setupToolWindow(this, QStringLiteral("Масштабирование Фото"), QSize(501, 317), kWindowColour);
    // Creates Label1, Gauge1 and the run object, which the click handlers use without a null
    // check.
    makeRunWidgets(QRect(200, 16, 80, 24), QRect(290, 20, 205, 20), this, QRect(32, 48, 425, 17));

    Panel5 = new QWidget(this);
    Panel5->setObjectName(QStringLiteral("Panel5"));
    Panel5->setGeometry(8, 71, 485, 108);
    label(Panel5, "Label3", QStringLiteral("Ввод числа, во сколько  раз будет уменьшено фото"), {70, 10}, font());
    Edit1 = edit(Panel5, "Edit1", QRect(143, 40, 73, 28), msSansSerif(16));
    label(Panel5, "Label2", QStringLiteral(","), {222, 35}, msSansSerif(32));
    Edit2 = edit(Panel5, "Edit2", QRect(238, 40, 73, 28), msSansSerif(16));
    Panel3 =
        makeToolButton(Panel5, "Panel3", QStringLiteral("Результат"), QRect(368, 44, 97, 25), QColor(70, 255, 255));
    Panel3->setFont(font());
    label(Panel5, "Label7", QStringLiteral("Результат"), {7, 80}, font());
    Label5 = label(Panel5, "Label5", {}, {107, 80}, font());
    Label5->resize(153, 16);
    // Panel5 and Panel6 occupy the same rectangle, so just one may show at a time. Hiding this one
    // matches the unchecked CheckBox1: the window starts in size mode.
    Panel5->hide();

    Panel6 = new QWidget(this);
    Panel6->setObjectName(QStringLiteral("Panel6"));
    Panel6->setGeometry(8, 71, 485, 108);
    label(Panel6, "Label8", QStringLiteral("Ширина"), {130, 18}, tahoma(13));
    label(Panel6, "Label9", QStringLiteral("Высота"), {310, 18}, tahoma(13));
    Edit3 = edit(Panel6, "Edit3", QRect(118, 40, 75, 27), tahoma(16));
    Edit4 = edit(Panel6, "Edit4", QRect(296, 40, 75, 27), tahoma(16));

    label(this, "Label6", QStringLiteral("Фото"), {15, 185}, font());
    Label4 = label(this, "Label4", {}, {115, 185}, font());
    Label4->resize(153, 16);
    CheckBox1 = new QCheckBox(QStringLiteral("Все файлы"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setGeometry(328, 185, 97, 17);
    // clicked answers the user alone: a setChecked from code would not switch the panels, and
    // CheckBox1Click would have to be called after it.
    connect(CheckBox1, &QCheckBox::clicked, this, &TForm11g::CheckBox1Click);

    Panel4 = new QWidget(this);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    Panel4->setGeometry(16, 216, 457, 41);
    for (int i = 0; i < 5; ++i) {
        // Sharing Panel4 as parent makes the buttons exclude one another. None starts checked,
        // which scaleToSize takes as leaving the choice to scaledFamily.
        auto *radio = new QRadioButton(QString::fromLatin1(kFormatCaptions[i]), Panel4);
        radio->setObjectName(QStringLiteral("RadioButton%1").arg(i + 1));
        radio->setGeometry(8 + 90 * i, 12, 82, 17);
        m_formats << radio;
    }

    Panel1 = makeToolButton(this, "Panel1", QStringLiteral("Выполнить"), QRect(88, 272, 97, 25), QColor(64, 255, 255));
    Panel2 = makeToolButton(this, "Panel2", QStringLiteral("Закрыть"), QRect(336, 272, 97, 25), QColor(255, 173, 106));
    connect(Panel1, &PanelButton::clicked, this, &TForm11g::Panel1Click);
    // Closing a visible QDialog goes through reject, where ToolRunWindow cancels a run first.
    connect(Panel2, &PanelButton::clicked, this, &QWidget::close);
    connect(Panel3, &PanelButton::clicked, this, &TForm11g::Panel3Click);

    for (QLineEdit *field : {Edit1, Edit2, Edit3, Edit4})
        field->installEventFilter(this);
    connect(Edit3, &QLineEdit::textChanged, this, [this] { linkSizes(Edit3, Edit4, true); });
    connect(Edit4, &QLineEdit::textChanged, this, [this] { linkSizes(Edit4, Edit3, false); });
}

void TForm11g::showEvent(QShowEvent *event)
{
    // FormShow: the photo's size, and its proportion for the link.
    Label4->setText(QStringLiteral("%1 / %2").arg(m_state.PhotoWidth).arg(m_state.PhotoHeight));
    // Width over height, divided as double: 4000 / 3000 gives 1.333, where whole numbers would
    // give 1. A zero height yields infinity or NaN, and linkSizes tests for both.
    AspectRatio = double(m_state.PhotoWidth) / m_state.PhotoHeight;
    ToolRunWindow::showEvent(event);
}

void TForm11g::CheckBox1Click()
{
    Label1->hide();
    const bool factorMode = CheckBox1->isChecked();
    // The format buttons go away with the size fields, since a factor run takes each photo's
    // format from scaledFamily and does not read them.
    Panel4->setVisible(!factorMode);
    Panel6->setVisible(!factorMode);
    Panel5->setVisible(factorMode);
}

// Only the digit keys of the main row, Delete and Backspace change a field:
// it is writable while one of them is down.
bool TForm11g::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sees a key before the field does, so the read-only state set here already governs
    // this press. The event itself is passed on, and a rejected key meets a read-only field.
    auto *field = qobject_cast<QLineEdit *>(watched);
    if (field && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const KeyPress press{key->key(), key->nativeScanCode(), key->modifiers().testFlag(Qt::KeypadModifier)};
        const bool accepted =
            mainRowDigit(press) >= 0 || key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace;
        field->setReadOnly(!accepted);
    } else if (field && event->type() == QEvent::KeyRelease) {
        field->setReadOnly(true);
    }
    return ToolRunWindow::eventFilter(watched, event);
}

// Typing one side puts the other in the photo's proportion; the side set so
// does not echo back, having no focus.
void TForm11g::linkSizes(QLineEdit *typed, QLineEdit *other, bool widthTyped)
{
    // Both fields report here, and setText below fires the other's signal. Without this test the
    // answer would be converted back over the typed side: for a 4000 / 3000 photo, width 2 gives
    // height 1.5, rounded to 2, which would return as 2.67 and turn the width into 3.
    if (!typed->hasFocus())
        return;
    const QString text = typed->text().left(10);
    if (text.isEmpty()) {
        other->clear();
        return;
    }
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok) {
        m_platform.error(this, QStringLiteral("«%1» — не целое число.").arg(text));
        return;
    }
    if (!std::isfinite(AspectRatio) || AspectRatio <= 0)
        return; // no proportion to keep
    // With 4000 / 3000 a typed width of 1000 gives 750, and a typed height of 1000 gives 1333.33,
    // set as 1333.
    const double linked = widthTyped ? value / AspectRatio : value * AspectRatio;
    other->setText(QString::number(roundHalfEven(linked)));
}

// Reads the two fields around the drawn comma as one decimal number, skipping whatever is not a
// digit: "2" and "5" give 2.5. Returns nothing, after telling the user, when there are no digits
// or the number is zero.
std::optional<double> TForm11g::previewFactor()
{
    QString whole = digitsOf(Edit1->text());
    const QString fraction = digitsOf(Edit2->text());
    if (whole.isEmpty() && fraction.isEmpty()) {
        m_platform.message(this, kZero);
        return std::nullopt;
    }
    if (whole.isEmpty())
        whole = QStringLiteral("0");
    const double factor = (whole + u'.' + fraction).toDouble();
    if (factor == 0) {
        m_platform.message(this, kZero);
        return std::nullopt;
    }
    return factor;
}

// The strict reading for a run: a character other than 0 to 9 is an error, where previewFactor
// would drop it. "1a" and "5" are refused here and read as 1.5 there.
std::optional<double> TForm11g::runFactor()
{
    const QString whole = Edit1->text().isEmpty() ? QStringLiteral("0") : Edit1->text();
    const QString fraction = Edit2->text();
    if (Edit1->text().isEmpty() && fraction.isEmpty()) {
        m_platform.message(this, kZero);
        return std::nullopt;
    }
    static const QRegularExpression digits(QStringLiteral("^[0-9]*$"));
    bool ok = digits.match(whole).hasMatch() && digits.match(fraction).hasMatch();
    const double factor = ok ? (whole + u'.' + fraction).toDouble(&ok) : 0;
    if (!ok) {
        m_platform.error(this, QStringLiteral("«%1,%2» — не число.").arg(whole, fraction));
        return std::nullopt;
    }
    // Tested after the error branch, because a failed reading also leaves factor at 0 and would be
    // reported as a zero.
    if (factor == 0) {
        m_platform.message(this, kZero);
        return std::nullopt;
    }
    return factor;
}

// A reduced side beyond the signed 32-bit range: a range error, reported
// before any limit is tested; true (after the report) when so.
bool TForm11g::outOfRange(const ReducedSize &size)
{
    if (size.width <= std::numeric_limits<int>::max() && size.height <= std::numeric_limits<int>::max())
        return false;
    m_platform.error(this, QStringLiteral("Размер выходит за допустимые пределы."));
    return true;
}

// The limits of a size, the lower one tested first; true (after the message) when refused.
bool TForm11g::sizeRefused(double width, double height, double most)
{
    // A size with one side too small and the other too large gets the kTooSmall message alone.
    if (width < kLeastSide || height < kLeastSide) {
        m_platform.message(this, kTooSmall);
        return true;
    }
    if (width > most || height > most) {
        m_platform.message(this, kTooLarge);
        return true;
    }
    return false;
}

// Writes no file. It does not pass through readyForCommand, so a run in progress does not block it
// and the run's label and counts are left alone.
void TForm11g::Panel3Click()
{
    const auto factor = previewFactor();
    if (!factor)
        return;
    const ReducedSize size = reducedSize(m_state.PhotoWidth, m_state.PhotoHeight, *factor);
    if (outOfRange(size))
        return;
    if (!sizeRefused(size.width, size.height, kMostReducedSide))
        Label5->setText(QStringLiteral("%1 / %2").arg(qint64(size.width)).arg(qint64(size.height)));
}

void TForm11g::Panel1Click()
{
    if (!readyForCommand())
        return;
    if (CheckBox1->isChecked())
        scaleByFactor();
    else
        scaleToSize();
}

// Settles the numbers, the limits, the source file and the output name first. The photo is decoded
// and scaled only once a target is chosen, so backing out of the name costs no work.
void TForm11g::scaleToSize()
{
    const QString source = m_state.currentPhoto();
    bool widthOk = false, heightOk = false;
    const int w = Edit3->text().toInt(&widthOk);
    const int h = Edit4->text().toInt(&heightOk);
    if (!widthOk || !heightOk) {
        m_platform.error(this, QStringLiteral("«%1» — не целое число.").arg(widthOk ? Edit4->text() : Edit3->text()));
        return;
    }
    if (sizeRefused(w, h, kMostTypedSide))
        return;
    if (!isRegularFile(source)) {
        m_platform.message(this, messages::NoFile);
        return;
    }
    // Filled by the place callback, which captures it by reference, and read for its MIME type
    // after a target came back; hence declared outside the question.
    FamilyInfo output;
    const OutputQuestion question{
        .proposedName = QFileInfo(source).fileName(),
        .sourceExtension = fileExtension(source),
        .place = [&](const QString &named) -> std::optional<QString> {
            // Starts from the source's own family, or JPEG for one that is written as JPEG, and
            // lets a checked button override it.
            output = scaledFamily(source);
            for (int i = 0; i < m_formats.size(); ++i) {
                if (m_formats[i]->isChecked())
                    output = familyInfo(kFormats[i]);
            }
            if (output.extension.isEmpty())
                return std::nullopt; // no format to write it in
            return replaceLastExtension(named, output.extension);
        },
        .activate = true,
    };
    const auto target = askOutputName(m_platform, this, question);
    if (!target)
        return;
    const auto bytes = scaledPhoto(source, QSize(w, h), output.mimeType);
    // writeOutput only makes new files, so a name taken meanwhile fails here and gets the same
    // message as a photo that cannot be scaled.
    if (bytes && writeOutput(*target, *bytes).result == WriteResult::Done)
        Label1->show();
    else
        m_platform.message(this, QStringLiteral("Этот файл не масштабируется"));
}

// The current photo serves as the test of the factor; scalingJob then works out each listed
// photo's size from its own pixels and skips those outside its limits. The folder is made last, so
// a refused factor leaves no empty folder behind.
void TForm11g::scaleByFactor()
{
    const auto factor = runFactor();
    if (!factor)
        return;
    const ReducedSize size = reducedSize(m_state.PhotoWidth, m_state.PhotoHeight, *factor);
    if (outOfRange(size) || sizeRefused(size.width, size.height, kMostTypedSide))
        return;
    Label5->setText(QStringLiteral("%1 / %2").arg(qint64(size.width)).arg(qint64(size.height)));
    if (!isRegularFile(m_state.currentPhoto())) {
        m_platform.message(this, messages::NoFile);
        return;
    }
    const auto chosen = m_platform.newFolderName(this, QStringLiteral("Масштабированное фото1"));
    if (!chosen || !makeRunFolder(m_platform, this, *chosen, true))
        return;
    const QString folder = *chosen;
    Gauge1->setRange(0, m_state.PhotoLastIndex);
    Edit1->setReadOnly(true);
    Edit2->setReadOnly(true);
    BatchJob job = scalingJob(m_state.listedPhotos(), folder, *factor);
    // Captures the platform rather than the window: the job asks it whether Ctrl is down to learn
    // when to stop.
    job.stopRequested = [&platform = m_platform] { return platform.isCtrlDown(); };
    startRun(std::move(job), folder, [this](const BatchResult &result) {
        // One photo written is enough for "ГОТОВО", with failures told by the counts; the message
        // is for a run that wrote none.
        if (result.written > 0)
            showDone(result);
        else
            m_platform.message(this, QStringLiteral("Эти файлы не масштабируются"));
    });
}

} // namespace lumeno
