// The point capture between the audio thread and one reader: whole sets only,
// never one torn between two sweeps (run under ThreadSanitizer too).

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "measure/response_points.h"

namespace scopelab {
namespace {

TEST(ResponsePointCaptureStress, TheReaderSeesWholeSweepsInOrder) {
    ResponsePointCapture capture;
    std::atomic<bool> done{false};
    constexpr int kSweeps = 3000, kPoints = 50;
    std::thread audio([&] {
        for (int s = 1; s <= kSweeps; ++s)
            for (int k = 0; k < kPoints; ++k)
                capture.record(k, kPoints, 100.0f + k, static_cast<float>(s), 0.0f, false, 96000, 512);
        done.store(true);
    });
    float last = 0;
    while (!done.load()) {
        const ResponsePointSet& set = capture.latest();
        if (!set.complete) continue;
        const float sweep = set.mag[0];
        for (int k = 1; k < kPoints; ++k) ASSERT_EQ(set.mag[k], sweep) << "a set mixing two sweeps";
        ASSERT_GE(sweep, last);
        last = sweep;
    }
    audio.join();
    const ResponsePointSet& final = capture.latest();
    EXPECT_TRUE(final.complete);
    EXPECT_EQ(final.mag[kPoints - 1], static_cast<float>(kSweeps));
}

}  // namespace
}  // namespace scopelab
