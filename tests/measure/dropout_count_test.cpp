// Dropouts counted against the points whose dwells they fell in: the
// detector fed blocks made here (two tones in quadrature at each point's
// frequency, the in-phase tone coming back one block later at half its
// level), with dropouts handed over in chosen blocks of the second sweep.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "export/response_export.h"
#include "measure/precise_detector.h"
#include "measure/precise_response.h"
#include "tests/support/fed_detector.h"
#include "views/cursors.h"

namespace scopelab {
namespace {

constexpr int32_t kBlock = testing::FedDetector::kBlock, kSteps = testing::FedDetector::kSteps,
                  kInten = testing::FedDetector::kInten;

// Dropouts handed over with block `count` (1 .. kInten + 1, the last one
// draws) of point `point`; found late, they may lie `back` samples before it.
struct DropoutAt {
    int32_t point, count;
    uint32_t dropouts;
    int32_t back = 0;
};

// The shared fed detector, with dropouts handed over where a case puts them.
class FedDetector : public testing::FedDetector {
public:
    void sweep(const std::vector<DropoutAt>& dropouts = {},
               const std::function<void(int32_t point, int32_t count)>& after = {}) {
        testing::FedDetector::sweep(
            [&](int32_t point, int32_t count, DetectorBlock& b) {
                for (const DropoutAt& d : dropouts) {
                    if (d.point == point && d.count == count) b.dropouts += d.dropouts, b.dropoutsBack = d.back;
                }
            },
            after);
    }
};

TEST(DropoutCount, EachDropoutCountsAgainstItsPointWhichFlagsTheRestOfTheSweepAndTheSweepIsNamed) {
    struct Case {
        const char* what;
        std::vector<DropoutAt> dropouts;
        std::vector<uint32_t> perPoint;  // the dropouts each point counts
        int32_t firstFlagged;
        const char* said;                // in the touched sweep's line
    };
    const Case cases[] = {
        {"three in the middle of point 3", {{3, 4, 3}}, {0, 0, 0, 3, 0, 0}, 3,
         "sweep 2: 3 dropouts, during point 3 (17.3 Hz, 3 dropouts); points 3 to 5 flagged"},
        {"one in the first block of point 3", {{3, 1, 1}}, {0, 0, 0, 1, 0, 0}, 3,
         "sweep 2: 1 dropout, during point 3 (17.3 Hz); points 3 to 5 flagged"},
        {"two in the block that draws point 2", {{2, kInten + 1, 2}}, {0, 0, 2, 0, 0, 0}, 2,
         "sweep 2: 2 dropouts, during point 2 (14.4 Hz, 2 dropouts); points 2 to 5 flagged"},
        {"one in the sweep's first block", {{0, 1, 1}}, {1, 0, 0, 0, 0, 0}, 0,
         "sweep 2: 1 dropout, during point 0 (10.0 Hz); points 0 to 5 flagged"},
        {"in two points", {{1, 5, 1}, {4, 2, 1}, {4, 7, 1}}, {0, 1, 0, 0, 2, 0}, 1,
         "sweep 2: 3 dropouts, during points 1 (12.0 Hz) and 4 (20.7 Hz, 2 dropouts)"},
        // Found in point 4's second block, lying up to 18 blocks before it:
        // point 1 was drawn 19 blocks before, point 2 10 blocks before.
        {"one found late", {{4, 2, 1, 18 * kBlock}}, {0, 0, 1, 0, 0, 0}, 2,
         "sweep 2: 1 dropout, during point 2 (14.4 Hz); points 2 to 5 flagged"},
    };
    for (const Case& c : cases) {
        FedDetector fed;
        fed.sweep();
        fed.sweep(c.dropouts);
        const PreciseSweep touched = fed.detector.latest();
        ASSERT_TRUE(touched.complete) << c.what;
        EXPECT_EQ(touched.number, 2u) << c.what;
        EXPECT_EQ(touched.sequence, 2u) << c.what;
        uint64_t total = 0;
        for (int32_t k = 0; k < kSteps; ++k) {
            const PrecisePoint& p = touched.points[k];
            EXPECT_EQ(p.dropouts, c.perPoint[static_cast<size_t>(k)]) << c.what << ", point " << k;
            EXPECT_EQ(p.flags, k >= c.firstFlagged ? precise_flags::kDropout : 0) << c.what << ", point " << k;
            total += p.dropouts;
        }
        ASSERT_EQ(touched.dropouts.kept, 1) << c.what;
        EXPECT_EQ(touched.dropouts.sweeps, 1u) << c.what;
        EXPECT_EQ(touched.dropouts.last[0].sweep, 2u) << c.what;
        EXPECT_EQ(touched.dropouts.last[0].dropouts, total) << c.what;
        const PreciseResponse r = preciseResponse(touched, false, nullptr);
        EXPECT_NE(r.dropoutText().find(c.said), std::string::npos) << c.what << ": " << r.dropoutText();
        EXPECT_EQ(r.dropoutText().find("earlier"), std::string::npos) << c.what << ": " << r.dropoutText();

        // The next sweep is whole, numbered, and still names the one before.
        fed.sweep();
        const PreciseSweep clean = fed.detector.latest();
        EXPECT_EQ(clean.number, 3u) << c.what;
        for (int32_t k = 0; k < kSteps; ++k) {
            EXPECT_TRUE(clean.points[k].precise()) << c.what << ", point " << k;
            EXPECT_EQ(clean.points[k].dropouts, 0u) << c.what << ", point " << k;
        }
        EXPECT_EQ(clean.dropouts.sweeps, 1u) << c.what;
        const std::string earlier = "sweep 3: no dropouts; earlier sweeps touched by dropouts: 2 (" +
                                    std::to_string(total) + (total == 1 ? " dropout)" : " dropouts)");
        EXPECT_EQ(preciseResponse(clean, false, nullptr).dropoutText(), earlier) << c.what;
    }
}

// Found late in the next sweep's first point, a dropout that may lie in the
// last point of the complete sweep before: that sweep is handed over again
// with its last point flagged and counting it.
TEST(DropoutCount, ADropoutFoundLateReachesBackIntoTheCompleteSweepBefore) {
    FedDetector fed;
    fed.sweep();
    fed.sweep();
    bool seen = false;
    fed.sweep({{0, 3, 1, 5 * kBlock}}, [&](int32_t point, int32_t count) {
        if (point != 0 || count != 3) return;
        seen = true;
        const PreciseSweep handed = fed.detector.latest();
        EXPECT_EQ(handed.number, 2u);
        for (int32_t k = 0; k < kSteps; ++k) {
            EXPECT_EQ(handed.points[k].flags, k == kSteps - 1 ? precise_flags::kDropout : 0) << "point " << k;
            EXPECT_EQ(handed.points[k].dropouts, k == kSteps - 1 ? 1u : 0u) << "point " << k;
        }
        EXPECT_EQ(preciseResponse(handed, false, nullptr).dropoutText().rfind("sweep 2: 1 dropout, during point 5", 0),
                  0u)
            << preciseResponse(handed, false, nullptr).dropoutText();
    });
    EXPECT_TRUE(seen);
    // The sweep it was found in ran on a path the dropout may have moved.
    const PreciseSweep after = fed.detector.latest();
    EXPECT_EQ(after.number, 3u);
    for (int32_t k = 0; k < kSteps; ++k) EXPECT_FALSE(after.points[k].precise()) << "point " << k;
    ASSERT_EQ(after.dropouts.kept, 1);
    EXPECT_EQ(after.dropouts.last[0].sweep, 2u);
}

TEST(DropoutCount, TheRecordKeepsTheLastTouchedSweepsAndCountsThemAll) {
    DropoutRecord record;
    for (uint64_t sweep = 1; sweep <= 10; ++sweep) record.add(sweep, sweep);
    record.add(10, 5);  // the same sweep again
    record.add(11, 0);  // nothing counted: not touched
    EXPECT_EQ(record.sweeps, 10u);
    ASSERT_EQ(record.kept, DropoutRecord::kKept);
    EXPECT_EQ(record.last[0].sweep, 3u);
    EXPECT_EQ(record.last[7].sweep, 10u);
    EXPECT_EQ(record.last[7].dropouts, 15u);
    DropoutRecord late;
    late.add(5, 1);
    late.add(4, 2);  // found late, in the sweep before
    late.add(5, 1);
    ASSERT_EQ(late.kept, 2);
    EXPECT_EQ(late.sweeps, 2u);
    EXPECT_EQ(late.last[0].sweep, 4u);
    EXPECT_EQ(late.last[0].dropouts, 2u);
    EXPECT_EQ(late.last[1].dropouts, 2u);

    PreciseResponse r;
    r.available = r.complete = true;
    r.sweep = 12;
    r.dropoutRecord = record;
    EXPECT_EQ(r.dropoutText(),
              "sweep 12: no dropouts; earlier sweeps touched by dropouts: 10, the last 8: 3 (3 dropouts), 4 (4 "
              "dropouts), 5 (5 dropouts), 6 (6 dropouts), 7 (7 dropouts), 8 (8 dropouts), 9 (9 dropouts), 10 (15 "
              "dropouts)");
}

// The FRD's comments and the cursor's reading say it after dropouts, and
// say nothing more without them.
TEST(DropoutCount, TheOutputsNameTheTouchedSweepOnlyAfterDropouts) {
    for (const bool dropouts : {false, true}) {
        FedDetector fed;
        fed.sweep();
        fed.sweep(dropouts ? std::vector<DropoutAt>{{3, 4, 2}} : std::vector<DropoutAt>{});
        const PreciseResponse r = preciseResponse(fed.detector.latest(), false, nullptr);
        const ResponseShown shown = showResponse(ResponsePointSet{}, r, std::nullopt, false);
        const std::vector<std::string> comments = frdComments(shown, 0);
        std::size_t named = 0;
        for (const std::string& line : comments) named += line.find("dropout") != std::string::npos ? 1 : 0;
        // With dropouts: the flagged points' line and the sweep's.
        EXPECT_EQ(named, dropouts ? 2u : 0u) << comments.size();
        if (dropouts) {
            EXPECT_NE(std::find(comments.begin(), comments.end(), r.dropoutText()), comments.end());
        }
        EXPECT_EQ(r.dropoutText().empty(), !dropouts);

        cursors::ResponseReading reading;
        reading.valid = true;
        reading.source = cursors::ResponseReading::Source::kFlagged;
        reading.flags = precise_flags::kDropout;
        reading.dropouts = dropouts ? 2 : 0;
        EXPECT_EQ(cursors::text(reading).substr(cursors::text(reading).find("flagged")),
                  dropouts ? "flagged: a dropout or a device change (2 dropouts during this point)"
                           : "flagged: a dropout or a device change");
    }
}

}  // namespace
}  // namespace scopelab
