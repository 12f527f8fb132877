#include "views/sine_level.h"

#include <cmath>
#include <complex>
#include <numbers>

#include "base/number_text.h"

namespace scopelab::level {
namespace {

constexpr double kPi = std::numbers::pi;

// D(x) = sum_{k<N} e^(2 pi i x k / N), x in bins.
std::complex<double> dirichlet(double x, int32_t n) {
    const double nn = static_cast<double>(n);
    const std::complex<double> turn = std::polar(1.0, kPi * x * (nn - 1.0) / nn);
    const double den = std::sin(kPi * x / nn);
    if (std::fabs(den) < 1e-12) return turn * nn;
    return turn * (std::sin(kPi * x) / den);
}

double lobe(double d, int32_t n) {
    // w[k] = 0.5 - 0.25 e^(2 pi i k / N) - 0.25 e^(-2 pi i k / N)
    const std::complex<double> s = 0.5 * dirichlet(d, n) - 0.25 * dirichlet(d + 1.0, n) - 0.25 * dirichlet(d - 1.0, n);
    return std::abs(s);
}

}  // namespace

int32_t transformLength(int32_t dataLength) {
    if (dataLength < 4) return 0;
    int32_t n = 4;
    while (n < 2048 && n * 2 <= dataLength) n *= 2;
    return n;
}

double lobeDb(double d, int32_t n) {
    if (n < 4) return 0;
    return 20.0 * std::log10(lobe(d, n));
}

double binDbfs(double binDb, int32_t n) { return binDb - lobeDb(0.0, n); }

SineAt sineAt(double peakDb, double neighbourDb, int32_t n) {
    SineAt at;
    if (n < 4 || !std::isfinite(peakDb)) {
        at.dbfs = peakDb;
        return at;
    }
    // The neighbour's level below the peak's, as the lobe gives it for an
    // offset d: |S(1 - d)| / |S(d)|, rising from 1/2 at d = 0 to 1 at d = 1/2.
    const double ratio = std::isfinite(neighbourDb) ? std::pow(10.0, (neighbourDb - peakDb) / 20.0) : 0.0;
    double lo = 0.0, hi = 0.5;
    if (ratio <= lobe(1.0, n) / lobe(0.0, n)) {
        hi = 0.0;
    } else if (ratio >= 1.0) {
        lo = 0.5;
    } else {
        for (int i = 0; i < 40; ++i) {
            const double mid = 0.5 * (lo + hi);
            if (lobe(1.0 - mid, n) / lobe(mid, n) < ratio) {
                lo = mid;
            } else {
                hi = mid;
            }
        }
    }
    at.offset = 0.5 * (lo + hi);
    at.dbfs = peakDb - lobeDb(at.offset, n);
    return at;
}

std::string dbfsText(double dbfs) {
    if (std::isnan(dbfs)) return "? dBFS";
    if (std::isinf(dbfs)) return dbfs < 0 ? "-inf dBFS" : "inf dBFS";
    const double shown = std::fabs(dbfs) < 0.05 ? 0.0 : dbfs;  // never "-0.0"
    return fixedText(shown, 1) + " dBFS";
}

}  // namespace scopelab::level
