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

// `command` is a shell command run in `dir`, in which R stands for the tool;
// its status is that of the last command, and both outputs are captured.
RenderRun shell(const TempDir& dir, std::string command);

}  // namespace scopelab::testing
