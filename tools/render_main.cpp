// scopelab-render: the headless front end. It drives the same controller as
// the window, with the offline driver in place of sound cards, or with the
// host's sound cards in real time (--live).

#include "base/system_log.h"
#include "tools/interrupt.h"
#include "tools/render_options.h"
#include "tools/render_run.h"

using namespace scopelab;
using namespace scopelab::render;

int main(int argc, char** argv) {
    Options options;
    if (auto status = parseOptions(argc, argv, options)) return *status;
    if (options.log) setSystemLogCopyToStderr(true);
    installInterruptHandlers();
    return runRender(options);
}
