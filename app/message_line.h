#pragma once
// The window's message line (`errtext` and the kind of its message): shown
// on the GUI thread, posted from any other thread to wait until the GUI
// thread shows it.
//
// Thread safety: show() and showPending() on the GUI thread only; post() from
// any thread except the audio thread (the export writer, the cards' message
// handler), under a mutex the audio thread never takes.

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/message_kind.h"
#include "base/controls.h"

namespace scopelab {

class MessageLine {
public:
    MessageLine(TextFieldControl& errtext, MessageKind& errkind, int32_t& errline)
        : errtext_(errtext), errkind_(errkind), errline_(errline) {}

    // `message` on the line, of `kind`, about script line `line` (from 1; 0
    // for none). An empty message clears the line, its kind and its script
    // line; the kind and line are set first, so the line's listeners read the
    // new ones.
    void show(MessageKind kind, std::string message, int32_t line = 0);
    // Waits for the GUI thread's next showPending().
    void post(MessageKind kind, std::string message);
    // Shows the newest waiting message; true when there was one.
    bool showPending();

private:
    TextFieldControl& errtext_;
    MessageKind& errkind_;
    int32_t& errline_;
    std::mutex mutex_;
    std::vector<std::pair<MessageKind, std::string>> pending_;
};

}  // namespace scopelab
