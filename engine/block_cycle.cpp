// The block processing cycle: one call per delivered block runs the whole
// network over it and hands the results on.

#include <algorithm>
#include <chrono>
#include <cstring>

#include "app/oscilloscope.h"
#include "engine/denormal_guard.h"
#include "engine/finite_state.h"
#include "views/display.h"
#include "views/speana.h"

namespace scopelab {

bool Oscilloscope::drivesCycle(AFSoundcard* card, AFSoundcard*& output) const {
    // In sound-card mode the input card drives the cycle, in sound-file mode the
    // output card made by the switch. Blocks from a card whose reference was
    // dropped are not processed, so two cycles never run at once.
    // The output card is read first: the source switch drops the input card
    // before it makes a new output card, so a block whose card still drives
    // the cycle pushes into the output card of its own time, never into one
    // the GUI is still setting up.
    output = outputSoundcard.get();
    AFSoundcard* driver = filesw.load(std::memory_order_acquire) == 1 ? output : inputSoundcard.get();
    return card != nullptr && card == driver;
}

void Oscilloscope::refuseBlock(AFSoundcard* card, AFSoundcard* out, float* const* buffers,
                               int32_t numberOfBuffers, int32_t n) {
    refusedBlocks.fetch_add(1, std::memory_order_relaxed);
    if (n <= 0) return;
    for (int32_t c = 0; c < numberOfBuffers && c < 2; ++c) {
        if (buffers[c]) std::memset(buffers[c], 0, sizeof(float) * static_cast<size_t>(n));
    }
    if (numberOfBuffers >= 2 && buffers[0] && buffers[1]) {
        if (out) out->pushBuffers(buffers, numberOfBuffers, n, card->rateScalar());
    }
}

void Oscilloscope::inputReceivedFromSoundcard(AFSoundcard* card, float* const* buffers,
                                              int32_t numberOfBuffers, int32_t n) {
    AFSoundcard* output = nullptr;
    if (!drivesCycle(card, output)) {
        // The output card clocks itself in sound-card mode too; only blocks
        // from cards whose reference was dropped are counted.
        (card == output ? outputClockBlocks : discardedBlocks).fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (buffers == nullptr) return;
    if (n <= 0 || n > kWorkBufferLength || numberOfBuffers < 2 || !buffers[0] || !buffers[1]) {
        refuseBlock(card, output, buffers, numberOfBuffers, n);
        return;
    }
    // A card whose reference the GUI dropped may still be inside the cycle
    // with the block it began before the switch; the new driver's block is
    // then discarded rather than run alongside it, so two cycles never run at
    // once (neither side waits).
    if (cycleRunning_.exchange(true, std::memory_order_acquire)) {
        discardedBlocks.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    struct EndOfCycle {
        std::atomic<bool>& running;
        ~EndOfCycle() { running.store(false, std::memory_order_release); }
    } endOfCycle{cycleRunning_};
    cycles.fetch_add(1, std::memory_order_relaxed);
    // Subnormal numbers are flushed to zero for the whole cycle.
    const DenormalGuard flushDenormals;
    const auto began = std::chrono::steady_clock::now();

    // 1. The ten work arrays, and a consistent view of what the GUI may change.
    WorkArrays& work = *work_;
    const NetworkSnapshot& network = network_.acquire();
    const int32_t rate = smplrate.load(std::memory_order_relaxed);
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
    block.samples = n;
    block.smplrate = rate;

    // 2. Progress of the sound file.
    updateProgress();

    // 3. In sound-file mode the file's next block replaces the input.
    if (filesw.load(std::memory_order_relaxed) == 1) {
        if (AFSoundfile* f = soundFile.get()) f->getBuffers(buffers, numberOfBuffers, n);
    }

    // 4, 5. Volume and equaliser sliders.
    CycleVariables vars;
    vars.volumes[0] = vol1->floatValue();
    vars.volumes[1] = vol2->floatValue();
    vars.volumes[2] = vol3->floatValue();
    vars.volumes[3] = -vars.volumes[0];
    vars.volumes[4] = -vars.volumes[1];
    vars.volumes[5] = -vars.volumes[2];
    SliderControl* const eq[9] = {eq1, eq2, eq3, eq4, eq5, eq6, eq7, eq8, eq9};
    for (int i = 0; i < 9; ++i) {
        vars.bandGains[i + 1] = static_cast<float>(static_cast<double>(eq[i]->floatValue()) * 0.01);
    }

    // 6. Equaliser taps.
    fircoef(vars.bandGains, work.taps);
    // The design follows the configured block length; a longer delivered
    // block sees zero taps beyond it rather than those of an earlier block.
    const int32_t designed = std::clamp(samples.load(std::memory_order_relaxed), 0, kWorkBufferLength);
    if (n > designed) std::fill(work.taps + designed, work.taps + n, 0.0f);

    // 7. Display buffers get copies of the input.
    std::memcpy(block.buffer[kCh1], left, sizeof(float) * static_cast<size_t>(n));
    std::memcpy(block.buffer[kCh2], right, sizeof(float) * static_cast<size_t>(n));
    std::memcpy(block.buffer[kSpa], left, sizeof(float) * static_cast<size_t>(n));

    // 8. The command loop.
    if (network.commands.commtotal > 0) runCommands(network, engine, vars, block);
    resetNonFiniteState(engine, n);

    // 9. Readouts.
    value1->setFloatValue(engine.val1);
    value2->setFloatValue(engine.val2);
    value3->setFloatValue(engine.val3);

    // 10. Measurement step.
    measurementStep(vars, network);

    // 11. Accumulators are cleared after every block.
    engine.val1 = 0;
    engine.val2 = 0;
    engine.val3 = 0;

    // 12. Display divider: 1, 2, ..., 10, 0, ...
    engine.osc = engine.osc <= 9 ? engine.osc + 1 : 0;

    // 13. Oscilloscope.
    if (engine.osc == 1 && oscillo) {
        const int32_t mode = oscsw.load(std::memory_order_relaxed);
        if (mode == 0) {
            oscillo->oscillo(block.buffer[kCh1], block.buffer[kCh2], n);
        } else if (mode == 1) {
            oscillo->xyscope(block.buffer[kCh1], block.buffer[kCh2], n);
        }
    }

    // 14. Waveform export.
    if (saveoscillosw.load(std::memory_order_relaxed) == 1) savewave(block.buffer[kCh1], block.buffer[kCh2], n);

    // 15. Spectrum, unless a frequency-response measurement is running.
    if (engine.osc == 2 && network.spesw == 0 && speana) {
        speana->calcFFT(block.buffer[kSpa], block.buffer[kSpa], n, rate);
    }

    // 16. The processed channels go to the output card.
    const double scalar = card->rateScalar();
    if (output) output->pushBuffers(buffers, numberOfBuffers, n, scalar);

    // 17. The work arrays stay allocated for the next block.
    lastCycleNanoseconds.store(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - began).count(),
        std::memory_order_relaxed);
}

void Oscilloscope::measurementStep(const CycleVariables& vars, const NetworkSnapshot& network) {
    takeCalibrationRequest();
    if (network.spesw == 1) ++engine.count;
    if (engine.count > network.inten) {
        // Without a "tg" command in this block the curve runs up to the current point.
        netdraw(vars.sweepPointCountSet ? vars.sweepPointCount : engine.netn + 1);
        engine.count = 0;
    }
    if (engine.netn >= 0 && engine.netn < kResponsePoints) {
        engine.re[engine.netn] = engine.val1;
        engine.im[engine.netn] = engine.val2;
    }
}

}  // namespace scopelab
