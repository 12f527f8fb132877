#pragma once
// Ctrl+Tab and Ctrl+Shift+Tab move the keyboard focus to the next or the
// previous control from wherever it is in the editor's window (so they lead
// out of a text editor and back into it), as Tab and Shift+Tab do in the
// toolkit's own controls; Tab itself stays a character of the text. The
// control reached shows its focus, as after Tab.
//
// Thread safety: GUI thread only.

class QPlainTextEdit;

namespace scopelab {

void letControlTabMoveFocus(QPlainTextEdit* editor);

}  // namespace scopelab
