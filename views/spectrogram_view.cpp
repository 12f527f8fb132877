/*
 * Paints a scrolling picture of level over time and frequency from the analyser's history of
 * spectrum rows. The image is a ring of pixel columns: each redraw makes only the columns that are
 * new or were unfinished, and the painter is told at which column the ring starts. Rows map to
 * columns through rowsPerColumn_, and bins to pixel rows through bands that layOut works out, so
 * layOut has to run before columns are made and again when the generation, image size or scale
 * changes. Readings use the same row and frequency mappings as the drawing.
 */
#include "views/spectrogram_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/number_text.h"

namespace scopelab {
namespace {

constexpr uint32_t kEmpty = 0xFF202830u;  // no row there yet

// Dark to bright: black, blue, purple, red, orange, yellow, white.
std::vector<uint32_t> makePalette() {
    struct Stop {
        double at, r, g, b;
    };
    const Stop stops[] = {{0.0, 0, 0, 0},      {0.18, 10, 10, 130}, {0.36, 120, 20, 160}, {0.54, 220, 40, 60},
                          {0.72, 250, 140, 20}, {0.88, 255, 230, 70}, {1.0, 255, 255, 255}};
    std::vector<uint32_t> palette(256);
    for (int i = 0; i < 256; ++i) {
        const double t = i / 255.0;
        // Finds the pair of stops around t; the bound on s keeps s + 1 a valid index at t = 1. For
        // i = 128, t is about 0.502, so s ends at 2 and u is about 0.789, which mixes to (199, 36,
        // 81).
        size_t s = 0;
        while (s + 2 < std::size(stops) && t > stops[s + 1].at) ++s;
        const Stop &a = stops[s], &b = stops[s + 1];
        const double u = std::clamp((t - a.at) / (b.at - a.at), 0.0, 1.0);
        auto mix = [u](double x, double y) { return static_cast<uint32_t>(std::lround(x + (y - x) * u)); };
        palette[static_cast<size_t>(i)] = 0xFF000000u | mix(a.r, b.r) << 16 | mix(a.g, b.g) << 8 | mix(a.b, b.b);
    }
    return palette;
}

}  // namespace

SpectrogramView::SpectrogramView(LiveAnalyser& analyser, const Rect& frame)
    : ViewSurface(0, 0), analyser_(analyser), width_(frame.width), height_(frame.height), palette_(makePalette()) {}

void SpectrogramView::setFrameSize(double w, double h) {
    width_ = w;
    height_ = h;
}

// Only stores the scales; the image is laid out again when drawRect finds that they change its
// rounded size.
void SpectrogramView::setPixelScale(double across, double up) {
    scaleAcross_ = std::clamp(across, 1.0, 4.0);
    scaleUp_ = std::clamp(up, 1.0, 4.0);
}

// On the logarithmic axis y = 0 reads `low` and the full height reads half the rate, with equal
// steps of y multiplying the frequency equally: mid-height is the square root of low * top. On the
// linear axis mid-height is a quarter of the rate.
double SpectrogramView::hzAt(double y) const {
    const double top = analyser_.rate() / 2.0;
    const double t = height_ > 0 ? y / height_ : 0;
    if (!levelScale().logAxis) return t * top;
    const double low = std::max(kLowestLogHz, analyser_.binHz());
    return low * std::pow(top / low, t);
}

// The inverse of hzAt. A frequency with no logarithm gives -1, a place below the view.
double SpectrogramView::yOf(double hz) const {
    const double top = analyser_.rate() / 2.0;
    if (!levelScale().logAxis) return hz / top * height_;
    const double low = std::max(kLowestLogHz, analyser_.binHz());
    if (!(hz > 0)) return -1;
    return std::log(hz / low) / std::log(top / low) * height_;
}

double SpectrogramView::spanSeconds() const {
    const SpectrogramHistory* h = history();
    return h ? h->seconds() : 0.0;
}

uint32_t SpectrogramView::colourOf(float dB) const {
    const SpectrogramScale& s = levelScale();
    // The divisor is held to at least 1 dB, so equal floor and ceiling do not divide by zero. With
    // a floor of -100 and a ceiling of 0, -25 dB gives t = 0.75 and palette entry 191.
    const double t = (dB - s.floorDb) / std::max(s.ceilingDb - s.floorDb, 1.0);
    // NaN fails both comparisons and reads as the floor.
    const int i = t >= 1 ? 255 : t > 0 ? static_cast<int>(t * 255.0) : 0;
    return palette_[static_cast<size_t>(i)];
}

void SpectrogramView::layOut(const SpectrogramHistory& h) {
    imageWidth_ = std::max(1, static_cast<int>(std::lround(width_ * scaleAcross_)));
    imageHeight_ = std::max(1, static_cast<int>(std::lround(height_ * scaleUp_)));
    // drawRect compares these two with the current values to decide whether the layout still
    // holds.
    madeFor_ = analyser_.generation();
    madeScale_ = levelScale();
    // The whole ring stands for no more rows than the history holds.
    rowsPerColumn_ = std::max(1e-3, static_cast<double>(h.capacity() - 1) / imageWidth_);
    const int bins = h.bins();
    const double binHz = analyser_.binHz();
    bandLo_.resize(static_cast<size_t>(imageHeight_));
    bandHi_.resize(static_cast<size_t>(imageHeight_));
    for (int py = 0; py < imageHeight_; ++py) {
        // Pixel row py spans y from the top down.
        const double yTop = height_ - py / scaleUp_, yBottom = height_ - (py + 1) / scaleUp_;
        const double lo = hzAt(std::max(0.0, yBottom)) / binHz, hi = hzAt(yTop) / binHz;
        // Bin j stands for j - 0.5 to j + 0.5, so adding a half and flooring picks the nearest
        // bin. The band is half-open: lo = 3.2 and hi = 6.6 give a = 3 and b = 8, bins 3 to 7. b
        // is at least a + 1, so a pixel narrower than a bin still has one level to show.
        const int a = std::clamp(static_cast<int>(std::floor(lo + 0.5)), 0, bins - 1);
        const int b = std::clamp(static_cast<int>(std::floor(hi + 0.5)) + 1, a + 1, bins);
        bandLo_[static_cast<size_t>(py)] = a;
        bandHi_[static_cast<size_t>(py)] = b;
    }
    // -1 matches no column number, so the next pass of drawRect makes every column it visits.
    columnOf_.assign(static_cast<size_t>(imageWidth_), -1);
    rowDb_.resize(static_cast<size_t>(bins));
    image_.assign(static_cast<size_t>(imageWidth_) * static_cast<size_t>(imageHeight_), kEmpty);
    drawnColumn_ = -1;
}

int64_t SpectrogramView::newestColumn(const SpectrogramHistory& h) const {
    if (h.added() == 0) return -1;
    // Rows count from 0, so the newest is added() - 1. With 7 rows added and 2.5 rows per column,
    // row 6 falls in column 2.
    return static_cast<int64_t>(std::floor(static_cast<double>(h.added() - 1) / rowsPerColumn_));
}

// Asks for a redraw only when the picture would gain a column or has to be laid out again. At 4
// rows per column, rows that land in a column already drawn wait for the next redraw.
void SpectrogramView::rowsCame() {
    const SpectrogramHistory* h = history();
    if (!h || madeFor_ != analyser_.generation() || newestColumn(*h) != drawnColumn_) needsDisplay();
}

SpectrogramView::ColumnRows SpectrogramView::rowsOf(const SpectrogramHistory& h, int64_t k) const {
    // Row m belongs to the column floor(m / r): column k to the rows from
    // ceil(k r) to ceil((k + 1) r) - 1. Where r < 1 that may be none, and the
    // column shows row floor(k r), as its neighbour does.
    ColumnRows c;
    if (k < 0) return c;
    const double r = rowsPerColumn_;
    uint64_t first = static_cast<uint64_t>(std::ceil(static_cast<double>(k) * r));
    uint64_t end = static_cast<uint64_t>(std::ceil(static_cast<double>(k + 1) * r));
    // At r = 2.5 column 1 takes rows 3 and 4. At r = 0.4 both bounds of column 1 are 1, so it
    // falls back to row 0, the row column 0 shows.
    if (end <= first) {
        first = static_cast<uint64_t>(std::floor(static_cast<double>(k) * r));
        end = first + 1;
    }
    const uint64_t added = h.added(), kept = static_cast<uint64_t>(h.rows());
    // Judged before `end` is cut to the rows that have come, as the cut would make every column
    // look complete.
    c.complete = end <= added;
    end = std::min(end, added);
    first = std::max(first, added - kept);
    if (first < end) {
        // Age counts back from the newest row, which has age 0: with 10 rows added and end = 8,
        // the last row wanted is row 7, at age 2.
        c.age = static_cast<int>(added - end);
        c.count = static_cast<int>(end - first);
    }
    return c;
}

// Takes the maximum twice, over the column's rows for each bin and then over each pixel's band of
// bins, so a short or narrow peak is not averaged away. The image is stored row by row, hence the
// step of w from one pixel to the one below.
void SpectrogramView::makeColumn(const SpectrogramHistory& h, const ColumnRows& rows, int x) {
    h.loudest(rows.age, rows.count, rowDb_.data());
    uint32_t* px = image_.data() + x;
    const size_t w = static_cast<size_t>(imageWidth_);
    for (int py = 0; py < imageHeight_; ++py) {
        const float* from = rowDb_.data() + bandLo_[static_cast<size_t>(py)];
        const float* to = rowDb_.data() + bandHi_[static_cast<size_t>(py)];
        px[static_cast<size_t>(py) * w] = colourOf(*std::max_element(from, to));
    }
}

// Clears a slot that may still hold the pixels of the column one image width earlier.
void SpectrogramView::emptyColumn(int x) {
    uint32_t* px = image_.data() + x;
    const size_t w = static_cast<size_t>(imageWidth_);
    for (int py = 0; py < imageHeight_; ++py) px[static_cast<size_t>(py) * w] = kEmpty;
}

void SpectrogramView::drawRect(Painter& painter) {
    // The flag stays 1 while the view draws; both ways out of this method set it back to 0.
    ignore.store(1, std::memory_order_release);
    const Rect whole{0, 0, width_, height_};
    frame_.removeAllPoints();
    frame_.appendRect(whole);
    const SpectrogramHistory* h = history();
    if (!h || !analyser_.ready()) {
        painter.fill(frame_, Colour{0.12f, 0.16f, 0.19f, 1.0f});
        painter.styledText(8.0f, static_cast<float>(height_ / 2), "the analyser is off", TextStyle{});
        ignore.store(0, std::memory_order_release);
        return;
    }
    // Rounded exactly as in layOut; a different rounding could leave the sizes unequal for good
    // and lay out the whole image at every redraw.
    const int wantWidth = std::max(1, static_cast<int>(std::lround(width_ * scaleAcross_)));
    const int wantHeight = std::max(1, static_cast<int>(std::lround(height_ * scaleUp_)));
    if (madeFor_ != analyser_.generation() || wantWidth != imageWidth_ || wantHeight != imageHeight_ ||
        !(madeScale_ == levelScale()))
        layOut(*h);

    // The grid's columns k from the oldest the ring holds to the newest; column
    // k shows the loudest of its rows and sits at k modulo the width. A column
    // whose rows have not all come is made again at the next redraw.
    const int64_t newest = newestColumn(*h);
    // With no rows yet newest is -1 and the loop does not run. Otherwise it visits at most one
    // image width of columns, so no two of them share a slot.
    for (int64_t k = std::max<int64_t>(0, newest - imageWidth_ + 1); k <= newest; ++k) {
        const int x = static_cast<int>(k % imageWidth_);
        if (columnOf_[static_cast<size_t>(x)] == k) continue;
        const ColumnRows rows = rowsOf(*h, k);
        if (rows.count > 0) {
            makeColumn(*h, rows, x);
        } else {
            emptyColumn(x);
        }
        columnOf_[static_cast<size_t>(x)] = rows.complete ? k : -1;
    }
    drawnColumn_ = newest;
    // The slot after the newest holds the oldest column: at width 500 and newest 1203, slot 203 is
    // the newest and slot 204 holds column 704. This puts the newest column at the right edge.
    firstColumn_ = static_cast<int>((newest + 1) % imageWidth_);
    painter.image(whole, image_.data(), imageWidth_, imageHeight_, firstColumn_);

    // Frequency labels at the left, the span at the bottom.
    TextStyle style;
    const double top = analyser_.rate() / 2.0;
    std::vector<double> marks;
    if (levelScale().logAxis) {
        for (double f = 100; f < top; f *= 10) marks.push_back(f);
    } else {
        // Marks at a quarter, a half and three quarters of the axis: 6, 12 and 18 kHz at a rate of
        // 48000.
        for (int q = 1; q < 4; ++q) marks.push_back(top * q / 4);
    }
    for (double f : marks) {
        const double y = yOf(f);
        // Leaves out labels close to the edges, where the lower ones would run into the span text.
        if (y < 12 || y > height_ - 12) continue;
        const std::string label = f >= 1000 ? generalText(f / 1000) + " kHz" : generalText(f) + " Hz";
        painter.styledText(4.0f, static_cast<float>(y), label, style);
    }
    char span[48];
    std::snprintf(span, sizeof span, "%.0f s", spanSeconds());
    style.align = TextAlign::Left;
    painter.styledText(4.0f, 2.0f, std::string("-") + span, style);
    style.align = TextAlign::Right;
    painter.styledText(static_cast<float>(width_ - 4), 2.0f, analyser_.held() ? "held" : "now", style);
    ignore.store(0, std::memory_order_release);
}

// Gives nothing outside the view, without rows, or over a column that has no rows to show.
std::optional<SpectrogramReading> SpectrogramView::readAt(double x, double y) const {
    const SpectrogramHistory* h = history();
    if (!h || !analyser_.ready() || x < 0 || x > width_ || y < 0 || y > height_ || h->rows() == 0) return std::nullopt;
    SpectrogramReading r;
    r.secondsAgo = (width_ - x) / width_ * spanSeconds();
    // The rows of the column drawn there (before the first drawing, the row
    // of that time).
    ColumnRows rows;
    if (madeFor_ == analyser_.generation() && drawnColumn_ >= 0) {
        const int p = std::clamp(static_cast<int>(std::floor(x / width_ * imageWidth_)), 0, imageWidth_ - 1);
        // The right edge shows drawnColumn_, so the count goes back from there and not from a
        // newer column that is not drawn yet. At width 500 and drawnColumn_ 1203, p = 0 is column
        // 704; early on this can be negative, for which rowsOf returns no rows.
        rows = rowsOf(*h, drawnColumn_ - (imageWidth_ - 1 - p));
    } else {
        const uint64_t age = static_cast<uint64_t>(std::floor(r.secondsAgo / h->rowSeconds()));
        if (age < static_cast<uint64_t>(h->rows())) rows = ColumnRows{static_cast<int>(age), 1, true};
    }
    if (rows.count == 0) return std::nullopt;
    r.hz = hzAt(y);
    // A buffer of its own, as this const method cannot write to rowDb_.
    std::vector<float> row(static_cast<size_t>(h->bins()));
    h->loudest(rows.age, rows.count, row.data());
    // The loudest bin of the band a pixel of height 1 view unit covers there.
    const double binHz = analyser_.binHz();
    // The same rounding to bins as in layOut, again with at least one bin in the band so that the
    // maximum below has an element to return.
    const int a = std::clamp(static_cast<int>(std::floor(hzAt(std::max(0.0, y - 0.5)) / binHz + 0.5)), 0, h->bins() - 1);
    const int b = std::clamp(static_cast<int>(std::floor(hzAt(std::min(height_, y + 0.5)) / binHz + 0.5)) + 1, a + 1,
                             h->bins());
    r.dBFS = *std::max_element(row.begin() + a, row.begin() + b);
    return r;
}

}  // namespace scopelab
