#pragma once

#include <QColor>
#include <QWidget>

namespace lumeno {

// A progress gauge: a bar of one colour over a background of another,
// filled in proportion to the progress between its lowest and highest
// values, without any text.
class Gauge : public QWidget {
    Q_OBJECT
public:
    explicit Gauge(QWidget *parent = nullptr);

    void setColours(const QColor &background, const QColor &bar);
    // A range whose highest value is below its lowest (an empty list) shows an empty gauge.
    void setRange(int minimum, int maximum);
    void setProgress(int progress);

    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }
    int progress() const { return m_progress; }

signals:
    void progressSet(int progress); // each time it is set

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_background{0, 255, 255};
    QColor m_bar{13, 134, 255};
    int m_minimum = 0;
    int m_maximum = 100;
    int m_progress = 0;
};

} // namespace lumeno
