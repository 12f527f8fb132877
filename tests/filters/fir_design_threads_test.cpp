// Designers made on several threads at once (their planning shares FFTW's
// planner) design what a designer made alone designs.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "filters/fir_design.h"

namespace scopelab {
namespace {

TEST(FirDesignThreads, DesignersMadeConcurrentlyAgreeWithOneMadeAlone) {
    const float gains[10] = {0, 1, 0.5f, 1.5f, 1, 0.8f, 1.2f, 1, 0.9f, 1.1f};
    std::vector<float> alone(2048);
    FirDesigner().design(gains, 96000, 2048, alone.data());

    std::vector<std::vector<float>> results(4, std::vector<float>(2048));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 10; ++round) {
                FirDesigner designer;
                designer.design(gains, 96000, 2048, results[t].data());
            }
        });
    }
    for (auto& th : threads) th.join();
    for (const auto& r : results) EXPECT_EQ(r, alone);
}

}  // namespace
}  // namespace scopelab
