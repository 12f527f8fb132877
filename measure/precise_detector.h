#pragma once
// The precise detector: the measured response behind every result that
// leaves the program. For each point of a sweep it fits the returning input,
// over the settled part of the point's dwell, by least squares in double
// precision as
//     r = a cos(phi) + b sin(phi) + C,
// where phi is the phase of the in-phase tone (the tone the in-phase "mul"
// row reads, cos(phi)), recovered from the two tones as they are, whatever
// their relative phase. H = a - jb is the returning signal relative to that
// tone: a plain cable reads 1 (0 dB) with the loop delay's phase.
//
// The settled window of a point runs from the later of half the dwell and
// the loop delay plus one block (time for a transient as long as the
// equaliser FIR's to pass) after the frequency step, through the last block
// before the point is drawn. Over the same window and samples a second fit
// takes the harmonics 2f to 9f beside the fundamental and the constant (those
// below half the rate, and the aliases of those above where they can be told
// apart), for the point's distortion figures; the first fit's result is the
// response, untouched by the second. What the second fit's fundamental and
// constant leave (its residual and every harmonic term, aliases included)
// is THD+N's.
//
// Each dropout the cards count is counted against the point whose dwell
// (the blocks after the previous point was drawn, through the block that
// draws this one) it fell in; that point and every later one of its sweep
// are flagged, since the loop delay may have moved. A dropout found late (a
// period lost without a flag shows only against the clock, some callbacks
// on) goes to the first point drawn since it may have come, in the sweep
// being measured or the last complete one, which is then handed over again
// with those points flagged. Each sweep begun carries
// its number (the first is 1), and a small record keeps which sweeps
// dropouts touched.
//
// Each complete sweep's phase slope measures the
// whole path's delay; the loop delay is that less the network's own (half a
// block for each equaliser FIR on the sent tone's way), one block until a
// sweep on the same devices is complete.
//
// Thread safety: detect() runs on the audio thread only; it allocates
// nothing, takes no lock and never waits, and hands whole sweeps over through
// a triple buffer (base/snapshot_exchange.h). latest() is called by one
// other thread only (the GUI thread, or the headless tool's main thread); the
// sweep it returns stays unchanged until its next call. Where the checks are
// compiled in, a second detecting thread, or a second reading one, ends the
// program.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "base/contracts.h"
#include "base/single_thread_use.h"
#include "base/snapshot_exchange.h"
#include "engine/cycle_sinks.h"
#include "engine/engine_state.h"
#include "measure/fit_sums.h"
#include "measure/tone_fit.h"

namespace scopelab {

// Why a point is not reported as precise; any flag keeps it out.
namespace precise_flags {
inline constexpr uint16_t kShortWindow = 1;         // settled window shorter than one block
inline constexpr uint16_t kDegenerate = 2;          // the tones are not two phases of one sine
inline constexpr uint16_t kNetworkChanged = 4;      // a compile during the dwell
inline constexpr uint16_t kDropout = 8;             // a dropout or a device change during the dwell
inline constexpr uint16_t kSilentReference = 16;    // nothing came back at the reference point
inline constexpr uint16_t kUncertain = 32;          // its standard uncertainty exceeds the limit
inline constexpr uint16_t kNotSettled = 64;         // the response had not settled within the dwell
inline constexpr uint16_t kDelayUnknown = 128;      // its window began before the loop delay plus one block
}  // namespace precise_flags

// Why a point's distortion figures are not given, besides the point's own flags.
namespace distortion_flags {
inline constexpr uint16_t kWeakFundamental = 1;  // the fundamental is too weak for a distortion figure
inline constexpr uint16_t kUnsolvable = 2;       // the harmonics cannot be told apart over the window
}  // namespace distortion_flags

// The harmonic fit of a point: amplitudes in full scale of the returning input.
struct PreciseDistortion {
    static constexpr int32_t kHighest = 9;  // harmonics 2 .. kHighest
    bool fitted = false;                    // false: no harmonic fit was made
    double fundamental = 0;                 // A1, of the fit with the harmonics
    double fundamentalRe = 0, fundamentalIm = 0;  // its response, as H of the point
    // The fit's coefficients, in the order of its terms (1, then T_k and Q U_(k-1) of each harmonic fitted).
    std::array<double, 2 * kHighest + 1> coefficient{};
    std::array<double, kHighest - 1> harmonic{};  // H2 .. H9
    // The standard uncertainty of each harmonic in dB re the fundamental
    // (from the fit's covariance for a white residual; infinite for a
    // harmonic of 0), where measured(k).
    std::array<double, kHighest - 1> harmonicUncertaintyDb{};
    // Bit k - 2 set: harmonic k is at or above half the rate (or too close to
    // it to be told from its alias over the window); not fitted, not zero.
    uint8_t aboveNyquist = 0;
    static_assert(kHighest - 1 <= 8, "aboveNyquist holds a bit a harmonic");
    double residual = 0;  // rms of what this fit leaves
    // rms of all but this fit's fundamental and constant over the window:
    // every harmonic, aliased or not, and the noise.
    double rest = 0;
    uint16_t flags = 0;   // distortion_flags

    bool measured(int32_t k) const { return fitted && k >= 2 && k <= kHighest && !(aboveNyquist & (1u << (k - 2))); }
};

struct PrecisePoint {
    float hz = 0;            // the in-phase tone's frequency; 0: not measured in this sweep
    double re = 0, im = 0;   // H = a - jb
    double offset = 0;       // C, the returning input's constant part
    double residual = 0;     // rms of what the fit leaves
    int32_t windowStart = 0;   // samples after the step
    int32_t windowLength = 0;  // samples fitted
    uint16_t flags = 0;
    uint32_t dropouts = 0;     // dropouts counted during the point's dwell
    // The standard uncertainty of the response: of its magnitude in dB and
    // its angle in degrees (infinite where nothing could be told).
    double uncertaintyDb = 0, uncertaintyDegrees = 0;
    bool delayGuessed = false;  // its window was chosen before the loop delay was measured
    PreciseDistortion distortion;

    bool precise() const { return hz > 0 && flags == 0; }
};

// The sweeps dropouts touched: the last kKept of them with their dropouts,
// oldest first, and how many there were in all. A fixed size: the detector
// keeps it on the audio thread.
struct DropoutRecord {
    static constexpr int32_t kKept = 8;
    struct Touched {
        uint64_t sweep = 0;     // the sweep's number
        uint64_t dropouts = 0;  // counted during its points' dwells
    };
    std::array<Touched, kKept> last{};
    int32_t kept = 0;
    uint64_t sweeps = 0;  // sweeps touched in all

    // `dropouts` more were counted in sweep `sweep` (a dropout found late
    // may belong to the sweep before the newest).
    void add(uint64_t sweep, uint64_t dropouts) {
        if (dropouts == 0) return;
        int32_t at = kept;  // the place that keeps the numbers rising
        while (at > 0 && last[static_cast<size_t>(at - 1)].sweep >= sweep) {
            if (last[static_cast<size_t>(at - 1)].sweep == sweep) {
                last[static_cast<size_t>(at - 1)].dropouts += dropouts;
                return;
            }
            --at;
        }
        ++sweeps;
        if (kept == kKept) {
            if (at == 0) return;  // older than every sweep kept: counted only
            for (int32_t i = 1; i < at; ++i) last[static_cast<size_t>(i - 1)] = last[static_cast<size_t>(i)];
            --at;
            --kept;
        }
        for (int32_t i = kept; i > at; --i) last[static_cast<size_t>(i)] = last[static_cast<size_t>(i - 1)];
        last[static_cast<size_t>(at)] = Touched{sweep, dropouts};
        ++kept;
    }
    bool empty() const { return sweeps == 0; }
};

struct PreciseSweep {
    static constexpr int32_t kCapacity = kResponsePoints;

    int32_t rate = 0, block = 0, steps = 0;
    int32_t inten = 0;
    bool complete = false;
    // Counts the complete sweeps handed over, this one included.
    uint64_t sequence = 0;
    // This sweep's number among all the detector began (the first is 1;
    // 0: none began).
    uint64_t number = 0;
    // The sweeps dropouts touched up to this one, this one included.
    DropoutRecord dropouts;
    // The path (devices, dropouts) the sweep's first point ran on.
    uint64_t path = 0;
    // The devices alone the sweep's first point ran on, and the compile and
    // controls (DetectorBlock::settings) at its first point and its last.
    uint64_t devices = 0;
    uint64_t settings = 0, settingsEnd = 0;
    // The loop delay in samples the windows waited for, and the whole
    // path's delay measured from this sweep's phase slope when it completed
    // (both < 0: unknown).
    double loopDelay = -1;
    double measuredDelay = -1;
    // The path latency the cards knew when the sweep's first point was drawn.
    PathLatency knownLatency;
    std::array<PrecisePoint, kCapacity> points{};
};

// The loop delay in samples from the phase slope of the precise points of
// `sweep` (their phase unwrapped from 10 Hz upwards); < 0 with fewer than
// three such points.
double phaseSlopeDelay(const PreciseSweep& sweep);

// Where a dwell's settled window begins, in samples after the step: half the
// dwell (inten blocks of `block` samples), and at least the loop delay plus
// one block (a delay < 0 is unknown: one block).
int32_t settledWindowStart(int32_t inten, int32_t block, double loopDelay);

class PreciseDetector : public DetectorSink {
public:
    // `harmonics` false: the fundamental's fit only (no distortion figures).
    explicit PreciseDetector(bool harmonics = true);
    PreciseDetector(const PreciseDetector&) = delete;
    PreciseDetector& operator=(const PreciseDetector&) = delete;

    // Audio thread.
    void detect(const DetectorBlock& block) override;

    // Any thread: the uncertainty above which a point is flagged uncertain
    // (and up to which its window may move later to let it settle).
    static constexpr double kDefaultLimitDb = 0.01, kDefaultLimitDegrees = 0.1;
    void setUncertaintyLimit(double db, double degrees) {
        limitDb_.store(db, std::memory_order_relaxed);
        limitDegrees_.store(degrees, std::memory_order_relaxed);
    }
    double uncertaintyLimitDb() const { return limitDb_.load(std::memory_order_relaxed); }
    double uncertaintyLimitDegrees() const { return limitDegrees_.load(std::memory_order_relaxed); }

    // Reader thread: the newest sweep handed over: the latest complete one,
    // or while none is, the points measured so far.
    const PreciseSweep& latest() {
        contracts::requireOutsideBlockCycle("the sweeps are read outside the block cycle");
        return exchange_.acquire();
    }

private:
    struct Sums {
        double n = 0;
        double ii = 0, qq = 0, iq = 0, i = 0, q = 0;   // the tones' Gram matrix with the constant
        double ri = 0, rq = 0, r = 0, rr = 0;          // the returning input against them
        double x = 0, xx = 0, y = 0, xy = 0, yy = 0;   // the tones' ellipse
        double turn = 0;                               // which way the tones turn
    };

    // The harmonic fit's basis: 1, then for k = 1 .. K the pair T_k(I) and
    // Q U_{k-1}(I) (Chebyshev polynomials of the in-phase tone), which span
    // the same signals as cos k phi and sin k phi whatever the tones' phase
    // offset; at most 2 * kHighest + 1 functions, of which a dwell fits those
    // it can tell apart.
    static constexpr int32_t kMostTerms = 2 * PreciseDistortion::kHighest + 1;
    static_assert(kMostTerms == fit_sums::kMostTerms, "the sums hold every term");
    struct HarmonicSums {
        double n = 0, rr = 0;
        double gram[kMostTerms][kMostTerms] = {};  // upper triangle
        double rg[kMostTerms] = {};
        // Adds `o`'s sums of the first `terms` terms.
        void add(const HarmonicSums& o, int32_t terms) {
            n += o.n, rr += o.rr;
            for (int32_t i = 0; i < terms; ++i) {
                rg[i] += o.rg[i];
                for (int32_t m = i; m < terms; ++m) gram[i][m] += o.gram[i][m];
            }
        }
    };

    void beginDwell(const DetectorBlock& b);
    void accumulate(const DetectorBlock& b);
    void accumulateHarmonics(const DetectorBlock& b, int64_t first);
    void finishDistortion(const HarmonicSums& h, double sine, double cosine, PrecisePoint& p) const;
    PrecisePoint finishPoint(const DetectorBlock& b);
    // Checks the point's window (settled, the tone back, its uncertainty)
    // and moves it later where it must; see precise_window.cpp.
    void assessWindow(const DetectorBlock& b, const ToneShape& shape, PrecisePoint& p);
    ToneSums segmentRange(int32_t from, int32_t to) const;
    HarmonicSums stretchRange(int32_t from, int32_t to) const;
    void storeSegments(const DetectorBlock& b);
    void mergeSegments();
    void record(const DetectorBlock& b, const PrecisePoint& point);
    // Dropouts found late: counted against the first point drawn since
    // `from` (the detector's sample clock), which and every later point of
    // its sweep are flagged; false when no point was drawn since.
    bool flagBack(int64_t from, uint32_t dropouts);
    void startSweep(int32_t first, const DetectorBlock& b, bool keepPoints);

    const bool harmonics_;
    std::atomic<double> limitDb_{kDefaultLimitDb}, limitDegrees_{kDefaultLimitDegrees};

    // The dwell in stretches, for choosing its window afterwards: the
    // fundamental's sums over each quarter block (kQuarters to a block, or
    // to a pair of blocks and so on once a long dwell has been folded), and
    // the harmonic sums of each block's part inside the settled window.
    static constexpr int32_t kQuarters = 4;
    static constexpr int32_t kBlocksKept = 512;
    std::unique_ptr<ToneSums[]> segments_;       // kQuarters * kBlocksKept
    std::unique_ptr<ToneSums[]> prefix_;         // running sums of segments_, 1 + its length
    std::unique_ptr<HarmonicSums[]> blockSums_;  // kBlocksKept
    std::unique_ptr<fit_sums::HarmonicScratch> harmonicScratch_;  // the harmonic sums' lanes while they run
    int32_t blocksKept_ = 0;      // stretches of blocks kept (each kQuarters segments)
    int32_t blocksPerKept_ = 1;   // dwell blocks in each
    int32_t segmentsUsed_ = 0;    // segments holding samples

    // Audio thread only.
    contracts::SingleThreadUse detector_;
    Sums sums_;
    HarmonicSums harmonicSums_;
    int32_t highest_ = 1;  // the highest harmonic fitted this dwell
    int32_t terms_ = 3;    // the basis functions fitted, and which they are
    int32_t termIndex_[kMostTerms] = {0, 1, 2};
    uint8_t aboveNyquist_ = 0;
    bool inDwell_ = false;
    int32_t lastCount_ = 0;
    int32_t windowStart_ = 0;
    uint16_t dwellFlags_ = 0;
    uint64_t dwellNetwork_ = 0, dwellPath_ = 0;
    // Dropouts counted since the last point was recorded.
    uint32_t pendingDropouts_ = 0;
    // A point of the current sweep counted a dropout: it and the later ones are flagged.
    bool sweepTouched_ = false;
    uint64_t sweepsBegun_ = 0;
    DropoutRecord dropoutRecord_;
    // The loop delay in samples measured on the current path, < 0 until a
    // sweep on it completes.
    double loopDelay_ = -1;
    uint64_t delayPath_ = 0;

    PreciseSweep sweep_;
    // The samples handed to the detector so far, and when (on that clock)
    // each point of the current sweep and of the last complete one was drawn
    // (-1: not drawn), for dropouts found late.
    int64_t clock_ = 0;
    std::array<int64_t, PreciseSweep::kCapacity> drawnAt_{}, completeDrawnAt_{};
    PreciseSweep lastComplete_;
    int32_t lastIndex_ = -1;
    int32_t firstIndex_ = -1;
    bool completedOne_ = false;

    SnapshotExchange<PreciseSweep> exchange_;
};

}  // namespace scopelab
