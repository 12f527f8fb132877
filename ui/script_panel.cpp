// The window's script panel: file name, load and save, the editor, compile,
// the example buttons, the message line and the readouts.

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTextCursor>
#include <QVBoxLayout>

#include "app/example_actions.h"
#include "ui/bindings.h"
#include "ui/message_label.h"
#include "ui/focus_keys.h"
#include "ui/main_window.h"
#include "ui/panel_parts.h"
#include "ui/script_editor.h"

namespace scopelab {

using panel::button;
using panel::caption;

QWidget* MainWindow::buildScriptPanel() {
    auto* box = new QGroupBox(tr("Network script"));
    box->setObjectName("scriptPanel");
    auto* v = new QVBoxLayout(box);

    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel(tr("File"), box));
    fileRow->addWidget(bindings::textField(controls_.file, "file", box), 1);
    auto* load = button(tr("Load"), "loadButton", box);
    auto* save = button(tr("Save"), "saveButton", box);
    load->setToolTip(tr("Load the script from Documents (Ctrl+O)"));
    save->setToolTip(tr("Save the script to Documents (Ctrl+S)"));
    fileRow->addWidget(load);
    fileRow->addWidget(save);
    v->addLayout(fileRow);

    editor_ = new ScriptEditor(box);
    letControlTabMoveFocus(editor_);
    editor_->setMinimumWidth(250);
    editor_->setMinimumHeight(120);
    v->addWidget(editor_, 1);

    auto* actions = new QHBoxLayout;
    auto* compile = button(tr("Compile"), "compileButton", box);
    compile->setToolTip(tr("Compile the script (Ctrl+Return)"));
    actions->addWidget(compile);
    actions->addStretch(1);
    v->addLayout(actions);

    // The examples, named after what they do; Ctrl+Z brings the script back.
    auto* exampleGrid = new QGridLayout;
    exampleGrid->addWidget(new QLabel(tr("Examples"), box), 0, 0, 1, 2);
    QPushButton* examples[kExampleCount];
    for (const ExampleInfo& e : kExamples) {
        const int i = e.number - 1;
        examples[i] = button(QString::fromUtf8(e.title.data(), static_cast<qsizetype>(e.title.size())),
                             std::string(e.action).c_str(), box);
        examples[i]->setToolTip(tr("Replace the script with example %1, %2 (Ctrl+Z undoes)")
                                    .arg(e.number)
                                    .arg(QString::fromUtf8(e.about.data(), static_cast<qsizetype>(e.about.size()))));
        exampleGrid->addWidget(examples[i], 1 + i / 2, i % 2);
    }
    v->addLayout(exampleGrid);

    connect(compile, &QPushButton::clicked, this, [this] { controller_->read(); });
    connect(load, &QPushButton::clicked, this, &MainWindow::loadScript);
    connect(save, &QPushButton::clicked, this, &MainWindow::saveScript);
    for (int i = 0; i < kExampleCount; ++i) {
        connect(examples[i], &QPushButton::clicked, this, [this, n = i + 1] { putExample(*controller_, n); });
    }

    // Room for four lines; a message that needs more makes it taller.
    errtext_ = new MessageLabel(box);
    errtext_->setObjectName("errtext");
    errtext_->setStyleSheet("QLabel { color: #b00020; font-weight: bold; }");
    v->addWidget(errtext_);

    auto* readouts = new QGridLayout;
    for (int i = 0; i < 3; ++i) {
        const std::string name = "value" + std::to_string(i + 1);
        values_[i] = bindings::readout(name.c_str(), box);
        values_[i]->setMinimumWidth(60);
        readouts->addWidget(caption(QString("value%1").arg(i + 1), box), 0, i);
        readouts->addWidget(values_[i], 1, i);
    }
    v->addLayout(readouts);

    // Undo and redo of the script wherever the focus is (an example button
    // just pressed); a focused editor or field takes the keys for itself.
    auto* undoKey = new QShortcut(QKeySequence::Undo, this);
    connect(undoKey, &QShortcut::activated, editor_, &QPlainTextEdit::undo);
    auto* redoKey = new QShortcut(QKeySequence::Redo, this);
    connect(redoKey, &QShortcut::activated, editor_, &QPlainTextEdit::redo);

    auto* compileKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    connect(compileKey, &QShortcut::activated, compile, &QPushButton::click);
    auto* compileKey2 = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), this);
    connect(compileKey2, &QShortcut::activated, compile, &QPushButton::click);
    return box;
}

void MainWindow::bindEditor() {
    editor_->setPlainText(QString::fromStdString(controls_.list.string()));
    editor_->document()->setModified(false);
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
        const std::string text = editor_->toPlainText().toStdString();
        if (text != controls_.list.string()) controls_.list.setString(text);
        if (editor_->markedLine() >= 0) editor_->markErrorLine(-1);
    });
    // A script replaced by an example or a load is one edit of the editor's
    // text, so Ctrl+Z brings the previous one back.
    controls_.list.setOnChange([this] {
        const QString text = QString::fromStdString(controls_.list.string());
        if (editor_->toPlainText() == text) return;
        QTextCursor cursor(editor_->document());
        cursor.beginEditBlock();
        cursor.select(QTextCursor::Document);
        cursor.insertText(text);
        cursor.endEditBlock();
    });
    controls_.errtext.setOnChange([this] { showError(QString::fromStdString(controls_.errtext.stringValue())); });
    showError(QString::fromStdString(controls_.errtext.stringValue()));
}

void MainWindow::showError(const QString& text) {
    errtext_->setMessage(text);
    // The line the message is about, as its sender named it (the compiler's
    // error line); the editor counts from 0.
    editor_->markErrorLine(text.isEmpty() ? -1 : controls_.errline - 1);
}

}  // namespace scopelab
