#pragma once
// The window's message line (`errtext` and the kind of its message): shown
// on the GUI thread, posted from any other thread to wait until the GUI
// thread shows it.
//
// Thread safety: show() and showPending() on the GUI thread only; post() from
// any thread except the audio thread (the export writer, the cards' message
// handler), under a mutex the audio thread never takes.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/message_kind.h"
#include "base/controls.h"

namespace scopelab {

class MessageLine {
public:
    MessageLine(TextFieldControl& errtext, MessageKind& errkind) : errtext_(errtext), errkind_(errkind) {}

    // `message` on the line, of `kind` (an empty message clears the line and
    // its kind; the kind is set first, so the line's listeners read the new one).
    void show(MessageKind kind, std::string message);
    // Waits for the GUI thread's next showPending().
    void post(MessageKind kind, std::string message);
    // Shows the newest waiting message; true when there was one.
    bool showPending();

private:
    TextFieldControl& errtext_;
    MessageKind& errkind_;
    std::mutex mutex_;
    std::vector<std::pair<MessageKind, std::string>> pending_;
};

}  // namespace scopelab
