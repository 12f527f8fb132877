#pragma once
// The window's menus are found by their title, or made when there is none yet,
// so that every part of the window can add its own actions to File, View or
// Help without knowing who made the menu.
//
// Thread safety: GUI thread only.

#include <QMenu>
#include <QMenuBar>
#include <QString>

namespace scopelab {

// The menu of `bar` whose title, without its "&" mnemonic marks, equals that
// of `title`; made with `title` and added at the end when there is none.
// Help stays last: a menu made later goes before it.
QMenu* menuTitled(QMenuBar* bar, const QString& title);

}  // namespace scopelab
