// The block sine against the C library's sinf on all 2^32 floats, with and
// without flushed denormals, for every vector kernel the processor runs (run
// by hand: `build/bench/scopelab_sine_check [threads] [file]`, under a
// minute on six cores).
//
// For each kernel, and within the vector form's range apart for the floats
// whose reduced argument it takes the sine of (k even) and those it takes the
// cosine of (k odd), it prints:
// - where the double result, rounded to float with no margin, differs from
//   the library: how many floats, and the farthest such a result lay from the
//   middle between two floats (in 2^-29 of the float's last place, the unit of
//   kSineMarginUnits): the margin must be larger;
// - how many floats a margin of 2^b units would send to the library;
// - with the kernel's margins: how many floats differ from the library (must
//   be 0), and how many samples the kernel took from the library.
// The file, if named, gets for each binade of the argument and each parity of
// k the float whose unmargined result differed from the library farthest
// from the middle. Exits 1 if any result differs or a margin is too small.

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "engine/denormal_guard.h"
#include "engine/sine_block.h"

namespace scopelab {
namespace {

constexpr int kMarginBits = 29;  // the margins tallied: 2^0 ... 2^28 units
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;  // the double nearest 2/pi, as the kernel's

struct Farthest {
    int64_t distance = -1;
    uint32_t bits = 0;
};

// One parity of k.
struct ParityTally {
    uint64_t floats = 0;
    uint64_t unmarginedDiffer = 0;
    Farthest farthest;
    uint64_t withinMargin[kMarginBits] = {};
    std::map<int, Farthest> farthestByBinade;  // by the argument's exponent field

    void add(const ParityTally& t) {
        floats += t.floats;
        unmarginedDiffer += t.unmarginedDiffer;
        if (t.farthest.distance > farthest.distance) farthest = t.farthest;
        for (int b = 0; b < kMarginBits; ++b) withinMargin[b] += t.withinMargin[b];
        for (const auto& [binade, f] : t.farthestByBinade) {
            Farthest& mine = farthestByBinade[binade];
            if (f.distance > mine.distance) mine = f;
        }
    }
};

struct Tally {
    ParityTally parity[2];  // k even, k odd
    uint64_t differ = 0;    // with the kernel's margins
    uint64_t fromLibrary = 0;
    uint32_t firstDiffering = 0;  // a bit pattern, when differ > 0

    void add(const Tally& t) {
        for (int p = 0; p < 2; ++p) parity[p].add(t.parity[p]);
        if (differ == 0) firstDiffering = t.firstDiffering;
        differ += t.differ;
        fromLibrary += t.fromLibrary;
    }
};

bool inVectorRange(uint32_t bits) {
    const uint32_t magnitude = bits & 0x7fffffffu;
    return magnitude >= 0x00800000u && magnitude < 0x49800000u;
}

bool sameFloat(float a, float b) {
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b) || (std::isnan(a) && std::isnan(b));
}

// Bit patterns [first, first + count) in chunks, count a multiple of kChunk.
constexpr int32_t kChunk = 4096;
void check(SineKernel kernel, bool flushed, uint64_t first, uint64_t count, Tally& tally) {
    std::optional<DenormalGuard> guard;
    if (flushed) guard.emplace();
    std::vector<float> in(kChunk), library(kChunk), block(kChunk);
    std::vector<double> before(kChunk);
    for (uint64_t start = first; start < first + count; start += kChunk) {
        for (int32_t j = 0; j < kChunk; ++j) in[j] = std::bit_cast<float>(static_cast<uint32_t>(start + j));
        for (int32_t j = 0; j < kChunk; ++j) library[j] = std::sin(in[j]);
        sineBeforeRounding(in.data(), before.data(), kChunk, kernel);
        for (int32_t j = 0; j < kChunk; ++j) {
            const uint32_t bits = static_cast<uint32_t>(start + j);
            if (!inVectorRange(bits)) continue;
            const double k = std::nearbyint(static_cast<double>(in[j]) * kTwoOverPi);
            ParityTally& t = tally.parity[std::fmod(k, 2.0) != 0.0 ? 1 : 0];
            ++t.floats;
            // Signed distance from the middle between two floats.
            const int64_t distance = static_cast<int64_t>(std::bit_cast<uint64_t>(before[j]) & ((1u << 29) - 1)) -
                                     (int64_t{1} << 28);
            for (int b = 0; b < kMarginBits; ++b) {
                if (distance >= -(int64_t{1} << b) && distance < (int64_t{1} << b)) ++t.withinMargin[b];
            }
            if (!sameFloat(static_cast<float>(before[j]), library[j])) {
                ++t.unmarginedDiffer;
                const Farthest f{std::abs(distance), bits};
                if (f.distance > t.farthest.distance) t.farthest = f;
                Farthest& inBinade = t.farthestByBinade[static_cast<int>((bits >> 23) & 0xFF)];
                if (f.distance > inBinade.distance) inBinade = f;
            }
        }
        block = in;
        tally.fromLibrary += static_cast<uint64_t>(sineInPlace(block.data(), kChunk, kernel));
        for (int32_t j = 0; j < kChunk; ++j) {
            if (sameFloat(block[j], library[j])) continue;
            if (tally.differ++ == 0) tally.firstDiffering = static_cast<uint32_t>(start + j);
        }
    }
}

unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }

int run(int threads, FILE* list) {
    bool allSame = true;
    for (SineKernel kernel : kSineKernels) {
        if (kernel == SineKernel::kLibrary || !sineKernelAvailable(kernel)) continue;
        for (bool flushed : {false, true}) {
            const auto began = std::chrono::steady_clock::now();
            std::vector<Tally> tallies(static_cast<size_t>(threads));
            std::vector<std::thread> workers;
            // Whole chunks to each thread.
            const uint64_t chunks = (uint64_t{1} << 32) / kChunk;
            for (int t = 0; t < threads; ++t) {
                const uint64_t first = chunks * static_cast<uint64_t>(t) / static_cast<uint64_t>(threads);
                const uint64_t last = chunks * static_cast<uint64_t>(t + 1) / static_cast<uint64_t>(threads);
                workers.emplace_back(check, kernel, flushed, first * kChunk, (last - first) * kChunk,
                                     std::ref(tallies[static_cast<size_t>(t)]));
            }
            Tally all;
            for (int t = 0; t < threads; ++t) {
                workers[static_cast<size_t>(t)].join();
                all.add(tallies[static_cast<size_t>(t)]);
            }
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
            const char* mode = flushed ? "denormals flushed" : "denormals kept";
            std::printf("%s, %s: %.1f s on %d threads\n", sineKernelName(kernel), mode, seconds, threads);
            for (int p = 0; p < 2; ++p) {
                const ParityTally& t = all.parity[p];
                const int64_t margin = p == 0 ? kSineMarginUnits : kCosineMarginUnits;
                std::printf("  k %s: %llu floats; rounded with no margin, %llu differ from the library", p ? "odd" : "even",
                            ull(t.floats), ull(t.unmarginedDiffer));
                if (t.unmarginedDiffer > 0) {
                    std::printf(", the farthest %lld units from the middle (0x%08x)",
                                static_cast<long long>(t.farthest.distance), t.farthest.bits);
                }
                std::printf("; the margin %lld units\n    sent to the library by a margin of 2^b units:",
                            static_cast<long long>(margin));
                for (int b = 0; b < kMarginBits; ++b) std::printf(" %d: %llu", b, ull(t.withinMargin[b]));
                std::printf("\n");
                if (t.farthest.distance >= margin) allSame = false;
                if (list) {
                    std::fprintf(list, "%s, %s, k %s:", sineKernelName(kernel), mode, p ? "odd" : "even");
                    for (const auto& [binade, f] : t.farthestByBinade) std::fprintf(list, " 0x%08x", f.bits);
                    std::fprintf(list, "\n");
                }
            }
            std::printf("  with the margins: %llu floats differ", ull(all.differ));
            if (all.differ > 0) std::printf(" (the first 0x%08x)", all.firstDiffering);
            std::printf("; %llu samples from the library\n", ull(all.fromLibrary));
            if (all.differ > 0) allSame = false;
        }
    }
    return allSame ? 0 : 1;
}

}  // namespace
}  // namespace scopelab

int main(int argc, char** argv) {
    const int threads = argc > 1 ? std::atoi(argv[1]) : 4;
    if (threads < 1 || threads > 64 || argc > 3) {
        std::fprintf(stderr, "usage: scopelab_sine_check [threads, 1 to 64] [file for the farthest cases]\n");
        return 2;
    }
    FILE* list = argc > 2 ? std::fopen(argv[2], "w") : nullptr;
    if (argc > 2 && !list) {
        std::fprintf(stderr, "scopelab_sine_check: cannot write %s\n", argv[2]);
        return 2;
    }
    const int status = scopelab::run(threads, list);
    if (list) std::fclose(list);
    return status;
}
