// A view that no front end has, added as a front end adds one: its own class
// and one line that makes it into the front end's view list. The cycle feeds it, the redraw
// loop draws it and an entry of the tool's registry reaches it through the
// controller; the views already there see the same blocks as without it.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/oscilloscope.h"
#include "tests/support/fake_audio.h"
#include "tests/support/recording_painter.h"
#include "tests/support/test_controller.h"
#include "tools/render_controls.h"
#include "views/view_list.h"

namespace scopelab {
namespace {

// The whole view: it counts the blocks of a slot of the display divider that
// neither view there takes, and asks for a redraw after each.
class CountingView : public ViewSurface, public ViewSink {
public:
    static constexpr int32_t kSlot = 5;
    CountingView() : ViewSurface(0, 0) {}
    void viewBlock(const ViewBlock& block) override {
        if (block.divider != kSlot) return;
        counted.fetch_add(1, std::memory_order_relaxed);
        needsDisplay();
    }
    void drawRect(Painter&) override { ++drawn; }
    std::atomic<int> counted{0};
    int drawn = 0;
};

// A front end's views in one list, with the controller made from it; the
// input is the same sine in every front end.
struct FrontEnd {
    explicit FrontEnd(bool withCounting = false) {
        if (withCounting) counting = &views.make<CountingView>();  // the view's one line
        osc = testing::makeOwnedController(library, controls, views.sinks());
        osc->applicationDidFinishLaunching();
        library.log.clear();
    }
    void run(int blocks) {
        for (int b = 0; b < blocks; ++b) {
            std::vector<float> left(512), right(512);
            for (int j = 0; j < 512; ++j) {
                left[j] = 0.5f * std::sin(0.05f * static_cast<float>(b * 512 + j));
                right[j] = -left[j];
            }
            library.lastInput->deliver(left, right);
        }
    }

    testing::FakeLibrary library;
    WindowControls controls;
    testing::RecordingDisplay display{library.log};
    testing::RecordingSpeana spectrum{library.log};
    ViewList views{display, spectrum};
    CountingView* counting = nullptr;
    std::unique_ptr<Oscilloscope> osc;
};

// The tool's registration line for the view.
void registerCountingView(render::ControlRegistry& r) {
    r.add({"counting.reset", render::ValueKind::kNone, 0, 0, "forget the blocks counted",
           [](render::ControlTarget& t, const std::string&, double) {
               if (CountingView* view = t.controller.view<CountingView>()) view->counted = 0;
           }});
}

TEST(AddedView, IsFedInItsSlotDrawnWhenItAsksAndReachedByTheRegistry) {
    FrontEnd front(true);
    CountingView& counting = *front.counting;
    EXPECT_EQ(front.osc->view<CountingView>(), &counting);
    front.run(33);  // the divider goes round three times
    EXPECT_EQ(counting.counted.load(), 3);

    testing::RecordingPainter painter;
    drawRequestedViews(front.views.surfaces(), painter);
    EXPECT_EQ(counting.drawn, 1);
    drawRequestedViews(front.views.surfaces(), painter);
    EXPECT_EQ(counting.drawn, 1);  // no new block of its slot, no new redraw

    render::ControlRegistry registry;
    registerCountingView(registry);
    Result<render::ControlAction> reset = registry.parse("counting.reset");
    ASSERT_TRUE(reset.ok()) << reset.message();
    render::ControlTarget target{*front.osc, front.controls};
    reset.value().applyTo(target);
    EXPECT_EQ(counting.counted.load(), 0);
    EXPECT_EQ(front.osc->view<Display>(), &front.display);

    // A front end without the view: the entry finds nothing and does nothing.
    FrontEnd without;
    render::ControlTarget other{*without.osc, without.controls};
    EXPECT_EQ(without.osc->view<CountingView>(), nullptr);
    reset.value().applyTo(other);
}

TEST(AddedView, LeavesTheOtherViewsTheBlocksTheyHadWithoutIt) {
    FrontEnd with(true), without;
    CountingView& counting = *with.counting;
    with.run(25);
    without.run(25);
    ASSERT_EQ(counting.counted.load(), 2);
    EXPECT_EQ(with.library.log.events, without.library.log.events);
    EXPECT_EQ(std::count(with.library.log.events.begin(), with.library.log.events.end(), "oscillo"), 3);
    EXPECT_EQ(std::count(with.library.log.events.begin(), with.library.log.events.end(), "calcFFT"), 3);
    EXPECT_EQ(with.display.lastA, without.display.lastA);
    EXPECT_EQ(with.spectrum.lastSpa, without.spectrum.lastSpa);
}

}  // namespace
}  // namespace scopelab
