// Geometry of the oscilloscope view, headless.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/support/recording_painter.h"
#include "views/display.h"

namespace scopelab {
namespace {

using testing::polylines;
using testing::RecordingPainter;

// Drives a 600 by 320 Display without a window and checks the paths and readouts it produces.
// Sample blocks go in through oscillo or xyscope, redraw() paints into the recorder, and polylines
// splits the stroked path into one line per trace. An accepted block sets ignore to 1 and further
// blocks are skipped until a redraw brings it back to 0, so tests that feed several blocks must
// redraw between them. Dials and menu choices are set before the block that should use them.
struct DisplayTest : ::testing::Test {
    Display view{Rect{0, 0, 600, 320}};
    RecordingPainter painter;
    // Paints, as the window would, and gives the trace that was stroked.
    Path redraw() {
        painter.calls.clear();
        // Clears the pending request, so a later check of takeRedrawRequest tells only about what
        // happened after this paint.
        view.takeRedrawRequest();
        view.drawRect(painter);
        // Relies on the trace being the last thing drawn. After a dropout the last call is the
        // text mark, so that test reads the recorder directly.
        return painter.calls.back().path;
    }
    // d3 and d4 are the offsets of the first and second trace, d6 the trigger level. Readouts do
    // not move here; they follow when oscillo next handles a block.
    void setDials(float d3, float d4, float d6) {
        view.dial3->setFloatValue(d3);
        view.dial4->setFloatValue(d4);
        view.dial6->setFloatValue(d6);
    }
    // Stands in for picking a menu entry: the action sees only a control carrying the tag, and the
    // tag selects the setting.
    static void select(Display& v, void (Display::*action)(const PopupControl&), int32_t tag) {
        PopupControl menu(tag);
        (v.*action)(menu);
    }
};

TEST_F(DisplayTest, CreationBuildsDashedGridOfEightByTenAndDrawsInOrder) {
    const auto lines = polylines(view.scale);
    // Only inner lines are drawn, not the edges: 7 horizontal ones for 8 rows of 40 points and 9
    // vertical ones for 10 columns of 60.
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_FLOAT_EQ(lines[0][0].y, 40.5f);   // trunc(1 * 40) + 0.5
    EXPECT_FLOAT_EQ(lines[6][0].y, 280.5f);
    EXPECT_FLOAT_EQ(lines[6][1].x, 600.0f);
    EXPECT_FLOAT_EQ(lines[7][0].x, 60.5f);
    EXPECT_FLOAT_EQ(lines[15][0].x, 540.5f);
    EXPECT_FLOAT_EQ(lines[15][1].y, 320.0f);

    view.drawRect(painter);
    ASSERT_EQ(painter.calls.size(), 4u);
    EXPECT_EQ(painter.calls[0].kind, RecordingPainter::Call::Fill);
    EXPECT_EQ(painter.calls[0].colour, (Colour{0.3f, 0.5f, 0.5f, 1.0f}));
    EXPECT_EQ(painter.calls[1].colour, (Colour{0.25f, 0.2f, 0.1f, 1.0f}));
    EXPECT_FALSE(painter.calls[1].dashed);
    EXPECT_EQ(painter.calls[2].colour, (Colour{0.15f, 0.2f, 0.2f, 0.5f}));
    EXPECT_TRUE(painter.calls[2].dashed);
    // The trace stroke is issued last even though no block has been given yet, which redraw()
    // depends on.
    EXPECT_EQ(painter.calls[3].colour, (Colour{0.0f, 1.0f, 0.1f, 1.0f}));
    EXPECT_EQ(view.ignore, 0);
}

// A dropout the cycle told of is marked in the corner, over the trace, and
// asks for the redraw that shows it; none is drawn otherwise.
TEST_F(DisplayTest, ADropoutIsMarkedInTheCorner) {
    view.drawRect(painter);
    for (const auto& c : painter.calls) EXPECT_NE(c.kind, RecordingPainter::Call::Text);
    // Drops any request left from before, so the one seen next can only come from dropout().
    view.takeRedrawRequest();
    static_cast<ScopeSink&>(view).dropout();
    EXPECT_TRUE(view.takeRedrawRequest());
    painter.calls.clear();
    view.drawRect(painter);
    ASSERT_EQ(painter.calls.size(), 5u);
    EXPECT_EQ(painter.calls[4].kind, RecordingPainter::Call::Text);
    EXPECT_EQ(painter.calls[4].text, "dropout");
    EXPECT_EQ(view.ignore, 0);
}

TEST_F(DisplayTest, FirstBlockUsesTheLazyDefaults) {
    std::vector<float> a(512, 0.1f), b(512, -0.2f);
    view.oscillo(a.data(), b.data(), 512);
    EXPECT_FLOAT_EQ(view.ch1_scale, 0.1f);
    EXPECT_FLOAT_EQ(view.ch2_scale, 0.1f);
    EXPECT_FLOAT_EQ(view.tscale, 1.0f);
    EXPECT_EQ(view.ignore, 1);
    EXPECT_TRUE(view.redrawRequested());
    const auto traces = polylines(redraw());
    ASSERT_EQ(traces.size(), 2u);
    // All 512 samples stay in the path, although only about the first 96 fit the width; points
    // past the right edge are not cut off.
    ASSERT_EQ(traces[0].size(), 512u);
    // 96 samples across 600 points; 0.1 per division of 40 points.
    EXPECT_FLOAT_EQ(traces[0][96].x, 600.0f);
    // The step is 600 / 96 = 6.25 points, and coordinates are cut to whole numbers, giving 6.
    EXPECT_FLOAT_EQ(traces[0][1].x, 6.0f);
    // One unit is 40 / 0.1 = 400 points around the middle line at 160, so 0.1 lands at 200 and
    // -0.2 at 80. Larger values have larger y.
    EXPECT_FLOAT_EQ(traces[0][0].y, 200.0f);
    EXPECT_FLOAT_EQ(traces[1][0].y, 80.0f);
    EXPECT_EQ(view.ignore, 0);
}

TEST_F(DisplayTest, DialReadoutsFollowTheWrappingMapping) {
    struct Case {
        float dial;
        const char* text;
        float value;
    };
    // Up to 50 the value is dial / 10; above that it is (dial - 100) / 10, so 51 gives -4.9 and
    // both ends of the dial mean zero.
    const Case cases[] = {{0, "0.0", 0.0f}, {50, "5.0", 5.0f}, {51, "-4.9", -4.9f}, {100, "0.0", 0.0f}, {25, "2.5", 2.5f}};
    std::vector<float> a(100, 0.0f);
    for (const Case& c : cases) {
        setDials(c.dial, c.dial, c.dial);
        view.oscillo(a.data(), a.data(), 100);
        // Without this redraw the next case's block would be skipped and the readouts would keep
        // the previous values.
        redraw();
        EXPECT_EQ(view.ch1offset->stringValue(), c.text) << c.dial;
        EXPECT_EQ(view.ch2offset->stringValue(), c.text) << c.dial;
        EXPECT_EQ(view.trigvolt->stringValue(), c.text) << c.dial;
        EXPECT_FLOAT_EQ(view.trigvolt->floatValue(), c.value);
    }
    // The offset moves the trace by its value in divisions: 5.0 at 0.1 per division.
    setDials(50, 51, 0);
    view.oscillo(a.data(), a.data(), 100);
    const auto traces = polylines(redraw());
    // With silent input only the offset counts: 160 + 2000 = 2160, far outside the 320 point
    // height and not clamped to it.
    EXPECT_FLOAT_EQ(traces[0][0].y, std::trunc(160.0f + 5.0f * 400.0f));
    EXPECT_FLOAT_EQ(traces[1][0].y, std::trunc(160.0f + -4.9f * 400.0f));
}

TEST_F(DisplayTest, HoldKeepsThePictureButReadoutsFollowTheDials) {
    std::vector<float> a(200, 0.05f);
    view.oscillo(a.data(), a.data(), 200);
    const Path before = redraw();
    view.but_onAction();
    EXPECT_EQ(view.buton, 1);
    setDials(30, 0, 0);
    std::vector<float> c(200, -0.3f);
    view.oscillo(c.data(), c.data(), 200);
    EXPECT_EQ(view.ch1offset->stringValue(), "3.0");
    // The held block updates the readouts but asks for no repaint, since the stored path has not
    // changed.
    EXPECT_FALSE(view.takeRedrawRequest());
    EXPECT_EQ(redraw().elements().size(), before.elements().size());
    EXPECT_FLOAT_EQ(redraw().elements()[0].y, before.elements()[0].y);
    view.but_onAction();
    EXPECT_EQ(view.buton, 0);
}

TEST_F(DisplayTest, TriggerIsALevelTestOnBothTracesFromIndexOne) {
    select(view, &Display::trigmodeAction, 2);
    ASSERT_EQ(view.buttrig, 1);
    // Level 0: the first sample above 0 on either trace, index 0 not counting.
    std::vector<float> a(300, 0.0f), b(300, -0.1f);
    // Above the level but at index 0. If it counted, the trace would start at 0 and hold 300
    // points instead of 290.
    a[0] = 1.0f;
    b[40] = 0.5f;
    a[100] = 0.7f;
    view.oscillo(a.data(), b.data(), 300);
    auto traces = polylines(redraw());
    ASSERT_EQ(traces.size(), 2u);
    EXPECT_EQ(traces[0].size(), 300u - 10u);             // starts at 40 - 30
    // The trace starts 30 samples before the trigger, so point 30 is b[40]: 0.5 * 400 + 160 = 360.
    // The hit on the second trace positions both.
    EXPECT_FLOAT_EQ(traces[1][30].y, std::trunc(0.5f * 400.0f + 160.0f));

    // A trigger at index 10 starts the trace at index 0, not -20.
    std::vector<float> c(300, 0.0f);
    c[10] = 0.2f;
    view.oscillo(c.data(), c.data(), 300);
    traces = polylines(redraw());
    EXPECT_EQ(traces[0].size(), 300u);
    EXPECT_FLOAT_EQ(traces[0][10].y, std::trunc(0.2f * 400.0f + 160.0f));

    // Nothing above the level: the old picture stays, no redraw, ignore stays 0.
    std::vector<float> quiet(300, 0.0f);
    // Samples equal to the level do not trigger; the comparison is strict.
    view.oscillo(quiet.data(), quiet.data(), 300);
    EXPECT_EQ(view.ignore, 0);
    EXPECT_FALSE(view.takeRedrawRequest());
    EXPECT_EQ(polylines(redraw())[0].size(), 300u);

    // A negative level looks for samples below it.
    setDials(0, 0, 95);  // -0.5
    std::vector<float> low(300, 0.0f);
    low[50] = -0.6f;
    view.oscillo(low.data(), low.data(), 300);
    // Dial 95 gives (95 - 100) / 10 = -0.5. The hit at index 50 starts the trace at 20, leaving
    // 280 points.
    EXPECT_EQ(polylines(redraw())[0].size(), 300u - 20u);
}

TEST_F(DisplayTest, TimeScaleSetsSamplesPerWidthAt96000) {
    struct Case {
        int32_t tag;
        int32_t across;
    };
    // Samples across the width are time times 96000, cut to a whole number: 1 ms gives 96, while
    // 0.1 ms gives 9.6 and so 9.
    const Case cases[] = {{1, 9}, {2, 19}, {3, 48}, {4, 96}, {5, 192}, {6, 480}, {7, 960}};
    std::vector<float> a(2048, 0.0f);
    for (const Case& c : cases) {
        select(view, &Display::timescaleAction, c.tag);
        view.oscillo(a.data(), a.data(), 2048);
        const auto traces = polylines(redraw());
        // The expected value repeats the float arithmetic because the product may round to just
        // under 600, which would then be cut to 599.
        EXPECT_EQ(traces[0][static_cast<size_t>(c.across)].x, std::trunc(c.across * (600.0f / c.across))) << c.tag;
        EXPECT_LE(traces[0][static_cast<size_t>(c.across) - 1].x, 600.0f);
    }
    // At 10 ms a 512-sample block fills a little more than half the width.
    std::vector<float> s(512, 0.0f);
    view.oscillo(s.data(), s.data(), 512);
    // The last point is index 511 at 600 / 960 = 0.625 points each, which is 319 after cutting.
    const float last = polylines(redraw())[0].back().x;
    EXPECT_GT(last, 300.0f);
    EXPECT_LT(last, 330.0f);
    // Tags outside the tables change nothing.
    select(view, &Display::timescaleAction, 8);
    select(view, &Display::ch1_scaleAction, 6);
    select(view, &Display::trigmodeAction, 3);
    EXPECT_FLOAT_EQ(view.tscale, 10.0f);
    EXPECT_FLOAT_EQ(view.ch1_scale, 0.1f);
    select(view, &Display::ch2_scaleAction, 5);
    EXPECT_FLOAT_EQ(view.ch2_scale, 2.0f);
}

TEST_F(DisplayTest, BlockWhileATraceWaitsIsSkippedReadoutsIncluded) {
    std::vector<float> a(100, 0.1f), b(100, 0.3f);
    view.oscillo(a.data(), a.data(), 100);
    setDials(10, 0, 0);
    view.oscillo(b.data(), b.data(), 100);
    EXPECT_EQ(view.ch1offset->stringValue(), "0.0");
    // Still the first block at 200; the skipped one would have given 0.3 * 400 + 160 = 280.
    EXPECT_FLOAT_EQ(polylines(redraw())[0][0].y, std::trunc(0.1f * 400.0f + 160.0f));
    // After the redraw the next block is taken.
    view.oscillo(b.data(), b.data(), 100);
    EXPECT_EQ(view.ch1offset->stringValue(), "1.0");
}

TEST_F(DisplayTest, XyFigureIsADiagonalThroughTheCentreAndIgnoresHold) {
    view.but_onAction();
    std::vector<float> a = {-0.5f, 0.0f, 0.5f};
    view.xyscope(a.data(), a.data(), 3);
    EXPECT_TRUE(view.redrawRequested());
    const auto lines = polylines(redraw());
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0].size(), 3u);
    // Both axes use 160 points per unit around the centre (300, 160), so -0.5 moves 80 points left
    // and 80 up to (220, 80).
    EXPECT_FLOAT_EQ(lines[0][0].x, 220.0f);
    EXPECT_FLOAT_EQ(lines[0][0].y, 80.0f);
    EXPECT_FLOAT_EQ(lines[0][1].x, 300.0f);
    EXPECT_FLOAT_EQ(lines[0][1].y, 160.0f);
    EXPECT_FLOAT_EQ(lines[0][2].x - lines[0][1].x, lines[0][2].y - lines[0][1].y);
}

TEST_F(DisplayTest, HugeInfiniteAndNanSamplesStayDefined) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> a = {0.0f, 1e30f, -inf, inf, 0.0f};
    std::vector<float> b = {0.0f, 0.1f, nan, 0.2f, 0.0f};
    view.oscillo(a.data(), b.data(), 5);
    const auto traces = polylines(redraw());
    ASSERT_EQ(traces.size(), 2u);
    ASSERT_EQ(traces[0].size(), 5u);
    // Values too large for int32 stop at its limits, since converting such a float directly is
    // undefined in C++. As a float the upper limit rounds to 2147483648.
    EXPECT_FLOAT_EQ(traces[0][1].y, static_cast<float>(std::numeric_limits<int32_t>::max()));
    EXPECT_FLOAT_EQ(traces[0][2].y, static_cast<float>(std::numeric_limits<int32_t>::min()));
    // A NaN ends only the trace that holds it; the other keeps its five points.
    EXPECT_EQ(traces[1].size(), 2u);  // ends before the NaN
    view.xyscope(b.data(), a.data(), 5);
    // In the XY figure a NaN in one input ends the single line, here after two points.
    EXPECT_EQ(polylines(redraw())[0].size(), 2u);
}

}  // namespace
}  // namespace scopelab
