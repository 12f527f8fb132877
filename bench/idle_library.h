/*
 * The factories hand out cards that open no device and drop their settings and delegate, so a
 * block moves only when the benchmark itself calls the cycle.
 */
#pragma once
// An audio library whose cards do nothing, so that a benchmark can drive the
// block cycle by hand.

#include <benchmark/benchmark.h>

#include <memory>

#include "app/audio_library.h"

namespace scopelab::bench {

class IdleCard : public AFSoundcard {
public:
    void setResamplingRate(float) override {}
    void setBufferLength(int32_t) override {}
    void setManagedDeviceMenu(PopupControl*) override {}
    void setDelegate(AFSoundcardDelegate*) override {}
    void start() override {}
    void stop() override {}
    double rateScalar() override { return 1.0; }
    // Reads the first sample of the first channel, so the block needs at least one of each; the
    // read keeps the compiler from discarding that result as unused.
    void pushBuffers(float* const* b, int32_t, int32_t, double) override { benchmark::DoNotOptimize(b[0][0]); }
};

class IdleLibrary : public AudioLibrary {
    class Manager : public AFManager {
        std::unique_ptr<AFSoundcard> newInputSoundcard() override { return std::make_unique<IdleCard>(); }
        std::unique_ptr<AFSoundcard> newOutputSoundcard() override { return std::make_unique<IdleCard>(); }
    };

public:
    std::unique_ptr<AFManager> createManager() override { return std::make_unique<Manager>(); }
    // Always null: a caller gets no sound file to use.
    std::unique_ptr<AFSoundfile> createSoundfileAsInput() override { return nullptr; }
};

}  // namespace scopelab::bench
