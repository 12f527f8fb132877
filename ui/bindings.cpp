/*
 * Ties Qt widgets to the program's control models. Each bound widget is first set from its model
 * and only then connected, so building one does not write back to the model. Device menus and text
 * fields also follow later changes of the model through its change callback, while popups, sliders
 * and dials only pass changes from the widget on. Models are captured by reference and must
 * outlive their widgets.
 */
#include "ui/bindings.h"

#include <QFontDatabase>

#include <cmath>

namespace scopelab::bindings {

QComboBox* popup(const std::vector<PopupItem>& items, PopupControl& model,
                 std::function<void(const PopupControl&)> action, const char* name, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    model.setItems(items);
    for (const PopupItem& item : items) box->addItem(QString::fromStdString(item.title), item.tag);
    // findData gives -1 for a tag that is not in the list; the box then stays on its first item
    // and the model keeps its tag.
    const int current = box->findData(model.selectedTag());
    if (current >= 0) box->setCurrentIndex(current);
    QObject::connect(box, &QComboBox::currentIndexChanged, box, [box, &model, action](int index) {
        if (index < 0) return;
        // The model is updated before the action runs, so the action reads the new tag from it.
        model.selectTag(box->itemData(index).toInt());
        if (action) action(model);
    });
    return box;
}

QComboBox* deviceMenu(PopupControl& model, const char* name, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    auto refresh = [box, &model] {
        // Clearing and refilling move the current index. Unblocked, those signals would overwrite
        // the model's selection with the first item's tag.
        const QSignalBlocker block(box);
        box->clear();
        for (const PopupItem& item : model.items()) box->addItem(QString::fromStdString(item.title), item.tag);
        const int current = box->findData(model.selectedTag());
        // Falling back to the first row changes only what is shown; the model's tag stays.
        box->setCurrentIndex(current >= 0 ? current : 0);
    };
    refresh();
    model.setOnChange(refresh);
    // The callback holds a raw pointer to the box, so it must go when the box does.
    QObject::connect(box, &QComboBox::destroyed, box, [&model] { model.setOnChange(nullptr); });
    QObject::connect(box, &QComboBox::currentIndexChanged, box, [box, &model](int index) {
        if (index < 0) return;
        const int32_t tag = box->itemData(index).toInt();
        if (tag != model.selectedTag()) model.selectTag(tag);
    });
    return box;
}

QSlider* slider(Qt::Orientation orientation, SliderControl& model, int maximum, float stepsPerUnit,
                QLabel* label, int decimals, const QString& suffix, const char* name, QWidget* parent) {
    auto* s = new QSlider(orientation, parent);
    s->setObjectName(name);
    s->setRange(0, maximum);
    // Rounds to the nearest step: 0.256 at 100 steps per unit gives 26, not 25. The range comes
    // first, since QSlider's default maximum of 99 would cut a value of 100.
    s->setValue(static_cast<int>(std::lround(model.floatValue() * stepsPerUnit)));
    auto show = [label, decimals, suffix](float v) {
        if (label) label->setText(QString::number(v, 'f', decimals) + suffix);
    };
    show(model.floatValue());
    QObject::connect(s, &QSlider::valueChanged, s, [&model, stepsPerUnit, show](int v) {
        model.setFloatValue(static_cast<float>(v) / stepsPerUnit);
        // Shows the value read back from the model, not the raw position. The label may be null.
        show(model.floatValue());
    });
    return s;
}

QDial* dial(SliderControl& model, const char* name, QWidget* parent) {
    auto* d = new QDial(parent);
    d->setObjectName(name);
    d->setRange(0, 100);
    // Turning past the top carries on from 0. Unlike the slider, the starting value is truncated:
    // 12.7 shows as 12.
    d->setWrapping(true);
    d->setNotchesVisible(true);
    d->setNotchTarget(5.0);
    d->setValue(static_cast<int>(model.floatValue()));
    d->setFixedSize(48, 48);
    d->setSingleStep(1);
    d->setPageStep(10);
    QObject::connect(d, &QDial::valueChanged, d, [&model](int v) { model.setFloatValue(static_cast<float>(v)); });
    return d;
}

namespace {

template <class Model>
QLineEdit* boundText(Model& model, const char* name, QWidget* parent) {
    auto* edit = new QLineEdit(QString::fromStdString(model.stringValue()), parent);
    edit->setObjectName(name);
    QObject::connect(edit, &QLineEdit::textChanged, edit, [&model](const QString& text) {
        const std::string s = text.toStdString();
        // Both directions compare before writing, which stops edit and model from calling each
        // other endlessly. It also spares the cursor, which setText would move to the end while
        // the user types.
        if (s != model.stringValue()) model.setStringValue(s);
    });
    model.setOnChange([edit, &model] {
        const QString text = QString::fromStdString(model.stringValue());
        if (edit->text() != text) edit->setText(text);
    });
    QObject::connect(edit, &QLineEdit::destroyed, edit, [&model] { model.setOnChange(nullptr); });
    return edit;
}

}  // namespace

QLineEdit* textField(TextFieldControl& model, const char* name, QWidget* parent) { return boundText(model, name, parent); }
QLineEdit* numberField(NumberFieldControl& model, const char* name, QWidget* parent) {
    return boundText(model, name, parent);
}

QLineEdit* readout(const char* name, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setReadOnly(true);
    // Keeps the field out of the tab order and stops clicks from focusing it; read-only alone
    // would not.
    edit->setFocusPolicy(Qt::NoFocus);
    edit->setAlignment(Qt::AlignRight);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    edit->setFont(mono);
    return edit;
}

}  // namespace scopelab::bindings
