#pragma once
// The spectrum view's analyser mode: both channels' traces from the
// LiveAnalyser, left and right each in its own colour, on the view's log
// frequency axis (its Start and Stop) and the analyser's scale (its top and
// the range below it, stopping at -200 dBFS), with the grid and the
// readable layer that follow that scale: the level of each grid line, the
// resolution (the bin width and the window's noise bandwidth, the
// averaging and its fill) and each channel's peak, "below resolution" where
// it lies under one and a half bins. The cursor reads the frequency and
// both channels' levels there.
//
// Thread safety: GUI (analysis) thread only, as the LiveAnalyser it reads.

#include <array>
#include <string>
#include <vector>

#include "views/live_analyser.h"
#include "views/painter.h"
#include "views/path.h"

namespace scopelab {

struct AnalyserReading {
    bool valid = false;
    double hz = 0;
    float left = 0, right = 0;  // the trace's levels there (the loudest bin under the pixel)
};

class AnalyserTrace {
public:
    static constexpr Colour kLeftColour{0.0f, 1.0f, 0.1f, 1.0f};
    static constexpr Colour kRightColour{1.0f, 0.55f, 0.1f, 1.0f};

    AnalyserTrace(double width, double height);

    // Takes the analyser's trace between startHz and stopHz (stop above start).
    void build(LiveAnalyser& analyser, double startHz, double stopHz);
    // The background, the grid and both traces; with `layer`, the numbers,
    // the resolution and the peaks too.
    void draw(Painter& painter, bool layer) const;

    AnalyserReading readAt(double x) const;
    // "L 1.00 kHz -20.00 dBFS  R ..." for a reading.
    std::string readingText(const AnalyserReading& r) const;

    double bottomDb() const { return bottom_; }
    double topDb() const { return top_; }
    const std::string& resolutionText() const { return resolution_; }
    const std::array<std::string, 2>& peakTexts() const { return peaks_; }
    const Path& trace(int channel) const { return traces_[static_cast<size_t>(channel)]; }
    // The unit of the levels: "dBFS", or "dB/Hz" for levels per hertz.
    const char* unit() const { return perHertz_ ? "dB/Hz" : "dBFS"; }

private:
    double yOf(double dB) const;

    double width_, height_;
    double startHz_ = 20, stopHz_ = 20000;
    double top_ = 0, bottom_ = -140;
    bool perHertz_ = false;
    bool built_ = false;
    Path background_{8}, grid_;
    std::array<Path, 2> traces_;
    std::array<std::vector<float>, 2> columnDb_;  // per pixel column
    std::vector<float> levels_;
    std::string resolution_;
    std::array<std::string, 2> peaks_;
    std::vector<std::pair<float, std::string>> levelLabels_, hzLabels_;
};

}  // namespace scopelab
