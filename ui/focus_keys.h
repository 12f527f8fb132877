#pragma once
// Ctrl+Tab and Ctrl+Shift+Tab move the keyboard focus out of a text editor
// (to the next or the previous control), as in the toolkit's own editors;
// Tab itself stays a character of the text.
//
// Thread safety: GUI thread only.

class QPlainTextEdit;

namespace scopelab {

void letControlTabMoveFocus(QPlainTextEdit* editor);

}  // namespace scopelab
