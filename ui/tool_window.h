#pragma once

#include <QColor>
#include <QRect>
#include <QString>

class QDialog;
class QLabel;
class QWidget;

namespace lumeno {

class ClickLabel;
class Gauge;
class PanelButton;

// The tools' windows alike: a caption, a fixed client size, one background
// colour, Tahoma 8 pt, only the close button in the title bar, freed when
// closed, centred on the screen when shown.
void setupToolWindow(QDialog *window, const QString &caption, QSize client, const QColor &colour);

// "ГОТОВО": blue, MS Sans Serif 19 px, hidden until a run ends well; a click hides it.
ClickLabel *makeDoneLabel(QWidget *parent, const QRect &place);

// What a bulk run did, beside "ГОТОВО" (the counts of runCounts): emptied
// whenever "ГОТОВО" is hidden, so the two go together.
QLabel *makeCountsLabel(QWidget *parent, const QRect &place, QWidget *done);

// A progress gauge of the tools: aqua, the bar RGB 13,134,255, progress 0.
Gauge *makeToolGauge(QWidget *parent, const QRect &place);

// A panel button of the tools ("Выполнить", "Закрыть"): MS Sans Serif 16 px.
PanelButton *makeToolButton(QWidget *parent, const char *name, const QString &caption, const QRect &place,
                            const QColor &colour);

// What a bulk run did, for beside "ГОТОВО" when some photos failed; empty when none did.
QString runCounts(int written, int failed);

} // namespace lumeno
