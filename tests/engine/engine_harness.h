#pragma once
// Runs command tables straight through the command loop (no controller), with
// the eleven buffers, the taps and the engine state in plain view.

#include <cstring>
#include <memory>
#include <vector>

#include "engine/command_loop.h"
#include "engine/engine_state.h"
#include "engine/network_snapshot.h"
#include "script/command_rows.h"
#include "engine/work_arrays.h"
#include "filters/iir_design.h"
#include "tests/engine/reference_engine.h"

namespace scopelab::testing {

struct EngineHarness {
    int32_t n = 512;
    int32_t rate = 96000;
    std::vector<std::vector<float>> buffers = std::vector<std::vector<float>>(11, std::vector<float>(2500, 0.0f));
    std::vector<float> taps = std::vector<float>(2500, 0.0f);
    float volumes[3] = {0.5f, 0.25f, 2.0f};
    std::unique_ptr<WorkArrays> work = std::make_unique<WorkArrays>();
    EngineState state;
    NetworkSnapshot network;

    void row(int32_t opcode, int32_t destination, int32_t first, int32_t second, float p1 = 0, float p2 = 0) {
        appendCommand(network.commands, opcode, destination, first, second, p1, p2);
    }
    void clearRows() { network.commands.commtotal = 0; }

    CycleVariables freshVariables() const {
        CycleVariables v;
        for (int i = 0; i < 3; ++i) {
            v.volumes[i] = volumes[i];
            v.volumes[i + 3] = -volumes[i];
        }
        return v;
    }

    // One block through the engine; returns the cycle variables it left.
    CycleVariables run() {
        CycleVariables v = freshVariables();
        BlockBuffers block;
        for (int b = 0; b < 11; ++b) block.buffer[b] = buffers[b].data();
        block.taps = taps.data();
        block.discard = work->discard;
        block.fir = &work->fir;
        block.samples = n;
        block.smplrate = rate;
        runCommands(network, state, v, block);
        return v;
    }

    // The same block through the literal sample-by-sample form.
    CycleVariables runReference() {
        CycleVariables v = freshVariables();
        float* b[11];
        for (int i = 0; i < 11; ++i) b[i] = buffers[i].data();
        referenceRunCommands(network, state, v, b, taps.data(), n, rate);
        return v;
    }

    // The IIR coefficient set designed for fc at the rate, which also becomes
    // the harness's rate.
    void setIirDesign(int32_t fc, int32_t smplrate) {
        const IirCoefficients k = designIirLowpass(fc, smplrate);
        rate = smplrate;
        network.a1 = k.a1;
        network.a2 = k.a2;
        network.b0 = k.b0;
        network.b1 = k.b1;
        network.b2 = k.b2;
    }

    std::vector<float> out(int32_t number) const {
        return std::vector<float>(buffers[number].begin(), buffers[number].begin() + n);
    }
    void fill(int32_t number, float value) { std::fill(buffers[number].begin(), buffers[number].end(), value); }
};

// Float arrays equal bit for bit (NaNs by their patterns, -0 unlike +0).
inline bool sameBits(const float* a, const float* b, size_t n) { return std::memcmp(a, b, n * sizeof(float)) == 0; }
inline bool sameBits(float a, float b) { return sameBits(&a, &b, 1); }
inline bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace scopelab::testing
