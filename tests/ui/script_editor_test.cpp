// The script editor's highlighting: keywords where the compiler reads them,
// one read inside a longer name underlined, nothing in a destination.

#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>

#include "ui/script_editor.h"

using namespace scopelab;

class ScriptEditorHighlighting : public QObject {
    Q_OBJECT

private:
    // The highlighter's format at `position` of the first line.
    static QTextCharFormat formatAt(ScriptEditor& editor, int position) {
        const QTextBlock block = editor.document()->firstBlock();
        for (const QTextLayout::FormatRange& r : block.layout()->formats())
            if (position >= r.start && position < r.start + r.length) return r.format;
        return {};
    }

private slots:
    void keywordsAreMarkedWhereTheCompilerReadsThem() {
        ScriptEditor editor;
        editor.setPlainText("gain=gain(sine,1)");
        QCoreApplication::processEvents();
        // The destination "gain" is not read for keywords.
        QCOMPARE(formatAt(editor, 0).fontWeight(), static_cast<int>(QFont::Normal));
        QVERIFY(formatAt(editor, 0).underlineStyle() == QTextCharFormat::NoUnderline);
        // The keyword of the body.
        QCOMPARE(formatAt(editor, 5).fontWeight(), static_cast<int>(QFont::Bold));
        QVERIFY(formatAt(editor, 5).underlineStyle() == QTextCharFormat::NoUnderline);
        // "sin" inside "sine": read by the compiler, underlined.
        for (int p = 10; p < 13; ++p)
            QVERIFY(formatAt(editor, p).underlineStyle() == QTextCharFormat::WaveUnderline);
        QVERIFY(formatAt(editor, 13).underlineStyle() == QTextCharFormat::NoUnderline);
    }
};

QTEST_MAIN(ScriptEditorHighlighting)
#include "script_editor_test.moc"
