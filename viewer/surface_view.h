#pragma once

#include <QImage>
#include <QWidget>

namespace lumeno {

// Shows the top-left part of a drawing surface that is larger than the
// control; the surface is drawn on elsewhere and reused for every photo. Its
// pixels are the screen's (its device pixel ratio set to the screen's).
class SurfaceView : public QWidget {
    Q_OBJECT
public:
    explicit SurfaceView(QWidget *parent = nullptr);

    QImage &surface() { return m_surface; }
    const QImage &surface() const { return m_surface; }

signals:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QImage m_surface;
};

} // namespace lumeno
