#include "ui/focus_keys.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>

namespace scopelab {
namespace {

// Watches the key events of the application, and takes the two keys when
// the focus is in the editor's window: those reach the focused control first,
// which in the toolkit's controls is no focus move (Tab with Ctrl is left to
// the control, and most leave it unused).
class ControlTabFilter : public QObject {
public:
    explicit ControlTabFilter(QPlainTextEdit* editor) : QObject(editor), editor_(editor) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (!(key->modifiers() & Qt::ControlModifier)) return false;
        const bool next = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
        const bool previous = key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier));
        if (!next && !previous) return false;
        // The control the window's focus is on (the window's own, which is
        // the application's while the window is active).
        auto* from = qobject_cast<QWidget*>(watched);
        if (!editor_ || !from || from->window() != editor_->window() || from->window()->focusWidget() != from) return false;
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();  // ours, not a shortcut's
            return true;
        }
        // The focus chain, as Tab walks it.
        QWidget* to = next ? from->nextInFocusChain() : from->previousInFocusChain();
        while (to && to != from && !(to->isVisible() && to->isEnabled() && (to->focusPolicy() & Qt::TabFocus)))
            to = next ? to->nextInFocusChain() : to->previousInFocusChain();
        if (to && to != from) {
            // What Tab itself marks: the style then draws the focus.
            to->window()->setAttribute(Qt::WA_KeyboardFocusChange);
            to->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        }
        return true;
    }

private:
    QPointer<QPlainTextEdit> editor_;
};

}  // namespace

void letControlTabMoveFocus(QPlainTextEdit* editor) { qApp->installEventFilter(new ControlTabFilter(editor)); }

}  // namespace scopelab
