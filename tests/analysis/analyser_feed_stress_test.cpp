// The analyser's feed between two threads: every sample arrives once, in
// order, and every drop is a gap the reader is told of (also under
// ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "analysis/analyser_feed.h"

namespace scopelab {
namespace {

TEST(AnalyserFeedStress, EverySampleArrivesOnceInOrderOrAsAnAnnouncedGap) {
    AnalyserFeed feed(8, 256);  // small, so the writer often finds it full
    constexpr uint32_t kSamples = 3'000'000;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::vector<float> left(3000), right(3000);
        uint32_t next = 0, x = 1;
        while (next < kSamples) {
            x = x * 1664525u + 1013904223u;
            const int n = static_cast<int>(std::min<uint32_t>(1 + (x >> 8) % 700, kSamples - next));
            // Each sample names its place: low 16 bits left, high bits right.
            for (int k = 0; k < n; ++k) {
                left[static_cast<size_t>(k)] = static_cast<float>((next + k) & 0xFFFF);
                right[static_cast<size_t>(k)] = static_cast<float>((next + k) >> 16);
            }
            feed.push(left.data(), right.data(), n);
            next += static_cast<uint32_t>(n);
            // Paced now and then, so that the reader both keeps up and falls behind.
            if ((x >> 4) % 8 == 0) std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
        done = true;
    });
    uint64_t received = 0, gaps = 0;
    int64_t expected = 0;
    bool ordered = true;
    auto sink = [&](const float* l, const float* r, int n, bool gap) {
        for (int k = 0; k < n; ++k) {
            const int64_t at = static_cast<int64_t>(l[k]) | (static_cast<int64_t>(r[k]) << 16);
            const bool jumped = at != expected;
            // A jump only where a gap was announced, only forwards, only at a slot's start.
            if (jumped && !(gap && k == 0 && at > expected)) ordered = false;
            expected = at + 1;
        }
        gaps += gap ? 1 : 0;
        received += static_cast<uint64_t>(n);
    };
    int round = 0;
    while (!done.load()) {
        feed.drain(sink);
        if (++round % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    writer.join();
    feed.drain(sink);
    EXPECT_TRUE(ordered);
    EXPECT_EQ(received + feed.dropped(), kSamples);
    // (Drops after the last slot read are announced to no one.)
    EXPECT_TRUE(gaps == 0 || feed.dropped() > 0);
}

}  // namespace
}  // namespace scopelab
