#pragma once
// Runs scopelab-render as a child process with its output captured in files
// of a temporary folder.

#include <string>

#include "tests/support/wav_fixture.h"

namespace scopelab::testing {

struct RenderRun {
    int status = -1;
    std::string out, err;
};

// The whole content of a file; empty when it cannot be read.
std::string slurp(const std::string& path);

// `args` go through the shell as they are.
RenderRun render(const TempDir& dir, const std::string& args);

}  // namespace scopelab::testing
