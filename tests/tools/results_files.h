#pragma once
// What the tests of the results file check it with: the jsonschema
// validator's verdict on it, an FRD file's number rows, and the results'
// numbers printed as those rows print them.

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/number_text.h"
#include "tests/support/render_run.h"
#include "tests/support/wav_fixture.h"

namespace scopelab::testing {

// The validator's verdict on `files` (paths in `dir`): its status and output.
inline RenderRun validateResults(const TempDir& dir, const std::string& files) {
    return shell(dir, "python3 " SCOPELAB_SOURCE_DIR "/tests/tools/validate_results.py " SCOPELAB_SOURCE_DIR
                      "/docs/results.schema.json " + files);
}

// The lines of `text` that are not comments.
inline std::vector<std::string> dataLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != '*') lines.push_back(line);
    }
    return lines;
}

// A number as the FRD prints it: six decimals, never "-0.000000".
inline std::string frdValue(double v) {
    const std::string t = fixed6(v);
    return t == "-0.000000" ? t.substr(1) : t;
}

// The rows of an FRD file made from a results file's points (a channel's or
// the transfer function's), the flagged ones left out as the FRD leaves them.
inline std::vector<std::string> frdRows(const nlohmann::json& points) {
    std::vector<std::string> rows;
    for (const nlohmann::json& p : points) {
        if (p["flagged"]) continue;
        rows.push_back(frdValue(p["hz"]) + " " + frdValue(p["db"]) + " " + frdValue(p["degrees"]));
    }
    return rows;
}

}  // namespace scopelab::testing
