#pragma once

#include <QWidget>
#include <optional>

namespace lumeno {

class SheetDrawing;

// The sheet's picture control: shows the sheet's drawing from its top-left
// corner, and a small cross where the keyboard points when the cursor cannot
// be moved.
class SheetView : public QWidget {
    Q_OBJECT
public:
    explicit SheetView(const SheetDrawing &drawing, QWidget *parent = nullptr);

    void setPointer(std::optional<QPoint> point)
    {
        m_pointer = point;
        update();
    }

signals:
    void doubleClicked();
    void menuRequested(const QPoint &globalPos);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    const SheetDrawing &m_drawing;
    std::optional<QPoint> m_pointer;
};

} // namespace lumeno
