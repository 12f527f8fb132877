/*
 * Fills a block with a tone or a sweep and leaves its last sample in vars.result, which needs c.n
 * of at least 1. Phases, sweep frequencies and step flags live in EngineState, so a signal carries
 * on from block to block. Tone and staircase commands on the same channel number advance the same
 * phase, except the cosine command, which has three of its own. Both staircases share one loop: a
 * step needs the channel's flag at 0 and sets it to 1, and the next step waits until netdraw, for
 * one, clears it.
 */
#include "engine/generators.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "engine/operators.h"
#include "engine/sine_block.h"

namespace scopelab {
namespace {

constexpr double kTurn = 6.283185307179586;
constexpr double kQuarter = 1.5707963267948966;
constexpr double kRoundedTurn = 6.28318;
constexpr double kRoundedQuarter = 1.570795;
constexpr float kPulseGain = 100.0f;
constexpr float kSweepStep = 10.0f;   // chirp step and the start of both sweeps
constexpr int32_t kLastPoint = kResponsePoints - 1;

// One subtraction covers increments up to the limit; the second test catches negative phases and
// those still too large. With limit 6.28318, 6.5 becomes 0.21682, while 20 is still 13.71682 and
// takes the full wrap. NaN fails each comparison and passes through.
inline void wrapPhase(double& phase, double limit) {
    if (phase > limit) phase = phase - limit;
    if (phase > limit || phase < 0.0) phase = wrapPhaseFully(phase, limit);
}

// Anything but 1 and 2 selects the third channel, here and in the two functions below, so callers
// must turn away channel 0 first.
double& sharedPhase(EngineState& s, int32_t channel) {
    return channel == 1 ? s.ph1 : channel == 2 ? s.ph2 : s.ph3;
}
float& sweepFrequency(EngineState& s, int32_t channel) {
    return channel == 1 ? s.phch1 : channel == 2 ? s.phch2 : s.phch3;
}
int32_t& stepFlag(EngineState& s, int32_t channel) {
    return channel == 1 ? s.chirpsw1 : channel == 2 ? s.chirpsw2 : s.chirpsw3;
}
// The channel shift: none, a quarter turn forward, a quarter turn back.
double channelShift(int32_t channel, double quarter) {
    return channel == 1 ? 0.0 : channel == 2 ? quarter : -quarter;
}

// Runs one oscillator over the block with a fixed increment.
template <class Output>
void oscillate(const CommandBlock& c, double& phase, double increment, double shift, double limit,
               Output output) {
    for (int32_t j = 0; j < c.n; ++j) {
        phase = phase + increment;
        // The shift goes into the output only and is not stored, so other commands sharing the
        // phase do not inherit it.
        c.out[j] = output(static_cast<float>(phase + shift));
        wrapPhase(phase, limit);
    }
}

inline float sine(float x) { return std::sin(x); }

// Runs a swept oscillator on the channel's sweep frequency and step flag: for
// each sample `below(f, stepped)` while the frequency is below half the rate,
// otherwise the frequency restarts at 10 Hz and `restarted()` runs; then the
// phase advances by f turns per second.
template <class Below, class Restarted>
void sweep(const CommandBlock& c, EngineState& state, int32_t channel, double turn, double quarter, Below below,
           Restarted restarted) {
    // Locals while the block runs (the output stores cannot then touch them).
    double phase = sharedPhase(state, channel);
    float f = sweepFrequency(state, channel);
    int32_t stepped = stepFlag(state, channel);
    const float half = static_cast<float>(c.smplrate / 2);
    const double rate = static_cast<double>(c.smplrate);
    const double shift = channelShift(channel, quarter);
    // The phases first, then their sines over the whole block; the increment
    // is worked out again only when the frequency changes.
    float incrementOf = f;
    double increment = static_cast<double>(f) * turn / rate;
    for (int32_t j = 0; j < c.n; ++j) {
        // A NaN frequency also fails this test and restarts. A step landing on or above half the
        // rate sounds for one sample; the restart leaves the flag at 1, so 10 Hz then holds until
        // it is cleared.
        if (half > f) {
            below(f, stepped);
        } else {
            f = kSweepStep;
            restarted();
        }
        if (std::bit_cast<uint32_t>(f) != std::bit_cast<uint32_t>(incrementOf)) {
            incrementOf = f;
            increment = static_cast<double>(f) * turn / rate;
        }
        phase = phase + increment;
        // The buffer holds angles until sineInPlace turns them into samples after the loop.
        c.out[j] = static_cast<float>(phase + shift);
        wrapPhase(phase, turn);
    }
    // The callbacks must change the frequency and flag through their arguments; a direct write to
    // these state fields would be overwritten here.
    sharedPhase(state, channel) = phase;
    sweepFrequency(state, channel) = f;
    stepFlag(state, channel) = stepped;
    sineInPlace(c.out, c.n);
}

}  // namespace

int32_t generatorChannel(float p2) {
    if (p2 == 1.0f) return 1;
    if (p2 == 2.0f) return 2;
    if (p2 == 3.0f) return 3;
    return 0;
}

double wrapPhaseFully(double phase, double limit) {
    // fmod keeps the sign of the phase: with limit 6.28318, -1 stays -1 and the addition makes it
    // 5.28318. A whole negative multiple gives -0, which skips the addition and needs the final +
    // 0.0.
    double r = std::fmod(phase, limit);
    if (r < 0.0) r = r + limit;
    return r + 0.0;  // never -0
}

int32_t sweepPointCount(float p1) {
    // The negated test also sends NaN to 0. The upper bound comes before the cast because
    // converting an out-of-range float to an integer is undefined.
    if (!(p1 > 0.0f)) return 0;
    if (p1 >= static_cast<float>(kResponsePoints)) return kResponsePoints;
    return static_cast<int32_t>(p1);
}

bool runSin(const CommandBlock& c, EngineState& state, CycleVariables& vars) {
    const int32_t channel = generatorChannel(c.p2);
    if (channel == 0) return false;
    const double increment = static_cast<double>(c.p1) * kTurn / static_cast<double>(c.smplrate);
    double& phase = sharedPhase(state, channel);
    for (int32_t j = 0; j < c.n; ++j) {
        phase = phase + increment;
        c.out[j] = static_cast<float>(phase);
        wrapPhase(phase, kTurn);
    }
    sineInPlace(c.out, c.n);
    vars.result = c.out[c.n - 1];
    return true;
}

bool runCos(const CommandBlock& c, EngineState& state, CycleVariables& vars) {
    const int32_t channel = generatorChannel(c.p2);
    if (channel == 0) return false;
    const double increment = static_cast<double>(c.p1) * kTurn / static_cast<double>(c.smplrate);
    double& phase = channel == 1 ? state.ph4 : channel == 2 ? state.ph5 : state.ph6;
    const bool cosine = channel != 1;
    for (int32_t j = 0; j < c.n; ++j) {
        phase = phase + increment;
        const float x = static_cast<float>(phase);
        c.out[j] = cosine ? std::cos(x) : std::sin(x);
        wrapPhase(phase, kTurn);
    }
    vars.result = c.out[c.n - 1];
    return true;
}

bool runPulse(const CommandBlock& c, EngineState& state, CycleVariables& vars) {
    const int32_t channel = generatorChannel(c.p2);
    if (channel == 0) return false;
    const double increment = static_cast<double>(c.p1) * kTurn / static_cast<double>(c.smplrate);
    oscillate(c, sharedPhase(state, channel), increment, channelShift(channel, kQuarter), kTurn, [](float x) {
        // The gain saturates wherever |sin x| exceeds 0.01, leaving a nearly square wave with
        // ramps about 0.01 radian either side of each zero crossing.
        return std::max(-1.0f, std::min(1.0f, kPulseGain * std::sin(x)));
    });
    vars.result = c.out[c.n - 1];
    return true;
}

bool runVfo(const CommandBlock& c, EngineState& state, CycleVariables& vars) {
    const float v = chooseSliderValue(c.p1, vars, false);
    vars.sliderFactor = v;
    const int32_t channel = generatorChannel(c.p2);
    if (channel == 0) return false;
    // v acts as a fraction of half the sample rate: 0.5 gives 1.570795 radians per sample, a
    // quarter of the rate.
    const double increment = static_cast<double>(v) * kRoundedTurn * 0.5;
    oscillate(c, sharedPhase(state, channel), increment, channelShift(channel, kRoundedQuarter), kRoundedTurn,
              sine);
    vars.result = c.out[c.n - 1];
    return true;
}

bool runChirp(const CommandBlock& c, EngineState& state, CycleVariables& vars) {
    const int32_t channel = generatorChannel(c.p2);
    if (channel == 0) return false;
    sweep(
        c, state, channel, kRoundedTurn, kRoundedQuarter,
        [](float& f, int32_t& stepped) {
            if (stepped == 0) {
                f = f + kSweepStep;
                stepped = 1;
            }
        },
        [] {});
    vars.result = c.out[c.n - 1];
    return true;
}

bool runTg(const CommandBlock& c, EngineState& state, CycleVariables& vars) {
    const int32_t channel = generatorChannel(c.p2);
    if (channel == 0) return false;
    // The step ratio depends on the command only: (rate / 20) ^ (1 / p1).
    const float inverse = c.p1 != 0.0f ? 1.0f / c.p1 : std::copysign(HUGE_VALF, c.p1);
    // p1 multiplications by this ratio carry 10 Hz to half the rate. At 48000 with p1 = 4 it is
    // 2400^0.25, about 7, giving roughly 10, 70, 490, 3430 and 24000 Hz.
    const float ratio =
        static_cast<float>(std::pow(static_cast<double>(c.smplrate / 20), static_cast<double>(inverse)));
    const int32_t points = sweepPointCount(c.p1);
    sweep(
        c, state, channel, kTurn, kQuarter,
        [&](float& f, int32_t& stepped) {
            vars.sweepPointCount = points;
            vars.sweepPointCountSet = true;
            if (stepped != 0) return;
            // A frequency still at 0 is raised and multiplied in the same step, so it moves
            // straight to 10 * ratio.
            if (f < kSweepStep) f = kSweepStep;
            if (channel == 1 && (state.netn >= kLastPoint || state.netn < 0)) {
                // One more step would index past the response arrays: restart
                // the sweep.
                f = kSweepStep;
                state.netn = 0;
            } else {
                f = ratio * f;
                if (channel == 1) state.netn = state.netn + 1;
            }
            stepped = 1;
        },
        [&] { state.netn = 0; });
    vars.result = c.out[c.n - 1];
    return true;
}

bool runExpSweep(const CommandBlock& c, SweepPort* port, CycleVariables& vars) {
    if (port) {
        port->run(c.first, c.out, c.n);
    } else {
        std::fill(c.out, c.out + c.n, 0.0f);
    }
    vars.result = c.out[c.n - 1];
    return true;
}

}  // namespace scopelab
