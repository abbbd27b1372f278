#pragma once

#include <QList>
#include <initializer_list>

class QAction;
class QMenu;

namespace lumeno {

// One item of a context menu: its object name (tests find it by that) and caption.
struct MenuItem {
    const char *name;
    const char *caption;
};

// Adds the items to the menu in order, all enabled; returns their actions.
QList<QAction *> addMenuItems(QMenu *menu, std::initializer_list<MenuItem> items);

} // namespace lumeno
