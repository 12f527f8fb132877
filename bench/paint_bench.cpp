// One frame of both views with full traces, painted with QPainter on an
// offscreen image of the views' size, as the GUI thread paints them, without
// and with the readable layer (on a spectrum axis that is not the default, so
// that the layer redraws the grid and the trace). Budget: 4 ms, so the window
// keeps up with a new trace every eleventh block at 192000 Hz and 512 samples.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <vector>

#include "ui/picture_cache.h"
#include "ui/qt_painter.h"
#include "views/display.h"
#include "views/overlay.h"
#include "views/speana.h"

namespace scopelab {
namespace {

// `wide`: scaled to a view widget of 1331 by 437 (a view of the window at
// 1920 by 1080); `kept`: the background and grid from the pictures the
// window keeps between paints.
void paintBothViews(benchmark::State& state, bool layer, bool wide = false, bool kept = false) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "scopelab_bench";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);

    Display scope;
    Speana spectrum;
    // The longest trace that is on screen: 960 samples across at 10 ms.
    scope.timescaleAction(PopupControl(7));
    if (layer) {
        spectrum.startf->setStringValue("20");
        spectrum.stopf->setStringValue("20000");
    }
    std::vector<float> a(2048), b(2048);
    for (int k = 0; k < 2048; ++k) {
        a[static_cast<size_t>(k)] = 0.3f * std::sin(0.07f * static_cast<float>(k));
        b[static_cast<size_t>(k)] = 0.2f * std::cos(0.05f * static_cast<float>(k));
    }
    const double ratio = static_cast<double>(state.range(0));
    const QSize size = wide ? QSize(1331, 437) : QSize(static_cast<int>(scope.width), static_cast<int>(scope.height));
    const double sx = size.width() / static_cast<double>(scope.width), sy = size.height() / static_cast<double>(scope.height);
    PictureCache scopePictures, spectrumPictures;
    QImage scopeImage(static_cast<int>(size.width() * ratio), static_cast<int>(size.height() * ratio),
                      QImage::Format_ARGB32_Premultiplied);
    QImage spectrumImage(scopeImage.size(), QImage::Format_ARGB32_Premultiplied);
    scopeImage.setDevicePixelRatio(ratio);
    spectrumImage.setDevicePixelRatio(ratio);
    for (auto _ : state) {
        state.PauseTiming();
        scope.oscillo(a.data(), b.data(), 2048);     // 2 x 2048 points, 960 of each across
        spectrum.calcFFT(a.data(), a.data(), 2048, 192000);  // 1023 points
        state.ResumeTiming();
        {
            QPainter p(&scopeImage);
            QtPainter adapter(p, scope.height);
            adapter.setScale(sx, sy);
            if (kept) adapter.setPictureCache(&scopePictures);
            scope.drawRect(adapter);
            if (layer) overlay::drawScope(adapter, scope, overlay::ScopeContext{192000, false}, overlay::Options{});
        }
        {
            QPainter p(&spectrumImage);
            QtPainter adapter(p, spectrum.height.load());
            adapter.setScale(sx, sy);
            if (kept) adapter.setPictureCache(&spectrumPictures);
            spectrum.drawRect(adapter);
            if (layer) overlay::drawSpectrum(adapter, spectrum, overlay::Options{});
        }
    }
}

void BM_PaintBothViews(benchmark::State& state) { paintBothViews(state, false); }
void BM_PaintBothViewsWithLayer(benchmark::State& state) { paintBothViews(state, true); }
void BM_PaintBothViewsWideWithLayer(benchmark::State& state) { paintBothViews(state, true, true, false); }
void BM_PaintBothViewsWideKeptWithLayer(benchmark::State& state) { paintBothViews(state, true, true, true); }
BENCHMARK(BM_PaintBothViews)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintBothViewsWithLayer)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintBothViewsWideWithLayer)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintBothViewsWideKeptWithLayer)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace scopelab
