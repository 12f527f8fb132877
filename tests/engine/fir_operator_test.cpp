// The block FIR against the literal sample-by-sample filter, bit for bit.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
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

// Every version of the kernel this processor can run (the baseline one always).
std::vector<FirKernel> kernelsHere() {
    std::vector<FirKernel> k;
    for (FirKernel kernel : kFirKernels) {
        if (firKernelAvailable(kernel)) k.push_back(kernel);
    }
    return k;
}

std::string kernelTrace(FirKernel kernel) { return std::string("kernel ") + firKernelName(kernel); }

#if SCOPELAB_FIR_WIDE_KERNEL
// The flags the processor reports in /proc/cpuinfo (empty where there is none).
std::set<std::string> processorFlags() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("flags", 0) != 0) continue;
        std::istringstream words(line.substr(line.find(':') + 1));
        std::set<std::string> flags;
        for (std::string w; words >> w;) flags.insert(w);
        return flags;
    }
    return {};
}
#endif

TEST(FirBlock, TheKernelChosenIsTheWidestThisProcessorRuns) {
    const std::vector<FirKernel> here = kernelsHere();
    ASSERT_FALSE(here.empty());
    EXPECT_EQ(here.front(), FirKernel::kBaseline);
    EXPECT_EQ(bestFirKernel(), here.back());
#if SCOPELAB_FIR_WIDE_KERNEL
    // A processor that reports AVX-512 (and the x86-64-v3 features) runs the 16-lane kernel.
    const std::set<std::string> flags = processorFlags();
    bool v4 = !flags.empty();
    for (const char* f : {"avx2", "fma", "bmi2", "movbe", "avx512f", "avx512bw", "avx512cd", "avx512dq", "avx512vl"}) {
        v4 = v4 && flags.count(f) > 0;
    }
    if (v4) {
        EXPECT_EQ(bestFirKernel(), FirKernel::kWidest);
    }
#endif
    // A kernel the processor lacks is never taken: the block runs the baseline one.
    for (FirKernel kernel : kFirKernels) {
        if (firKernelAvailable(kernel)) continue;
        std::vector<float> delay(kFirDelayLength, 0.0f), taps(8, 0.5f), out(8);
        auto work = std::make_unique<FirWorkspace>();
        firBlock(delay.data(), taps.data(), 8, nullptr, 1.0f, 1.0f, out.data(), *work, kernel);
        EXPECT_EQ(out[7], 4.0f) << kernelTrace(kernel);
    }
}

// One block of every tap count (the tap count is the block length up to the
// delay line's length) from a random history, each kernel against the literal
// filter computed once; the kinds of input run each tap count's block again,
// so that every remainder of terms against groups and of outputs against
// tiles meets each kind.
TEST(FirBlock, EveryKernelEqualsTheLiteralFilterAtEveryTapCountOnEveryKindOfInput) {
    enum class Input { kRandom, kSubnormal, kConstant, kConstantSubnormal };
    struct Kind {
        Input input;
        const char* name;
        float gain;
        int32_t every;  // the tap counts run: those divisible by it
    };
    // Subnormal inputs against taps that leave the products subnormal or
    // zero; a constant input (no input array), normal and subnormal.
    const Kind kinds[] = {{Input::kRandom, "random", 1.0f, 1},
                          {Input::kSubnormal, "subnormal", 3.0f, 1},
                          {Input::kConstant, "constant", -0.5f, 3},
                          {Input::kConstantSubnormal, "constant subnormal", 1.0f, 5}};
    const std::vector<FirKernel> kernels = kernelsHere();
    std::mt19937 rng(23);
    for (const Kind& kind : kinds) {
        for (int32_t n = 1; n <= kFirDelayLength; ++n) {
            if (n % kind.every != 0 && n != kFirDelayLength) continue;
            const bool subnormal = kind.input == Input::kSubnormal || kind.input == Input::kConstantSubnormal;
            const bool constant = kind.input == Input::kConstant || kind.input == Input::kConstantSubnormal;
            const float scale = subnormal ? 1e-39f : 1.0f;
            const std::vector<float> taps = randomSignal(rng, n, subnormal ? 0.9f : 0.05f);
            const std::vector<float> history = randomSignal(rng, kFirDelayLength, scale);
            std::vector<float> input = randomSignal(rng, n, scale);
            if (constant) input.assign(static_cast<size_t>(n), input[0]);

            std::vector<float> oracleDelay = history, want(static_cast<size_t>(n));
            for (int32_t j = 0; j < n; ++j) {
                want[j] = referenceFirSample(oracleDelay.data(), taps.data(), n, input[j], kind.gain);
            }
            for (FirKernel kernel : kernels) {
                std::vector<float> delay = history, got(static_cast<size_t>(n), -7.0f);
                auto work = std::make_unique<FirWorkspace>();
                firBlock(delay.data(), taps.data(), n, constant ? nullptr : input.data(), input[0], kind.gain,
                         got.data(), *work, kernel);
                ASSERT_TRUE(sameBits(got.data(), want.data(), n))
                    << kernelTrace(kernel) << ", " << kind.name << " input, " << n << " taps";
                ASSERT_TRUE(sameBits(delay.data(), oracleDelay.data(), kFirDelayLength))
                    << "delay line, " << kernelTrace(kernel) << ", " << kind.name << " input, " << n << " taps";
            }
        }
    }
}

TEST(FirBlock, EqualsTheLiteralFilterAtEveryBlockLengthOverSeveralBlocks) {
    std::mt19937 rng(7);
    for (FirKernel kernel : kernelsHere()) {
        for (int32_t n : {512, 1024, 2048}) {
            for (bool designed : {true, false}) {
                SCOPED_TRACE(kernelTrace(kernel) + " n " + std::to_string(n) +
                             (designed ? " designed taps" : " random taps"));
                const std::vector<float> taps =
                    designed ? designedTaps(n, 96000, rng) : randomSignal(rng, 2500, 0.05f);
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
                          {2500, 1.0f, true, false},  {2500, 1.0f, false, true},  {512, 1.0f, false, false},
                          {191, 1.0f, false, false},  {385, -1.0f, true, false},  {2049, 1.0f, false, false},
                          {17, 1.0f, false, true}};
    for (FirKernel kernel : kernelsHere()) {
        FirPair f;
        f.kernel = kernel;
        for (const Step& s : steps) {
            SCOPED_TRACE(kernelTrace(kernel) + " n " + std::to_string(s.n));
            f.block(taps, randomSignal(rng, s.n, 1.0f), s.gain, s.inPlace, s.constant);
        }
    }
}

}  // namespace
}  // namespace scopelab::testing
