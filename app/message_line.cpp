/*
 * Shows messages at once or queues them from other threads, the newest queued one winning when the
 * GUI thread collects them.
 */
#include "app/message_line.h"

namespace scopelab {

void MessageLine::show(MessageKind kind, std::string message, int32_t line) {
    errkind_ = message.empty() ? MessageKind::kNone : kind;
    errline_ = message.empty() ? 0 : line;
    errtext_.setStringValue(std::move(message));
}

void MessageLine::post(MessageKind kind, std::string message) {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.emplace_back(kind, std::move(message));
}

bool MessageLine::showPending() {
    std::vector<std::pair<MessageKind, std::string>> pending;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Taking the whole queue here lets show() run the line's listeners after the mutex is
        // released.
        pending.swap(pending_);
    }
    if (pending.empty()) return false;
    show(pending.back().first, std::move(pending.back().second));
    return true;
}

}  // namespace scopelab
