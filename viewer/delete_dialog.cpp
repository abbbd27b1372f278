/*
 * Asks before deleting a file and deletes it in up to two steps. The first "Да" tries the trash;
 * if that is refused, m_trashRefused is set and the window stays open with a new question, so that
 * the next "Да" deletes for good. "Нет" closes the window at either step and leaves the file
 * alone.
 */
#include "delete_dialog.h"

#include "core/file_commands.h"
#include "ui/messages.h"
#include "ui/panel_button.h"
#include "core/paths.h"
#include "platform/platform.h"
#include "platform/window_placement.h"

#include <QFileInfo>
#include <QLabel>

namespace lumeno {

TForm8::TForm8(Platform &platform, const QString &deleteTarget, QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint |
                         Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_platform(platform), DeleteTarget(deleteTarget)
{
    setObjectName(QStringLiteral("Form8"));
    // Closing frees the window, so it must be created with new. Qt defers the deletion, which lets
    // a click handler call close() and still return through the button that called it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Подтверждение удаления файла"));
    setFixedSize(382, 146);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(16);
    setFont(font);
    QPalette back = palette();
    back.setColor(QPalette::Window, QColor(94, 253, 182));
    setPalette(back);
    setAutoFillBackground(true);

    Label1 = new QLabel(QStringLiteral("Вы действительно хотите удалить файл"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(8, 8, 316, 20);
    Label1->setWordWrap(true);
    Label2 = new QLabel(u'"' + QFileInfo(DeleteTarget).fileName() + u'"', this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(8, 40, 361, 65);
    Label2->setWordWrap(true);
    Label2->setTextFormat(Qt::PlainText); // the name exactly, never read as markup
    Label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    Panel1 = new PanelButton(QStringLiteral("Да"), this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(112, 112, 80, 25);
    Panel1->setColour(QColor(255, 175, 55));
    Panel2 = new PanelButton(QStringLiteral("Нет"), this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setGeometry(280, 112, 80, 25);
    Panel2->setColour(QColor(0, 255, 255));
    connect(Panel1, &PanelButton::clicked, this, &TForm8::Panel1Click);
    connect(Panel2, &PanelButton::clicked, this, &TForm8::Panel2Click);
}

void TForm8::showEvent(QShowEvent *event)
{
    // Centred on the screen, not on the viewer that owns it.
    if (!m_placed) {
        // Set once, so a window shown again stays where the user moved it.
        m_placed = true;
        centreOnScreen(this);
    }
    QDialog::showEvent(event);
}

void TForm8::Panel1Click()
{
    // Asked at each "Да", the second included, because the file can disappear while the question
    // is on the screen.
    if (!isRegularFile(DeleteTarget)) {
        m_platform.message(this, messages::NoFile);
        close();
        return;
    }
    if (!m_trashRefused) {
        if (moveToTrash(DeleteTarget).result == FileResult::Ok) {
            close();
            return;
        }
        // The user said "to the trash": for good only when asked again.
        m_trashRefused = true;
        Label1->setText(TrashRefused);
        // The second question is longer, so the label grows from 316 by 20 to 366 by 34 pixels.
        // Moved up to 4, it ends at 38, just above Label2 at 40.
        Label1->setGeometry(8, 4, 366, 34);
        return;
    }
    const FileOutcome deleted = deleteForGood(DeleteTarget);
    // The box comes before close() because this window is its parent. The window closes after a
    // failure too, so another try means opening it again.
    if (deleted.result != FileResult::Ok)
        m_platform.error(this, QStringLiteral("Не удалось удалить файл \"%1\": %2").arg(DeleteTarget, deleted.error));
    close();
}

void TForm8::Panel2Click()
{
    close();
}

} // namespace lumeno
