#include "tools/render_network.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "app/oscilloscope.h"
#include "tools/render_controls.h"

namespace scopelab::render {

std::optional<int> prepareNetwork(Oscilloscope& controller, WindowControls& controls, const Options& options) {
    if (!options.script.empty()) {
        std::ifstream in(options.script, std::ios::binary);
        std::stringstream text;
        if (in) text << in.rdbuf();
        if (!in || in.bad()) {
            std::fprintf(stderr, "scopelab-render: cannot read script %s\n", options.script.c_str());
            return kIoFailure;
        }
        controls.list.setString(text.str());
        controller.read();
    } else if (options.example) {
        void (Oscilloscope::*examples[])() = {&Oscilloscope::example1, &Oscilloscope::example2,
                                             &Oscilloscope::example3, &Oscilloscope::example4};
        (controller.*examples[*options.example - 1])();
        controller.read();
    }
    ControlTarget target{controller, controls};
    for (const ControlAction& action : options.set) action.applyTo(target);
    return std::nullopt;
}

}  // namespace scopelab::render
