#pragma once

#include "core/viewer_state.h"
#include "tool_run_window.h"

class QCheckBox;
class QLabel;
class QSlider;

namespace lumeno {

class Gauge;
class PanelButton;
class Platform;
struct BatchResult;

// "Сжать фото": JPEG copies of the current photo, or of every listed photo
// into a new folder, at a quality chosen on a track bar. The originals are
// never changed.
class TForm9g : public ToolRunWindow {
    Q_OBJECT
public:
    TForm9g(Platform &platform, const ViewerState &state, QWidget *owner);
    ~TForm9g() override;

    void Panel1Click(); // "Выполнить"
    void Label1Click(); // hides "ГОТОВО"

private:
    void setupWidgets();
    void compressOne(int quality);
    void compressAll(int quality);
    void finish(const BatchResult &result);

    Platform &m_platform;
    const ViewerState &m_state;

    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QWidget *Panel3 = nullptr;
    QWidget *Panel4 = nullptr;
    QSlider *TrackBar1 = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    PanelButton *Panel1 = nullptr;
    PanelButton *Panel2 = nullptr;
};

} // namespace lumeno
