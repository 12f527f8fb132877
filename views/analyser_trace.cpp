/*
 * Turns the analyser's spectrum into paths, labels and texts once, then draws them or reads a
 * cursor from them as often as needed. build() takes the scale from the analyser's settings, lays
 * out the grid, reduces the bins to one level per pixel column and writes the resolution and peak
 * lines. draw(), readAt() and readingText() work from what the last build() stored, so a change of
 * scale, frequencies or levels shows only after the next build(). y counts upwards from the bottom
 * edge and x is logarithmic in frequency.
 */
#include "views/analyser_trace.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "views/axis_numbers.h"

namespace scopelab {
namespace {

constexpr Colour kBackground{0.3f, 0.5f, 0.5f, 1.0f};
constexpr Colour kBorder{0.25f, 0.2f, 0.1f, 1.0f};
constexpr Colour kGrid{0.15f, 0.2f, 0.2f, 0.5f};
constexpr DashPattern kDash{{2.0f, 1.0f}, 2, 0.0f};

// Keeps two decimals, so -20 reads "-20.00" where axis::formatNumber would drop the zeros.
std::string levelText(double dB) {
    char t[32];
    std::snprintf(t, sizeof t, "%.2f", dB);
    return t;
}

}  // namespace

AnalyserTrace::AnalyserTrace(double width, double height)
    : width_(width), height_(height), grid_(256), traces_{Path(2 * 2048), Path(2 * 2048)} {
    background_.appendRect(Rect{0, 0, width, height});
}

// Linear in dB and clamped to the view: with bottom -140, top 0 and height 280, -70 dB gives y 140
// and +6 dB gives 280.
double AnalyserTrace::yOf(double dB) const {
    const double y = (dB - bottom_) / (top_ - bottom_) * height_;
    // NaN and -infinity (no power) sit on the bottom edge.
    return y >= height_ ? height_ : y > 0 ? y : 0.0;
}

void AnalyserTrace::build(LiveAnalyser& a, double startHz, double stopHz) {
    // readAt() refuses a reading while this is false, which keeps it off column levels left by an
    // earlier build or not made yet.
    built_ = a.ready() && a.bins() > 0 && startHz > 0 && stopHz > startHz;
    const LiveAnalyserSettings& s = a.settings();
    top_ = s.topDb;
    // The lowest level cuts the range short: a top of -100 with a range of 140 stops at -200, not
    // -240.
    bottom_ = std::max(s.topDb - s.rangeDb, kAnalyserLowestDb);
    perHertz_ = s.levels.unit == LevelUnit::PerHertz;
    startHz_ = startHz;
    stopHz_ = stopHz;
    grid_.removeAllPoints();
    levelLabels_.clear();
    hzLabels_.clear();
    // A line every 10 dB, or 20 where the range is wide.
    const double step = top_ - bottom_ > 100 ? 20 : 10;
    // Starts at the first multiple of the step at or above the bottom, so -95 with a step of 10
    // starts at -90. The small allowance keeps the line on the top edge when top_ falls short of
    // it by rounding.
    for (double dB = std::ceil(bottom_ / step) * step; dB <= top_ + 1e-9; dB += step) {
        const float y = static_cast<float>(yOf(dB));
        grid_.moveTo(0, y);
        grid_.lineTo(static_cast<float>(width_), y);
        levelLabels_.push_back({y, axis::formatNumber(dB)});
    }
    if (startHz > 0 && stopHz > startHz) {
        const double span = std::log(stopHz / startHz);
        for (double f : axis::decadeMultiples(startHz, stopHz)) {
            // Equal ratios take equal widths: from 20 Hz to 20 kHz, 200 Hz lies at ln 10 / ln
            // 1000, a third of the way across.
            const float x = static_cast<float>(std::log(f / startHz) / span * width_);
            grid_.moveTo(x, 0);
            grid_.lineTo(x, static_cast<float>(height_));
        }
        for (double f : axis::roundFrequencies(startHz, stopHz))
            hzLabels_.push_back({static_cast<float>(std::log(f / startHz) / span * width_), axis::formatHertz(f)});
    }
    for (auto& t : traces_) t.removeAllPoints();
    // The level grid is made before this return, so the view still shows its scale without a
    // trace.
    if (!built_) {
        resolution_ = "the analyser starts";
        peaks_ = {};
        return;
    }
    const int bins = a.bins();
    const double binHz = a.binHz();
    // levels() gets a bare pointer, so the buffer must have its full size before the call.
    levels_.resize(static_cast<size_t>(bins));
    const int columns = std::max(1, static_cast<int>(width_));
    const double span = std::log(stopHz / startHz);
    for (int c = 0; c < LiveAnalyser::kChannels; ++c) {
        a.levels(c, levels_.data());
        std::vector<float>& col = columnDb_[static_cast<size_t>(c)];
        // One entry more than there are columns, so that both the left and the right edge have a
        // level of their own.
        col.assign(static_cast<size_t>(columns) + 1, -INFINITY);
        Path& path = traces_[static_cast<size_t>(c)];
        for (int x = 0; x <= columns; ++x) {
            // The bins under the pixel's width, at least the nearest one.
            const double lo = startHz * std::exp(span * (x - 0.5) / columns) / binHz;
            // At 1000 columns from 20 Hz to 20 kHz with 10 Hz bins, the last column spans bins
            // 1993.1 to 2006.9, so the loop below compares bins 1994 to 2006.
            const double hi = startHz * std::exp(span * (x + 0.5) / columns) / binHz;
            const int from = std::clamp(static_cast<int>(std::ceil(lo)), 0, bins - 1);
            const int to = std::clamp(static_cast<int>(std::floor(hi)), from, bins - 1);
            const int nearest = std::clamp(static_cast<int>(std::lround(startHz * std::exp(span * x / columns) / binHz)),
                                           0, bins - 1);
            // Taking the loudest bin keeps a narrow tone visible where many bins share a pixel.
            // Starting from the nearest one gives each column a level where bins lie further apart
            // than pixels.
            float best = levels_[static_cast<size_t>(nearest)];
            for (int j = from; j <= to; ++j) best = std::max(best, levels_[static_cast<size_t>(j)]);
            col[static_cast<size_t>(x)] = best;
            const float y = static_cast<float>(yOf(best));
            if (x == 0) {
                path.moveTo(0, y);
            } else {
                // The scaling matters for a fractional width: 700.5 is cut to 700 columns, yet the
                // trace still ends on the right edge.
                path.lineTo(static_cast<float>(x * width_ / columns), y);
            }
        }
    }
    const AnalyserSettings& as = s.analysis;
    char text[200];
    std::snprintf(text, sizeof text, "FFT %d %s: bin %s, noise bandwidth %s", as.fftLength,
                  std::string(windowWord(as.window)).c_str(), axis::formatFrequency(binHz).c_str(),
                  axis::formatFrequency(a.noiseBandwidthHz()).c_str());
    resolution_ = text;
    if (as.averaging == Averaging::Linear) {
        resolution_ += ", linear " + std::to_string(a.averageCount()) + " of " + std::to_string(as.frames);
    } else if (as.averaging == Averaging::Exponential) {
        resolution_ += ", exp " + std::to_string(as.frames) + " frames";
    } else if (as.averaging == Averaging::PeakHold) {
        resolution_ += ", peak hold";
    }
    if (s.levels.weighting != Weighting::Z) resolution_ += ", " + std::string(weightingWord(s.levels.weighting)) + "-weighted";
    if (s.levels.smoothing > 0) resolution_ += ", 1/" + std::to_string(s.levels.smoothing) + " octave";
    for (int c = 0; c < LiveAnalyser::kChannels; ++c) {
        const SpectrumPeak p = a.peak(c);
        std::string t = c == 0 ? "L " : "R ";
        if (!p.found) {
            t += "no signal";
        } else if (p.belowResolution) {
            // Here p.hz is written as an upper limit, not as the tone's frequency. The peaks carry
            // dBFS even when the traces read in dB/Hz.
            t += "below resolution (under " + axis::formatFrequency(p.hz) + ") " + levelText(p.dBFS) + " dBFS";
        } else {
            t += axis::formatFrequency(p.hz) + " " + levelText(p.dBFS) + " dBFS";
        }
        peaks_[static_cast<size_t>(c)] = t;
    }
}

void AnalyserTrace::draw(Painter& painter, bool layer) const {
    painter.fill(background_, kBackground);
    painter.stroke(background_, kBorder, nullptr);
    painter.stroke(grid_, kGrid, &kDash);
    // The right channel goes first, so the left one covers it where the two coincide.
    painter.stroke(traces_[1], kRightColour, nullptr);
    painter.stroke(traces_[0], kLeftColour, nullptr);
    if (!layer) return;
    const TextStyle style{Colour{1, 1, 1, 1}, TextAlign::Left, true};
    const float lh = painter.textHeight();
    for (const auto& [y, t] : levelLabels_) {
        // Numbers within a text height of either edge are left out; they would be cut off or run
        // into the frequency labels.
        if (y > height_ - lh || y < lh) continue;
        painter.styledText(2, y - lh / 2, t, style);
    }
    for (const auto& [x, t] : hzLabels_) {
        if (x < 30 || x > width_ - 20) continue;
        painter.styledText(x, 2, t, TextStyle{style.colour, TextAlign::Centre, true});
    }
    // Three lines stack downwards from the top edge: with a text height of 12 and a view 200 high
    // they lie at 186, 172 and 158.
    const float top = static_cast<float>(height_) - lh - 2;
    painter.styledText(30, top, std::string(unit()) + "   " + resolution_, style);
    painter.styledText(static_cast<float>(width_) - 4, top - lh - 2, peaks_[0],
                       TextStyle{kLeftColour, TextAlign::Right, true});
    painter.styledText(static_cast<float>(width_) - 4, top - 2 * lh - 4, peaks_[1],
                       TextStyle{kRightColour, TextAlign::Right, true});
}

AnalyserReading AnalyserTrace::readAt(double x) const {
    AnalyserReading r;
    if (!built_ || x < 0 || x > width_) return r;
    const std::vector<float>& left = columnDb_[0];
    // Both ends count as columns, hence size() - 1. The frequency below is the cursor's own, while
    // the levels are those of the nearest column.
    const size_t i = std::min(left.size() - 1, static_cast<size_t>(std::lround(x / width_ * (left.size() - 1))));
    r.valid = true;
    r.hz = startHz_ * std::pow(stopHz_ / startHz_, x / width_);
    r.left = left[i];
    r.right = columnDb_[1][i];
    return r;
}

std::string AnalyserTrace::readingText(const AnalyserReading& r) const {
    if (!r.valid) return {};
    auto level = [this](float dB) { return std::isfinite(dB) ? levelText(dB) + " " + unit() : std::string("no power"); };
    return axis::formatFrequency(r.hz) + "  L " + level(r.left) + "  R " + level(r.right);
}

}  // namespace scopelab
