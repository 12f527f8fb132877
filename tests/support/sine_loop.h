#pragma once
// A delegate for an input card and an output card wired into a loop outside
// the program (a loopback cable, a server's graph): once armed, it plays a
// sine from the next block on and records where it first arrives and what
// arrives in the 400 blocks after that.
//
// Thread safety: the input card's thread writes everything; the test reads
// the atomics while cards run and the rest after both have stopped.

#include <atomic>
#include <cmath>
#include <cstdint>

#include "app/audio_library.h"

namespace scopelab::testing {

class SineLoop : public AFSoundcardDelegate {
public:
    static constexpr double kHertz = 1000.0;
    static constexpr int kMeasuredBlocks = 400;

    void inputReceivedFromSoundcard(AFSoundcard* card, float* const* buffers, int32_t count,
                                    int32_t samples) override {
        if (card == output) return;  // the output card's own silent blocks
        const int b = blocks.load();
        const int64_t start = static_cast<int64_t>(b) * samples;
        if (onset.load() < 0 && armed.load()) onset.store(b);
        const int from = onset.load();
        if (from < 0) {
        } else if (arrival.load() < 0) {
            for (int32_t j = 0; j < samples; ++j) {
                if (std::fabs(buffers[0][j]) > 1e-3f) {
                    arrival.store(start + j);
                    break;
                }
            }
        } else if (measured < kMeasuredBlocks * samples) {
            for (int32_t j = 0; j < samples; ++j) {
                energy += static_cast<double>(buffers[0][j]) * buffers[0][j];
                ++measured;
                if ((previous < 0.0f) != (buffers[1][j] < 0.0f)) ++crossings;
                previous = buffers[1][j];
            }
        }
        for (int32_t j = 0; j < samples; ++j) {
            const double t = static_cast<double>(start + j) / rate;
            const float v = from >= 0 ? static_cast<float>(0.5 * std::sin(2 * M_PI * kHertz * t)) : 0.0f;
            buffers[0][j] = buffers[1][j] = v;
        }
        output->pushBuffers(buffers, count, samples, card->rateScalar());
        blocks.fetch_add(1);
    }

    // Frames from the block in which the sine began to its first sample at
    // the input; -1 before it arrived.
    int64_t latency(int32_t block) const {
        return arrival.load() < 0 ? -1 : arrival.load() - static_cast<int64_t>(onset.load()) * block;
    }
    // True once the sine arrived and the blocks after it were measured.
    bool done() const { return arrival.load() >= 0 && blocks.load() > onset.load() + kMeasuredBlocks + 40; }
    double rms() const { return std::sqrt(energy / static_cast<double>(measured)); }
    double hertz() const { return 0.5 * static_cast<double>(crossings) * rate / static_cast<double>(measured); }

    AFSoundcard* output = nullptr;
    double rate = 0;
    std::atomic<int> blocks{0};
    std::atomic<bool> armed{false};
    std::atomic<int> onset{-1};
    std::atomic<int64_t> arrival{-1};
    double energy = 0;
    int64_t measured = 0, crossings = 0;
    float previous = 0.0f;
};

}  // namespace scopelab::testing
