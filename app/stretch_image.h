#pragma once

#include <QImage>
#include <QPixmap>
#include <QWidget>

namespace lumeno {

// A picture control that stretches its picture over its whole rectangle,
// proportions or not. The scaled copy is made once per size, not per paint.
class StretchImage : public QWidget {
    Q_OBJECT
public:
    explicit StretchImage(QWidget *parent = nullptr);

    // The picture, its pixels in the colour space of the profile (empty: sRGB).
    void setPicture(const QImage &image, const QByteArray &icc = {});
    const QImage &picture() const { return m_image; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
    QPixmap m_scaled;
    QByteArray m_icc;
};

} // namespace lumeno
