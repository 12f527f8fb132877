/*
 * Builds a response curve point by point, one call of measurementStep per block. It settles a
 * calibration request, counts the block, passes the block's data to the detector and, once the
 * count exceeds inten, lets netdraw turn the re and im stored at netn into log magnitude and
 * phase. The draw clears the step flags so that a staircase generator can move on, and the count
 * starts again. The block's own val1 and val2 are stored last, so a draw works on values stored
 * before it.
 */
#include "engine/measurement_step.h"

#include <bit>
#include <cmath>

#include "engine/waveform_rows.h"

namespace scopelab {

void takeCalibrationRequest(EngineState& engine, CycleSwitches& switches) {
    if (switches.calsw.load(std::memory_order_acquire) != CycleSwitches::kCalibrationRequested) return;
    engine.calmg = engine.mag;
    engine.calph = engine.pha;
    int32_t expected = CycleSwitches::kCalibrationRequested;
    // Another thread may have changed the switch since the load above. The exchange then fails and
    // that newer value stands, where a plain store would overwrite it.
    switches.calsw.compare_exchange_strong(expected, CycleSwitches::kCalibrationOn, std::memory_order_acq_rel);
}

void netdraw(EngineState& e, CycleSwitches& switches, const CycleSinks& sinks, int32_t n) {
    e.blocks.requireInsideOrIdle("the engine state is touched only by the thread driving the cycle");
    const int32_t k = e.netn;
    const int32_t rate = switches.smplrate.load(std::memory_order_relaxed);
    // The receivers read the first n points of the 512-point arrays.
    const int32_t points = n < 0 ? 0 : (n > kResponsePoints ? kResponsePoints : n);
    if (k >= 0 && k < kResponsePoints) {
        const float x = e.re[k];
        const float y = e.im[k];
        // The factor 10 puts magnitude 0.1 at level 0 and magnitude 1 at level 1. An exact zero is
        // floored so that the logarithm gives -12 instead of minus infinity.
        float m = std::sqrt(y * y + x * x) * 10.0f;
        if (m == 0.0f) m = 1e-12f;
        const float level = std::log10(m);
        const float degrees = static_cast<float>(static_cast<double>(std::atan2(y, x)) * 57.29577951308232);
        const float turns = static_cast<float>(static_cast<double>(degrees) * 0.25 / 90.0);
        const bool calibrated = switches.calsw.load(std::memory_order_relaxed) == CycleSwitches::kCalibrationOn;
        if (calibrated) {
            e.mag[k] = level - e.calmg[k];
            // Phases are in turns, 90 degrees being 0.25. Both terms lie within -0.5 to 0.5, so
            // one correction is enough: 0.4 - (-0.3) = 0.7 becomes -0.3.
            float p = turns - e.calph[k];
            if (p > 0.5f) p -= 1.0f;
            if (p < -0.5f) p += 1.0f;
            e.pha[k] = p;
        } else {
            e.mag[k] = level;
            e.pha[k] = turns;
        }
        // The tone of channel 1's tracking generator (which counts netn) is
        // the frequency the point was measured at.
        if (sinks.responsePoints) {
            sinks.responsePoints->record(k, points, e.phch1, e.mag[k], e.pha[k], calibrated, rate,
                                         switches.samples.load(std::memory_order_relaxed));
        }
    }
    // Without this the staircase generators would hold their frequency and the sweep would stay on
    // this point.
    e.chirpsw1 = 0;
    e.chirpsw2 = 0;
    e.chirpsw3 = 0;
    for (ViewSink* view : sinks.views) {
        view->noteResponsePoint(k, rate);
        view->network(e.pha.data(), e.mag.data(), points);
    }
    if (switches.savespeanasw.load(std::memory_order_relaxed) == 1) {
        savewave(switches, sinks.exportLines, e.pha.data(), e.mag.data(), points);
    }
}

namespace {

// The compile and the controls that shape the response, as one number: a
// sweep measured with other settings is not merged with this one.
uint64_t settingsIdentity(const CycleVariables& vars, const NetworkSnapshot& network, const CycleSwitches& switches) {
    uint64_t h = 1469598103934665603u;  // FNV-1a over the values' bits
    auto mix = [&h](uint64_t v) {
        for (int i = 0; i < 8; ++i, v >>= 8) h = (h ^ (v & 0xffu)) * 1099511628211u;
    };
    mix(network.generation);
    for (int i = 0; i < 3; ++i) mix(std::bit_cast<uint32_t>(vars.volumes[i]));
    for (int i = 1; i < 10; ++i) mix(std::bit_cast<uint32_t>(vars.bandGains[i]));
    // Only zero or non-zero counts, so a calibration request still pending hashes the same as
    // calibration switched on.
    mix(static_cast<uint64_t>(switches.calsw.load(std::memory_order_acquire) != 0));
    return h;
}

float toneFrequency(const EngineState& e, int32_t channel) {
    return channel == 1 ? e.phch1 : channel == 2 ? e.phch2 : channel == 3 ? e.phch3 : 0.0f;
}

}  // namespace

void measurementStep(EngineState& engine, CycleSwitches& switches, const CycleSinks& sinks,
                     const CycleVariables& vars, const NetworkSnapshot& network, const DetectorTap& tap,
                     int32_t n, uint64_t path, uint64_t devices, uint32_t dropouts, int32_t dropoutsBack,
                     const PathLatency& knownLatency) {
    engine.blocks.requireInsideOrIdle("the engine state is touched only by the thread driving the cycle");
    takeCalibrationRequest(engine, switches);
    if (network.spesw == 1) ++engine.count;
    // With inten 3, counts 1 to 3 only gather and the fourth block draws, one point every inten +
    // 1 counted blocks.
    const bool draws = engine.count > network.inten;
    if (sinks.detector && (network.spesw == 1 || draws)) {
        DetectorBlock b;
        // Unless both detector halves were read in this block, the signal pointers and channel
        // count keep their DetectorBlock defaults.
        if (tap.inPhaseTaken && tap.quadratureTaken) {
            b.inPhase = tap.inPhase;
            b.quadrature = tap.quadrature;
            b.returning = tap.returning;
            b.channels = network.detector.channels;
            b.channelReturning[0] = tap.returning;
            for (int32_t c = 1; c < b.channels; ++c) {
                b.channelReturning[static_cast<size_t>(c)] = tap.further[static_cast<size_t>(c - 1)];
            }
        }
        b.samples = n;
        b.rate = switches.smplrate.load(std::memory_order_relaxed);
        b.block = switches.samples.load(std::memory_order_relaxed);
        b.count = engine.count;
        b.inten = network.inten;
        b.draws = draws;
        b.index = engine.netn;
        b.steps = vars.sweepPointCountSet ? vars.sweepPointCount : engine.netn + 1;
        b.hz = toneFrequency(engine, network.detector.inPhaseChannel);
        b.network = network.generation;
        b.path = path;
        b.devices = devices;
        b.settings = settingsIdentity(vars, network, switches);
        b.dropouts = dropouts;
        b.dropoutsBack = dropoutsBack;
        // Each row adds half a block of delay: two rows at 512 samples give 512.
        b.networkDelay = network.detector.sentFirRows * (b.block / 2);
        b.knownLatency = knownLatency;
        // Runs before netdraw and the reset below, so the count and index it receives still belong
        // to the point being drawn.
        sinks.detector->detect(b);
    }
    if (draws) {
        // Without a "tg" command in this block the curve runs up to the current point.
        netdraw(engine, switches, sinks, vars.sweepPointCountSet ? vars.sweepPointCount : engine.netn + 1);
        engine.count = 0;
    }
    // Each block overwrites the point's values, so the latest store before a draw is the one used.
    // An index outside the arrays stores nothing.
    if (engine.netn >= 0 && engine.netn < kResponsePoints) {
        engine.re[engine.netn] = engine.val1;
        engine.im[engine.netn] = engine.val2;
    }
}

}  // namespace scopelab
