/*
 * An event filter takes Ctrl+Tab and Ctrl+Shift+Tab before the editor handles them. A press can
 * come first as ShortcutOverride, which is only accepted, and then as KeyPress, which moves the
 * focus. Other events go on to the editor.
 */
#include "ui/focus_keys.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>

namespace scopelab {
namespace {

class ControlTabFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (!(key->modifiers() & Qt::ControlModifier)) return false;
        const bool next = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
        // Shift+Tab may be reported as Key_Backtab or as Key_Tab with Shift, so both count.
        const bool previous = key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier));
        if (!next && !previous) return false;
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();  // ours, not a shortcut's
            return true;
        }
        auto* editor = static_cast<QWidget*>(watched);
        // The editor's own focus chain, as Tab would walk it in a line edit.
        QWidget* to = next ? editor->nextInFocusChain() : editor->previousInFocusChain();
        // Skips hidden, disabled and non-Tab widgets. The chain is a ring, so coming back to the
        // editor ends the search and the focus stays.
        while (to && to != editor && !(to->isVisible() && to->isEnabled() && (to->focusPolicy() & Qt::TabFocus)))
            to = next ? to->nextInFocusChain() : to->previousInFocusChain();
        if (to && to != editor) to->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
};

}  // namespace

// The editor is the filter's parent and deletes it.
void letControlTabMoveFocus(QPlainTextEdit* editor) { editor->installEventFilter(new ControlTabFilter(editor)); }

}  // namespace scopelab
