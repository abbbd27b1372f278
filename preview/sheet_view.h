#pragma once

#include <QImage>
#include <QWidget>
#include <optional>

namespace lumeno {

// The sheet's picture control: shows the sheet's drawing from its top-left
// corner, the background where the drawing does not reach, and a small cross
// where the keyboard points when the cursor cannot be moved.
class SheetView : public QWidget {
    Q_OBJECT
public:
    SheetView(const QImage &sheet, const QColor &background, QWidget *parent = nullptr);

    void setPointer(std::optional<QPoint> point)
    {
        m_pointer = point;
        update();
    }
    // How much of the drawing, from its top, holds the sheet; below it (and
    // below the drawing) the background shows.
    void setDrawnHeight(int height) { m_drawnHeight = height; }

signals:
    void doubleClicked();
    void menuRequested(const QPoint &globalPos);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    const QImage &m_sheet;
    QColor m_background;
    std::optional<QPoint> m_pointer;
    int m_drawnHeight = 1 << 30;
};

} // namespace lumeno
