#pragma once
// The spectrogram view: the analyser's history of one channel as time
// (across, the newest at the right, the history's whole length over the
// width) against frequency (up, on a log axis from the first bin above
// 10 Hz, or linear from 0 Hz, to half the rate), coloured by level in dBFS
// from a floor (dark) to a ceiling (bright) the user sets.
//
// The picture is an image of the view's size times the pixel scale (2 on a
// high-density screen). Each of its columns shows one history row, chosen on
// a grid of row numbers that moves with the rows (added()), so a column once
// made stays valid until it scrolls out: each redraw makes the columns of the
// rows that came since, and copies the others from a cache. A change of the
// floor, ceiling, axis, size or of the analyser's settings makes them again.
//
// Thread safety: GUI (analysis) thread only, as the LiveAnalyser it reads.

#include <cstdint>
#include <optional>
#include <vector>

#include "views/live_analyser.h"
#include "views/view_surface.h"

namespace scopelab {

// What the cursor reads at a point of the picture.
struct SpectrogramReading {
    double secondsAgo = 0;  // before the newest row
    double hz = 0;
    double dBFS = 0;        // the level shown there (the loudest bin of the pixel's band)
};

class SpectrogramView : public ViewSurface {
public:
    static constexpr double kDefaultWidth = 600, kDefaultHeight = 200;
    static constexpr double kLowestLogHz = 10;

    explicit SpectrogramView(LiveAnalyser& analyser, const Rect& frame = Rect{0, 0, kDefaultWidth, kDefaultHeight});

    void drawRect(Painter& painter) override;
    // Asks for a redraw (new rows came).
    void refresh() { needsDisplay(); }

    double width() const { return width_; }
    double height() const { return height_; }
    void setFrameSize(double w, double h);
    // Image pixels per view unit (1, or 2 on a high-density screen).
    void setPixelScale(double scale);
    // The floor, ceiling, axis and channel: the analyser's.
    const SpectrogramScale& levelScale() const { return analyser_.spectrogramScale(); }

    // The frequency at height y and back (view units), on the current axis.
    double hzAt(double y) const;
    double yOf(double hz) const;
    // The seconds the width spans.
    double spanSeconds() const;
    // What the picture shows at (x, y) in view units; nothing off the picture
    // or where no row has come yet.
    std::optional<SpectrogramReading> readAt(double x, double y) const;

    // The image last drawn (for tests and the benchmark).
    const std::vector<uint32_t>& pixels() const { return image_; }
    int imageWidth() const { return imageWidth_; }
    int imageHeight() const { return imageHeight_; }

    // The colour of a level on the current scale, 0xFFRRGGBB.
    uint32_t colourOf(float dB) const;

private:
    const SpectrogramHistory* history() const { return analyser_.history(levelScale().channel); }
    void layOut(const SpectrogramHistory& h);
    // Pixel row py's band of bins, [lo, hi).
    void makeColumn(const SpectrogramHistory& h, int age, uint32_t* column);

    LiveAnalyser& analyser_;
    double width_, height_;
    double pixelScale_ = 1;
    SpectrogramScale madeScale_;

    // What the columns were made for.
    uint64_t madeFor_ = ~uint64_t{0};
    int madeWidth_ = -1, madeHeight_ = -1;
    int imageWidth_ = 0, imageHeight_ = 0;
    double rowsPerColumn_ = 1;
    std::vector<int32_t> bandLo_, bandHi_;  // per pixel row, top first
    std::vector<uint32_t> columns_;         // capacity columns of imageHeight_ pixels
    std::vector<uint64_t> columnRow_;       // the row number each cached column shows, or ~0
    std::vector<float> rowDb_;
    std::vector<uint32_t> image_;
    std::vector<uint32_t> palette_;
    Path frame_{8};
};

}  // namespace scopelab
