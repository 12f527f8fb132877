// The views' traces cross from the audio thread to the GUI thread: building and
// painting run at the same time without a race, and every painted trace is
// one that was built whole.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/support/recording_painter.h"
#include "views/cursors.h"
#include "views/display.h"
#include "views/overlay.h"
#include "views/speana.h"

namespace scopelab {
namespace {

// Paints without copying, checking that each trace is whole: two polylines of
// equal length, every point of a polyline at the same height.
class CheckingPainter : public Painter {
public:
    void fill(const Path&, const Colour&) override {}
    void text(float, float, std::string_view) override {}
    void stroke(const Path& p, const Colour& c, const DashPattern*) override {
        if (!(c == Colour{0.0f, 1.0f, 0.1f, 1.0f}) || p.empty()) return;
        ++traces;
        std::size_t moves = 0;
        float y = 0;
        for (const PathElement& e : p.elements()) {
            if (e.op == PathOp::Move) {
                ++moves;
                y = e.y;
            } else if (e.y != y) {
                ++torn;
            }
        }
        if (moves != expectedPolylines) ++torn;
    }
    std::size_t expectedPolylines = 2;
    int traces = 0;
    int torn = 0;
};

TEST(TraceHandoffStress, OscilloAndDrawRectRunSideBySide) {
    Display view;
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<float> a(2048), b(2048);
        for (int block = 0; block < 20000; ++block) {
            const float level = static_cast<float>(block % 7) * 0.01f;
            std::fill(a.begin(), a.end(), level);
            std::fill(b.begin(), b.end(), -level);
            view.oscillo(a.data(), b.data(), 2048);
            view.dial3->floatValue();
        }
        done = true;
    });
    CheckingPainter painter;
    int frames = 0;
    while (!done.load()) {
        view.dial3->setFloatValue(static_cast<float>(frames % 101));
        if (view.takeRedrawRequest()) {
            view.drawRect(painter);
            // The readable layer and a cursor read what drawRect painted.
            overlay::drawScope(painter, view, overlay::ScopeContext{96000, false}, overlay::Options{});
            cursors::readScope(view, 96000, false, 100.0f, 0.0f);
            view.ch1offset->stringValue();
            ++frames;
        }
        std::this_thread::yield();
    }
    audio.join();
    EXPECT_GT(painter.traces, 0);
    EXPECT_EQ(painter.torn, 0);
}

TEST(TraceHandoffStress, SpectraAndResponsesAgainstDrawRect) {
    Speana view;
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<float> s(1024, 0.0f), p(512, 0.1f), q(512, 0.1f);
        for (int block = 0; block < 4000; ++block) {
            if (block % 2) {
                view.calcFFT(s.data(), s.data(), 1024, 96000);
            } else {
                // Each response the same value throughout, a new one each time.
                std::fill(p.begin(), p.end(), static_cast<float>(block % 100) * 0.001f);
                view.noteResponsePoint(block % 50, 96000);
                view.network(p.data(), q.data(), 512);
            }
        }
        done = true;
    });
    testing::RecordingPainter painter;
    int tornDescriptions = 0;
    while (!done.load()) {
        view.startf->setStringValue("10");
        if (view.takeRedrawRequest()) {
            painter.calls.clear();
            view.drawRect(painter);
            // The layer takes the trace's description beside the trace: whole.
            overlay::drawSpectrum(painter, view, overlay::Options{});
            const SpeanaTraceInfo& info = view.acquiredTraceInfo();
            cursors::readSpectrum(info, 600, 300);
            if (info.kind == SpeanaTraceInfo::Kind::Response) {
                if (info.count != 512) ++tornDescriptions;
                for (int32_t i = 1; i < info.count; ++i) tornDescriptions += info.pha[static_cast<size_t>(i)] != info.pha[0];
            }
        }
        std::this_thread::yield();
    }
    audio.join();
    EXPECT_EQ(tornDescriptions, 0);
}

}  // namespace
}  // namespace scopelab
