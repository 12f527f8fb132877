/*
 * A plain-text script editor with a line number margin, syntax colours and a marked error line.
 * The margin is a child widget that holds no data and hands its painting back to the editor, which
 * knows the block positions. The editor reserves room for it with a viewport margin and moves it
 * on resize. Colouring is done block by block by a highlighter attached to the document. The error
 * mark is a zero-based block number shared by the margin and the text background.
 */
#include "ui/script_editor.h"

#include <QFontDatabase>
#include <QPainter>
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextBlock>

#include "script/keywords.h"

namespace scopelab {
namespace {

// Forwards its paint event because the block geometry calls the painting needs are protected
// members of QPlainTextEdit. As a child of the editor it is deleted with it.
class LineNumberArea : public QWidget {
public:
    explicit LineNumberArea(ScriptEditor* editor) : QWidget(editor), editor_(editor) {}
    QSize sizeHint() const override { return QSize(editor_->lineNumberAreaWidth(), 0); }

protected:
    void paintEvent(QPaintEvent* event) override { editor_->paintLineNumbers(event); }

private:
    ScriptEditor* editor_;
};

// Keywords where the compiler reads them (from the language's keyword table);
// one read inside a longer name ("sine" is read as "sin") is underlined with a
// red wave, since the compiler acts on it.
class ScriptHighlighter : public QSyntaxHighlighter {
public:
    explicit ScriptHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {
        keyword_.setForeground(QColor(0x1f, 0x5f, 0xbf));
        keyword_.setFontWeight(QFont::Bold);
        embedded_.setForeground(QColor(0x1f, 0x5f, 0xbf));
        embedded_.setUnderlineStyle(QTextCharFormat::WaveUnderline);
        embedded_.setUnderlineColor(QColor(0xc0, 0x20, 0x20));
        buffer_.setForeground(QColor(0x8a, 0x3f, 0x9f));
        number_.setForeground(QColor(0xb0, 0x5a, 0x00));
    }

protected:
    // Called by Qt for one block at a time. The order sets the priority: a later setFormat()
    // replaces an earlier one on the same characters, so buffer names override numbers and
    // keywords override both.
    void highlightBlock(const QString& text) override {
        static const QRegularExpression buffers("\\b(Lch|Rch|ch1|ch2|spa|dummy)\\b");
        // The lookbehind keeps the 1 of "ch1" from being coloured as a number. A sign is included,
        // so "-3.5" is one match, and in "3-1" the second match is "-1".
        static const QRegularExpression numbers("(?<![A-Za-z_])[-+]?\\d+(\\.\\d*)?");
        apply(text, numbers, number_);
        apply(text, buffers, buffer_);
        // Keywords are ASCII, so their byte offsets in the Latin-1 text are
        // the character offsets in `text`.
        const QByteArray latin1 = text.toLatin1();
        // The view points into `latin1`, which therefore has to stay alive and unchanged through
        // the loop.
        const std::string_view line(latin1.constData(), static_cast<std::size_t>(latin1.size()));
        for (const KeywordSpan& k : keywordSpans(line))
            setFormat(static_cast<int>(k.start), static_cast<int>(k.length), k.embedded ? embedded_ : keyword_);
    }

private:
    void apply(const QString& text, const QRegularExpression& re, const QTextCharFormat& format) {
        for (auto it = re.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            setFormat(static_cast<int>(m.capturedStart()), static_cast<int>(m.capturedLength()), format);
        }
    }
    QTextCharFormat keyword_, embedded_, buffer_, number_;
};

}  // namespace

ScriptEditor::ScriptEditor(QWidget* parent) : QPlainTextEdit(parent), lineNumberArea_(new LineNumberArea(this)) {
    setObjectName("scriptEditor");
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setStyleHint(QFont::Monospace);
    setFont(mono);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    // Four spaces wide, measured after setFont() so that it uses the fixed-width font.
    setTabStopDistance(fontMetrics().horizontalAdvance(' ') * 4);
    // No pointer is kept: the document is the highlighter's parent and deletes it.
    new ScriptHighlighter(document());
    connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { setViewportMargins(lineNumberAreaWidth(), 0, 0, 0); });
    connect(this, &QPlainTextEdit::updateRequest, this, &ScriptEditor::updateLineNumberArea);
    // The signal above fires only when the block count changes, so the first margin has to be set
    // here.
    setViewportMargins(lineNumberAreaWidth(), 0, 0, 0);
}

// Room for at least two digits, so the margin does not shift between 9 and 10 lines. For 99 lines
// the loop does not run; for 100 it runs once and gives 3 digits; for 1000 it gives 4. The extra
// 10 pixels are padding, 5 of which paintLineNumbers() leaves on the right.
int ScriptEditor::lineNumberAreaWidth() const {
    int digits = 2;
    for (int max = qMax(1, blockCount()); max >= 100; max /= 10) ++digits;
    return 10 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * digits;
}

// A nonzero `dy` means the text scrolled, so the existing pixels are moved by the same amount;
// otherwise just the rows the text reports as changed are repainted.
void ScriptEditor::updateLineNumberArea(const QRect& rect, int dy) {
    if (dy) {
        lineNumberArea_->scroll(0, dy);
    } else {
        lineNumberArea_->update(0, rect.y(), lineNumberArea_->width(), rect.height());
    }
}

void ScriptEditor::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    const QRect cr = contentsRect();
    // Placed in the strip that the viewport margin leaves free at the left, inside the frame.
    lineNumberArea_->setGeometry(QRect(cr.left(), cr.top(), lineNumberAreaWidth(), cr.height()));
}

void ScriptEditor::paintLineNumbers(QPaintEvent* event) {
    QPainter painter(lineNumberArea_);
    painter.fillRect(event->rect(), palette().color(QPalette::AlternateBase));
    QTextBlock block = firstVisibleBlock();
    int number = block.blockNumber();
    // Block geometry is in content coordinates; contentOffset() turns it into viewport positions,
    // which follow the scrolling.
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    int bottom = top + qRound(blockBoundingRect(block).height());
    // Walks down from the first visible block and stops below the area to be painted, so the cost
    // depends on what is on screen and not on the script's length.
    while (block.isValid() && top <= event->rect().bottom()) {
        if (block.isVisible() && bottom >= event->rect().top()) {
            // `number` and markedLine_ both count from zero, while the drawn text adds one: block
            // 9 is shown as 10.
            painter.setPen(number == markedLine_ ? QColor(0xc0, 0x20, 0x20) : palette().color(QPalette::PlaceholderText));
            painter.drawText(0, top, lineNumberArea_->width() - 5, fontMetrics().height(), Qt::AlignRight,
                             QString::number(number + 1));
        }
        block = block.next();
        top = bottom;
        bottom = top + qRound(blockBoundingRect(block).height());
        ++number;
    }
}

// `line` counts from zero; a negative value removes the mark. The field is set first because both
// the selection and the margin's repaint read it.
void ScriptEditor::markErrorLine(int line) {
    markedLine_ = line;
    applySelections();
    lineNumberArea_->update();
}

void ScriptEditor::applySelections() {
    QList<QTextEdit::ExtraSelection> selections;
    const QTextBlock block = document()->findBlockByNumber(markedLine_);
    // A number past the last block gives an invalid block, so nothing is marked: in a script of 10
    // lines, 9 is the last that can be.
    if (markedLine_ >= 0 && block.isValid()) {
        QTextEdit::ExtraSelection mark;
        mark.format.setBackground(QColor(0xff, 0xd6, 0xd6));
        // Extends the background across the full width of the view; it relies on the cursor having
        // no selection, as one made from a block has.
        mark.format.setProperty(QTextFormat::FullWidthSelection, true);
        mark.cursor = QTextCursor(block);
        selections.append(mark);
    }
    // Replaces the whole list, so passing an empty one clears an earlier mark.
    setExtraSelections(selections);
}

}  // namespace scopelab
