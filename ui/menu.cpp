/*
 * Fills a menu from name and caption pairs and returns the new actions in the same order; the menu
 * owns them.
 */
#include "menu.h"

#include <QAction>
#include <QMenu>

namespace lumeno {

QList<QAction *> addMenuItems(QMenu *menu, std::initializer_list<MenuItem> items)
{
    QList<QAction *> actions;
    for (const MenuItem &item : items) {
        QAction *action = menu->addAction(QString::fromUtf8(item.caption));
        action->setObjectName(QString::fromLatin1(item.name));
        actions << action;
    }
    return actions;
}

} // namespace lumeno
