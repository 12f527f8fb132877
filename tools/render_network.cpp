#include "tools/render_network.h"

#include <cstdio>

#include "app/example_actions.h"
#include "app/oscilloscope.h"
#include "script/script_file.h"
#include "tools/render_controls.h"

namespace scopelab::render {

std::optional<int> prepareNetwork(Oscilloscope& controller, WindowControls& controls, const Options& options) {
    bool compiled = false;
    if (!options.script.empty()) {
        // The window's load checks: a regular file of at most 1 MB, opened
        // without waiting for a FIFO's writer. Its bytes go in as they are.
        Result<std::string> text = readScriptBytes(options.script);
        if (!text.ok()) {
            std::fprintf(stderr, "scopelab-render: %s\n", text.message().c_str());
            return kIoFailure;
        }
        controls.list.setString(std::move(*text));
        controller.read();
        compiled = true;
    } else if (options.example) {
        putExample(controller, *options.example);
        controller.read();
        compiled = true;
    }
    // A compile error is a message and the run goes on, as in the window;
    // --strict makes it a failure.
    if (compiled && options.strict && !controls.errtext.stringValue().empty()) {
        std::fprintf(stderr, "scopelab-render: --strict: the script does not compile: %s\n",
                     controls.errtext.stringValue().c_str());
        return kIoFailure;
    }
    ControlTarget target{controller, controls};
    for (const ControlAction& action : options.set) action.applyTo(target);
    return std::nullopt;
}

}  // namespace scopelab::render
