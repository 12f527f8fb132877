#pragma once
// The block processing cycle: one call per delivered block runs the whole
// network over it and hands the results on, in sixteen steps (see
// block_cycle.cpp). It owns the ten work arrays, the network the GUI last
// published, the engine's persistent state, the equaliser's designer, the
// flag that keeps two cycles from running at once and the counters.
//
// Thread safety:
// - GUI thread: construction, publish() (wait-free), setSinks() before any
//   card runs, fircoef() only while no card runs (tests and benchmarks).
// - Audio thread: process() and what it calls; it owns `engine` and the work
//   arrays while cards run. Other threads read `engine` only while no block
//   can run. Each block is a call of `engine.blocks` (base/call_sequence.h):
//   the driving thread may change from block to block (cards stopped and
//   started, a source switch, an offline run), and the exchanges' sides the
//   blocks use belong to the cycle whichever thread drives it.
// - The switches are shared as engine/cycle_switches.h says; the counters
//   are relaxed atomics; the controls are the atomic models of
//   base/controls.h.

#include <atomic>
#include <cstdint>
#include <memory>

#include "base/contracts.h"
#include "base/controls.h"
#include "base/snapshot_exchange.h"
#include "engine/cycle_counters.h"
#include "engine/cycle_sinks.h"
#include "engine/cycle_switches.h"
#include "engine/engine_state.h"
#include "engine/network_snapshot.h"
#include "engine/sound_ports.h"
#include "engine/work_arrays.h"
#include "filters/fir_design.h"

namespace scopelab {

struct CycleVariables;

// The window's controls the cycle reads (sliders) and writes (readouts).
struct CycleControls {
    const SliderControl* volumes[3] = {};
    const SliderControl* equaliser[9] = {};
    ReadoutField* readouts[3] = {};
    // The input and the output device menus (read for the measurement path).
    const PopupControl* devices[2] = {};
};

class BlockCycle {
public:
    BlockCycle(CycleSwitches& switches, const CycleControls& controls);
    ~BlockCycle();

    BlockCycle(const BlockCycle&) = delete;
    BlockCycle& operator=(const BlockCycle&) = delete;

    void setSinks(const CycleSinks& sinks) {
        contracts::requireOutsideBlockCycle("the sinks are set outside the block cycle");
        contracts::require(!blockInCycle(), "the sinks are set while no block is in the cycle");
        sinks_ = sinks;
    }
    const CycleSinks& sinks() const { return sinks_; }

    // Hands a whole network to the cycle; the next block runs it.
    void publish(const NetworkSnapshot& network) {
        contracts::requireOutsideBlockCycle("a network is published from outside the block cycle");
        network_.publish(network);
    }

    // One block from `card`, which drives the cycle; `output` receives the
    // processed block and `soundFile` replaces the input in sound-file mode
    // (either may be null). A block that does not fit the work arrays is
    // refused: silence goes out instead, and it is counted.
    void process(AFSoundcard* card, AFSoundcard* output, AFSoundfile* soundFile, float* const* buffers,
                 int32_t numberOfBuffers, int32_t samples);

    // The equaliser's taps for the configured rate and block length, from
    // outside the cycle while no block is in it (the cycle designs its own).
    void fircoef(const float* bandGains, float* taps);

    // True while a block is in the cycle (on whichever thread runs it).
    bool blockInCycle() const { return running_.load(std::memory_order_acquire); }

    EngineState engine;
    CycleCounters counters;

private:
    // Names the devices and the dropouts so far, for the precise detector.
    uint64_t pathIdentity(uint64_t dropouts) const;
    // Names the chosen devices alone (the menus' choices).
    uint64_t deviceIdentity() const;
    // Every dropout the cards counted so far, and those of them found late.
    struct DropoutTally {
        uint64_t all = 0, foundLate = 0;
        double foundLateBySeconds = 0;  // how far back the last found late may lie
        PathLatency latency;  // the cards' known latency, input and output
    };
    static DropoutTally dropoutsSoFar(AFSoundcard* card, AFSoundcard* output);
    // The views hear of a dropout counted since the block before; returns
    // how many were (none when the cards changed since), and sets `back` to
    // the samples before this block they may lie in (0: this block).
    uint32_t markDropouts(const DropoutTally& tally, int32_t& back);
    void refuseBlock(AFSoundcard* card, AFSoundcard* output, float* const* buffers, int32_t numberOfBuffers,
                     int32_t samples);
    void designTaps(const float* bandGains, float* taps);
    void runSteps(AFSoundcard* card, AFSoundcard* output, AFSoundfile* soundFile, float* const* buffers,
                  int32_t numberOfBuffers, int32_t samples);

    CycleSwitches& switches_;
    const CycleControls controls_;
    CycleSinks sinks_;
    SnapshotExchange<NetworkSnapshot> network_;
    std::unique_ptr<WorkArrays> work_;
    std::unique_ptr<FirDesigner> firDesigner_;  // transform plans, made with the cycle
    // True while a block is in the cycle (the only flag the cycle takes).
    std::atomic<bool> running_{false};
    // Inside the cycle only: the dropouts at the block before, and the cards' generation then.
    uint64_t lastDropouts_ = 0, lastFoundLate_ = 0, lastGeneration_ = 0;
};

}  // namespace scopelab
