#pragma once

#include "core/viewer_state.h"
#include "window_run.h"

#include <QDialog>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace lumeno {

class ClickLabel;
class Gauge;
class PanelButton;
class Platform;
struct ReducedSize;

// "Масштабирование Фото": the current photo redrawn at a typed width and
// height, or every listed photo reduced by a factor into a new folder.
class TForm11g : public QDialog {
    Q_OBJECT
public:
    TForm11g(Platform &platform, const ViewerState &state, QWidget *owner);
    ~TForm11g() override;
    bool running() const { return m_run && m_run->isRunning(); }
    // Every way of closing (the button, the title bar, Escape) ends a run first.
    void reject() override;

    void CheckBox1Click(); // switches between size and factor mode
    void Panel3Click();    // "Результат": the current photo's reduced size
    void Panel1Click();    // "Выполнить"

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupWidgets();
    void linkSizes(QLineEdit *typed, QLineEdit *other, bool widthTyped);
    std::optional<double> previewFactor();
    std::optional<double> runFactor();
    bool outOfRange(const ReducedSize &size);
    bool sizeRefused(double width, double height, double most);
    void scaleToSize();
    void scaleByFactor();

    Platform &m_platform;
    const ViewerState &m_state;
    double AspectRatio = 0;

    ClickLabel *Label1 = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *Counts = nullptr;
    Gauge *Gauge1 = nullptr;
    QWidget *Panel4 = nullptr;
    QWidget *Panel5 = nullptr;
    QWidget *Panel6 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QLineEdit *Edit2 = nullptr;
    QLineEdit *Edit3 = nullptr;
    QLineEdit *Edit4 = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    PanelButton *Panel1 = nullptr;
    PanelButton *Panel2 = nullptr;
    PanelButton *Panel3 = nullptr;
    QList<QRadioButton *> m_formats; // RadioButton1 to RadioButton5
    std::unique_ptr<WindowRun> m_run;
};

} // namespace lumeno
