/*
 * Sends a line to the capture function if one is set, otherwise to syslog, after an optional copy
 * to stderr; one mutex guards the settings throughout.
 */
#include "base/system_log.h"

#include "base/contracts.h"

#include <syslog.h>

#include <cstdio>
#include <mutex>

namespace scopelab {
namespace {

struct LogSettings {
    std::mutex mutex;
    // Called with the mutex held, so it must not log or change these settings: that would lock it
    // twice.
    std::function<void(std::string_view)> capture;
    bool copyToStderr = false;
    bool opened = false;
};

LogSettings& settings() {
    static LogSettings s;
    return s;
}

}  // namespace

void systemLog(std::string_view line) {
    contracts::requireOutsideBlockCycle("the system log is not written inside the block cycle");
    LogSettings& s = settings();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.copyToStderr) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    }
    if (s.capture) {
        s.capture(line);
        return;
    }
    if (!s.opened) {
        openlog("scopelab", LOG_PID, LOG_USER);
        s.opened = true;
    }
    // The precision bounds a view without a terminating zero; the fixed format keeps its percent
    // signs literal.
    syslog(LOG_NOTICE, "%.*s", static_cast<int>(line.size()), line.data());
}

void setSystemLogCapture(std::function<void(std::string_view)> capture) {
    LogSettings& s = settings();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.capture = std::move(capture);
}

void setSystemLogCopyToStderr(bool copy) {
    LogSettings& s = settings();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.copyToStderr = copy;
}

}  // namespace scopelab
