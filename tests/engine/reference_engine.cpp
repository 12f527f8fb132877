/*
 * Runs a command table over one block as nested loops, rows outside and samples inside, so a row
 * finishes all n samples before the next row reads the buffers. Each sample fetches two operands,
 * applies one operator and stores the result. Operands, result and slider factor live in the
 * CycleVariables and outlast a row, so a row that lacks a source or computes nothing works with
 * what earlier rows left. Filter memories, phases, sweep frequencies and readouts live in the
 * EngineState and carry on from one call to the next.
 */
#include "tests/engine/reference_engine.h"

#include <algorithm>
#include <cmath>

namespace scopelab::testing {
namespace {

constexpr double kTurn = 6.283185307179586;
constexpr double kQuarter = 1.5707963267948966;
// The generators use two precisions of the turn: 1.570795 is a quarter of 6.28318, as kQuarter is
// of kTurn. Swapping the pairs would change both the phase increments and the point where the
// phase wraps.
constexpr double kRoundedTurn = 6.28318;
constexpr double kRoundedQuarter = 1.570795;

// Any index outside the eleven buffers, such as 999, means no buffer: a source then keeps its old
// operand and a destination is not written.
bool inRange(int32_t b) { return b >= 0 && b <= 10; }

// Only exact 1, 2 or 3 picks a channel. For 0 the generator rows move no phase and leave the
// result as it was.
int32_t channelOf(float p2) {
    if (p2 == 1.0f) return 1;
    if (p2 == 2.0f) return 2;
    if (p2 == 3.0f) return 3;
    return 0;
}

// P = P + i; output from P + s; a phase above L loses L once; one still out
// of 0..L is brought in whole.
template <class F>
float step(double& P, double i, double s, double L, F f) {
    // The phase advances before the output is taken, and the output is taken before the wrap. With
    // L = 6.283, P = 6.2 and i = 0.2, f sees 6.4 and P then becomes about 0.117.
    P = P + i;
    const float out = f(static_cast<float>(P + s));
    if (P > L) P = P - L;
    if (P > L || P < 0.0) {
        // Reached with a negative increment or one larger than a turn: P = -0.5 becomes about
        // 5.783. An exact negative multiple of L leaves -0.0 from fmod, which the final addition
        // turns into +0.0.
        P = std::fmod(P, L);
        if (P < 0.0) P = P + L;
        P = P + 0.0;
    }
    return out;
}

// A p1 that matches no slider returns the current factor, so the caller's assignment changes
// nothing: 1.5 after a 2 still gives volumes[1]. With negatives false, -1 to -3 also keep the old
// factor.
float slider(float p1, const CycleVariables& v, bool negatives) {
    if (p1 == 1.0f) return v.volumes[0];
    if (p1 == 2.0f) return v.volumes[1];
    if (p1 == 3.0f) return v.volumes[2];
    if (negatives && p1 == -1.0f) return v.volumes[3];
    if (negatives && p1 == -2.0f) return v.volumes[4];
    if (negatives && p1 == -3.0f) return v.volumes[5];
    return v.sliderFactor;
}

}  // namespace

// The shift runs from the oldest sample down so that d[c - 1] is read before it is overwritten: d
// = {1, 2, 3} with a = 4 becomes {4, 1, 2}. The float sum depends on this order, with h[0] * a
// added last. Since p1 scales only the finished sum, a gain of 0 still moves the line. tapCount
// must be at least 1, because d[0] and h[0] are used unconditionally.
float referenceFirSample(float* d, const float* h, int32_t tapCount, float a, float p1) {
    float acc = 0;
    for (int32_t c = tapCount - 1; c >= 1; --c) {
        d[c] = d[c - 1];
        acc = acc + d[c] * h[c];
    }
    d[0] = a;
    return p1 * (h[0] * a + acc);
}

void referenceRunCommands(const NetworkSnapshot& network, EngineState& st, CycleVariables& v,
                          float* const* buf, const float* taps, int32_t n, int32_t rate) {
    const CommandTable& t = network.commands;
    // A block shorter than the delay line also shortens the filter: n = 256 uses at most 256 taps.
    const int32_t tapCount = std::min(n, kFirDelayLength);
    for (int32_t k = 0; k < std::min(t.commtotal, kTableCapacity); ++k) {
        const float p1 = t.cmnd4[k];
        const float p2 = t.cmnd5[k];
        for (int32_t j = 0; j < n; ++j) {
            // Both operands are read before the store at the end of the loop, so a row may write
            // to its own source buffer.
            if (inRange(t.cmnd2[k])) v.firstOperand = buf[t.cmnd2[k]][j];
            if (inRange(t.cmnd3[k])) v.secondOperand = buf[t.cmnd3[k]][j];
            const float a = v.firstOperand;
            const float b = v.secondOperand;
            const int32_t ch = channelOf(p2);
            switch (t.cmnd0[k]) {
                case 1: v.result = p1 * a; break;
                case 2: v.result = a + b; break;
                case 3:
                    v.sliderFactor = slider(p1, v, true);
                    v.result = a * v.sliderFactor;
                    break;
                case 5: v.result = a * b; break;
                case 6:
                case 7: {
                    double& z1 = t.cmnd0[k] == 6 ? st.z11 : st.z21;
                    double& z2 = t.cmnd0[k] == 6 ? st.z12 : st.z22;
                    // Products and sums are formed in double, but each partial sum is rounded to
                    // float before the next, so merging these lines would change the bits. The
                    // feedback terms are added, giving a zero-frequency gain of (b0 + b1 + b2) /
                    // (1 - a1 - a2).
                    const float tt = static_cast<float>(network.a1 * z1 + static_cast<double>(a));
                    const float w = static_cast<float>(network.a2 * z2 + static_cast<double>(tt));
                    const float u = static_cast<float>(network.b0 * static_cast<double>(w));
                    const float vv = static_cast<float>(network.b1 * z1 + static_cast<double>(u));
                    v.result = static_cast<float>(network.b2 * z2 + static_cast<double>(vv));
                    // z2 must take the old z1 before w replaces it. w also becomes the first
                    // operand, so a following row without a source reads it.
                    z2 = z1;
                    z1 = w;
                    v.firstOperand = w;
                    break;
                }
                case 8:
                case 9:
                    v.result = referenceFirSample(t.cmnd0[k] == 8 ? st.firbuf1.data() : st.firbuf2.data(), taps,
                                                  tapCount, a, p1);
                    break;
                // Each sample adds its share of the mean to the readout, which is not cleared
                // here, so several rows or blocks add up. The result stays untouched, and a
                // destination receives the previous one.
                case 12:
                    if (p1 == 1.0f) st.val1 = st.val1 + a / static_cast<float>(n);
                    if (p1 == 2.0f) st.val2 = st.val2 + a / static_cast<float>(n);
                    if (p1 == 3.0f) st.val3 = st.val3 + a / static_cast<float>(n);
                    break;
                case 16:
                    // Twice the angle in degrees: atan2f(1, 0) gives 180. Every sample overwrites
                    // val3, so the last one of the block remains.
                    st.val3 = static_cast<float>(static_cast<double>(atan2f(a, b)) * 114.59155902616465);
                    break;
                case 4:
                    if (ch) {
                        // ph1 to ph3 are shared by opcodes 4, 10, 11, 13 and 14, so two such rows
                        // on one channel both advance the same phase.
                        double& P = ch == 1 ? st.ph1 : ch == 2 ? st.ph2 : st.ph3;
                        v.result = step(P, static_cast<double>(p1) * kTurn / rate, 0.0, kTurn,
                                        [](float x) { return sinf(x); });
                    }
                    break;
                case 15:
                    if (ch) {
                        double& P = ch == 1 ? st.ph4 : ch == 2 ? st.ph5 : st.ph6;
                        v.result = step(P, static_cast<double>(p1) * kTurn / rate, 0.0, kTurn,
                                        [ch](float x) { return ch == 1 ? sinf(x) : cosf(x); });
                    }
                    break;
                case 10:
                    if (ch) {
                        double& P = ch == 1 ? st.ph1 : ch == 2 ? st.ph2 : st.ph3;
                        const double s = ch == 1 ? 0.0 : ch == 2 ? kQuarter : -kQuarter;
                        v.result = step(P, static_cast<double>(p1) * kTurn / rate, s, kTurn, [](float x) {
                            // The clipping leaves a near-square wave, as any sine beyond 0.01 in
                            // magnitude reaches the limit.
                            float y = 100.0f * sinf(x);
                            y = std::min(1.0f, y);
                            return std::max(-1.0f, y);
                        });
                    }
                    break;
                case 13: {
                    // The factor is updated even when no channel is chosen. It sets the step as a
                    // fraction of half a turn per sample, whatever the rate.
                    v.sliderFactor = slider(p1, v, false);
                    if (ch) {
                        double& P = ch == 1 ? st.ph1 : ch == 2 ? st.ph2 : st.ph3;
                        const double s = ch == 1 ? 0.0 : ch == 2 ? kRoundedQuarter : -kRoundedQuarter;
                        v.result = step(P, static_cast<double>(v.sliderFactor) * kRoundedTurn * 0.5, s,
                                        kRoundedTurn, [](float x) { return sinf(x); });
                    }
                    break;
                }
                case 11:
                case 14:
                    if (ch) {
                        const bool tg = t.cmnd0[k] == 14;
                        double& P = ch == 1 ? st.ph1 : ch == 2 ? st.ph2 : st.ph3;
                        float& F = ch == 1 ? st.phch1 : ch == 2 ? st.phch2 : st.phch3;
                        int32_t& S = ch == 1 ? st.chirpsw1 : ch == 2 ? st.chirpsw2 : st.chirpsw3;
                        const float H = static_cast<float>(rate / 2);
                        // Below half the rate, the frequency moves at most once while S is 0, and
                        // S is not cleared in this function. At or above half the rate it restarts
                        // at 10 whatever S holds.
                        if (H > F) {
                            if (tg) {
                                v.sweepPointCount = !(p1 > 0) ? 0 : p1 >= 512 ? 512 : static_cast<int32_t>(p1);
                                v.sweepPointCountSet = true;
                                // R spreads the range from 10 up to half the rate over p1 equal
                                // ratios: at 48000 with p1 = 512 it is 2400^(1/512), about 1.0153,
                                // and 10 * 2400 = 24000.
                                const float R = static_cast<float>(
                                    std::pow(static_cast<double>(rate / 20), static_cast<double>(1.0f / p1)));
                                if (S == 0) {
                                    if (F < 10) F = 10;
                                    // Only channel 1 counts steps in netn, and at 511 it restarts
                                    // its own sweep.
                                    if (ch == 1 && st.netn >= 511) {
                                        F = 10;
                                        st.netn = 0;
                                    } else {
                                        F = R * F;
                                        if (ch == 1) st.netn = st.netn + 1;
                                    }
                                    S = 1;
                                }
                            } else if (S == 0) {
                                F = F + 10;
                                S = 1;
                            }
                        } else {
                            F = 10;
                            if (tg) st.netn = 0;
                        }
                        const double L = tg ? kTurn : kRoundedTurn;
                        const double q = tg ? kQuarter : kRoundedQuarter;
                        const double s = ch == 1 ? 0.0 : ch == 2 ? q : -q;
                        v.result = step(P, static_cast<double>(F) * L / rate, s, L, [](float x) { return sinf(x); });
                    }
                    break;
                case 17:
                    // Without a sweep port (none is published here) the sweep is silence.
                    v.result = 0.0f;
                    break;
                default: break;
            }
            // The store happens for every opcode, so rows that compute nothing fill their
            // destination with the carried result.
            if (inRange(t.cmnd1[k])) buf[t.cmnd1[k]][j] = v.result;
        }
    }
}

}  // namespace scopelab::testing
