// One frame of the spectrogram view painted with QPainter on an offscreen
// image, as the window paints it: the view scaled to a widget of 1331 by 300
// (its place in a window of 1920 by 1080) at one and two device pixels a
// unit, the analyser at FFT 8192, 75 % overlap, the 7-term window and
// exponential averaging, with the history full (60 s) and one new row since
// the frame before. Budget: 2 ms at 1x, 4 ms at 2x. A second benchmark
// paints the frame after a change of the floor, which makes every column again.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "ui/qt_painter.h"
#include "views/live_analyser.h"
#include "views/spectrogram_view.h"

namespace scopelab {
namespace {

constexpr int kRate = 96000;
constexpr int kWidth = 1331, kHeight = 300;

void ensureApp() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "scopelab_bench";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
}

// Three tones and a little noise, a hop (2048 samples) at a time.
class Source {
public:
    void hop(LiveAnalyser& a) {
        for (int j = 0; j < 2048; ++j, ++n_) {
            const double t = static_cast<double>(n_) / kRate;
            float v = 0;
            for (double hz : {1000.0, 3000.0, 5000.0}) v += 0.1f * static_cast<float>(std::sin(2 * std::numbers::pi * hz * t));
            noise_ = noise_ * 1664525u + 1013904223u;
            left_[static_cast<size_t>(j)] = v + 1e-4f * (static_cast<float>(noise_ >> 8) / 16777216.0f - 0.5f);
        }
        a.input(left_.data(), left_.data(), 2048, kRate);
        a.update(kRate);
    }

private:
    uint64_t n_ = 0;
    uint32_t noise_ = 1;
    std::vector<float> left_ = std::vector<float>(2048);
};

struct Setup {
    LiveAnalyser analyser;
    SpectrogramView view{analyser};
    Source source;
    Setup() {
        analyser.setOn(true);
        LiveAnalyserSettings s = analyser.settings();
        s.analysis.fftLength = 8192;
        s.analysis.overlapPercent = 75;
        s.analysis.window = AnalysisWindow::BlackmanHarris;
        s.analysis.averaging = Averaging::Exponential;
        (void)analyser.setSettings(s);
        analyser.update(kRate);
        const int rows = analyser.history(0) ? analyser.history(0)->capacity() : 3000;
        for (int k = 0; k < rows + 4; ++k) source.hop(analyser);
    }
};

void paintSpectrogram(benchmark::State& state, bool newScale) {
    ensureApp();
    Setup setup;
    const double ratio = static_cast<double>(state.range(0));
    QImage image(static_cast<int>(kWidth * ratio), static_cast<int>(kHeight * ratio), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    SpectrogramView& view = setup.view;
    // As the widget sets it: one image pixel for each device pixel.
    view.setPixelScale(ratio * kWidth / view.width(), ratio * kHeight / view.height());
    auto paint = [&] {
        QPainter p(&image);
        QtPainter adapter(p, view.height());
        adapter.setScale(kWidth / view.width(), kHeight / view.height());
        view.drawRect(adapter);
    };
    paint();
    double floor = -140;
    for (auto _ : state) {
        state.PauseTiming();
        setup.source.hop(setup.analyser);
        if (newScale) {
            SpectrogramScale s = setup.analyser.spectrogramScale();
            s.floorDb = floor = floor == -140 ? -141 : -140;
            setup.analyser.setSpectrogramScale(s);
        }
        state.ResumeTiming();
        paint();
    }
    state.counters["image_pixels"] = static_cast<double>(view.imageWidth()) * view.imageHeight();
}

void BM_PaintSpectrogram(benchmark::State& state) { paintSpectrogram(state, false); }
void BM_PaintSpectrogramNewScale(benchmark::State& state) { paintSpectrogram(state, true); }

BENCHMARK(BM_PaintSpectrogram)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintSpectrogramNewScale)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace scopelab
