#pragma once

#include <QFrame>
#include <QList>

class QRadioButton;

namespace lumeno {

class PanelButton;

// The viewer's strip (Panel2): its panel buttons, and the interval buttons on
// a panel of their own that "< >" widens over the buttons it covers.
class ViewerStrip : public QFrame {
    Q_OBJECT
public:
    explicit ViewerStrip(QWidget *parent);

    // The interval buttons with their intervals in milliseconds ("Руч." first, 0).
    struct Interval {
        QRadioButton *button;
        int milliseconds;
    };
    const QList<Interval> &intervals() const { return m_intervals; }

    // "< >": widens the interval buttons' panel, or narrows it back.
    void toggleIntervals();

    PanelButton *Panel1 = nullptr;  // "Обои"
    PanelButton *Panel3 = nullptr;  // "Вперёд"
    PanelButton *Panel4 = nullptr;  // "Стоп"
    PanelButton *Panel5 = nullptr;  // "Назад"
    PanelButton *Panel6 = nullptr;  // "Открыть"
    PanelButton *Panel7 = nullptr;  // "Копировать"
    PanelButton *Panel8 = nullptr;  // "Предосмотр"
    PanelButton *Panel11 = nullptr; // "< >"
    QFrame *Panel12 = nullptr;

private:
    QList<Interval> m_intervals;
};

} // namespace lumeno
