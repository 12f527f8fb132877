#pragma once
// A painter that records what a view draws, for headless geometry tests.

#include <string>
#include <vector>

#include "views/painter.h"

namespace scopelab::testing {

// The subpaths of a path as lists of points (close elements left out).
inline std::vector<std::vector<PathElement>> polylines(const Path& p) {
    std::vector<std::vector<PathElement>> out;
    for (const PathElement& e : p.elements()) {
        if (e.op == PathOp::Move) out.emplace_back();
        if (!out.empty() && e.op != PathOp::Close) out.back().push_back(e);
    }
    return out;
}

class RecordingPainter : public Painter {
public:
    struct Call {
        enum Kind { Fill, Stroke, Text, StyledText } kind;
        Path path;
        Colour colour{};
        bool dashed = false;
        float x = 0, y = 0;
        std::string text;
        float dashOn = 0;  // a dashed stroke's first length, 0 for a solid one
    };
    void fill(const Path& p, const Colour& c) override { calls.push_back({Call::Fill, p, c, false, 0, 0, {}, 0}); }
    void stroke(const Path& p, const Colour& c, const DashPattern* dash) override {
        calls.push_back({Call::Stroke, p, c, dash != nullptr, 0, 0, {}, dash ? dash->lengths[0] : 0.0f});
    }
    void text(float x, float y, std::string_view t) override {
        calls.push_back({Call::Text, Path(), {}, false, x, y, std::string(t), 0});
    }
    void styledText(float x, float y, std::string_view t, const TextStyle& style) override {
        calls.push_back({Call::StyledText, Path(), style.colour, false, x, y, std::string(t), 0});
    }
    std::vector<Call> calls;
};

}  // namespace scopelab::testing
