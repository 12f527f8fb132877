// The precise detector's harmonic fit through the built-in loopback: a
// nonlinearity the network makes itself reads its exact harmonics, the cable
// reads the float limit, an interfering tone moves the figures no more than
// its leakage into the fit allows, and harmonics above half the rate are
// marked, never reported.

#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <cstdio>
#include <string>

#include "export/distortion_file.h"
#include "measure/precise_distortion.h"
#include "tests/measure/precise_loopback.h"

namespace scopelab {
namespace {

double db(double ratio) { return 20 * std::log10(ratio); }

std::string number(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

// The measuring shape with `sent` making Lch, in few buffers (a script has six
// of its own); the detecting rows' products are not used.
std::string measuringShape(const std::string& sent, const std::string& before = "", const char* dwell = "0.160",
                           int steps = 50) {
    const std::string tones = "Lo_I=tg(" + std::to_string(steps) + ",2)\nLo_Q=tg(" + std::to_string(steps) + ",1)\n";
    return before + tones + "dummy=mul(Lo_I,Lch)\ndummy=mul(Lo_Q,Lch)\n" + sent + "\nfresp(" + dwell + ",0)\n";
}

// y = x + a x^2 + b x^3 of the in-phase tone x = amplitude cos(phi), with
// `extra` (a buffer name, or empty) added to what is sent.
struct Nonlinearity {
    float amplitude, a, b;

    // The exact amplitudes of y's fundamental and harmonics 2 and 3.
    double fundamental() const { return amplitude + 3.0 * b * amplitude * amplitude * amplitude / 4; }
    double second() const { return std::fabs(a) * amplitude * amplitude / 2; }
    double third() const { return std::fabs(b) * amplitude * amplitude * amplitude / 4; }

    std::string stimulus(const std::string& extra = "") const {
        std::string s = "Xs=gain(Lo_I," + number(amplitude) + ")\nSq=mul(Xs,Xs)\nCu=mul(Sq,Xs)\nSq=gain(Sq," +
                        number(a) + ")\nCu=gain(Cu," + number(b) + ")\nSq=add(Sq,Cu)\nLch=add(Xs,Sq)";
        if (extra.empty()) return s;
        return s + "\nLch=add(Lch," + extra + ")";
    }
};

// The nonlinearity whose H2 and H3 lie near the levels given (dB re the fundamental).
Nonlinearity nonlinearity(double h2Db, double h3Db) {
    const float amplitude = 0.5f;
    return {amplitude, static_cast<float>(2 * std::pow(10.0, h2Db / 20) / amplitude),
            static_cast<float>(4 * std::pow(10.0, h3Db / 20) / (amplitude * amplitude))};
}

TEST(Distortion, ANetworkMadeNonlinearityReadsItsExactHarmonicsAndHigherOnesAreMarked) {
    struct Case {
        int32_t rate, block;
        double h2Db, h3Db;
    };
    // At 48000/512 the in-phase tone's own phase, rounded to float, leaves a
    // component some 155 dB below it on the second harmonic of the 47.4 Hz
    // step, which moves an H2 of -100 dB by 0.012 dB; H2 goes down to -90 dB
    // there.
    const Case cases[] = {
        {48000, 512, -40, -100},  {48000, 512, -90, -40},   {48000, 512, -70, -70},
        {96000, 512, -60, -80},   {96000, 512, -80, -60},   {96000, 512, -100, -100},
        {192000, 2048, -40, -60}, {192000, 2048, -90, -40}, {192000, 2048, -100, -70},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.rate) + "/" + std::to_string(c.block) + " H2 " +
                                 std::to_string(c.h2Db) + " H3 " + std::to_string(c.h3Db);
        const Nonlinearity n = nonlinearity(c.h2Db, c.h3Db);
        PreciseLoopback loop(c.rate, c.block);
        // A dwell of 0.32 s keeps the float network's rounding well inside 0.01 dB at -100 dB.
        loop.compile(measuringShape(n.stimulus(), "", "0.320"));
        loop.runTwoSweeps();
        const DistortionTable t = loop.osc().preciseDistortion();
        ASSERT_TRUE(t.available) << what;
        EXPECT_GE(t.rows.size(), 45u) << what << ": " << t.flaggedText();
        const double h2 = n.second() / n.fundamental(), h3 = n.third() / n.fundamental();
        int second = 0, third = 0, marked = 0;
        for (const DistortionRow& row : t.rows) {
            const std::string at = what + " at " + std::to_string(row.hz) + " Hz";
            EXPECT_NEAR(row.fundamentalDb, db(n.fundamental()), 1e-3) << at;
            double power = 0;
            for (int32_t k = 2; k <= PreciseDistortion::kHighest; ++k) {
                if (k * row.hz >= c.rate / 2.0) {
                    EXPECT_FALSE(row.measured(k)) << at << " H" << k;
                    ++marked;
                }
            }
            if (row.measured(2)) {
                EXPECT_NEAR(row.harmonicDb[0], db(h2), 0.01) << at;
                power += h2 * h2;
                ++second;
            }
            if (row.measured(3)) {
                EXPECT_NEAR(row.harmonicDb[1], db(h3), 0.01) << at;
                power += h3 * h3;
                ++third;
            }
            for (int32_t k = 4; k <= PreciseDistortion::kHighest; ++k) {
                if (row.measured(k)) {
                    EXPECT_LT(row.harmonicDb[k - 2], -130) << at << " H" << k;
                }
            }
            if (power > 0) {
                EXPECT_NEAR(db(row.thd), db(std::sqrt(power)), 0.01) << at;
            }
        }
        // The sweep reaches half the rate: the top points' harmonics are marked.
        EXPECT_GE(second, 30) << what;
        EXPECT_GE(third, 25) << what;
        EXPECT_GT(marked, 20) << what;
    }
}

TEST(Distortion, TheLoopbackCableReadsTheFloatLimit) {
    for (const auto& [rate, block] : {std::pair{48000, 512}, std::pair{96000, 512}, std::pair{192000, 2048}}) {
        PreciseLoopback loop(rate, block);
        loop.compile(measuringShape("Lch=gain(Lo_I,1)"));
        loop.runTwoSweeps();
        const DistortionTable t = loop.osc().preciseDistortion();
        EXPECT_GE(t.rows.size(), 49u) << rate << ": " << t.flaggedText();
        for (const DistortionRow& row : t.rows) {
            EXPECT_LE(db(row.thdNoise), -130) << rate << " at " << row.hz;
            EXPECT_NEAR(row.fundamentalDb, 0, 1e-3) << rate << " at " << row.hz;
        }
    }
}

TEST(Distortion, AnInterferingToneMovesTheFiguresNoMoreThanItsLeakage) {
    const double interfererHz = 3141.5927, interferer = 1e-3;
    const Nonlinearity n = nonlinearity(-60, -80);
    PreciseLoopback loop(96000, 512);
    loop.compile(measuringShape(n.stimulus("Nz"), "Nz=sin(" + number(interfererHz) + ",3)\nNz=gain(Nz," +
                                                 number(interferer) + ")\n"));
    loop.runTwoSweeps();
    const PreciseSweep& sweep = loop.osc().preciseDetector().latest();
    const DistortionTable t = distortionTable(sweep);
    ASSERT_GE(t.rows.size(), 45u) << t.flaggedText();
    const double fi = static_cast<float>(interfererHz);
    std::array<double, PreciseDistortion::kHighest> exact{};  // the fundamental, H2, H3; none above
    exact[0] = n.fundamental(), exact[1] = n.second(), exact[2] = n.third();
    int checked = 0;
    for (const DistortionRow& row : t.rows) {
        const PrecisePoint& p = sweep.points[row.index];
        const double seconds = p.windowLength / 96000.0;
        const std::string at = "at " + std::to_string(row.hz) + " Hz";
        // A window shorter than one turn of the fundamental does not keep
        // the harmonics' basis apart enough for the bound.
        if (row.hz * seconds < 1) continue;
        // Each harmonic's amplitude, the fundamental's too, is moved by the
        // interferer's leakage into it and by its image's (the interferer is
        // real: -fi leaks too). Over a window of no whole number of turns the
        // terms are not orthogonal, and the leakage into the others reaches
        // each a little further (8 % at most here, with 19 terms).
        double leakage = 0;
        for (int32_t k = 1; k <= PreciseDistortion::kHighest; ++k) {
            const double bound =
                interferer / (M_PI * seconds) * (1 / std::fabs(k * row.hz - fi) + 1 / (k * row.hz + fi));
            const double measured = k == 1 ? p.distortion.fundamental : p.distortion.harmonic[k - 2];
            if (k == 1 || row.measured(k)) {
                EXPECT_LE(std::fabs(measured - exact[k - 1]), 1.1 * bound + 1e-9)
                    << at << " H" << k << " ratio " << std::fabs(measured - exact[k - 1]) / bound;
                leakage = std::max(leakage, bound);
            }
        }
        // Where the interferer stays out of the fit, THD+N holds it whole,
        // beside both harmonics, aliased or not.
        if (leakage < 0.05 * interferer) {
            const double sum = std::sqrt(n.second() * n.second() + n.third() * n.third() + interferer * interferer);
            EXPECT_NEAR(db(row.thdNoise), db(sum / n.fundamental()), 0.1) << at;
            ++checked;
        }
    }
    EXPECT_GE(checked, 30);
}

// Where kf folds to in the samples of `rate` (0 to half the rate).
double folded(double hz, int32_t rate) { return std::fabs(hz - rate * std::round(hz / rate)); }

// True when no alias of the harmonics 1 .. highest other than `m` lies within
// `near` of where harmonic m folds (with m = 0: of 0).
bool clearOfAliases(double hz, int32_t m, int32_t highest, int32_t rate, double near) {
    const double at = folded(m * hz, rate);
    for (int32_t k = 1; k <= highest; ++k) {
        if (k != m && std::fabs(folded(k * hz, rate) - at) < near) return false;
    }
    return true;
}

// THD+N holds every harmonic, those that alias included: above a quarter of
// the rate H2 is above half of it, and no THD is given, but THD+N is the
// root sum of H2 and H3 all the same, wherever no alias lies so close to the
// fundamental or to 0 that one window cannot tell them apart.
TEST(Distortion, ThdNoiseCountsTheAliasedHarmonicsAboveAQuarterOfTheRate) {
    struct Case {
        int32_t rate, block;
        double h2Db, h3Db;  // h3Db 0: no cubic term
    };
    const Case cases[] = {
        {48000, 512, -20, 0},     {48000, 2048, -60, 0},    {96000, 1024, -40, 0},
        {96000, 512, -80, -60},   {192000, 512, -30, -50},  {192000, 2048, -50, 0},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.rate) + "/" + std::to_string(c.block) + " H2 " +
                                 std::to_string(c.h2Db) + " H3 " + std::to_string(c.h3Db);
        Nonlinearity n = nonlinearity(c.h2Db, c.h3Db < 0 ? c.h3Db : -300);
        if (c.h3Db >= 0) n.b = 0;
        PreciseLoopback loop(c.rate, c.block);
        // 200 steps: some 17 points between a quarter and half the rate.
        loop.compile(measuringShape(n.stimulus(), "", "0.160", 200));
        loop.runTwoSweeps();
        const PreciseSweep& sweep = loop.osc().preciseDetector().latest();
        const DistortionTable t = distortionTable(sweep);
        // Everything but the fundamental and the constant, exactly.
        const double exact = std::hypot(n.second(), n.third()) / n.fundamental();
        const int32_t highest = n.b != 0 ? 3 : 2;
        int checked = 0;
        for (const DistortionRow& row : t.rows) {
            if (row.hz <= c.rate / 4.0) continue;
            const std::string at = what + " at " + std::to_string(row.hz) + " Hz";
            const double near = c.rate / static_cast<double>(sweep.points[row.index].windowLength);
            if (!clearOfAliases(row.hz, 1, highest, c.rate, near) || !clearOfAliases(row.hz, 0, highest, c.rate, near))
                continue;
            EXPECT_FALSE(row.measured(2)) << at;
            EXPECT_NEAR(db(row.thdNoise), db(exact), 0.1) << at;
            ++checked;
        }
        EXPECT_GE(checked, 10) << what << ": " << t.flaggedText();
    }
}

// y = sum c_k x^k of the in-phase tone x = amplitude cos(phi), k = 1 .. 9,
// made by the network; no constant is sent (the even powers make one).
struct Polynomial {
    static constexpr int32_t kDegree = PreciseDistortion::kHighest;
    float amplitude = 0.5f;
    std::array<float, kDegree + 1> c{};

    // The amplitude of cos(m phi) in y: x^k holds it with amplitude^k
    // 2^(1 - k) C(k, (k - m) / 2) where k - m is even and not negative.
    double harmonic(int32_t m) const {
        double sum = 0;
        for (int32_t k = m; k <= kDegree; k += 2) {
            double binomial = 1;
            for (int32_t j = 1; j <= (k - m) / 2; ++j) binomial = binomial * (k - j + 1) / j;
            sum += c[k] * std::pow(amplitude, k) * std::pow(2.0, 1 - k) * binomial;
        }
        return std::fabs(sum);
    }

    std::string stimulus() const {
        std::string s = "Xs=gain(Lo_I," + number(amplitude) + ")\nPw=gain(Xs,1)\nLch=gain(Xs," + number(c[1]) + ")";
        for (int32_t k = 2; k <= kDegree; ++k) s += "\nPw=mul(Pw,Xs)\nTk=gain(Pw," + number(c[k]) + ")\nLch=add(Lch,Tk)";
        return s;
    }
};

// H2 to H9 of a polynomial of the ninth degree read their exact levels
// wherever they lie 100 dB or less below the fundamental and no alias of
// another harmonic lies within one turn over the window of theirs.
TEST(Distortion, HarmonicsToTheNinthOfANetworkMadePolynomialReadTheirExactLevels) {
    // Each power's own top harmonic at these levels re the fundamental; the
    // higher powers add to the lower harmonics.
    const double topDb[] = {-40, -50, -60, -70, -75, -80, -85, -90};
    Polynomial poly;
    poly.c[1] = 1;
    for (int32_t k = 2; k <= Polynomial::kDegree; ++k) {
        const double top = std::pow(poly.amplitude, k) * std::pow(2.0, 1 - k);
        poly.c[k] = static_cast<float>((k % 2 ? -1 : 1) * std::pow(10.0, topDb[k - 2] / 20) * poly.amplitude / top);
    }
    const std::pair<int32_t, int32_t> cases[] = {{48000, 512}, {48000, 2048}, {96000, 512},
                                                 {96000, 1024}, {192000, 512}, {192000, 2048}};
    for (const auto& [rate, block] : cases) {
        const std::string what = std::to_string(rate) + "/" + std::to_string(block);
        PreciseLoopback loop(rate, block);
        loop.compile(measuringShape(poly.stimulus(), "", "0.320"));
        loop.runTwoSweeps();
        const PreciseSweep& sweep = loop.osc().preciseDetector().latest();
        const DistortionTable t = distortionTable(sweep);
        EXPECT_GE(t.rows.size(), 45u) << what << ": " << t.flaggedText();
        std::array<int, PreciseDistortion::kHighest + 1> checked{};
        for (const DistortionRow& row : t.rows) {
            const double near = rate / static_cast<double>(sweep.points[row.index].windowLength);
            EXPECT_NEAR(row.fundamentalDb, db(poly.harmonic(1)), 1e-3) << what << " at " << row.hz;
            for (int32_t m = 2; m <= PreciseDistortion::kHighest; ++m) {
                const double exact = db(poly.harmonic(m) / poly.harmonic(1));
                if (!row.measured(m) || exact < -100 || !clearOfAliases(row.hz, m, Polynomial::kDegree, rate, near))
                    continue;
                EXPECT_NEAR(row.harmonicDb[m - 2], exact, 0.01) << what << " at " << row.hz << " H" << m;
                ++checked[m];
            }
        }
        for (int32_t m = 2; m <= PreciseDistortion::kHighest; ++m) EXPECT_GE(checked[m], 15) << what << " H" << m;
    }
}

}  // namespace
}  // namespace scopelab

namespace scopelab {
namespace {

// Points that give no distortion figure: the precise detector's own flags,
// and a fundamental too weak (below -120 dBFS, or outweighed by the noise
// that comes with it); the file names them in a comment and writes no row.
TEST(Distortion, PointsWithNoFigureAreFlaggedAndNamed) {
    struct Case {
        const char* what;
        std::string sent, dwell;
        uint16_t flags, distortionFlags;
        const char* said;
    };
    const Case cases[] = {
        {"a fundamental at -140 dBFS", "Lch=gain(Lo_I,1e-7)", "0.160", 0, distortion_flags::kWeakFundamental,
         "fundamental too weak for a distortion figure"},
        {"the fundamental under a louder tone", "Nz=sin(3141.5927,3)\nLch=gain(Lo_I,0.001)\nLch=add(Lch,Nz)", "0.160", 0,
         distortion_flags::kWeakFundamental, "fundamental too weak"},
        {"no settled window", "Lch=gain(Lo_I,1)", "0", precise_flags::kShortWindow, 0,
         "settled window shorter than one block"},
    };
    for (const Case& c : cases) {
        PreciseLoopback loop(96000, 512);
        loop.compile(measuringShape(c.sent, "", c.dwell.c_str()));
        loop.runTwoSweeps();
        const DistortionTable t = loop.osc().preciseDistortion();
        EXPECT_TRUE(t.rows.empty()) << c.what;
        ASSERT_GE(t.flagged.size(), 40u) << c.what;
        for (const DistortionRow& r : t.flagged) {
            EXPECT_EQ(r.flags & c.flags, c.flags) << c.what << " at " << r.hz;
            EXPECT_EQ(r.distortionFlags & c.distortionFlags, c.distortionFlags) << c.what << " at " << r.hz;
        }
        EXPECT_NE(t.flaggedText().find(c.said), std::string::npos) << t.flaggedText();
        // The file is not written, and the reason is said.
        const Status rows = hasDistortionRows(t, "d.txt");
        EXPECT_FALSE(rows.ok()) << c.what;
        const std::string& error = rows.message();
        EXPECT_EQ(error.rfind("nothing written to d.txt: no point has a distortion figure (", 0), 0u) << error;
        EXPECT_NE(error.find(c.said), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace scopelab
