// scopelab-render and the precise points' standard uncertainty: the limit
// --max-uncertainty sets, and where the outputs give the uncertainty (the
// FRD's comment, the views JSON's response points).

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>

#include "base/number_text.h"
#include "export/frd_file.h"
#include "tests/support/render_run.h"
#include "tests/support/wav_fixture.h"

namespace scopelab {
namespace {

using testing::RenderRun;
using testing::slurp;
using testing::TempDir;

constexpr const char* kSweep = "--example 1 --loopback --sweeps 1 ";
constexpr const char* kRemedy = "uncertain (a longer fresp interval lowers the uncertainty)";
constexpr const char* kNotSettled = "not settled within the dwell (a longer fresp interval lets it settle)";

// Below the limit of the cable's own rounding, the first point (10 Hz, a
// quarter of a turn in each third of its window) may read the rounding of its
// thirds' fits as a drift and be flagged not settled instead of uncertain;
// every other point is flagged uncertain.
bool flaggedAsBelowTheLimit(const nlohmann::json& point) {
    const std::string flagged = point.value("flagged", "");
    return flagged == kRemedy || (point.value("index", -1) == 0 && flagged == kNotSettled);
}

TEST(RenderUncertainty, MaxUncertaintyTakesTwoFiniteLimitsAboveZero) {
    TempDir dir;
    struct Bad {
        const char* value;
        const char* says;
    };
    const Bad bad[] = {
        {"0.01", "expected DB,DEG (the limits in dB and in degrees, e.g. 0.01,0.1)"},
        {"0.01,0.1,1", "expected DB,DEG (the limits in dB and in degrees, e.g. 0.01,0.1)"},
        {"0,0.1", "the dB limit must be above 0"},
        {"0.01,-0.1", "the degrees limit must be above 0"},
        {"-0,1", "the dB limit must be above 0"},
        {"inf,0.1", "the dB limit must be a finite number"},
        {"0.01,nan", "the degrees limit must be a finite number"},
        {"1e999,0.1", "the dB limit must be a finite number"},
        {"x,0.1", "the dB limit \"x\" is not a number"},
        {"0.01,0.1dB", "the degrees limit \"0.1dB\" is not a number"},
        {",0.1", "the dB limit is missing"},
        {"0.01,", "the degrees limit is missing"},
    };
    for (const Bad& b : bad) {
        const RenderRun r = testing::render(dir, std::string("--blocks 1 --max-uncertainty '") + b.value + "'");
        EXPECT_EQ(r.status, 2) << b.value;
        EXPECT_EQ(r.err, "scopelab-render: --max-uncertainty " + std::string(b.value) + ": " + b.says + "\n");
    }
    EXPECT_EQ(testing::render(dir, "--blocks 1 --max-uncertainty").status, 2);

    // Good limits: the cable's points lie near 1e-8 dB and 1e-7 degrees, so
    // the default and a looser limit keep all 50, and a limit far below
    // either flags all of them, naming the remedy (the first point's may be
    // the one for a window that did not settle, see flaggedAsBelowTheLimit).
    struct Good {
        const char* value;
        bool flagsAll;
    };
    const Good good[] = {{"0.01,0.1", false}, {"+1,1e1", false}, {"1e-12,10", true}, {"10,1e-12", true},
                         {"1e-12,1e-12", true}};
    for (const Good& g : good) {
        const RenderRun r = testing::render(dir, std::string(kSweep) + "--max-uncertainty " + g.value);
        EXPECT_EQ(r.status, 0) << g.value << ": " << r.err;
        // The summary names the flagged points.
        const bool flagged = r.out.find("flagged, not written: 50 points; ") != std::string::npos &&
                             (r.out.find(std::string(kRemedy) + ": 0 (10.0 Hz), 1 (11.8 Hz)") != std::string::npos ||
                              r.out.find(std::string(kNotSettled) + ": 0 (10.0 Hz); " + kRemedy +
                                         ": 1 (11.8 Hz), 2 (14.0 Hz)") != std::string::npos);
        EXPECT_EQ(flagged, g.flagsAll) << g.value << ": " << r.out;
        if (!g.flagsAll) {
            EXPECT_EQ(r.out.find("flagged"), std::string::npos) << g.value << ": " << r.out;
        }
    }
    // With every point flagged no FRD can be written: one line says why, and the run fails.
    const RenderRun none = testing::render(dir, std::string(kSweep) + "--max-uncertainty 1e-12,1e-12 --response-frd " +
                                                    dir.file("none.frd"));
    EXPECT_EQ(none.status, 1);
    const std::string nothing = "nothing written to " + dir.file("none.frd") + ": every measured point is flagged (";
    EXPECT_TRUE(none.err.find(nothing + kRemedy + ")\n") != std::string::npos ||
                none.err.find(nothing + kNotSettled + ")\n") != std::string::npos)
        << none.err;
}

TEST(RenderUncertainty, TheFrdSaysTheWorstAndTheViewsJsonGivesEachPoints) {
    TempDir dir;
    const std::string frdPath = dir.file("r.frd"), jsonPath = dir.file("v.json");
    RenderRun r = testing::render(dir, std::string(kSweep) + "--overlay --response-frd " + frdPath +
                                           " --views-json " + jsonPath);
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json points = nlohmann::json::parse(slurp(jsonPath))["speana"]["overlay"]["points"];
    ASSERT_EQ(points.size(), 50u);
    double worstDb = 0, worstDegrees = 0;
    for (const auto& p : points) {
        ASSERT_TRUE(p.contains("uncertainty_db") && p.contains("uncertainty_degrees")) << p.dump();
        const double db = p["uncertainty_db"], degrees = p["uncertainty_degrees"];
        EXPECT_GT(db, 0) << p.dump();
        EXPECT_GT(degrees, 0) << p.dump();
        // The cable: far inside the default limit.
        EXPECT_LT(db, 1e-5) << p.dump();
        EXPECT_LT(degrees, 1e-4) << p.dump();
        worstDb = std::max(worstDb, db);
        worstDegrees = std::max(worstDegrees, degrees);
    }

    // The FRD's comment, right after the path latency's, gives the worst of them.
    const std::string frd = slurp(frdPath);
    const std::size_t latency = frd.find("* path latency known to the program: ");
    ASSERT_NE(latency, std::string::npos) << frd;
    const std::size_t next = frd.find('\n', latency) + 1;
    const std::string line = frd.substr(next, frd.find('\n', next) - next);
    EXPECT_EQ(line, "* uncertainty: at most " + generalText(worstDb, 2) + " dB and " + generalText(worstDegrees, 2) +
                        " degrees (the standard uncertainty of a point)");
    // The reader skips it: the file reads back whole, also as a reference.
    const Result<ResponseCurve> read = parseFrd(frd);
    ASSERT_TRUE(read.ok()) << read.message();
    const ResponseCurve& curve = *read;
    EXPECT_EQ(curve.size(), 50u);
    r = testing::render(dir, std::string(kSweep) + "--reference " + frdPath + " --compare --response-frd " +
                                 dir.file("c.frd"));
    EXPECT_EQ(r.status, 0) << r.err;

    // Points flagged for their uncertainty carry it in the JSON beside why.
    r = testing::render(dir, std::string(kSweep) + "--overlay --max-uncertainty 1e-12,1e-12 --views-json " + jsonPath);
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json views = nlohmann::json::parse(slurp(jsonPath));
    for (const auto& p : views["speana"]["overlay"]["points"]) {
        EXPECT_TRUE(flaggedAsBelowTheLimit(p)) << p.dump();
        EXPECT_GT(p.value("uncertainty_db", 0.0), 1e-12) << p.dump();
    }
}

}  // namespace
}  // namespace scopelab
