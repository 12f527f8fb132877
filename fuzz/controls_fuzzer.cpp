// libFuzzer target for scopelab-render's control parser: any bytes as
// "NAME[=VALUE]" (--set) and "K:NAME[=VALUE]" (--at). A refusal is one line;
// an accepted value lies in the control's range and is applied to a
// controller on the offline driver without a crash.
// Build: cmake --preset fuzz && cmake --build build-fuzz --target scopelab_controls_fuzzer

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/oscilloscope.h"
#include "tests/support/test_controller.h"
#include "base/system_log.h"
#include "audio/offline_library.h"
#include "tools/render_controls.h"

using namespace scopelab;
using namespace scopelab::render;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void checkAccepted(const ControlAction& a) {
    check(a.entry != nullptr);
    if (a.entry->kind == ValueKind::kNumber || a.entry->kind == ValueKind::kTag) {
        check(std::isfinite(a.number) && a.number >= a.entry->min && a.number <= a.entry->max);
        if (a.entry->kind == ValueKind::kTag) check(std::floor(a.number) == a.number);
    }
}

}  // namespace

struct Harness {
    OfflineLibrary library{nullptr, true};
    WindowControls controls;
    Oscilloscope osc = testing::makeController(library, controls);
    ControlTarget target{osc, controls};
    Harness() {
        // Scripts loaded and saved stay inside a scratch home.
        osc.setHomeDirectory(std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                             "/scopelab-fuzz-home");
        osc.applicationDidFinishLaunching();
    }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        setSystemLogCapture([](std::string_view) {});
        return true;
    }();
    (void)quiet;
    static Harness h;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (const Result<ControlAction> action = renderControls().parse(text); action.ok()) {
        checkAccepted(*action);
        action->applyTo(h.target);
        h.library.runBlock();
    } else {
        check(!action.message().empty());
        check(action.message().find('\n') == std::string::npos || text.find('\n') != std::string_view::npos);
    }
    if (const Result<TimedAction> timed = parseTimedAction(text); timed.ok()) {
        check(timed->block >= 0);
        checkAccepted(timed->action);
    } else {
        check(!timed.message().empty());
    }
    return 0;
}
