/*
 * Builds the parts the tool windows have in common: the window's settings, the "ГОТОВО" label with
 * the counts beside it, the gauge and the buttons. The widgets belong to the parent they are
 * given. The counts label follows "ГОТОВО" through an event filter, so code that hides the one
 * need not clear the other.
 */
#include "tool_window.h"

#include "click_label.h"
#include "colours.h"
#include "fonts.h"
#include "gauge.h"
#include "messages.h"
#include "panel_button.h"

#include <QDialog>
#include <QEvent>
#include <QLabel>

namespace lumeno {

void setupToolWindow(QDialog *window, const QString &caption, QSize client, const QColor &colour)
{
    // CustomizeWindowHint drops the default title-bar controls, which leaves the title and the
    // close button named here.
    window->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                           Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Closing deletes the window, so it must be created with new and not be used afterwards.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(caption);
    window->setFixedSize(client);
    window->setFont(tahoma(11));
    setBackground(window, colour);
}

ClickLabel *makeDoneLabel(QWidget *parent, const QRect &place)
{
    auto *label = new ClickLabel(messages::Done, parent);
    label->setObjectName(QStringLiteral("Label1"));
    label->setGeometry(place);
    label->setFont(msSansSerif(19));
    setTextColour(label, Qt::blue);
    label->hide();
    QObject::connect(label, &ClickLabel::clicked, label, &QWidget::hide);
    return label;
}

namespace {

// Empties a label when the watched widget is hidden.
class ClearWhenHidden : public QObject {
public:
    // As a child of the label the filter is destroyed with it, and Qt then stops calling it.
    ClearWhenHidden(QLabel *label, QWidget *watched) : QObject(label), m_label(label)
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Hiding a widget that is already hidden sends no Hide event, so counts set while "ГОТОВО"
        // is hidden stay until it has been shown and hidden again.
        if (event->type() == QEvent::Hide)
            m_label->clear();
        return QObject::eventFilter(watched, event);
    }

private:
    QLabel *m_label;
};

} // namespace

QLabel *makeCountsLabel(QWidget *parent, const QRect &place, QWidget *done)
{
    auto *counts = new QLabel(parent);
    counts->setObjectName(QStringLiteral("Counts"));
    counts->setGeometry(place);
    new ClearWhenHidden(counts, done);
    return counts;
}

Gauge *makeToolGauge(QWidget *parent, const QRect &place)
{
    auto *gauge = new Gauge(parent);
    gauge->setObjectName(QStringLiteral("Gauge1"));
    gauge->setGeometry(place);
    gauge->setColours(colours::Aqua, colours::GaugeBar);
    gauge->setProgress(0);
    return gauge;
}

PanelButton *makeToolButton(QWidget *parent, const char *name, const QString &caption, const QRect &place,
                            const QColor &colour)
{
    auto *button = new PanelButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(place);
    button->setColour(colour);
    button->setFont(msSansSerif(16));
    return button;
}

QString runCounts(int written, int failed)
{
    // 12 written and 0 failed give an empty text; 10 written and 2 failed give "Записано: 10, не
    // удалось: 2".
    if (failed == 0)
        return {};
    return QStringLiteral("Записано: %1, не удалось: %2").arg(written).arg(failed);
}

} // namespace lumeno
