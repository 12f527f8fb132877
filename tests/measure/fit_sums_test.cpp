// The detector's vector sums against the same sums taken sample by sample,
// and every version of them against the others, bit for bit.

#include "measure/fit_sums.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace scopelab::testing {
namespace {

using fit_sums::kMostTerms;

// One input block as three parallel columns of equal length: sample j is in[j], qd[j] and ret[j].
struct Block {
    std::vector<float> in, qd, ret;
};

// Two phases of a sine (with a little noise) and a distorted return.
Block tones(int64_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1e-3, 1e-3);
    Block b;
    // The seed picks the tone as well as the noise: the step per sample runs from 0.01 rad at
    // remainder 0 to about 0.267 at remainder 6, and seed 512 leaves 1 and gives about 0.053. With
    // delta at 0.4 the two phases are not in exact quadrature, so c * c + d * d varies from sample
    // to sample.
    const double w = 0.01 + 0.3 * (seed % 7) / 7.0, delta = 0.4;
    for (int64_t j = 0; j < n; ++j) {
        const double phi = w * static_cast<double>(j);
        b.in.push_back(static_cast<float>(std::cos(phi)));
        b.qd.push_back(static_cast<float>(std::sin(phi + delta)));
        b.ret.push_back(static_cast<float>(0.7 * std::cos(phi - 0.2) + 0.01 * std::cos(3 * phi) + 0.2 + u(rng)));
    }
    return b;
}

// The basis functions up to `highest` at one sample, as the fit defines them.
std::vector<double> functions(double c, double d, int32_t highest) {
    // Entry 0 is the constant, and harmonic k takes entries 2k - 1 and 2k; Harmonic::index uses
    // this numbering.
    std::vector<double> all{1};
    double t0 = 1, t1 = c, u0 = 0, u1 = 1;
    for (int32_t k = 1; k <= highest; ++k) {
        all.push_back(t1);
        all.push_back(d * u1);
        // Chebyshev recurrences: t1 holds T_k(c) and u1 holds U_(k-1)(c). For c = d = 0.5 the
        // first entries are 1, 0.5, 0.5; then t2 = 2 * 0.5 * 0.5 - 1 = -0.5 and u2 = 1 give the
        // entries -0.5 and 0.5. Both new values must be ready before the shift, which overwrites
        // what they read.
        const double t2 = 2 * c * t1 - t0, u2 = 2 * c * u1 - u0;
        t0 = t1, t1 = t2, u0 = u1, u1 = u2;
    }
    return all;
}

// A sum and the sum of its terms' magnitudes (the scale of its rounding).
struct Sum {
    double value = 0, scale = 0;
    void add(double term) { value += term, scale += std::fabs(term); }
};

void expectClose(double got, const Sum& want, const std::string& what) {
    // The tolerance follows the terms' magnitudes and not the sum, because terms of opposite sign
    // can cancel to almost nothing while their rounding errors remain. With no terms the scale is
    // 0, and 1e-300 keeps the tolerance just above zero.
    EXPECT_NEAR(got, want.value, 1e-13 * want.scale + 1e-300) << what;
}

// A choice of functions to fit. The indices point into the result of functions(), so none may
// exceed 2 * highest.
struct Harmonic {
    int32_t highest;
    std::vector<int32_t> index;  // the functions fitted
};

// A block of `length` samples, of which the half-open range from `from` to `to` is summed; equal
// bounds make the empty case.
struct Stretch {
    int64_t length, from, to;
};

// Odd lengths, stretches not of whole vectors, one sample, none, and a
// window that starts inside the block.
const Stretch kStretches[] = {{512, 0, 512}, {2048, 0, 2048}, {333, 0, 333}, {512, 131, 512},
                              {517, 3, 517}, {9, 0, 9},       {1, 0, 1},     {300, 300, 300}};

const std::vector<Harmonic>& harmonics() {
    // The last list makes a position differ from a function number: position 3 holds function 5,
    // so code that mixed up the two would fail there and pass on the full lists.
    static const std::vector<Harmonic> h = {
        {1, {0, 1, 2}},
        {5, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {9, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
        // Harmonics 2 and 6 left out (their aliases too near another term's).
        {7, {0, 1, 2, 5, 6, 7, 8, 9, 10, 13, 14}},
    };
    return h;
}

// Holds nothing but zero-initialised doubles, so there is no padding and whole objects can be
// compared with memcmp.
struct Totals {
    double gram[kMostTerms][kMostTerms] = {};
    double rg[kMostTerms] = {};
    double rr = 0;
};

Totals harmonicSums(fit_sums::SumsKernel kernel, const Block& b, const Stretch& s, const Harmonic& h) {
    Totals t;
    t.rr = 0.5;  // the sums are added to what is there
    auto scratch = std::make_unique<fit_sums::HarmonicScratch>();
    // Bytes of 0x7f read as huge finite numbers (about 3.4e38 as a float, 1.4e306 as a double), so
    // old contents that leaked into a sum would show.
    std::memset(static_cast<void*>(scratch.get()), 0x7f, sizeof *scratch);  // no reliance on its contents
    fit_sums::harmonicSumsWith(kernel, {b.in.data(), b.qd.data(), b.ret.data(), s.from, s.to},
                               {h.highest, static_cast<int32_t>(h.index.size()), h.index.data()},
                               {t.gram, t.rg, &t.rr}, *scratch);
    return t;
}

// Versions reported as unavailable are dropped, so the bit comparison can cover a different set on
// another machine.
std::vector<fit_sums::SumsKernel> kernelsHere() {
    std::vector<fit_sums::SumsKernel> k;
    for (fit_sums::SumsKernel kernel : fit_sums::kSumsKernels) {
        if (fit_sums::sumsKernelAvailable(kernel)) k.push_back(kernel);
    }
    return k;
}

TEST(FitSums, HarmonicSumsEqualTheSampleBySampleSums) {
    for (const Stretch& s : kStretches) {
        const Block b = tones(s.length, static_cast<uint32_t>(s.length + s.from));
        for (const Harmonic& h : harmonics()) {
            const int32_t terms = static_cast<int32_t>(h.index.size());
            Sum gram[kMostTerms][kMostTerms], rg[kMostTerms], rr;
            for (int64_t j = s.from; j < s.to; ++j) {
                const std::vector<double> all = functions(b.in[j], b.qd[j], h.highest);
                const double r = b.ret[j];
                rr.add(r * r);
                for (int32_t i = 0; i < terms; ++i) {
                    rg[i].add(r * all[h.index[i]]);
                    // Only the diagonal and the entries above it are summed and compared; this
                    // test says nothing about those below.
                    for (int32_t k = i; k < terms; ++k) gram[i][k].add(all[h.index[i]] * all[h.index[k]]);
                }
            }
            const std::string what = "samples " + std::to_string(s.from) + " to " + std::to_string(s.to) +
                                     " of " + std::to_string(s.length) + ", to H" + std::to_string(h.highest);
            const Totals got = harmonicSums(fit_sums::bestSumsKernel(), b, s, h);
            // Matches the 0.5 that harmonicSums() puts in rr beforehand. It bypasses add() so that
            // the tolerance does not grow with it; on the empty stretch rr has to come back as
            // 0.5.
            rr.value += 0.5;
            expectClose(got.rr, rr, what + ", rr");
            for (int32_t i = 0; i < terms; ++i) {
                expectClose(got.rg[i], rg[i], what + ", rg " + std::to_string(i));
                for (int32_t k = i; k < terms; ++k) {
                    expectClose(got.gram[i][k], gram[i][k],
                                what + ", gram " + std::to_string(i) + " " + std::to_string(k));
                }
            }
        }
    }
}

TEST(FitSums, ToneAndTurnSumsEqualTheSampleBySampleSums) {
    for (const Stretch& s : kStretches) {
        const Block b = tones(s.length, static_cast<uint32_t>(3 * s.length + s.from));
        Sum want[fit_sums::kEllipseSums], turn;
        for (int64_t j = s.from; j < s.to; ++j) {
            const double c = b.in[j], d = b.qd[j], v = b.ret[j];
            const double x = 2 * c * d, y = c * c + d * d;
            // The order is the layout of the output of toneSums(), and the first kToneSums entries
            // serve both modes. A sum added or moved there has to be added or moved here.
            const double terms[] = {1, c * c, d * d, c * d, c, d, v * c, v * d, v, v * v, x, x * x, y, x * y, y * y};
            for (int32_t k = 0; k < fit_sums::kEllipseSums; ++k) want[k].add(terms[k]);
            // A term needs a neighbour on both sides, so the block's first and last samples drop
            // out even when the stretch includes them.
            if (j > 0 && j + 1 < s.length) turn.add(d * (static_cast<double>(b.in[j - 1]) - b.in[j + 1]));
        }
        const std::string what = "samples " + std::to_string(s.from) + " to " + std::to_string(s.to);
        for (bool ellipse : {false, true}) {
            double got[fit_sums::kEllipseSums] = {};
            fit_sums::toneSums({b.in.data(), b.qd.data(), b.ret.data(), s.from, s.to}, ellipse, got);
            const int32_t count = ellipse ? fit_sums::kEllipseSums : fit_sums::kToneSums;
            for (int32_t k = 0; k < fit_sums::kEllipseSums; ++k) {
                if (k < count) {
                    expectClose(got[k], want[k], what + ", sum " + std::to_string(k));
                } else {
                    // The comparison is exact because got starts at zero and the shorter mode must
                    // leave the remaining entries untouched.
                    EXPECT_EQ(got[k], 0.0) << what << ", sum " << k << " is not asked for";
                }
            }
        }
        // The same limits as the neighbour check above: {512, 131, 512} gives 131 to 511, while
        // the one-sample block gives 1 to 0 and is skipped.
        const int64_t from = std::max<int64_t>(s.from, 1), to = s.length - 1;
        if (from < to) {
            expectClose(fit_sums::turnSum({b.in.data(), b.qd.data(), nullptr, from, to}), turn, what + ", turn");
        }
    }
}

TEST(FitSums, EveryVersionGivesTheBaselineBits) {
    const std::vector<fit_sums::SumsKernel> kernels = kernelsHere();
    for (const Stretch& s : kStretches) {
        const Block b = tones(s.length, static_cast<uint32_t>(7 * s.length + s.from));
        const fit_sums::Samples samples{b.in.data(), b.qd.data(), b.ret.data(), s.from, s.to};
        for (const Harmonic& h : harmonics()) {
            const Totals want = harmonicSums(fit_sums::SumsKernel::kBaseline, b, s, h);
            for (fit_sums::SumsKernel kernel : kernels) {
                const Totals got = harmonicSums(kernel, b, s, h);
                // Comparing bytes is stricter than ==, which takes 0.0 and -0.0 as equal, and it
                // also covers the entries past the fitted terms.
                EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0)
                    << "harmonic sums of version " << static_cast<int>(kernel) << ", to H" << h.highest
                    << ", samples " << s.from << " to " << s.to;
            }
        }
        double want[fit_sums::kEllipseSums] = {};
        fit_sums::toneSumsWith(fit_sums::SumsKernel::kBaseline, samples, true, want);
        // Raising `to` to at least `from` turns the one-sample block into the empty range 1 to 1,
        // so the versions are also compared on an empty turn sum.
        const int64_t from = std::max<int64_t>(s.from, 1), to = std::max<int64_t>(from, s.length - 1);
        const fit_sums::Samples inner{b.in.data(), b.qd.data(), nullptr, from, to};
        const double turn = fit_sums::turnSumWith(fit_sums::SumsKernel::kBaseline, inner);
        for (fit_sums::SumsKernel kernel : kernels) {
            double got[fit_sums::kEllipseSums] = {};
            fit_sums::toneSumsWith(kernel, samples, true, got);
            EXPECT_EQ(std::memcmp(got, want, sizeof got), 0) << "tone sums of version " << static_cast<int>(kernel);
            const double t = fit_sums::turnSumWith(kernel, inner);
            EXPECT_EQ(std::memcmp(&t, &turn, sizeof t), 0) << "turn sum of version " << static_cast<int>(kernel);
        }
    }
}

}  // namespace
}  // namespace scopelab::testing
