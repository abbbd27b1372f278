#pragma once

#include <QColor>
#include <QFrame>

class QLabel;

namespace lumeno {

// A raised panel with a hand cursor used as a push button: a bevel of 2
// pixels, a background colour, a centred caption, and clicked() on a left
// click while enabled.
class PanelButton : public QFrame {
    Q_OBJECT
public:
    PanelButton(const QString &caption, QWidget *parent = nullptr);

    void setColour(const QColor &colour);
    QColor colour() const { return m_colour; }
    QString text() const;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QLabel *m_caption;
    QColor m_colour;
    bool m_pressed = false;
};

} // namespace lumeno
