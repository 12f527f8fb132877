// The report's distortion panel: below the response, as tall as said, its
// curves inside its plot, each harmonic drawn only where it was measured.

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/sweep_fixture.h"
#include "views/distortion_panel.h"

namespace scopelab {
namespace {

TEST(DistortionPanel, DrawsEachHarmonicInsideItsPlotOnlyWhereMeasured) {
    DistortionTable table;
    table.available = true;
    table.rate = 48000;
    for (int k = 0; k < 30; ++k) {
        DistortionRow r;
        r.index = k;
        r.hz = 10 * std::pow(1.28, k);
        r.harmonicDb = {-60, -80, -100, -120, -140, -160, -180, -200};
        for (int h = 2; h <= PreciseDistortion::kHighest; ++h)
            if (h * r.hz >= 24000) r.aboveNyquist |= static_cast<uint8_t>(1u << (h - 2));
        r.thd = r.measured(2) ? 1e-3 : 0;
        table.rows.push_back(r);
    }
    const ResponseShown shown = showResponse(testing::wholeSweep([](int) { return 0.0; }, [](int) { return 0.0; }),
                                             std::nullopt, false);
    const ReportPicture plain = layoutResponseReport(shown, "t");
    const ReportPicture p = layoutResponseReportWithDistortion(shown, table, "t");
    EXPECT_EQ(p.width, plain.width);
    EXPECT_EQ(p.height, plain.height + kDistortionPanelHeight);
    // The response above is as it was.
    ASSERT_GE(p.lines.size(), plain.lines.size());
    for (std::size_t i = 0; i < plain.lines.size(); ++i) EXPECT_EQ(p.lines[i].points.size(), plain.lines[i].points.size());

    for (int h = 2; h <= PreciseDistortion::kHighest; ++h) {
        const Colour c = distortion_colours::kHarmonics[h - 2];
        // A colour of its own, told from THD's and every other harmonic's.
        for (int other = 2; other < h; ++other) EXPECT_FALSE(distortion_colours::kHarmonics[other - 2] == c);
        EXPECT_FALSE(c == distortion_colours::kThd);
        EXPECT_EQ(c.alpha, 1.0f);
        double highestX = 0;
        int points = 0;
        for (std::size_t i = plain.lines.size(); i < p.lines.size(); ++i) {
            const ReportLine& l = p.lines[i];
            if (!(l.colour == c) || l.points.size() < 3) continue;  // not the curve, or a legend swatch
            for (const ReportPoint& q : l.points) {
                EXPECT_GT(q.y, plain.height);
                EXPECT_LT(q.y, p.height);
                highestX = std::max(highestX, q.x);
                ++points;
            }
        }
        int measured = 0;
        double lastHz = 0;
        for (const DistortionRow& r : table.rows)
            if (r.measured(h)) ++measured, lastHz = r.hz;
        EXPECT_EQ(points, measured) << "H" << h;
        // The curve ends at the last point measured, left of the right edge.
        EXPECT_LT(highestX, p.plot.x + p.plot.width) << "H" << h;
        EXPECT_GT(lastHz, 0);
    }
}

}  // namespace
}  // namespace scopelab
