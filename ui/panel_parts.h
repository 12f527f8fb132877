#pragma once
// Small pieces the window's panels are built from.
//
// Thread safety: GUI thread only.

#include <QLabel>
#include <QPushButton>
#include <QString>

namespace scopelab::panel {

// A push button with an object name (the tests find widgets by name).
inline QPushButton* button(const QString& title, const char* name, QWidget* parent) {
    auto* b = new QPushButton(title, parent);
    b->setObjectName(name);
    return b;
}

// A centred label over a control.
inline QLabel* caption(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

// A label whose width is that of its widest text, so a changing value moves nothing.
inline void fixWidthFor(QLabel* label, const QString& widest) {
    label->setFixedWidth(label->fontMetrics().horizontalAdvance(widest) + 6);
}

}  // namespace scopelab::panel
