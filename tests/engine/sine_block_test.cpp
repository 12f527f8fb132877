// The block sine against the C library's sinf, bit for bit, on every kernel
// the processor runs: a dense comb of all float bit patterns (the tiny, the
// reduced, the large, the infinities and NaNs), every float the generators'
// phases take in the first turn and a quarter around it at a finer stride,
// odd lengths that leave a tail, with and without flushed denormals.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/denormal_guard.h"
#include "engine/sine_block.h"

namespace scopelab::testing {
namespace {

std::vector<float> comb(uint32_t first, uint32_t last, uint32_t stride) {
    std::vector<float> v;
    for (uint64_t u = first; u <= last; u += stride) v.push_back(std::bit_cast<float>(static_cast<uint32_t>(u)));
    return v;
}

// The first mismatch, as "index: input -> expected, got", or empty.
std::string firstMismatch(const std::vector<float>& in, SineKernel kernel, int32_t n) {
    std::vector<float> out(in.begin(), in.begin() + n);
    sineInPlace(out.data(), n, kernel);
    for (int32_t j = 0; j < n; ++j) {
        const float expected = std::sin(in[j]);
        if (std::bit_cast<uint32_t>(out[j]) != std::bit_cast<uint32_t>(expected) &&
            !(std::isnan(out[j]) && std::isnan(expected))) {
            char text[160];
            std::snprintf(text, sizeof text, "%d: sin(%a) -> %a, got %a", j, in[j], expected, out[j]);
            return text;
        }
    }
    return {};
}

TEST(SineBlock, EveryKernelGivesTheLibrarysBits) {
    const uint32_t phaseLimit = std::bit_cast<uint32_t>(8.0f);
    const struct {
        const char* what;
        std::vector<float> values;
    } inputs[] = {
        {"all bit patterns, stride 4093", comb(0, 0xFFFFFFFFu, 4093)},
        {"0 to 8, stride 997", comb(0, phaseLimit, 997)},
        {"-8 to 0, stride 1009", comb(0x80000000u, 0x80000000u | phaseLimit, 1009)},
        {"around pi/4 and the tiny bound", comb(std::bit_cast<uint32_t>(0x1.0p-13f), std::bit_cast<uint32_t>(0.8f), 101)},
        {"around 120", comb(std::bit_cast<uint32_t>(118.0f), std::bit_cast<uint32_t>(122.0f), 3)},
    };
    for (SineKernel kernel : kSineKernels) {
        if (!sineKernelAvailable(kernel)) continue;
        for (const auto& input : inputs) {
            const int32_t n = static_cast<int32_t>(input.values.size());
            for (int32_t length : {n, n - 3, 5}) {
                EXPECT_EQ(firstMismatch(input.values, kernel, length), "")
                    << sineKernelName(kernel) << ", " << input.what << ", length " << length;
                const DenormalGuard flushing;
                EXPECT_EQ(firstMismatch(input.values, kernel, length), "")
                    << sineKernelName(kernel) << ", " << input.what << ", length " << length << ", flushed";
            }
        }
    }
}

}  // namespace
}  // namespace scopelab::testing
