// The block FIR against the literal sample-by-sample filter, bit for bit.

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "engine/fir_operator.h"
#include "filters/fir_design.h"
#include "tests/engine/engine_harness.h"

namespace scopelab::testing {
namespace {

// Feeds the same blocks to firBlock and to a plain per-sample filter, and demands the same bits in
// the outputs and in the delay lines. Each side keeps its own delay line from one block to the
// next, so a block also checks the state its predecessors left. The tests draw taps at random or
// get them from FirDesigner, then run every kernel kernelsHere returns, first at one fixed length
// per pair and then at lengths that change from block to block.
struct FirPair {
    FirKernel kernel = FirKernel::kBaseline;
    std::unique_ptr<FirWorkspace> work = std::make_unique<FirWorkspace>();
    std::vector<float> delay = std::vector<float>(kFirDelayLength, 0.0f);
    std::vector<float> oracleDelay = std::vector<float>(kFirDelayLength, 0.0f);

    // Runs one block both ways and checks outputs and delay lines.
    void block(const std::vector<float>& taps, const std::vector<float>& input, float gain, bool inPlace,
               bool constant) {
        const int32_t n = static_cast<int32_t>(input.size());
        // The delay line limits the filter length: 100 samples run 100 taps, but 2500 samples run
        // only 2048.
        const int32_t tapCount = std::min(n, kFirDelayLength);
        std::vector<float> want(n);
        for (int32_t j = 0; j < n; ++j) {
            want[j] = referenceFirSample(oracleDelay.data(), taps.data(), tapCount, constant ? input[0] : input[j],
                                         gain);
        }
        std::vector<float> got = input;
        if (inPlace) {
            // A null input pointer makes firBlock use input[0] for the whole block, which is what
            // the reference loop does when constant is set.
            firBlock(delay.data(), taps.data(), n, constant ? nullptr : got.data(), input[0], gain, got.data(), *work,
                     kernel);
        } else {
            // The -7 fill exposes a sample that firBlock leaves unwritten, which a zero fill could
            // hide.
            std::vector<float> out(n, -7.0f);
            firBlock(delay.data(), taps.data(), n, constant ? nullptr : input.data(), input[0], gain, out.data(),
                     *work, kernel);
            got = out;
        }
        ASSERT_TRUE(sameBits(got.data(), want.data(), n)) << "n " << n;
        ASSERT_TRUE(sameBits(delay.data(), oracleDelay.data(), kFirDelayLength)) << "delay line, n " << n;
    }
};

std::vector<float> randomSignal(std::mt19937& rng, int32_t n, float scale) {
    std::uniform_real_distribution<float> u(-scale, scale);
    std::vector<float> x(n);
    for (float& v : x) v = u(rng);
    return x;
}

std::vector<float> designedTaps(int32_t n, int32_t rate, std::mt19937& rng) {
    std::uniform_real_distribution<float> u(0.0f, 2.0f);
    float gains[10] = {};
    // Bands are numbered from 1, so gains[0] stays zero.
    for (int b = 1; b <= 9; ++b) gains[b] = u(rng);
    std::vector<float> taps(2500, 0.0f);
    FirDesigner designer;
    designer.design(gains, rate, n, taps.data());
    return taps;
}

// Both versions of the kernel this processor can run (the baseline one always).
std::vector<FirKernel> kernelsHere() {
    std::vector<FirKernel> k{FirKernel::kBaseline};
    // The best kernel is added only when it differs from the baseline, so no kernel runs twice.
    if (bestFirKernel() != FirKernel::kBaseline) k.push_back(bestFirKernel());
    return k;
}

TEST(FirBlock, EqualsTheLiteralFilterAtEveryBlockLengthOverSeveralBlocks) {
    std::mt19937 rng(7);
    for (FirKernel kernel : kernelsHere()) {
        for (int32_t n : {512, 1024, 2048}) {
            for (bool designed : {true, false}) {
                SCOPED_TRACE("kernel " + std::to_string(static_cast<int>(kernel)) + " n " + std::to_string(n) +
                             (designed ? " designed taps" : " random taps"));
                const std::vector<float> taps =
                    designed ? designedTaps(n, 96000, rng) : randomSignal(rng, 2500, 0.05f);
                // A new pair starts both delay lines at zero, so the first block covers the empty
                // history and the next three cover carried samples.
                FirPair f;
                f.kernel = kernel;
                for (int block = 0; block < 4; ++block) f.block(taps, randomSignal(rng, n, 1.0f), 1.0f, false, false);
            }
        }
    }
}

TEST(FirBlock, EqualsTheLiteralFilterInPlaceOnConstantInputAndAcrossChangingLengths) {
    std::mt19937 rng(11);
    const std::vector<float> taps = randomSignal(rng, 2500, 0.05f);
    struct Step {
        int32_t n;
        float gain;
        bool inPlace, constant;
    };
    // Lengths that are no whole number of tiles, a single sample, and a block
    // longer than the delay line (2048 taps, run in two pieces).
    const Step steps[] = {{512, 1.0f, true, false},   {2048, 0.5f, false, false}, {1024, -2.0f, true, false},
                          {100, 1.0f, false, true},   {1, 3.0f, false, false},    {333, 0.0f, true, false},
                          {2500, 1.0f, true, false},  {2500, 1.0f, false, true},  {512, 1.0f, false, false}};
    for (FirKernel kernel : kernelsHere()) {
        // One pair serves all steps of a kernel, so history stored at one length is read at
        // another: the 2048-sample block starts on what the 512-sample block left.
        FirPair f;
        f.kernel = kernel;
        for (const Step& s : steps) {
            SCOPED_TRACE("kernel " + std::to_string(static_cast<int>(kernel)) + " n " + std::to_string(s.n));
            f.block(taps, randomSignal(rng, s.n, 1.0f), s.gain, s.inPlace, s.constant);
        }
    }
}

}  // namespace
}  // namespace scopelab::testing
