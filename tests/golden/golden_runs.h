#pragma once
// The fixed set of scopelab-render runs whose outputs are kept as golden
// files in tests/golden/data/<run name>/.

#include <ostream>
#include <string>
#include <vector>

#include "tests/golden/golden_forms.h"

namespace scopelab::golden {

struct GoldenOutput {
    std::string file;  // relative to the run's folder; the golden file's name is its last part
    Form form;
};

struct GoldenRun {
    std::string name;
    // Arguments with "@/" standing for the run's folder.
    std::string args;
    std::vector<GoldenOutput> outputs;
    // When not empty, written to @/script.txt before the run.
    std::string script;
};

// The run's name in the test's messages.
void PrintTo(const GoldenRun& run, std::ostream* out);

// Every example at every rate and block length, fed the input signal; an
// example with the readable layer; scripts with infinite numbers and with
// names that need escaping; a measurement through the loopback with the
// readable layer and its response outputs.
const std::vector<GoldenRun>& goldenRuns();

// The input signal of the example runs (2 s at 48000 Hz, a tone on the left,
// noise on the right), made without any library function, written to `path`.
bool writeGoldenInput(const std::string& path);

}  // namespace scopelab::golden
