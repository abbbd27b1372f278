#pragma once

#include "core/jobs.h"
#include "core/main_list.h"
#include "picture_container.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;

namespace lumeno {

class Platform;
class StretchImage;
class TForm7g;
struct ViewerState;

// The main window "Люмено": one photo across the width of a scrolling pane,
// stepping through the pictures of its folder.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    // The viewer state outlives every viewer window that "Фото 2" makes.
    TForm1(Platform &platform, ViewerState &viewerState, QWidget *parent = nullptr);

    const MainState &state() const { return m_state; }
    // Whether a photo is being read (on a worker) to be shown.
    bool reading() const { return m_read.has_value(); }
    // The viewer window "Фото 2" made last, while it is open.
    TForm7g *viewer() const;

    void BitBtn1Click(); // "Открыть"
    void BitBtn2Click(); // "Вперёд"
    void BitBtn3Click(); // "Назад"
    void BitBtn4Click(); // "Фото 2"
    // Opens the first local file of a drop, as a file manager's drop does.
    void dropFiles(const QList<QUrl> &urls);

signals:
    // A photo asked for was read: shown, or its error reported.
    void photoRead();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void FormResize();
    bool FormShortCut(int key);
    void setupWidgets();
    void layoutControls();
    // Reads the photo and, once read, shows it and calls shown; reports the
    // error instead when it cannot be read.
    void loadPhoto(const QString &path, std::function<void()> shown);
    void showPhotoAt(int position);
    void measureAndFit();
    void updateLabel();

    Platform &m_platform;
    MainState m_state;
    PictureContainer m_picture;
    std::optional<CancelToken> m_read; // the photo being read: a later one cancels it, so the last one is shown
    QString m_shownPath;
    bool m_shownOnce = false;
    ViewerState &m_viewerState;
    QPointer<TForm7g> m_viewer;

    QPushButton *BitBtn1 = nullptr;
    QPushButton *BitBtn2 = nullptr;
    QPushButton *BitBtn3 = nullptr;
    QPushButton *BitBtn4 = nullptr;
    QScrollArea *ScrollBox1 = nullptr;
    StretchImage *Image1 = nullptr;
    QLabel *Label1 = nullptr;
    ReplyBox m_replies; // where its reads tell their end
};

} // namespace lumeno
