#pragma once

#include "core/slide_show.h"
#include "core/viewer_state.h"
#include "delete_dialog.h"
#include "imaging/photo_loader.h"
#include "imaging/surface.h"
#include "imaging/turn_file.h"
#include "preview/preview_window.h"
#include "tools/compression_window.h"
#include "tools/conversion_window.h"
#include "tools/scaling_window.h"

#include "core/jobs.h"

#include <QMargins>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <cstdint>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QRadioButton;

namespace lumeno {

class PanelButton;
class Platform;
class SurfaceView;

// The viewer window's own state, reset whenever a viewer window is made.
struct ViewerWindowState {
    bool FullScreen = false;
    bool PhotoShown = false;
    bool SkipNextRefit = false;
    QString LastCopyFolder;
    QMargins SavedFrame;        // the frame around the client area when full screen began
    bool FolderOpened = false;  // an open has enabled the photo commands
    bool SeveralPhotos = false; // the last open's list holds other than one photo
    bool SteppingItems = false; // the menu's stepping items, once enabled, stay so
    bool StepBackward = false;  // the direction of the last step, for the look-ahead
};

// The viewer window "Tavisel - Фото": the current photo of the opened folder
// fitted above a strip of panel buttons; stepping, the slide show, full screen
// and the commands on the current photo's file.
class TForm7g : public QWidget {
    Q_OBJECT
public:
    TForm7g(Platform &platform, ViewerState &state, QWidget *owner);
    ~TForm7g() override;

    static inline const QString NoFileText = QStringLiteral("                     НЕТ ФАЙЛА. ФАЙЛ ПРОПУЩЕН");

    // Loads the current photo if needed, fits it and draws it.
    void ipl();

    void Panel6Click();  // "Открыть"
    void Panel3Click();  // "Вперёд"
    void Panel4Click();  // "Стоп"
    void Panel5Click();  // "Назад"
    void Panel11Click(); // "< >"
    void Timer1Timer() { m_show.tick(); }
    void Timer2Timer();
    void Image1DblClick();
    void dropFiles(const QList<QUrl> &urls);
    void mn4Click();    // copy the current file (also "Копировать")
    void mn5Click();    // move it
    void mn6Click();    // delete it, after the confirmation
    void pG1Click();    // turn it right and save it over itself
    void F1Click();     // turn it left
    void Panel1Click(); // "Обои": the photo becomes the desktop's wallpaper
    void Panel8Click(); // "Предосмотр": the sheet of thumbnails
    void mn7Click();    // "Сжать фото"
    void mn8Click();    // "Преобразовать, коп. перем. файлы"
    void mn10Click();   // "Масштабировать фото"
    TForm8 *form8() const { return Form8; }
    TForm14 *form14() const { return Form14; }
    TForm9g *form9g() const { return Form9g; }
    TForm10g *form10g() const { return Form10g; }
    TForm11g *form11g() const { return Form11g; }

    const ViewerWindowState &windowState() const { return m_window; }
    const SlideShow &slideShow() const { return m_show; }
    bool turning() const { return m_turn.has_value(); } // a turn is being written
    bool loading() const { return m_loader.loading(); } // the current photo is being decoded
    const imaging::Picture &currentBitmap() const { return m_loader.current(); }
    imaging::PhotoLoader &loader() { return m_loader; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupWidgets();
    void setupStrip();
    void setupMenu();
    void FormCreate();
    void FormResize();
    void layoutControls();
    void updateActions();
    void colour(SlideShow::Scheme scheme);
    void step(bool backward);
    void chooseInterval(QRadioButton *button, int milliseconds);
    void RadioButton9Click();
    void releaseBitmap();
    bool followPixelRatio();
    QSize photoArea() const; // where the photo is fitted, in logical pixels
    bool loadCurrent();
    imaging::DrawnSize drawnSize() const;
    void drawPhoto(const QRect &place);
    void lookAhead();
    QString beginFileCommand();
    void rotate(imaging::TurnDirection direction);
    void turnEnded(const QString &path, const imaging::TurnOutcome &turned);
    // While a turn is being written, a command on the photo's file waits for
    // it (true); they run in order once it is done.
    bool waitsForTurn(void (TForm7g::*command)());
    bool FormShortCut(const KeyPress &press);
    void chooseByKey(QRadioButton *button);
    template <typename Tool>
    void startTool(QPointer<Tool> &tool);
    void enterFullScreen();
    void leaveFullScreen();

    Platform &m_platform;
    ViewerState &m_state;
    ViewerWindowState m_window;
    SlideShow m_show;
    imaging::PhotoLoader m_loader;
    std::optional<CancelToken> m_turn; // the turn being written, if one is
    std::vector<void (TForm7g::*)()> m_afterTurn;
    bool m_shownOnce = false;
    QPointer<TForm8> Form8;
    QPointer<TForm14> Form14;
    QPointer<TForm9g> Form9g;
    QPointer<TForm10g> Form10g;
    QPointer<TForm11g> Form11g;

    QTimer Timer2;
    QFrame *Panel13 = nullptr;
    SurfaceView *Image1 = nullptr;
    QFrame *Panel2 = nullptr;
    QFrame *Panel12 = nullptr;
    PanelButton *Panel1 = nullptr;
    PanelButton *Panel3 = nullptr;
    PanelButton *Panel4 = nullptr;
    PanelButton *Panel5 = nullptr;
    PanelButton *Panel6 = nullptr;
    PanelButton *Panel7 = nullptr;
    PanelButton *Panel8 = nullptr;
    PanelButton *Panel11 = nullptr;
    QRadioButton *RadioButton9 = nullptr;
    QRadioButton *RadioButton1 = nullptr, *RadioButton2 = nullptr, *RadioButton3 = nullptr, *RadioButton4 = nullptr,
                 *RadioButton5 = nullptr, *RadioButton6 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *m_failure = nullptr; // why the current photo is not shown
    ReplyBox m_replies;          // where its jobs tell their end
    QMenu *PopupMenu1 = nullptr;
    QAction *mn1 = nullptr, *mn2 = nullptr, *mn3 = nullptr, *mn4 = nullptr, *mn5 = nullptr, *mn6 = nullptr,
            *mn7 = nullptr, *mn8 = nullptr, *mn10 = nullptr, *pG1 = nullptr, *F1 = nullptr, *mn11 = nullptr;
};

} // namespace lumeno
