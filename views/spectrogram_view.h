#pragma once
// The spectrogram view: the analyser's history of one channel as time
// (across, the newest at the right, the history's whole length over the
// width) against frequency (up, on a log axis from the first bin above
// 10 Hz, or linear from 0 Hz, to half the rate), coloured by level in dBFS
// from a floor (dark) to a ceiling (bright) the user sets.
//
// The picture is an image of the view's size times the pixel scale (the
// widget's device pixels). Its columns lie on a grid of row numbers that
// moves with the rows (added()): column k stands for the rows m with
// floor(m / r) = k, r the rows a column stands for, and shows, in each pixel,
// the loudest level of the pixel's band over those rows, so that a burst of
// one row shows whichever column it falls in (where r < 1, a column without
// a row of its own shows row floor(k r)). The image is a ring of columns,
// column k at k modulo the width, drawn from the oldest: each redraw makes
// only the columns that came since and the newest one again while its rows
// are still coming, and a column once complete stays until the ring comes
// round to it. A change of the floor, ceiling, axis, channel,
// size or of the analyser's settings makes them all again.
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
    double dBFS = 0;        // the level shown there (the loudest bin of the pixel's band over the column's rows)
};

class SpectrogramView : public ViewSurface {
public:
    static constexpr double kDefaultWidth = 600, kDefaultHeight = 200;
    static constexpr double kLowestLogHz = 10;

    explicit SpectrogramView(LiveAnalyser& analyser, const Rect& frame = Rect{0, 0, kDefaultWidth, kDefaultHeight});

    void drawRect(Painter& painter) override;
    // Asks for a redraw (the scale changed, or the analyser was turned on or off).
    void refresh() { needsDisplay(); }
    // Asks for a redraw when the rows that came since the last one make a
    // new column (so the picture is redrawn as often as it moves).
    void rowsCame();

    double width() const { return width_; }
    double height() const { return height_; }
    void setFrameSize(double w, double h);
    // Image pixels per view unit across and up (1, or 2 on a high-density
    // screen; more where the widget is larger than the view), 1 to 4.
    void setPixelScale(double scale) { setPixelScale(scale, scale); }
    void setPixelScale(double across, double up);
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

    // The image last drawn, a ring whose column firstColumn() is the oldest
    // (for tests and the benchmark).
    const std::vector<uint32_t>& pixels() const { return image_; }
    int firstColumn() const { return firstColumn_; }
    int imageWidth() const { return imageWidth_; }
    int imageHeight() const { return imageHeight_; }

    // The colour of a level on the current scale, 0xFFRRGGBB.
    uint32_t colourOf(float dB) const;

private:
    const SpectrogramHistory* history() const { return analyser_.history(levelScale().channel); }
    void layOut(const SpectrogramHistory& h);
    // The grid's newest column for the history's rows now.
    int64_t newestColumn(const SpectrogramHistory& h) const;
    // The history rows grid column k shows: `count` rows from `age` back
    // (none where they are gone or not come yet), and whether all have come.
    struct ColumnRows {
        int age = 0, count = 0;
        bool complete = false;
    };
    ColumnRows rowsOf(const SpectrogramHistory& h, int64_t k) const;
    // Column x of the image from those rows.
    void makeColumn(const SpectrogramHistory& h, const ColumnRows& rows, int x);
    void emptyColumn(int x);

    LiveAnalyser& analyser_;
    double width_, height_;
    double scaleAcross_ = 1, scaleUp_ = 1;
    SpectrogramScale madeScale_;

    // What the columns were made for.
    uint64_t madeFor_ = ~uint64_t{0};
    int imageWidth_ = 0, imageHeight_ = 0;
    double rowsPerColumn_ = 1;
    int firstColumn_ = 0;
    int64_t drawnColumn_ = -1;               // the newest column at the last redraw
    std::vector<int32_t> bandLo_, bandHi_;   // per pixel row, top first: the bins [lo, hi)
    std::vector<int64_t> columnOf_;          // per image column, the complete grid column it shows (-1: none)
    std::vector<float> rowDb_;
    std::vector<uint32_t> image_;
    std::vector<uint32_t> palette_;
    Path frame_{8};
};

}  // namespace scopelab
