/*
 * Builds the viewer's button strip from two tables, one for the panel buttons and one for the
 * slide show intervals. The interval buttons sit on a child panel that normally shows just the
 * manual one and can be widened over its neighbours. Qt's parent links own the widgets; the strip
 * connects no signals itself, but exposes the buttons and the list of intervals to its user.
 */
#include "viewer_strip.h"

#include "ui/colours.h"
#include "ui/fonts.h"
#include "ui/panel_button.h"

#include <QRadioButton>

namespace lumeno {

namespace {
// Starting at x = 34, the narrow panel ends at 82, just before Panel8 at 83, and shows only
// "Руч.", since the next button begins at 58. The wide one ends at 291, which covers Panel8,
// Panel5 and Panel4 and has room for the last button, ending at 250.
constexpr int kNarrowIntervals = 48;
constexpr int kWideIntervals = 257;
} // namespace

ViewerStrip::ViewerStrip(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("Panel2"));
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setBackground(this, colours::Panel);
    setFont(msSansSerif(13));
    setGeometry(104, 472, 550, 25);

    // Each row names the public member that receives its button, so a new button needs a field in
    // the class and a row here.
    const struct {
        PanelButton *ViewerStrip::*member;
        const char *name;
        const char *caption;
        const char *hint;
        QRect place;
    } buttons[] = {
        {&ViewerStrip::Panel11, "Panel11", "< >", "Нажмите клавишу 9", {2, 3, 30, 20}},
        {&ViewerStrip::Panel8, "Panel8", "Предосмотр", "Нажмите клавишу - Enter, Пробел", {83, 2, 89, 20}},
        {&ViewerStrip::Panel5, "Panel5", "Назад", "Стрелка влево", {174, 3, 58, 20}},
        {&ViewerStrip::Panel4, "Panel4", "Стоп", "Стрелка вниз", {235, 3, 56, 20}},
        {&ViewerStrip::Panel3, "Panel3", "Вперёд", "Стрелка вправо", {290, 3, 60, 20}},
        {&ViewerStrip::Panel7, "Panel7", "Копировать", "Стрелка вверх", {349, 3, 84, 20}},
        {&ViewerStrip::Panel6, "Panel6", "Открыть", "", {432, 3, 65, 20}},
        {&ViewerStrip::Panel1, "Panel1", "Обои", "Установить обои на рабочий стол - F2", {499, 3, 48, 20}},
    };
    for (const auto &b : buttons) {
        // Captions and hints hold Cyrillic text and are decoded as UTF-8; the object names are
        // plain Latin.
        auto *panel = new PanelButton(QString::fromUtf8(b.caption), this);
        panel->setObjectName(QString::fromLatin1(b.name));
        panel->setToolTip(QString::fromUtf8(b.hint));
        panel->setGeometry(b.place);
        panel->setColour(colours::Panel);
        this->*b.member = panel;
    }

    // Made last, so the panel lies above the buttons it covers when widened.
    Panel12 = new QFrame(this);
    Panel12->setObjectName(QStringLiteral("Panel12"));
    setBackground(Panel12, colours::Panel);
    Panel12->setGeometry(34, 0, kNarrowIntervals, 25);
    const struct {
        const char *name;
        const char *caption;
        const char *hint;
        QRect place;
        int interval; // 0: manual
    } intervals[] = {
        {"RadioButton9", "Руч.", "Нажмите клавишу 8", {0, 3, 46, 17}, 0},
        {"RadioButton1", "1", "Нажмите клавишу 1", {58, 3, 30, 20}, 1000},
        {"RadioButton2", "2", "Нажмите клавишу 2", {88, 3, 30, 20}, 2000},
        {"RadioButton3", "3", "Нажмите клавишу 3", {118, 3, 30, 20}, 3000},
        {"RadioButton4", "5", "Нажмите клавишу 5", {148, 3, 30, 20}, 5000},
        {"RadioButton5", "10", "Нажмите клавишу 6", {178, 3, 36, 20}, 10000},
        {"RadioButton6", "20", "Нажмите клавишу 7", {214, 3, 36, 20}, 20000},
    };
    for (const auto &r : intervals) {
        auto *radio = new QRadioButton(QString::fromUtf8(r.caption), Panel12);
        radio->setObjectName(QString::fromLatin1(r.name));
        radio->setToolTip(QString::fromUtf8(r.hint));
        radio->setGeometry(r.place);
        setBackground(radio, colours::Panel);
        // Manual is the initial choice. Radio buttons with the same parent exclude each other, so
        // checking another one later clears it.
        radio->setChecked(r.interval == 0);
        // Keeps the table's order, so the manual entry stays first.
        m_intervals.append({radio, r.interval});
    }
}

void ViewerStrip::toggleIntervals()
{
    // The current width is the only record of the state, so nothing else may resize this panel to
    // a width in between.
    Panel12->resize(Panel12->width() > kNarrowIntervals ? kNarrowIntervals : kWideIntervals, Panel12->height());
}

} // namespace lumeno
