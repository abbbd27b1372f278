#pragma once

#include <QLabel>

namespace lumeno {

// A label used as a button: a hand cursor, and clicked() on a left click.
class ClickLabel : public QLabel {
    Q_OBJECT
public:
    explicit ClickLabel(const QString &text, QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

} // namespace lumeno
