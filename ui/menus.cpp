/*
 * Searches the bar by title without "&", so "&File" and "File" name one menu, and notes the Help
 * action on the way as the place to insert a new menu before.
 */
#include "ui/menus.h"

namespace scopelab {
namespace {

QString plain(QString title) { return title.remove('&'); }

}  // namespace

QMenu* menuTitled(QMenuBar* bar, const QString& title) {
    QAction* help = nullptr;
    for (QAction* action : bar->actions()) {
        QMenu* menu = action->menu();
        if (!menu) continue;
        if (plain(menu->title()) == plain(title)) return menu;
        if (plain(menu->title()) == QObject::tr("Help")) help = action;
    }
    auto* menu = new QMenu(title, bar);
    if (help && plain(title) != QObject::tr("Help")) {
        bar->insertMenu(help, menu);
    } else {
        bar->addMenu(menu);
    }
    return menu;
}

}  // namespace scopelab
