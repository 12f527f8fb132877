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

void SpectrogramView::setPixelScale(double scale) {
    if (scale >= 1 && scale <= 4) pixelScale_ = scale;
}

double SpectrogramView::hzAt(double y) const {
    const double top = analyser_.rate() / 2.0;
    const double t = height_ > 0 ? y / height_ : 0;
    if (!levelScale().logAxis) return t * top;
    const double low = std::max(kLowestLogHz, analyser_.binHz());
    return low * std::pow(top / low, t);
}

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
    const double t = (dB - s.floorDb) / std::max(s.ceilingDb - s.floorDb, 1.0);
    // NaN fails both comparisons and reads as the floor.
    const int i = t >= 1 ? 255 : t > 0 ? static_cast<int>(t * 255.0) : 0;
    return palette_[static_cast<size_t>(i)];
}

void SpectrogramView::layOut(const SpectrogramHistory& h) {
    imageWidth_ = std::max(1, static_cast<int>(std::lround(width_ * pixelScale_)));
    imageHeight_ = std::max(1, static_cast<int>(std::lround(height_ * pixelScale_)));
    madeWidth_ = imageWidth_;
    madeHeight_ = imageHeight_;
    madeFor_ = analyser_.generation();
    madeScale_ = levelScale();
    rowsPerColumn_ = static_cast<double>(h.capacity()) / imageWidth_;
    const int bins = h.bins();
    const double binHz = analyser_.binHz();
    bandLo_.resize(static_cast<size_t>(imageHeight_));
    bandHi_.resize(static_cast<size_t>(imageHeight_));
    for (int py = 0; py < imageHeight_; ++py) {
        // Pixel row py spans y from the top down.
        const double yTop = height_ - py / pixelScale_, yBottom = height_ - (py + 1) / pixelScale_;
        const double lo = hzAt(std::max(0.0, yBottom)) / binHz, hi = hzAt(yTop) / binHz;
        int a = std::clamp(static_cast<int>(std::floor(lo + 0.5)), 0, bins - 1);
        int b = std::clamp(static_cast<int>(std::floor(hi + 0.5)) + 1, a + 1, bins);
        bandLo_[static_cast<size_t>(py)] = a;
        bandHi_[static_cast<size_t>(py)] = b;
    }
    columns_.assign(static_cast<size_t>(h.capacity()) * static_cast<size_t>(imageHeight_), kEmpty);
    columnRow_.assign(static_cast<size_t>(h.capacity()), ~uint64_t{0});
    rowDb_.resize(static_cast<size_t>(bins));
    image_.assign(static_cast<size_t>(imageWidth_) * static_cast<size_t>(imageHeight_), kEmpty);
}

void SpectrogramView::makeColumn(const SpectrogramHistory& h, int age, uint32_t* column) {
    h.row(age, rowDb_.data());
    for (int py = 0; py < imageHeight_; ++py) {
        const float* from = rowDb_.data() + bandLo_[static_cast<size_t>(py)];
        const float* to = rowDb_.data() + bandHi_[static_cast<size_t>(py)];
        column[py] = colourOf(*std::max_element(from, to));
    }
}

void SpectrogramView::drawRect(Painter& painter) {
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
    const int wantWidth = std::max(1, static_cast<int>(std::lround(width_ * pixelScale_)));
    const int wantHeight = std::max(1, static_cast<int>(std::lround(height_ * pixelScale_)));
    if (madeFor_ != analyser_.generation() || wantWidth != madeWidth_ || wantHeight != madeHeight_ ||
        !(madeScale_ == levelScale()))
        layOut(*h);

    const uint64_t added = h->added();
    const int rows = h->rows();
    const size_t w = static_cast<size_t>(imageWidth_);
    if (added > 0) {
        // Column x shows row number floor(k r), k on a grid that moves with the rows.
        const int64_t newestK = static_cast<int64_t>(std::floor(static_cast<double>(added - 1) / rowsPerColumn_));
        for (int x = 0; x < imageWidth_; ++x) {
            const int64_t k = newestK - (imageWidth_ - 1 - x);
            uint32_t* px = image_.data() + x;
            const uint64_t number = k >= 0 ? static_cast<uint64_t>(std::floor(k * rowsPerColumn_)) : 0;
            const int64_t age = k >= 0 ? static_cast<int64_t>(added - 1 - number) : rows;
            if (age >= rows) {
                for (int py = 0; py < imageHeight_; ++py) px[static_cast<size_t>(py) * w] = kEmpty;
                continue;
            }
            const size_t slot = static_cast<size_t>(number % static_cast<uint64_t>(h->capacity()));
            uint32_t* column = columns_.data() + slot * static_cast<size_t>(imageHeight_);
            if (columnRow_[slot] != number) {
                makeColumn(*h, static_cast<int>(age), column);
                columnRow_[slot] = number;
            }
            for (int py = 0; py < imageHeight_; ++py) px[static_cast<size_t>(py) * w] = column[py];
        }
    } else {
        std::fill(image_.begin(), image_.end(), kEmpty);
    }
    painter.image(whole, image_.data(), imageWidth_, imageHeight_);

    // Frequency labels at the left, the span at the bottom.
    TextStyle style;
    const double top = analyser_.rate() / 2.0;
    std::vector<double> marks;
    if (levelScale().logAxis) {
        for (double f = 100; f < top; f *= 10) marks.push_back(f);
    } else {
        for (int q = 1; q < 4; ++q) marks.push_back(top * q / 4);
    }
    for (double f : marks) {
        const double y = yOf(f);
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

std::optional<SpectrogramReading> SpectrogramView::readAt(double x, double y) const {
    const SpectrogramHistory* h = history();
    if (!h || !analyser_.ready() || x < 0 || x > width_ || y < 0 || y > height_ || h->rows() == 0) return std::nullopt;
    SpectrogramReading r;
    r.secondsAgo = (width_ - x) / width_ * spanSeconds();
    const int age = static_cast<int>(std::floor(r.secondsAgo / h->rowSeconds()));
    if (age >= h->rows()) return std::nullopt;
    r.hz = hzAt(y);
    std::vector<float> row(static_cast<size_t>(h->bins()));
    h->row(age, row.data());
    // The loudest bin of the band a pixel of height 1 view unit covers there.
    const double binHz = analyser_.binHz();
    const int a = std::clamp(static_cast<int>(std::floor(hzAt(std::max(0.0, y - 0.5)) / binHz + 0.5)), 0, h->bins() - 1);
    const int b = std::clamp(static_cast<int>(std::floor(hzAt(std::min(height_, y + 0.5)) / binHz + 0.5)) + 1, a + 1,
                             h->bins());
    r.dBFS = *std::max_element(row.begin() + a, row.begin() + b);
    return r;
}

}  // namespace scopelab
