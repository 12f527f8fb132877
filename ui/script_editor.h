#pragma once
// The script editor: a monospace text view with line numbers, the script
// language's keywords highlighted and one line that can be marked as the one a
// compile message is about.
//
// Thread safety: GUI thread only.

#include <QPlainTextEdit>

namespace scopelab {

class ScriptEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit ScriptEditor(QWidget* parent = nullptr);
    // Marks the 0-based line, or clears the mark for -1.
    void markErrorLine(int line);
    int markedLine() const { return markedLine_; }
    int lineNumberAreaWidth() const;
    void paintLineNumbers(QPaintEvent* event);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateLineNumberArea(const QRect& rect, int dy);
    void applySelections();

    QWidget* lineNumberArea_;
    int markedLine_ = -1;
};

}  // namespace scopelab
