/*
 * Works out the numbers written beside the scope, spectrum and response views: the size of a
 * division, round tick values and their text, the values of grid lines, and the frequency and
 * level of the highest peak. The functions keep no state and depend on their arguments alone. The
 * scales and the sweep formula have to follow the views' own arithmetic, float rounding included,
 * or the labels would drift from the traces.
 */
#include "views/axis_numbers.h"

#include <algorithm>
#include <cmath>

#include "base/number_text.h"
#include "views/sine_level.h"

namespace scopelab::axis {

// The width has ten divisions. With tscale 1 at 48000 Hz there are 96 samples across, so a
// division is 96 / 10 / 48000 = 0.0002 s. A tscale of zero counts as 1, and a rate that is not
// positive gives 0.
double scopeSecondsPerDivision(float tscale, int32_t smplrate) {
    if (smplrate <= 0) return 0.0;
    if (tscale == 0.0f) tscale = 1.0f;
    // The view's own count of samples across the width (views/display.cpp).
    const float seconds = static_cast<float>(static_cast<double>(tscale) * 0.001);
    // The product is taken in float and then cut to whole samples; in double it could fall on the
    // other side of a whole number and differ by one sample.
    const double across = std::trunc(static_cast<double>(seconds * 96000.0f));
    return across / 10.0 / static_cast<double>(smplrate);
}

float scopeUnitsPerDivision(float scale) { return scale == 0.0f ? 0.1f : scale; }

std::string formatNumber(double value) {
    // Infinity and NaN become a question mark, to which the callers still add their unit: an
    // infinite time reads "? s".
    if (!std::isfinite(value)) return "?";
    // Three significant digits would need an exponent from 999.5 up: whole
    // numbers are written instead.
    if (std::fabs(value) >= 999.5 && std::fabs(value) < 1e15) return fixedText(std::round(value), 0);
    return generalText(value, 3);
}

std::string formatSeconds(double seconds) {
    const double a = std::fabs(seconds);
    // Zero is written in seconds; it would otherwise fall through to nanoseconds. The unit follows
    // the magnitude and the sign is kept, so -0.0025 gives "-2.5 ms".
    if (a >= 1.0 || a == 0.0) return formatNumber(seconds) + " s";
    if (a >= 1e-3) return formatNumber(seconds * 1e3) + " ms";
    if (a >= 1e-6) return formatNumber(seconds * 1e6) + " \u00b5s";
    return formatNumber(seconds * 1e9) + " ns";
}

// Hertz at or above this are written in thousands: 999.5 would be "1e+03" in
// three significant digits.
constexpr double kKilo = 999.5;

// The short form without a unit: 12500 gives "12.5k" here and "12.5 kHz" from formatFrequency.
std::string formatHertz(double hz) {
    if (std::fabs(hz) >= kKilo) return formatNumber(hz / 1000.0) + "k";
    return formatNumber(hz);
}

std::string formatFrequency(double hz) {
    if (std::fabs(hz) >= kKilo) return formatNumber(hz / 1000.0) + " kHz";
    return formatNumber(hz) + " Hz";
}

namespace {

// Needs 0 < low < high, which both callers check before the logarithms are taken. With factors in
// rising order the result rises too: 1, 2, 5 from 20 to 20000 gives 20, 50, 100 and so on up to
// 20000, ten values.
std::vector<double> multiplesInRange(double low, double high, const double* factors, int count) {
    std::vector<double> out;
    const int first = static_cast<int>(std::floor(std::log10(low)));
    const int last = static_cast<int>(std::ceil(std::log10(high)));
    for (int e = first; e <= last; ++e) {
        const double decade = std::pow(10.0, e);
        for (int i = 0; i < count; ++i) {
            const double v = factors[i] * decade;
            // A relative tolerance keeps the ends when they are round values.
            if (v >= low * (1 - 1e-9) && v <= high * (1 + 1e-9)) out.push_back(v);
        }
    }
    return out;
}

}  // namespace

std::vector<double> roundFrequencies(double low, double high) {
    // Written as negated comparisons so that NaN is turned away as well.
    if (!(low > 0) || !(high > low) || !std::isfinite(high)) return {};
    // Axes of more than 30 decades have no useful labels.
    if (std::log10(high / low) > 30) return {};
    static constexpr double kOneTwoFive[] = {1, 2, 5};
    std::vector<double> out = multiplesInRange(low, high, kOneTwoFive, 3);
    // Fewer than three values label an axis poorly, so the finer digits are tried next: 300 to 900
    // holds only 500 of the 1-2-5 series, but seven multiples of 100.
    if (out.size() >= 3) return out;
    static constexpr double kDigits[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    out = multiplesInRange(low, high, kDigits, 9);
    if (out.size() >= 2) return out;
    // A narrow range: a round linear step giving about five values.
    const double raw = (high - low) / 5.0;
    const double decade = std::pow(10.0, std::floor(std::log10(raw)));
    // Takes the largest of 1, 2 and 5 times the decade that does not exceed the raw step. For 1010
    // to 1090 the raw step is 16, so the step is 10 and the labels run from 1010 to 1090, nine
    // values.
    double step = decade;
    for (double f : kOneTwoFive) {
        if (f * decade <= raw) step = f * decade;
    }
    out.clear();
    // The cap of 20 also ends the loop should the step be too small to change v.
    for (double v = std::ceil(low / step) * step; v <= high && out.size() < 20; v += step) out.push_back(v);
    return out;
}

std::vector<double> decadeMultiples(double low, double high) {
    if (!(low > 0) || !(high > low) || !std::isfinite(high) || std::log10(high / low) > 11) return {};
    static constexpr double kDigits[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::vector<double> out = multiplesInRange(low, high, kDigits, 9);
    // Too many lines give none at all, not a cut-off list. Eleven full decades from 1 to 1e11 make
    // 99 + 1 = 100 values and are still kept.
    if (out.size() > 100) out.clear();
    return out;
}

double spectrumGridDb(int line, float reflevel, float dbscale) {
    const double db = dbscale == 0.0f ? 10.0 : static_cast<double>(dbscale);
    return (line - 10 + static_cast<double>(reflevel) / 10.0) * db;
}

double responseLineFraction(int k) { return 0.10 + 0.09 * k; }
double responseLineDb(int k) { return (k - 8) * 10.0; }
double responseLineDegrees(int k) { return (k - 5) * 45.0; }

// The factor between neighbouring sweep points, chosen so that `steps` of them lead from 10 Hz to
// about half the sample rate: 48000 / 20 = 2400, and 10 Hz times 2400 is 24000 Hz. The division is
// in whole numbers, so 22050 gives 1102 and an end at 11020 Hz. Invalid input gives 1, which puts
// all points at 10 Hz.
double sweepStepRatio(int32_t smplrate, int32_t steps) {
    if (steps <= 0 || smplrate <= 0) return 1.0;
    const float exponent = 1.0f / static_cast<float>(steps);
    return static_cast<float>(std::pow(static_cast<double>(smplrate / 20), static_cast<double>(exponent)));
}

double responsePointHz(int32_t index, int32_t smplrate, int32_t steps) {
    return 10.0 * std::pow(sweepStepRatio(smplrate, steps), static_cast<double>(index));
}

Peak spectrumPeak(const float* levelsDb, int count, int first, int last, int32_t fs, int32_t n) {
    Peak peak;
    if (count < 1 || n <= 0 || fs <= 0) return peak;
    // Bin 0, the constant part of the signal, is left out of the search.
    if (first < 1) first = 1;
    if (last > count - 1) last = count - 1;
    for (int j = first; j <= last; ++j) {
        // Levels that are not finite are skipped; a NaN taken as the peak would win every later
        // comparison. Of equal levels the lowest bin stays.
        if (std::isfinite(levelsDb[j]) && (!peak.found || levelsDb[j] > peak.db)) {
            peak.found = true;
            peak.bin = j;
            peak.db = levelsDb[j];
        }
    }
    if (!peak.found) return peak;
    const int k = peak.bin;
    auto level = [&](int j) {
        // A neighbour may lie outside first..last, as long as it is a real bin; one that is
        // missing or not finite counts as infinitely low, so the other side is chosen.
        if (j < 1 || j > count - 1 || !std::isfinite(levelsDb[j])) return -HUGE_VAL;
        return static_cast<double>(levelsDb[j]);
    };
    // The tone lies towards the higher neighbour, at most half a bin away; the
    // window's lobe for the transform's length places it and gives its level.
    const double left = level(k - 1), right = level(k + 1);
    const bool up = right >= left;
    const level::SineAt at = level::sineAt(peak.db, up ? right : left, level::transformLength(n));
    // The offset is measured towards the chosen neighbour, so it is negated when that is the lower
    // bin. With fs 48000, n 4096 and bin 100, an offset of 0.25 upwards gives 100.25 * 11.71875,
    // about 1174.8 Hz.
    const double d = up ? at.offset : -at.offset;
    peak.dbfs = at.dbfs;
    peak.hz = (k + d) * static_cast<double>(fs) / static_cast<double>(n);
    return peak;
}

}  // namespace scopelab::axis
