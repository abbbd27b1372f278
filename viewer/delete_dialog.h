#pragma once

#include <QDialog>

class QLabel;

namespace lumeno {

class PanelButton;
class Platform;

// "Подтверждение удаления файла": asks before the viewer's current file is
// deleted. "Да" moves it to the trash; "Нет" and the close box keep it. When
// the trash cannot take the file, the window asks again, and a second "Да"
// deletes it for good.
class TForm8 : public QDialog {
    Q_OBJECT
public:
    TForm8(Platform &platform, const QString &deleteTarget, QWidget *owner);

    const QString &deleteTarget() const { return DeleteTarget; }

    void Panel1Click(); // "Да"
    void Panel2Click(); // "Нет"
    // The second question: the trash refused the file.
    static inline const QString TrashRefused =
        QStringLiteral("Не удалось переместить файл в корзину. Удалить его навсегда?");

protected:
    void showEvent(QShowEvent *event) override;

private:
    Platform &m_platform;
    QString DeleteTarget;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    PanelButton *Panel1 = nullptr;
    PanelButton *Panel2 = nullptr;
    bool m_placed = false;
    bool m_trashRefused = false;
};

} // namespace lumeno
