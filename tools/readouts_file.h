#pragma once
// The readouts CSV of scopelab-render: one line per block, collected and
// written through an OutputFile in large pieces, put in place at finish().

#include <string>

#include "base/output_file.h"
#include "base/status.h"

namespace scopelab::render {

class ReadoutsFile {
public:
    Status open(const std::string& path);
    bool isOpen() const { return file_.isOpen(); }
    // False once a write failed; error() then says why.
    bool add(const std::string& line);
    bool finish();
    const std::string& error() const { return error_; }

private:
    bool drain();
    OutputFile file_;
    std::string pending_;
    std::string error_;
};

}  // namespace scopelab::render
