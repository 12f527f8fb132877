#include "filters/fir_design.h"

#include <fftw3.h>

#include <algorithm>
#include <cstring>

#include "filters/fftw_planner.h"

namespace scopelab {
namespace {

// Band edges in hertz: band b (1 to 11) runs from kEdges[b-1] (inclusive) to
// kEdges[b] (exclusive).
constexpr float kEdges[] = {0, 90, 150, 350, 650, 1350, 2650, 5350, 10650, 24000, 48000, 96000};
constexpr int32_t kBands = 11;
constexpr float kFixedHighBandGain = 0.5f;
constexpr int32_t kMaxLog2 = 11;  // 2048

int32_t log2OfPowerOfTwo(int32_t n) {
    int32_t m = 0;
    while ((int32_t{1} << m) < n) ++m;
    return m;
}

}  // namespace

void equaliserResponse(const float* bandGains, int32_t smplrate, int32_t n, float* response) {
    const int32_t half = n / 2;
    int32_t band = 1;  // the band of the current bin; bin frequencies only rise
    for (int32_t k = 0; k < half; ++k) {
        const float f = static_cast<float>(static_cast<double>(k) * 0.5 * static_cast<double>(smplrate) /
                                           static_cast<double>(half));
        while (band <= kBands && f >= kEdges[band]) ++band;
        float gain = 0.0f;
        if (band <= 9) {
            gain = bandGains[band];
        } else if (band <= kBands) {
            gain = kFixedHighBandGain;
        }
        response[k] = gain;
        response[n - 1 - k] = gain;
    }
}

struct FirDesigner::Plans {
    float* in = nullptr;                   // the desired response, n samples
    fftwf_complex* out = nullptr;          // its DFT, bins 0 to n/2
    fftwf_plan plan[kMaxLog2 + 1] = {};    // plan[m]: real DFT of 2^m points

    // The last design and what it was made from: the sliders rarely move, so
    // most blocks ask again for the taps of the block before.
    float lastGains[9] = {};
    int32_t lastRate = 0, lastLength = 0;
    float lastTaps[kFirDesignMaxLength] = {};
};

FirDesigner::FirDesigner() : plans_(std::make_unique<Plans>()) {
    std::lock_guard<std::mutex> lock(fftwPlannerMutex());
    plans_->in = fftwf_alloc_real(kFirDesignMaxLength);
    plans_->out = fftwf_alloc_complex(kFirDesignMaxLength / 2 + 1);
    std::fill(plans_->in, plans_->in + kFirDesignMaxLength, 0.0f);
    for (int32_t m = 1; m <= kMaxLog2; ++m) {
        // FFTW_ESTIMATE: the plan does not depend on timing, so every designer
        // of a process computes the same taps.
        plans_->plan[m] = fftwf_plan_dft_r2c_1d(int32_t{1} << m, plans_->in, plans_->out, FFTW_ESTIMATE);
    }
}

FirDesigner::~FirDesigner() {
    std::lock_guard<std::mutex> lock(fftwPlannerMutex());
    for (fftwf_plan& p : plans_->plan) {
        if (p) fftwf_destroy_plan(p);
    }
    fftwf_free(plans_->out);
    fftwf_free(plans_->in);
}

bool FirDesigner::supports(int32_t n) { return n >= 2 && n <= kFirDesignMaxLength && (n & (n - 1)) == 0; }

void FirDesigner::design(const float* bandGains, int32_t smplrate, int32_t n, float* taps) {
    if (n <= 0) return;
    const int32_t m = supports(n) ? log2OfPowerOfTwo(n) : 0;
    if (m == 0 || smplrate <= 0 || !plans_->plan[m]) {
        std::fill(taps, taps + n, 0.0f);
        return;
    }
    Plans& p = *plans_;
    if (n == p.lastLength && smplrate == p.lastRate && std::memcmp(bandGains + 1, p.lastGains, sizeof p.lastGains) == 0) {
        std::memcpy(taps, p.lastTaps, sizeof(float) * static_cast<size_t>(n));
        return;
    }
    equaliserResponse(bandGains, smplrate, n, plans_->in);

    // R[i] = (1/n) * sum over j of H[j] * cos(2 pi j i / n): the real part of
    // the DFT, whose bins above n/2 mirror those below.
    fftwf_execute(plans_->plan[m]);
    const float scale = 1.0f / static_cast<float>(n);  // a power of two: exact
    const int32_t half = n / 2;
    const fftwf_complex* spectrum = plans_->out;
    auto realPart = [&](int32_t i) { return spectrum[i <= half ? i : n - i][0] * scale; };

    // Centre the impulse response: taps[i + half] = R[i], taps[i] = R[i + half].
    for (int32_t i = 0; i < half; ++i) {
        taps[i + half] = realPart(i);
        taps[i] = realPart(i + half);
    }
    std::memcpy(p.lastTaps, taps, sizeof(float) * static_cast<size_t>(n));
    std::memcpy(p.lastGains, bandGains + 1, sizeof p.lastGains);
    p.lastRate = smplrate;
    p.lastLength = n;
}

}  // namespace scopelab
