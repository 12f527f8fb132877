#pragma once
// Vector geometry of the views: paths of move-to, line-to and close elements,
// colours and dash patterns, in view coordinates (origin at the lower-left
// corner, y growing upwards, one unit per point).
//
// A Path has a fixed capacity chosen when it is made; adding beyond it drops
// the element and marks the path as cut short, so building a path never
// allocates (the audio thread builds traces).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace scopelab {

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
};

enum class PathOp : uint8_t { Move, Line, Close };

struct PathElement {
    PathOp op;
    float x, y;
};

class Path {
public:
    explicit Path(std::size_t capacity = 0) { elements_.reserve(capacity); }

    void moveTo(float x, float y) { add({PathOp::Move, x, y}); }
    void lineTo(float x, float y) { add({PathOp::Line, x, y}); }
    void closePath() { add({PathOp::Close, 0.0f, 0.0f}); }
    void appendRect(const Rect& r);
    // Empties the path; the capacity stays.
    void removeAllPoints() {
        elements_.clear();
        cutShort_ = false;
    }

    const std::vector<PathElement>& elements() const { return elements_; }
    std::size_t size() const { return elements_.size(); }
    bool empty() const { return elements_.empty(); }
    std::size_t capacity() const { return elements_.capacity(); }
    // True when elements were dropped because the capacity was reached.
    bool cutShort() const { return cutShort_; }
    // Number of subpaths (each begins with a move).
    std::size_t subpathCount() const;

private:
    void add(const PathElement& e) {
        if (elements_.size() == elements_.capacity()) {
            cutShort_ = true;
            return;
        }
        elements_.push_back(e);
    }

    std::vector<PathElement> elements_;
    bool cutShort_ = false;
};

// A colour with alpha, components 0 to 1.
struct Colour {
    float red, green, blue, alpha;
    bool operator==(const Colour&) const = default;
};

// Lengths drawn and blank in turn, starting `phase` into the pattern.
struct DashPattern {
    float lengths[2];
    int count;
    float phase;
};

// A polyline through points that may be missing: a missing point, a value
// that is not finite, or (for a wrapping value such as a phase in degrees) a
// jump of more than half a turn breaks the line. The path is allocated for
// `capacity` points at construction.
class BrokenLine {
public:
    BrokenLine(std::size_t capacity, bool wraps) : path_(2 * capacity + 2), wraps_(wraps) {}
    void add(bool has, float x, float y, double value);
    const Path& path() const { return path_; }

private:
    Path path_;
    bool wraps_;
    bool open_ = false;
    double previous_ = 0;
};

}  // namespace scopelab
