// The exponential sweep's views: the impulse response's plot (its envelope a
// column, the gate's weight as the analysis weighs it, nothing before the
// sweep's first sample), the report's impulse panel below the response, and
// the response view's reading of the sweep's points, plain and compared.

#include <gtest/gtest.h>

#include <cmath>

#include "views/impulse_panel.h"
#include "views/impulse_plot.h"
#include "views/sweep_response_layer.h"

namespace scopelab {
namespace {

// A response of one tap of 0.5 at sample 480 (10 ms at 48000 Hz) over a
// floor 1e-6 below it, gated from 2 ms before to 20 ms after the peak.
SweepResult oneTap() {
    SweepResult r;
    r.rate = 48000;
    r.impulse.assign(4000, 0.5e-6);
    r.impulse[480] = 0.5;
    r.peakIndex = 480;
    r.peak = 0.5;
    r.delaySamples = 480;
    r.noiseFloorDb = -120;
    r.gates.push_back({1, 480.0, 480 - 96, 480 + 960});
    return r;
}

TEST(ImpulsePlot, TheEnvelopeAndTheGateAsTheAnalysisWeighsThem) {
    const ImpulsePlot p = impulsePlot(oneTap(), 600);
    ASSERT_FALSE(p.empty);
    EXPECT_DOUBLE_EQ(p.peakMs, 10.0);
    EXPECT_LT(p.firstMs, 8.0);
    EXPECT_GT(p.lastMs, 30.0);
    EXPECT_EQ(p.bottomDb, -140);
    // One column holds the peak at 0 dB; every other reads the floor.
    int atPeak = 0;
    for (const ImpulsePoint& e : p.envelope) {
        if (std::abs(e.value) < 1e-9) {
            ++atPeak;
            EXPECT_NEAR(e.ms, 10.0, (p.lastMs - p.firstMs) / 600);
        } else {
            EXPECT_NEAR(e.value, -120, 1e-9);
        }
    }
    EXPECT_EQ(atPeak, 1);
    // The gate: 0 outside, flat over the inner three quarters of each side,
    // half way down its taper at seven eighths of each side.
    auto weightAt = [&](double ms) {
        for (std::size_t i = 1; i < p.gate.size(); ++i)
            if (ms >= p.gate[i - 1].ms && ms <= p.gate[i].ms) {
                const ImpulsePoint &a = p.gate[i - 1], &b = p.gate[i];
                return b.ms > a.ms ? a.value + (b.value - a.value) * (ms - a.ms) / (b.ms - a.ms) : b.value;
            }
        return -1.0;
    };
    const struct {
        double ms, weight;
    } cases[] = {{p.firstMs, 0}, {8.0 - 0.01, 0},    {10.0 - 2 * 0.875, 0.5}, {10.0 - 2 * 0.7, 1},
                 {10.0, 1},      {10.0 + 20 * 0.7, 1}, {10.0 + 20 * 0.875, 0.5}, {30.0 + 0.01, 0}};
    for (const auto& c : cases) EXPECT_NEAR(weightAt(c.ms), c.weight, 0.02) << c.ms << " ms";
}

TEST(ImpulsePlot, NothingBeforeTheSweepsFirstSampleAndNothingWithoutAMeasurement) {
    SweepResult r = oneTap();
    r.gates.front().first = -200;  // the gate reaches back round the end
    const ImpulsePlot p = impulsePlot(r, 600);
    ASSERT_FALSE(p.envelope.empty());
    EXPECT_LT(p.firstMs, 0);
    EXPECT_GE(p.envelope.front().ms, 0);
    EXPECT_TRUE(impulsePlot(SweepResult{}, 600).empty);
}

TEST(ImpulsePanel, TheSweepsReportHasTheImpulseResponseBelowTheResponse) {
    SweepShown sweep;
    sweep.result = oneTap();
    sweep.plan.rate = 48000;
    for (int i = 0; i <= 100; ++i) sweep.response.push_back({20 * std::pow(1000.0, i / 100.0), -6.02, 0});
    const ResponseShown response = sweepResponseShown(sweep, std::nullopt, false);
    const ReportPicture plain = layoutResponseReport(response, "t");
    const ReportPicture p = layoutSweepReport(response, sweep);
    EXPECT_EQ(p.height, plain.height + kImpulsePanelHeight);
    // The panel's lines come after the response's: the envelope and the
    // gate among them, inside the panel.
    int inPanel = 0;
    ASSERT_GT(p.lines.size(), plain.lines.size());
    for (std::size_t i = plain.lines.size(); i < p.lines.size(); ++i) {
        const ReportLine& line = p.lines[i];
        if (!(line.colour == impulse_colours::kEnvelope) && !(line.colour == impulse_colours::kGate)) continue;
        if (line.points.size() < 50) continue;
        ++inPanel;
        for (const ReportPoint& pt : line.points) {
            EXPECT_GT(pt.y, plain.height);
            EXPECT_LT(pt.y, p.height);
        }
    }
    EXPECT_EQ(inPanel, 2);
    // No shading of unreliable points: they are the readouts' only.
    for (const ReportText& t : p.texts) EXPECT_EQ(t.text.find("unreliable"), std::string::npos) << t.text;
}

TEST(SweepResponseLayer, TheCursorReadsTheNearestPointOrTheDifference) {
    SweepShown sweep;
    for (int i = 0; i <= 300; ++i) {
        const double hz = 10 * std::pow(2000.0, i / 300.0);
        sweep.response.push_back({hz, -20 * std::log10(1 + hz / 1000), -hz / 100});
    }
    ResponseReference reference;
    reference.file = "flat.frd";
    reference.curve = {{5, -3, 0}, {30000, -3, 0}};
    const float width = 600;
    const struct {
        double hz;
        bool compare;
    } cases[] = {{10, false}, {1000, false}, {20000, false}, {1000, true}, {100, true}};
    for (const auto& c : cases) {
        const ResponseShown shown = sweepResponseShown(sweep, reference, c.compare);
        float x = 0;
        ASSERT_TRUE(sweepResponseX(shown, width, c.hz, x));
        const cursors::ResponseReading r = readSweepResponse(shown, width, x);
        ASSERT_TRUE(r.valid) << c.hz;
        EXPECT_NEAR(std::log(r.hz / c.hz), 0, 0.02) << c.hz;
        const double db = -20 * std::log10(1 + r.hz / 1000);
        EXPECT_NEAR(r.db, c.compare ? db + 3 : db, 1e-9) << c.hz;
        EXPECT_EQ(r.compared, c.compare);
    }
}

}  // namespace
}  // namespace scopelab
