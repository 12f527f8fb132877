// The block engine against the literal sample-by-sample oracle on random
// command tables: every opcode, every kind of slot (buffers, no operand,
// discard, out of range), sources that are also destinations, block lengths
// that change between blocks, and the step flags cleared between blocks as the
// measurement does. Everything the cycle can observe must agree bit for bit.

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "filters/iir_design.h"
#include "script/keywords.h"
#include "tests/engine/engine_harness.h"

namespace scopelab::testing {
namespace {

// Two harnesses get the same commands, taps, inputs and block length, then one runs the block
// engine and the other the sample-by-sample form, and buffers, engine state and cycle variables
// are compared bit for bit. Each harness keeps its own state from block to block and table to
// table, so a difference could spread into later blocks; the tests stop at the first failing
// block. Inputs must be copied to the oracle before either side runs, because running a table
// overwrites the buffers. A fixed seed drives the random choices.
struct RandomTables {
    std::mt19937 rng;
    explicit RandomTables(uint32_t seed) : rng(seed) {}

    template <class T>
    T pick(std::initializer_list<T> values) {
        // Both bounds are inclusive, hence size() - 1; an empty list would wrap that to a huge
        // index, so callers must pass at least one value.
        std::uniform_int_distribution<size_t> d(0, values.size() - 1);
        return *(values.begin() + d(rng));
    }
    // 5, 6 and 7 are listed twice, so each comes up 2 times in 18 instead of once, which makes
    // rows that read what another row wrote more frequent.
    int32_t slot() { return pick<int32_t>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 5, 6, 7, 999, 99, -1, 11}); }
    float parameterFor(int32_t op) {
        switch (op) {
            case 3: return pick<float>({1, 2, 3, -1, -2, -3, 1.5f, 0});
            // 4.0e9f lies beyond the int32_t range, and the list also covers zero, negative and
            // fractional values.
            case 4: case 10: case 15: return pick<float>({1000, 3000, -250, 12345.5f, 0, 4.0e9f});
            case 13: return pick<float>({1, 2, 3, 4, -1});
            case 14: return pick<float>({50, 3, 600, -5, 0.5f});
            case 12: return pick<float>({1, 2, 3, 4});
            default: return pick<float>({1, 0, -1, 0.5f, 2, 1.0e-3f});
        }
    }
    void fillTable(EngineHarness& h) {
        h.clearRows();
        const int rows = std::uniform_int_distribution<int>(1, 12)(rng);
        for (int r = 0; r < rows; ++r) {
            // Every opcode, and one on either side that runs no operator.
            const int32_t op = std::uniform_int_distribution<int32_t>(0, kOpcodeCount + 1)(rng);
            const bool generator = op == 4 || op == 10 || op == 11 || op == 13 || op == 14 || op == 15;
            // 1, 2 and 3 fill six of the eight entries, so about a quarter of these rows get 1.5
            // or 0 instead.
            const float p2 = generator ? pick<float>({1, 2, 3, 1, 2, 3, 1.5f, 0}) : pick<float>({0, 1});
            // C++ leaves the order of argument evaluation open, so another compiler may build
            // different tables from the same seed. The comparison does not depend on it, as the
            // oracle copies the finished table.
            h.row(op, slot(), slot(), slot(), parameterFor(op), p2);
        }
    }
    void fillInputs(EngineHarness& h) {
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        // Fills all 2500 samples, not just the block's n, so a write past the end of the block
        // shows up in the comparison.
        for (auto& b : h.buffers)
            for (float& x : b) x = u(rng);
    }
};

std::string describe(const CommandTable& t) {
    std::ostringstream s;
    for (int k = 0; k < t.commtotal; ++k) {
        s << "  op " << t.cmnd0[k] << " dst " << t.cmnd1[k] << " src " << t.cmnd2[k] << "," << t.cmnd3[k] << " p "
          << t.cmnd4[k] << "," << t.cmnd5[k] << "\n";
    }
    return s.str();
}

// Uses EXPECT throughout, so one failing block reports every part of the state that differs; the
// caller decides whether to stop.
void expectSameState(const EngineState& a, const EngineState& b) {
    EXPECT_TRUE(sameBits(a.z11, b.z11) && sameBits(a.z12, b.z12) && sameBits(a.z21, b.z21) &&
                sameBits(a.z22, b.z22))
        << "IIR states";
    EXPECT_TRUE(sameBits(a.firbuf1.data(), b.firbuf1.data(), kFirDelayLength)) << "firbuf1";
    EXPECT_TRUE(sameBits(a.firbuf2.data(), b.firbuf2.data(), kFirDelayLength)) << "firbuf2";
    const double pa[] = {a.ph1, a.ph2, a.ph3, a.ph4, a.ph5, a.ph6};
    const double pb[] = {b.ph1, b.ph2, b.ph3, b.ph4, b.ph5, b.ph6};
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(sameBits(pa[i], pb[i])) << "ph" << i + 1;
    EXPECT_TRUE(sameBits(a.phch1, b.phch1) && sameBits(a.phch2, b.phch2) && sameBits(a.phch3, b.phch3)) << "phch";
    EXPECT_EQ(a.chirpsw1, b.chirpsw1);
    EXPECT_EQ(a.chirpsw2, b.chirpsw2);
    EXPECT_EQ(a.chirpsw3, b.chirpsw3);
    EXPECT_EQ(a.netn, b.netn);
    EXPECT_TRUE(sameBits(a.val1, b.val1) && sameBits(a.val2, b.val2) && sameBits(a.val3, b.val3)) << "readouts";
}

// These values outlast the last row, so they catch a wrong carried operand that no later row wrote
// into a buffer.
void expectSameVariables(const CycleVariables& a, const CycleVariables& b) {
    EXPECT_TRUE(sameBits(a.firstOperand, b.firstOperand)) << "first operand";
    EXPECT_TRUE(sameBits(a.secondOperand, b.secondOperand)) << "second operand";
    EXPECT_TRUE(sameBits(a.result, b.result)) << "current result";
    EXPECT_TRUE(sameBits(a.sliderFactor, b.sliderFactor)) << "slider factor";
    EXPECT_EQ(a.sweepPointCount, b.sweepPointCount);
}

TEST(CommandLoop, BlockEngineEqualsTheSampleBySampleFormOnRandomTables) {
    RandomTables random(20261222);
    EngineHarness engine, oracle;
    // Sets the rate as well as the coefficients. Later only the command table is copied across, so
    // both sides must get the same design here.
    for (EngineHarness* h : {&engine, &oracle}) h->setIirDesign(1000, 48000);
    std::uniform_real_distribution<float> tapValue(-0.1f, 0.1f);
    for (float& x : engine.taps) x = tapValue(random.rng);
    oracle.taps = engine.taps;

    for (int table = 0; table < 150; ++table) {
        random.fillTable(engine);
        oracle.network.commands = engine.network.commands;
        // Tables continue the state of the ones before, as scripts do.
        for (int block = 0; block < 3; ++block) {
            const int32_t n = random.pick<int32_t>({512, 100, 1024, 1, 64, 2048, 333});
            engine.n = oracle.n = n;
            random.fillInputs(engine);
            oracle.buffers = engine.buffers;
            // Clears the flags in about half of the blocks, so both a fresh start and a continued
            // one are compared.
            if (random.pick<int>({0, 1})) {
                engine.state.chirpsw1 = engine.state.chirpsw2 = engine.state.chirpsw3 = 0;
                oracle.state.chirpsw1 = oracle.state.chirpsw2 = oracle.state.chirpsw3 = 0;
            }
            // Zeroed before each block so that the readouts compared come from this block alone.
            engine.state.val1 = engine.state.val2 = engine.state.val3 = 0;
            oracle.state.val1 = oracle.state.val2 = oracle.state.val3 = 0;

            const CycleVariables got = engine.run();
            const CycleVariables want = oracle.runReference();

            SCOPED_TRACE("table " + std::to_string(table) + " block " + std::to_string(block) + " n " +
                         std::to_string(n) + "\n" + describe(engine.network.commands));
            for (int b = 0; b < 11; ++b) {
                ASSERT_TRUE(sameBits(engine.buffers[b].data(), oracle.buffers[b].data(), 2500)) << "buffer " << b;
            }
            expectSameState(engine.state, oracle.state);
            expectSameVariables(got, want);
            // The helpers' EXPECT failures do not end the test, so this check does.
            if (::testing::Test::HasFailure()) return;
        }
    }
}

TEST(CommandLoop, AdjacentIirCommandsRunTogetherGiveTheSampleBySampleResult) {
    // "iir1" next to "iir2" runs as one loop; sources that are the other
    // command's destination, shared destinations, discards and a carried
    // operand read after the pair must all come out as one after the other.
    RandomTables random(4242);
    EngineHarness engine, oracle;
    for (EngineHarness* h : {&engine, &oracle}) h->setIirDesign(700, 48000);
    for (int table = 0; table < 200; ++table) {
        engine.clearRows();
        // Picks which of the two opcodes comes first, so both orders are run.
        const int32_t first = random.pick<int32_t>({6, 7});
        const int32_t buffers[] = {0, 1, 5, 6, 99};
        auto anyBuffer = [&] { return random.pick<int32_t>({0, 1, 5, 6, 7}); };
        // In about half of the tables a row writing buffer 5 precedes the pair, so the pair may
        // start from a fresh result in 5 and not always at row 0.
        if (random.pick<int>({0, 1})) engine.row(1, 5, anyBuffer(), 999, 0.5f);
        // The destination cycles with the table number: table 7 gives 7 % 5 = 2, hence buffer 5.
        // Over 200 tables each destination is used 40 times.
        engine.row(first, buffers[table % 5], anyBuffer(), 999, 7);
        // The opcode the first row did not take. One time in four its second operand is buffer 3
        // instead of 999, which the comparison of the carried second operand covers.
        engine.row(first == 6 ? 7 : 6, random.pick<int32_t>({0, 1, 5, 6, 99}), anyBuffer(),
                   random.pick<int32_t>({999, 999, 999, 3}), 7);
        engine.row(1, 7, 999, 999, 2);  // reads the carried first operand: the last w
        oracle.network.commands = engine.network.commands;
        // The second block starts from the filter states the first one left, so a state stored
        // wrongly at the end of a block shows in the output too.
        for (int block = 0; block < 2; ++block) {
            engine.n = oracle.n = random.pick<int32_t>({512, 77, 1});
            random.fillInputs(engine);
            oracle.buffers = engine.buffers;
            const CycleVariables got = engine.run();
            const CycleVariables want = oracle.runReference();
            SCOPED_TRACE("table " + std::to_string(table) + "\n" + describe(engine.network.commands));
            for (int b = 0; b < 11; ++b) {
                ASSERT_TRUE(sameBits(engine.buffers[b].data(), oracle.buffers[b].data(), 2500)) << "buffer " << b;
            }
            expectSameState(engine.state, oracle.state);
            expectSameVariables(got, want);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

}  // namespace
}  // namespace scopelab::testing
