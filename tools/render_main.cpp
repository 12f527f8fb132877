// scopelab-render: the headless front end. It drives the same controller as
// the window, with the offline driver in place of sound cards, or with the
// host's sound cards in real time (--live).

#include <fcntl.h>
#include <unistd.h>

#include "base/system_log.h"
#include "tools/device_list.h"
#include "tools/interrupt.h"
#include "tools/render_options.h"
#include "tools/render_run.h"

using namespace scopelab;
using namespace scopelab::render;

namespace {

// A standard descriptor the shell closed (2>&-) would be the next file
// opened, and messages meant for it would land inside an output: each one
// closed is held by /dev/null instead.
void holdStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1) continue;
        const int held = ::open("/dev/null", O_RDWR);
        if (held >= 0 && held != fd) ::close(held);
    }
}

}  // namespace

int main(int argc, char** argv) {
    holdStandardDescriptors();
    Options options;
    if (auto status = parseOptions(argc, argv, options)) return *status;
    if (options.log) setSystemLogCopyToStderr(true);
    if (options.listDevices) return listDevices();
    installInterruptHandlers();
    return runRender(options);
}
