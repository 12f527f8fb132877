// The distortion curves over the response view: each harmonic at its points'
// x and on its scale, broken where it is not measured; the cursor's readout
// of a point, and nothing for a table of another sweep.

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/recording_painter.h"
#include "views/cursors.h"
#include "views/distortion_layer.h"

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

}  // namespace
}  // namespace scopelab
