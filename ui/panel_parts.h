#pragma once
// Small pieces the window's panels are built from.
//
// Thread safety: GUI thread only.

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QStringList>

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

// A pop-up of `items` with an object name, showing the item at `current`.
inline QComboBox* choices(const char* name, const QStringList& items, int current, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->addItems(items);
    box->setCurrentIndex(current);
    return box;
}

// A level in whole dB from `low` to `high`, stepped by 10 dB.
inline QDoubleSpinBox* levelBox(const char* name, double low, double high, double value, QWidget* parent) {
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(name);
    box->setRange(low, high);
    box->setDecimals(0);
    box->setSingleStep(10);
    box->setValue(value);
    box->setSuffix(" dB");
    return box;
}

}  // namespace scopelab::panel
