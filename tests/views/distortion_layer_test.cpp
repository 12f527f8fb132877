// The distortion curves over the response view: each harmonic at its points'
// x and on its scale, broken where it is not measured; the cursor's readout
// of a point, and nothing for a table of another sweep.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "export/response_export.h"
#include "tests/support/recording_painter.h"
#include "views/axis_numbers.h"
#include "views/cursors.h"
#include "views/distortion_layer.h"
#include "views/overlay.h"
#include "views/pointer_readout.h"
#include "views/response_layer.h"

namespace scopelab {
namespace {

using testing::polylines;
using testing::RecordingPainter;

TEST(DistortionLayer, DrawsEachHarmonicOnItsScaleAndReadsThePointUnderTheCursor) {
    constexpr int32_t kSteps = 20;
    SpeanaTraceInfo info;
    info.kind = SpeanaTraceInfo::Kind::Response;
    info.count = kSteps;
    info.smplrate = 48000;
    DistortionTable table;
    table.available = true;
    table.rate = 48000;
    table.steps = kSteps;
    for (int32_t k = 0; k < kSteps; ++k) {
        DistortionRow r;
        r.index = k;
        r.hz = 10 * std::pow(1.48, k);
        r.harmonicDb = {-60, -80, -100, -120, -140, -160, -180, -200};
        for (int h = 2; h <= PreciseDistortion::kHighest; ++h)
            if (h * r.hz >= 24000) r.aboveNyquist |= static_cast<uint8_t>(1u << (h - 2));
        r.thd = r.measured(2) ? 1e-3 : 0;
        r.thdNoise = 1.2e-3;
        (k == 7 ? table.flagged : table.rows).push_back(r);
    }
    table.flagged.back().distortionFlags = distortion_flags::kWeakFundamental;
    const float w = 600, h = 320;
    RecordingPainter painter;
    distortion_layer::draw(painter, info, table, w, h);
    for (int32_t harmonic = 2; harmonic <= PreciseDistortion::kHighest; ++harmonic) {
        // A colour of its own, told from THD's and every other harmonic's.
        const Colour colour = distortion_layer::kHarmonicColours[harmonic - 2];
        for (int32_t other = 2; other < harmonic; ++other)
            EXPECT_FALSE(distortion_layer::kHarmonicColours[other - 2] == colour);
        EXPECT_FALSE(colour == distortion_layer::kThdColour);
        EXPECT_EQ(colour.alpha, 1.0f);
        int strokes = 0;
        for (const auto& call : painter.calls) {
            if (call.kind != RecordingPainter::Call::Stroke ||
                !(call.colour == distortion_layer::kHarmonicColours[harmonic - 2]))
                continue;
            ++strokes;
            int points = 0;
            for (const auto& line : polylines(call.path)) {
                for (const PathElement& e : line) {
                    EXPECT_NEAR(e.y, distortion_layer::levelY(-20.0 * (harmonic + 1), h), 1e-3) << harmonic;
                    // Only at points measured: x is one of the points' own.
                    const int32_t index = static_cast<int32_t>(std::lround(e.x / (w / kSteps)));
                    EXPECT_EQ(e.x, cursors::responsePointX(info, w, index));
                    EXPECT_NE(index, 7);
                    EXPECT_LT(harmonic * 10 * std::pow(1.48, index), 24000);
                    ++points;
                }
            }
            EXPECT_GT(points, 5) << harmonic;
        }
        EXPECT_EQ(strokes, 1) << harmonic;
    }
    // The scale: 0 dB on the top line, 20 dB a line down.
    EXPECT_EQ(distortion_layer::lineLevel(9), 0);
    EXPECT_EQ(distortion_layer::lineLevel(0), -180);

    const float step = w / kSteps;
    EXPECT_EQ(distortion_layer::reading(info, table, w, 2 * step + 1),
              "THD 0.1 % (-60.0 dB), H2 -60.0, H3 -80.0, H4 -100.0, H5 -120.0, H6 -140.0, H7 -160.0, H8 -180.0, H9 -200.0 dB, "
              "THD+N 0.12 %");
    EXPECT_EQ(distortion_layer::reading(info, table, w, 7 * step),
              "no distortion figure: fundamental too weak for a distortion figure");
    const std::string top = distortion_layer::reading(info, table, w, w);
    EXPECT_NE(top.find("THD n/a"), std::string::npos) << top;
    // Another sweep's table draws and reads nothing.
    table.steps = kSteps + 1;
    RecordingPainter other;
    distortion_layer::draw(other, info, table, w, h);
    EXPECT_TRUE(other.calls.empty());
    EXPECT_EQ(distortion_layer::reading(info, table, w, 0), "");
}

// The texts a painter is asked for, as boxes in view units, with a line
// height of its own: a view drawn at its own size, or at the size of a window
// where text stands taller against the view's units. The lines stroked are
// kept as segments, and each box and segment with its place in the order
// of drawing.
class TextBoxes : public Painter {
public:
    struct Box {
        float left, right, bottom, top;
        std::string text;
        bool boxed = false;  // on a backdrop of its own
        std::size_t order = 0;
    };
    struct Segment {
        PathElement from, to;
        std::size_t order;
    };
    explicit TextBoxes(float lineHeight) : lineHeight_(lineHeight) {}
    void fill(const Path&, const Colour&) override {}
    void stroke(const Path& path, const Colour&, const DashPattern*) override {
        for (const auto& line : polylines(path))
            for (std::size_t k = 1; k < line.size(); ++k) segments.push_back({line[k - 1], line[k], drawn_});
        ++drawn_;
    }
    void text(float x, float y, std::string_view t) override {
        styledText(x, y, t, TextStyle{});
        boxes.back().boxed = false;
    }
    void styledText(float x, float y, std::string_view t, const TextStyle& style) override {
        const float w = textWidth(t);
        const float left = style.align == TextAlign::Left ? x : style.align == TextAlign::Right ? x - w : x - w / 2;
        boxes.push_back({left, left + w, y, y + lineHeight_, std::string(t), style.boxed, drawn_++});
    }
    float textHeight() const override { return lineHeight_; }
    std::vector<Box> boxes;
    std::vector<Segment> segments;

private:
    float lineHeight_;
    std::size_t drawn_ = 0;
};

bool meet(const TextBoxes::Box& a, const TextBoxes::Box& b) {
    return a.left < b.right && b.left < a.right && a.bottom < b.top && b.bottom < a.top;
}

// True when segment `s` passes through the inside of box `b` (the segment
// clipped to the box's x and y ranges in turn leaves a piece).
bool crosses(const TextBoxes::Segment& s, const TextBoxes::Box& b) {
    double t0 = 0, t1 = 1;
    auto clip = [&](double from, double delta, double low, double high) {
        if (delta == 0) return from > low && from < high;
        double a = (low - from) / delta, c = (high - from) / delta;
        if (a > c) std::swap(a, c);
        t0 = std::max(t0, a);
        t1 = std::min(t1, c);
        return t0 < t1;
    };
    return clip(s.from.x, s.to.x - s.from.x, b.left, b.right) && clip(s.from.y, s.to.y - s.from.y, b.bottom, b.top);
}

// What the window draws over a measured response with the distortion curves
// on, in its order: the readable layer (with a calibration asked for and not
// applied), the reference's layer's lines, the distortion layer, the readout
// of a point, the reference's layer's texts (its label and the unreliable
// mark's), and the cursors' and -3 dB readouts stacked in their column. No
// text of the distortion layer meets another text, nor do the readouts, at
// the view's own size and at the size the view has in a 1280 by 720 window
// (233 pixels for its 320 units). A harmonic runs through the row of the
// reference's layer's labels: each label it crosses is on a box drawn over
// it. The readout at a pointer low in the view, wherever it is across the
// view, meets none of the point's distortion reading.
TEST(DistortionLayer, ItsTextsMeetNoOtherTextOfTheResponseView) {
    constexpr int32_t kSteps = 50, kRate = 96000;
    Speana view{Rect{0, 0, 600, 320}};
    const float pha[kSteps] = {}, mag[kSteps] = {};
    view.noteResponsePoint(20, kRate);
    view.network(pha, mag, kSteps);
    PreciseResponse precise;
    precise.available = true;
    precise.rate = kRate, precise.block = 1024, precise.steps = kSteps, precise.complete = true;
    precise.loopDelay = 1024;
    precise.calibration = PreciseCalibration::kOtherPlan;
    precise.calibrationWhy = "the reference was taken at 96000 Hz, block 512, 50 steps";
    ResponsePointSet set;
    set.rate = kRate, set.block = 1024, set.steps = kSteps, set.complete = true;
    DistortionTable table;
    table.available = true, table.rate = kRate, table.steps = kSteps;
    ResponseCurve reference;
    for (int32_t k = 0; k < kSteps; ++k) {
        const double hz = axis::responsePointHz(k, kRate, kSteps);
        precise.rows.push_back(PreciseRow{k, hz, -3.0, -40.0, 0});
        set.hz[static_cast<size_t>(k)] = static_cast<float>(hz);
        reference.push_back({hz, -2.0, -30.0});
        DistortionRow r;
        r.index = k;
        r.hz = hz;
        r.harmonicDb = {-60, -80, -100, -120, -140, -160, -180, -175};  // H9 through the labels' row
        r.thd = 1e-3;
        table.rows.push_back(r);
    }
    const ResponseShown shown =
        showResponse(set, precise, ResponseReference{"raw.frd", reference}, false);
    for (const float lineHeight : {12.0f, 19.0f}) {
        TextBoxes painter(lineHeight);
        view.drawRect(painter);
        painter.boxes.clear();
        const overlay::Summary summary = overlay::drawSpectrum(painter, view, overlay::Options{false, &precise});
        drawResponseLayerLines(painter, set, shown, 600, 320);
        const std::size_t others = painter.boxes.size();
        const std::size_t curvesFrom = painter.segments.size();
        const float legendRow = distortion_layer::draw(painter, view.acquiredTraceInfo(), table, 600, 320);
        const std::size_t curvesTo = painter.segments.size();
        EXPECT_EQ(legendRow, distortion_layer::legendY(320, lineHeight));
        const std::string reading = distortion_layer::reading(view.acquiredTraceInfo(), table, 600, 300);
        ASSERT_FALSE(reading.empty());
        const std::size_t readingFrom = painter.boxes.size();
        const Rect readingBox = distortion_layer::drawReading(painter, reading, 600, 320);
        const std::size_t readingTo = painter.boxes.size();
        drawResponseLayerTexts(painter, set, shown, 600, 320);
        const std::size_t labelsTo = painter.boxes.size();
        for (const char* label : {"reference raw.frd", "< 40 Hz unreliable"}) {
            const auto it = std::find_if(painter.boxes.begin() + static_cast<std::ptrdiff_t>(readingTo),
                                         painter.boxes.end(), [&](const auto& b) { return b.text == label; });
            ASSERT_NE(it, painter.boxes.end()) << label;
            int crossed = 0;
            for (std::size_t k = curvesFrom; k < curvesTo; ++k) {
                if (!crosses(painter.segments[k], *it)) continue;
                ++crossed;
                EXPECT_TRUE(it->boxed && it->order > painter.segments[k].order)
                    << "a distortion curve crosses \"" << label << "\" with text " << lineHeight << " high";
            }
            EXPECT_GT(crossed, 0) << label;
        }
        for (std::size_t k = readingTo; k < labelsTo; ++k) EXPECT_TRUE(painter.boxes[k].boxed) << painter.boxes[k].text;
        // Both cursors pinned and the -3 dB points shown, as the window stacks them.
        const overlay::ReadoutColumn column = overlay::readoutColumn(painter, summary, 600, 320, legendRow);
        const char* readouts[] = {"A 151 Hz  -3.00 dB  -40.0\u00b0  \u00b11.4e-08 dB \u00b19.2e-08\u00b0",
                                  "\u0394f 1.21 kHz  \u0394dB 0.00  \u0394\u00b0 -171",
                                  "-3 dB from 151 Hz  -3.00 dB  -40.0\u00b0", "no -3 dB point on either side"};
        for (std::size_t i = 0; i < std::size(readouts); ++i) {
            painter.styledText(column.right, column.top - static_cast<float>(i) * column.step, readouts[i],
                               TextStyle{Colour{1.0f, 1.0f, 1.0f, 1.0f}, TextAlign::Right, true});
        }
        ASSERT_GT(painter.boxes.size(), others + 10);
        for (std::size_t i = others; i < painter.boxes.size(); ++i) {
            for (std::size_t j = 0; j < painter.boxes.size(); ++j) {
                if (j == i || (j >= others && j < i)) continue;
                EXPECT_FALSE(meet(painter.boxes[i], painter.boxes[j]))
                    << "\"" << painter.boxes[i].text << "\" meets \"" << painter.boxes[j].text << "\" with text "
                    << lineHeight << " high";
            }
        }

        // The readout at the pointer: at, inside, just above and below the
        // reading, in both halves of the view; higher up it stays where it
        // was, just above the pointer.
        const std::string hover = "127 Hz  -3.00 dB  -40.0\u00b0  flagged: a dropout or a device change";
        const float bottom = static_cast<float>(readingBox.y), top = static_cast<float>(readingBox.y + readingBox.height);
        ASSERT_GT(readingTo, readingFrom);
        for (const float x : {5.0f, 150.0f, 320.0f, 450.0f, 595.0f}) {
            for (const float y : {2.0f, bottom - lineHeight, bottom, (bottom + top) / 2, top - 1, top + 1}) {
                const pointer_readout::Place at = pointer_readout::place(painter, hover, x, y, 600, 320, readingBox);
                TextBoxes one(lineHeight);
                one.styledText(at.x, at.y, hover, TextStyle{Colour{}, at.align, true});
                for (std::size_t k = readingFrom; k < readingTo; ++k) {
                    EXPECT_FALSE(meet(one.boxes[0], painter.boxes[k]))
                        << "the readout at " << x << "," << y << " meets \"" << painter.boxes[k].text << "\" with text "
                        << lineHeight << " high";
                }
                EXPECT_LE(one.boxes[0].top, 320.0f);
                EXPECT_EQ(at.x, x > 300 ? x - 8 : x + 8);
            }
            EXPECT_EQ(pointer_readout::place(painter, hover, x, 200, 600, 320, readingBox).y, 208.0f);
        }
    }
}

}  // namespace
}  // namespace scopelab
