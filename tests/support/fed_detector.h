#pragma once
// A precise detector fed blocks made in the test: at each of kSteps points
// two tones in quadrature at the point's frequency (10 Hz times 1.2 per
// point), kInten dwell blocks and one that draws, and the in-phase tone
// coming back one block later at half its level, so each point reads 0.5
// with a loop delay of one block.

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "measure/precise_detector.h"
#include "tests/support/detector_block.h"

namespace scopelab::testing {

class FedDetector {
public:
    static constexpr int32_t kRate = 48000, kBlock = 512, kSteps = 6, kInten = 8;

    // Sets what a block hands over besides its samples (its dropouts, say)
    // for block `count` (1 .. kInten + 1, the last one draws) of `point`.
    using Adjust = std::function<void(int32_t point, int32_t count, DetectorBlock& block)>;

    // One sweep. The path moves on by each block's dropouts, as the cycle's
    // does; `after` runs after each block.
    void sweep(const Adjust& adjust = {}, const std::function<void(int32_t point, int32_t count)>& after = {}) {
        for (int32_t k = 0; k < kSteps; ++k) {
            const double hz = 10.0 * std::pow(1.2, k);
            for (int32_t count = 1; count <= kInten + 1; ++count) {
                for (int32_t j = 0; j < kBlock; ++j) {
                    phase_ += 2 * M_PI * hz / kRate;
                    in_[j] = static_cast<float>(std::cos(phase_));
                    quadrature_[j] = static_cast<float>(std::sin(phase_));
                }
                returning_ = previous_;
                for (int32_t j = 0; j < kBlock; ++j) previous_[j] = 0.5f * in_[j];
                DetectorBlock b;
                if (adjust) adjust(k, count, b);
                path += b.dropouts;
                fillDetectorBlock(b, in_.data(), quadrature_.data(), returning_.data(),
                                  SweepPlace{kRate, kBlock, count, kInten, k, kSteps, hz, path});
                detector.detect(b);
                if (after) after(k, count);
            }
        }
    }

    PreciseDetector detector;
    uint64_t path = 1;  // the cycle's path count; a test may move it on

private:
    std::vector<float> in_ = std::vector<float>(kBlock), quadrature_ = std::vector<float>(kBlock);
    std::vector<float> returning_ = std::vector<float>(kBlock), previous_ = std::vector<float>(kBlock, 0.0f);
    double phase_ = 0;
};

}  // namespace scopelab::testing
