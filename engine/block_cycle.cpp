#include "engine/block_cycle.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/command_loop.h"
#include "engine/denormal_guard.h"
#include "engine/finite_state.h"
#include "engine/measurement_step.h"
#include "engine/waveform_rows.h"

namespace scopelab {

BlockCycle::BlockCycle(CycleSwitches& switches, const CycleControls& controls)
    : switches_(switches),
      controls_(controls),
      work_(std::make_unique<WorkArrays>()),
      firDesigner_(std::make_unique<FirDesigner>()) {}

BlockCycle::~BlockCycle() = default;

void BlockCycle::fircoef(const float* bandGains, float* taps) {
    contracts::requireOutsideBlockCycle("the equaliser's taps are designed by the cycle itself inside it");
    contracts::require(!blockInCycle(), "the equaliser's taps are designed while no block is in the cycle");
    designTaps(bandGains, taps);
}

void BlockCycle::designTaps(const float* bandGains, float* taps) {
    // `taps` is the cycle's tap array of kWorkBufferLength floats.
    const int32_t n = std::clamp(switches_.samples.load(std::memory_order_relaxed), 0, kWorkBufferLength);
    firDesigner_->design(bandGains, switches_.smplrate.load(std::memory_order_relaxed), n, taps);
}

BlockCycle::DropoutTally BlockCycle::dropoutsSoFar(AFSoundcard* card, AFSoundcard* output) {
    DropoutTally t;
    auto add = [&t](const CardCounters& c, uint64_t counted) {
        t.all += counted;
        t.foundLate += c.foundLate;
        t.foundLateBySeconds = std::max(t.foundLateBySeconds, c.foundLateBySeconds);
    };
    PathLatency out, in;
    if (output) {
        const CardCounters c = output->counters();
        add(c, c.underruns + c.overflows);
        out = c.latency;
    }
    if (card && card != output) {
        const CardCounters c = card->counters();
        add(c, c.overflows);
        in = c.latency;
    }
    // The loop runs from the output card to the driving input card.
    if (output && card && card != output) t.latency = PathLatency::sum(out, in);
    return t;
}

uint32_t BlockCycle::markDropouts(const DropoutTally& tally, int32_t& back) {
    // New cards count from zero: only a count that grew on the same cards is a dropout.
    const uint64_t generation = switches_.cardGeneration.load(std::memory_order_relaxed);
    uint64_t added = 0;
    back = 0;
    if (generation == lastGeneration_ && tally.all > lastDropouts_) {
        added = tally.all - lastDropouts_;
        for (ViewSink* view : sinks_.views) view->dropout();
        if (tally.foundLate > lastFoundLate_) {
            // Periods lost without a flag are found a while after they came.
            const double rate = static_cast<double>(switches_.smplrate.load(std::memory_order_relaxed));
            back = static_cast<int32_t>(std::clamp(std::ceil(tally.foundLateBySeconds * rate), 0.0, 1e8));
        }
    }
    lastGeneration_ = generation;
    lastDropouts_ = tally.all;
    lastFoundLate_ = tally.foundLate;
    return static_cast<uint32_t>(std::min<uint64_t>(added, UINT32_MAX));
}

uint64_t BlockCycle::deviceIdentity() const {
    uint64_t devices = 0;
    for (const PopupControl* menu : controls_.devices) {
        devices = devices * 1000003u + (menu ? static_cast<uint64_t>(static_cast<uint32_t>(menu->selectedTag())) : 0u);
    }
    return devices;
}

uint64_t BlockCycle::pathIdentity(uint64_t dropouts) const {
    // The chosen devices, the cards' generation and every dropout so far: a
    // dropout moves the loop's delay by the frames it lost or played twice.
    uint64_t path = switches_.cardGeneration.load(std::memory_order_relaxed);
    for (const PopupControl* menu : controls_.devices) {
        path = path * 1000003u + (menu ? static_cast<uint64_t>(static_cast<uint32_t>(menu->selectedTag())) : 0u);
    }
    return path * 1000003u + dropouts;
}

void BlockCycle::refuseBlock(AFSoundcard* card, AFSoundcard* out, float* const* buffers, int32_t numberOfBuffers,
                             int32_t n) {
    counters.refusedBlocks.fetch_add(1, std::memory_order_relaxed);
    if (n <= 0) return;
    for (int32_t c = 0; c < numberOfBuffers && c < 2; ++c) {
        if (buffers[c]) std::memset(buffers[c], 0, sizeof(float) * static_cast<size_t>(n));
    }
    if (numberOfBuffers >= 2 && buffers[0] && buffers[1]) {
        if (out) out->pushBuffers(buffers, numberOfBuffers, n, card->rateScalar());
    }
}

void BlockCycle::process(AFSoundcard* card, AFSoundcard* output, AFSoundfile* soundFile, float* const* buffers,
                         int32_t numberOfBuffers, int32_t n) {
    // The calling thread is inside the cycle for this block, whichever it is
    // (a card's callback, or the caller of an offline run).
    const contracts::BlockCycleScope insideCycle;
    if (buffers == nullptr) return;
    // A card whose reference the GUI dropped may still be inside the cycle
    // with the block it began before the switch; the new driver's block is
    // then discarded rather than run alongside it, so two cycles never run at
    // once (neither side waits). A block refused holds the cycle too: the
    // silence it pushes never meets another block's push.
    if (running_.exchange(true, std::memory_order_acquire)) {
        counters.discardedBlocks.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    struct EndOfCycle {
        std::atomic<bool>& running;
        ~EndOfCycle() { running.store(false, std::memory_order_release); }
    } endOfCycle{running_};
    // This thread drives the cycle until the block ends: what only the cycle
    // touches checks that no other thread reaches it meanwhile, and the sides
    // of exchanges the block uses belong to the cycle, not to this thread.
    const contracts::CallSequence::Scope driving(engine.blocks);
    if (n <= 0 || n > kWorkBufferLength || numberOfBuffers < 2 || !buffers[0] || !buffers[1]) {
        refuseBlock(card, output, buffers, numberOfBuffers, n);
        return;
    }
    counters.cycles.fetch_add(1, std::memory_order_relaxed);
    // Subnormal numbers are flushed to zero for the whole cycle.
    const DenormalGuard flushDenormals;
    const auto began = std::chrono::steady_clock::now();
    runSteps(card, output, soundFile, buffers, numberOfBuffers, n);
    counters.lastCycleNanoseconds.store(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - began).count(),
        std::memory_order_relaxed);
}

void BlockCycle::runSteps(AFSoundcard* card, AFSoundcard* output, AFSoundfile* soundFile, float* const* buffers,
                          int32_t numberOfBuffers, int32_t n) {
    // 1. The ten work arrays, and a consistent view of what the GUI may change.
    WorkArrays& work = *work_;
    const NetworkSnapshot& network = network_.acquire();
    const int32_t rate = switches_.smplrate.load(std::memory_order_relaxed);
    float* const left = buffers[0];
    float* const right = buffers[1];
    BlockBuffers block;
    block.buffer[kLch] = left;
    block.buffer[kRch] = right;
    for (int32_t number = kCh1; number <= kLastBuffer; ++number) block.buffer[number] = work.buffer(number);
    for (int32_t number = kFirstUserBuffer; number <= kLastBuffer; ++number) {
        std::memset(block.buffer[number], 0, sizeof(float) * static_cast<size_t>(n));
    }
    block.taps = work.taps;
    block.discard = work.discard;
    block.fir = &work.fir;
    DetectorTap tap;
    if (sinks_.detector && network.detector.found) {
        tap.inPhase = work.detectorTap[0];
        tap.quadrature = work.detectorTap[1];
        tap.returning = work.detectorTap[2];
        for (size_t c = 0; c < tap.further.size(); ++c) tap.further[c] = work.detectorTap[3 + c];
        block.tap = &tap;
    }
    block.samples = n;
    block.smplrate = rate;

    // 2. Progress of the sound file.
    if (sinks_.progress) sinks_.progress->updateProgress();

    // 3. In sound-file mode the file's next block replaces the input.
    if (switches_.filesw.load(std::memory_order_relaxed) == 1 && soundFile) {
        soundFile->getBuffers(buffers, numberOfBuffers, n);
    }

    // 4, 5. Volume and equaliser sliders.
    CycleVariables vars;
    vars.volumes[0] = controls_.volumes[0]->floatValue();
    vars.volumes[1] = controls_.volumes[1]->floatValue();
    vars.volumes[2] = controls_.volumes[2]->floatValue();
    vars.volumes[3] = -vars.volumes[0];
    vars.volumes[4] = -vars.volumes[1];
    vars.volumes[5] = -vars.volumes[2];
    for (int i = 0; i < 9; ++i) {
        vars.bandGains[i + 1] = static_cast<float>(static_cast<double>(controls_.equaliser[i]->floatValue()) * 0.01);
    }

    // 6. Equaliser taps.
    designTaps(vars.bandGains, work.taps);
    // The design follows the configured block length; a longer delivered
    // block sees zero taps beyond it rather than those of an earlier block.
    const int32_t designed = std::clamp(switches_.samples.load(std::memory_order_relaxed), 0, kWorkBufferLength);
    if (n > designed) std::fill(work.taps + designed, work.taps + n, 0.0f);

    // 7. Display buffers get copies of the input; the views hear the input as
    // it came (the analyser reads it so).
    for (ViewSink* view : sinks_.views) view->input(left, right, n, rate);
    std::memcpy(block.buffer[kCh1], left, sizeof(float) * static_cast<size_t>(n));
    std::memcpy(block.buffer[kCh2], right, sizeof(float) * static_cast<size_t>(n));
    std::memcpy(block.buffer[kSpa], left, sizeof(float) * static_cast<size_t>(n));

    // 8. The command loop.
    if (network.commands.commtotal > 0) runCommands(network, engine, vars, block);
    resetNonFiniteState(engine, n);

    // 9. Readouts.
    controls_.readouts[0]->setFloatValue(engine.val1);
    controls_.readouts[1]->setFloatValue(engine.val2);
    controls_.readouts[2]->setFloatValue(engine.val3);
    if (sinks_.readouts) sinks_.readouts->readouts(engine.val1, engine.val2, engine.val3);

    // 10. Measurement step.
    const DropoutTally dropouts = dropoutsSoFar(card, output);
    int32_t back = 0;
    const uint32_t added = markDropouts(dropouts, back);
    // In sound-file mode the input is the file: no loop whose latency is known.
    PathLatency latency = switches_.filesw.load(std::memory_order_relaxed) == 1 ? PathLatency{} : dropouts.latency;
    if (latency.known) latency.devices = deviceIdentity();
    measurementStep(engine, switches_, sinks_, vars, network, tap, n, pathIdentity(dropouts.all), pathIdentity(0), added,
                    back, latency);
    if (network.sweep) network.sweep->endBlock(added, back);

    // 11. Accumulators are cleared after every block.
    engine.val1 = 0;
    engine.val2 = 0;
    engine.val3 = 0;

    // 12. Display divider: 1, 2, ..., 10, 0, ...
    engine.osc = engine.osc <= 9 ? engine.osc + 1 : 0;

    // 13. The views, each in its own slot of the divider: the oscilloscope
    // when `osc` is 1 (time traces or X-Y), the spectrum when it is 2 and no
    // frequency-response measurement runs.
    if (!sinks_.views.empty()) {
        ViewBlock shown;
        shown.left = block.buffer[kCh1];
        shown.right = block.buffer[kCh2];
        shown.spectrum = block.buffer[kSpa];
        shown.samples = n;
        shown.rate = rate;
        shown.divider = engine.osc;
        shown.scopeMode = switches_.oscsw.load(std::memory_order_relaxed);
        shown.measuring = network.spesw != 0;
        for (ViewSink* view : sinks_.views) view->viewBlock(shown);
    }

    // 14. Waveform export.
    if (switches_.saveoscillosw.load(std::memory_order_relaxed) == 1) {
        savewave(switches_, sinks_.exportLines, block.buffer[kCh1], block.buffer[kCh2], n);
    }

    // 15. The processed channels go to the output card.
    const double scalar = card->rateScalar();
    if (output) output->pushBuffers(buffers, numberOfBuffers, n, scalar);

    // 16. Nothing is freed: the work arrays belong to the cycle and serve the
    // next block (process() then records how long this one took).
}

}  // namespace scopelab
