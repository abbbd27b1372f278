#pragma once

#include "core/viewer_state.h"
#include "tool_run_window.h"

class QCheckBox;
class QLabel;
class QRadioButton;

namespace lumeno {

class ClickLabel;
class Gauge;
class PanelButton;
class Platform;
struct BatchResult;

// "Преобразовать фото  ": the current photo or the whole list converted to
// BMP, JPEG, GIF, TIFF or PNG, or every listed file of one format copied or
// moved into a new folder.
class TForm10g : public ToolRunWindow {
    Q_OBJECT
public:
    TForm10g(Platform &platform, const ViewerState &state, QWidget *owner);
    ~TForm10g() override;

    void Label2Click(); // convert
    void Label3Click(); // copy
    void Label4Click(); // move
    void Panel1Click(); // "Выполнить"

private:
    void setupWidgets();
    void chooseAction(int action);
    void convertOne(const QString &source);
    void convertAll();
    void CopyOrMoveByFormat();

    Platform &m_platform;
    const ViewerState &m_state;

    // The tool's state, as the window goes.
    int SelectedAction = 0; // 0 none, 1 convert, 2 copy, 3 move
    bool TargetChosen = false;
    QString FormatExt;
    QString FormatMime;
    int SourceKind = 0;

    ClickLabel *Label2 = nullptr;
    ClickLabel *Label3 = nullptr;
    ClickLabel *Label4 = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    QCheckBox *CheckBox2 = nullptr;
    PanelButton *Panel1 = nullptr;
    PanelButton *Panel2 = nullptr;
    QWidget *Panel3 = nullptr;
    QWidget *Panel4 = nullptr;
    QList<QRadioButton *> m_targets; // RadioButton1 to RadioButton5
    QList<QRadioButton *> m_sources; // RadioButton6 to RadioButton13
};

} // namespace lumeno
