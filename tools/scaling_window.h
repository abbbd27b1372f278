#pragma once

#include "core/viewer_state.h"
#include "tool_run_window.h"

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
class TForm11g : public ToolRunWindow {
    Q_OBJECT
public:
    TForm11g(Platform &platform, const ViewerState &state, QWidget *owner);
    ~TForm11g() override;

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

    QLabel *Label4 = nullptr;
    QLabel *Label5 = nullptr;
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
};

} // namespace lumeno
