// The lock-free frame ring between a pushing thread and an output stream.

#include <gtest/gtest.h>

#include <thread>

#include "audio/frame_fifo.h"

namespace scopelab {
namespace {

TEST(FrameFifo, KeepsOrderAcrossTheWrapAndRefusesWhatDoesNotFit) {
    FrameFifo fifo(5);
    const float a[4] = {1, 2, 3, 4}, b[4] = {-1, -2, -3, -4};
    // The arrays hold 8, more than the ring's 5 frames, so the later read can ask for too much and
    // get only what is left.
    float l[8], r[8];
    EXPECT_EQ(fifo.write(a, b, 4), 4u);
    EXPECT_EQ(fifo.read(l, r, 3), 3u);
    EXPECT_EQ(fifo.write(a, b, 4), 4u);  // wraps
    EXPECT_EQ(fifo.write(a, b, 4), 0u);  // full: nothing more fits
    // The full ring holds 4, 1, 2, 3, 4; skipping drops the leftover 4, so the read below starts
    // at the second write's 1.
    EXPECT_EQ(fifo.skip(1), 1u);         // the oldest goes first
    EXPECT_EQ(fifo.read(l, r, 8), 4u);
    EXPECT_EQ(l[0], 1);
    EXPECT_EQ(l[3], 4);
    EXPECT_EQ(r[3], -4);
    EXPECT_EQ(fifo.readableFrames(), 0u);
}

TEST(FrameFifo, ProducerAndConsumerThreadsSeeEveryFrameOnce) {
    FrameFifo fifo(300);
    constexpr int kFrames = 200000;
    std::thread producer([&] {
        float l[64], r[64];
        int next = 0;
        while (next < kFrames) {
            const int n = std::min(64, kFrames - next);
            for (int i = 0; i < n; ++i) l[i] = static_cast<float>(next + i), r[i] = -l[i];
            // Advances only by the count accepted, so refused frames are generated again on the
            // next pass instead of leaving a gap.
            next += static_cast<int>(fifo.write(l, r, static_cast<size_t>(n)));
        }
    });
    float l[50], r[50];
    int expected = 0;
    bool ordered = true;
    while (expected < kFrames) {
        const size_t got = fifo.read(l, r, 50);
        for (size_t i = 0; i < got; ++i, ++expected) {
            // Failures collect in a flag because an early return would destroy a joinable thread;
            // floats hold integers up to 200000 exactly.
            ordered = ordered && l[i] == static_cast<float>(expected) && r[i] == -l[i];
        }
    }
    producer.join();
    EXPECT_TRUE(ordered);
}

}  // namespace
}  // namespace scopelab
