// Several channels measured at once: which buffers a script measures and
// what it sends where, the transfer function between two inputs point by
// point, and the file names of the channels.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/measured_channels.h"
#include "engine/detector_rows.h"
#include "measure/input_transfer.h"
#include "script/compiler.h"

namespace scopelab {
namespace {

const char* const kTones = "Lo_I=tg(50,2)\nLo_Q=tg(50,1)\nDet_I=mul(Lo_I,Lch)\nDet_Q=mul(Lo_Q,Lch)\n";

TEST(DetectorChannels, EveryInputMultipliedByBothTonesIsAChannelOfItsOwn) {
    struct Case {
        std::string script;
        std::vector<int32_t> channels;  // buffer numbers; 5 up: the script's own
        uint32_t sent;                  // outputs with the in-phase tone: bit 0 Lch, bit 1 Rch
    };
    const std::string t = kTones;
    const Case cases[] = {
        {t + "Lch=gain(Lo_I,1)\n", {kLch}, 1},
        {t + "dummy=mul(Lo_I,Rch)\ndummy=mul(Rch,Lo_Q)\nLch=gain(Lo_I,1)\nRch=gain(Lo_I,0)\n", {kLch, kRch}, 1},
        {t + "dummy=mul(Lo_I,Rch)\ndummy=mul(Lo_Q,Rch)\nLch=gain(Lo_I,1)\nRch=gain(Lch,0.001)\n", {kLch, kRch}, 3},
        // The first pair of rows is channel 0, whichever input it reads.
        {"Lo_I=tg(50,2)\nLo_Q=tg(50,1)\nDet_I=mul(Lo_I,Rch)\nDet_Q=mul(Lo_Q,Rch)\ndummy=mul(Lo_I,Lch)\n"
         "dummy=mul(Lo_Q,Lch)\nRch=fir1(Lo_I,1)\n",
         {kRch, kLch}, 2},
        // A buffer the script makes from an input.
        {t + "A=gain(Rch,0.5)\ndummy=mul(Lo_I,A)\ndummy=mul(Lo_Q,A)\n", {kLch, kFirstUserBuffer + 4}, 0},
        // Not a channel: one tone only, the input rewritten between its rows,
        // an input measured twice.
        {t + "dummy=mul(Lo_I,Rch)\n", {kLch}, 0},
        {t + "dummy=mul(Lo_I,Rch)\nRch=gain(Rch,2)\ndummy=mul(Lo_Q,Rch)\n", {kLch}, 0},
        {t + "dummy=mul(Lo_I,Lch)\ndummy=mul(Lo_Q,Lch)\n", {kLch}, 0},
    };
    for (const Case& c : cases) {
        BufferNameTable names;
        names.setFixedNames();
        CommandTable table;
        int32_t spesw = 0, inten = 0;
        CompileTarget target{names, table, spesw, inten, 96000, 512, [](int32_t) {}};
        const CompileResult result = compileScript(c.script, target);
        ASSERT_TRUE(result.ok()) << c.script << result.message;
        const DetectorRows rows = findDetectorRows(table);
        ASSERT_TRUE(rows.found) << c.script;
        EXPECT_EQ(rows.returning, c.channels.front()) << c.script;
        EXPECT_EQ(std::vector<int32_t>(rows.channelReturning.begin(), rows.channelReturning.begin() + rows.channels),
                  c.channels)
            << c.script;
        EXPECT_EQ(rows.sentOutputs, c.sent) << c.script;
    }
}

PreciseRow row(int32_t index, double db, double degrees, uint16_t flags = 0, double u = 0) {
    PreciseRow r;
    r.index = index;
    r.hz = 10.0 * (index + 1);
    r.db = db;
    r.degrees = degrees;
    r.flags = flags;
    r.uncertaintyDb = u;
    r.uncertaintyDegrees = u;
    return r;
}

// A point precise in both inputs is the quotient; flagged in either, it is
// flagged with both flags; one that an input lacks is left out.
TEST(InputTransfer, IsTheQuotientPointByPointWithTheFlagsOfBoth) {
    PreciseResponse measured, reference;
    measured.available = reference.available = true;
    measured.knownLatency = {true, 1024, 512, 1024, 1};
    measured.rows = {row(0, -6, 170, 0, 3e-3), row(1, -6, -100), row(3, 0, 0)};
    measured.flagged = {row(2, 0, 0, precise_flags::kDropout)};
    reference.rows = {row(0, -1, -170, 0, 4e-3), row(2, 0, 0)};
    reference.flagged = {row(1, 0, 0, precise_flags::kUncertain)};
    const PreciseResponse t = inputTransfer(measured, reference);
    ASSERT_EQ(t.rows.size(), 1u);
    EXPECT_DOUBLE_EQ(t.rows[0].db, -5);
    EXPECT_NEAR(t.rows[0].degrees, -20, 1e-12);  // 340 degrees wrapped
    EXPECT_NEAR(t.rows[0].uncertaintyDb, 5e-3, 1e-15);
    EXPECT_NEAR(t.worstUncertaintyDegrees, 5e-3, 1e-15);
    ASSERT_EQ(t.flagged.size(), 2u);
    EXPECT_EQ(t.flagged[0].index, 1);
    EXPECT_EQ(t.flagged[0].flags, precise_flags::kUncertain);
    EXPECT_EQ(t.flagged[1].index, 2);
    EXPECT_EQ(t.flagged[1].flags, precise_flags::kDropout);
    // The latency, common to both inputs, is not in the quotient's phase.
    EXPECT_EQ(t.latencyInPhase(), 0);
    EXPECT_NE(t.knownLatencyText().find("not in the phase: common to both inputs"), std::string::npos);
}

TEST(ChannelFiles, TheChannelsNameGoesBeforeTheExtension) {
    struct Case {
        const char* path;
        const char* name;
        const char* file;
    };
    const Case cases[] = {
        {"out.frd", "left", "out-left.frd"},
        {"dir/out.frd", "left-over-right", "dir/out-left-over-right.frd"},
        {"out", "right", "out-right"},
        {"dir.d/out", "right", "dir.d/out-right"},
        {".frd", "left", ".frd-left"},
        {"a.b.txt", "A", "a.b-A.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(channelFileName(c.path, c.name), c.file) << c.path;
}

}  // namespace
}  // namespace scopelab
