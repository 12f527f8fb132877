// The block sine against the C library's sinf, bit for bit, on every kernel
// the processor runs: a dense comb of all float bit patterns (the tiny, the
// reduced, the large, the infinities and NaNs), every float the generators'
// phases take in the first turn and a quarter around it at a finer stride,
// the arguments whose sine the vector form must take from the library, odd
// lengths that leave a tail, with and without flushed denormals.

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

// The arguments where the vector form's double result, rounded to float,
// differs from the library's sinf: in each binade of the argument the one
// where that result lay farthest from the middle between two floats, where the
// reduced argument's sine is taken (k even) and where its cosine is (k odd),
// as the run over all floats found them (bench/sine_exhaustive_check.cpp).
std::vector<float> librarysOwnRoundings() {
    static const uint32_t bits[] = {
        // k even
        0x39e8976b, 0x3a7a8d35, 0x3afea8e4, 0x3b7b975f, 0x3bff6a68, 0x3c7db5b5, 0x3cff6f6b, 0x3d7fbddc,
        0x3dffb8d2, 0x3e7fc62d, 0x3e8157c8, 0x3f0602e6, 0x406a906b, 0x40d122e0, 0x410e6c71, 0x41c70a7b,
        0x423e9680, 0x42a2dbf5, 0x434c749f, 0x43fcc5a6, 0x442e6be7, 0x44b4b4fe, 0x45697e08, 0x45d360d0,
        0x466c3fd9, 0x46f962f1, 0x477e8740, 0x47fda0fe, 0x481ba106, 0x48d7362d, 0x49694fbb,
        // k odd
        0x3f70d5f3, 0x3fad0ee5, 0x4001becd, 0x408825e6, 0x41011def, 0x41eb29b8, 0x421b3fc2, 0x42998261,
        0x437fd493, 0x43928e14, 0x440d2a45, 0x448acad0, 0x45196b2d, 0x459f938d, 0x462f2a42, 0x46f17e23,
        0x4713422d, 0x47fc9c95, 0x4821e819, 0x48b3d2a9, 0x493588af,
    };
    std::vector<float> v;
    for (uint32_t b : bits) {
        v.push_back(std::bit_cast<float>(b));
        v.push_back(std::bit_cast<float>(b | 0x80000000u));
    }
    return v;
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
        {"the library's own roundings", librarysOwnRoundings()},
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

// The vector kernels compute the generators' phases themselves, apart from
// the samples whose rounding they cannot be sure of, and send every argument
// whose rounding they would get wrong to the library.
TEST(SineBlock, TheVectorFormTakesOnlyTheUncertainSamplesFromTheLibrary) {
    std::vector<float> phases(4096);
    for (size_t j = 0; j < phases.size(); ++j) phases[j] = static_cast<float>(7.85 * static_cast<double>(j) / 4096 - 0.78);
    const int32_t n = static_cast<int32_t>(phases.size());
    std::vector<float> hard = librarysOwnRoundings();
    const int32_t hardCount = static_cast<int32_t>(hard.size());
    for (SineKernel kernel : kSineKernels) {
        if (!sineKernelAvailable(kernel)) continue;
        std::vector<float> values = phases;
        const int32_t fromLibrary = sineInPlace(values.data(), n, kernel);
        if (kernel == SineKernel::kLibrary) {
            EXPECT_EQ(fromLibrary, n);
        } else {
            // About one in eight where the sine of the reduced argument is
            // taken, one in 256 where its cosine is: one in twelve here.
            EXPECT_GT(fromLibrary, n / 40) << sineKernelName(kernel);
            EXPECT_LT(fromLibrary, n / 8) << sineKernelName(kernel);
        }
        std::vector<float> hardValues = hard;
        EXPECT_EQ(sineInPlace(hardValues.data(), hardCount, kernel), hardCount) << sineKernelName(kernel);
    }
}

}  // namespace
}  // namespace scopelab::testing
