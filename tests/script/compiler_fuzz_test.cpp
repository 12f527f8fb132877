// Long randomized compile run: texts built from keyword fragments and junk,
// and plain random bytes, about 10 MB in all. Every compile must finish and
// leave tables the block cycle can run.

#include <gtest/gtest.h>

#include <random>

#include "app/oscilloscope.h"
#include "tests/support/test_controller.h"
#include "base/system_log.h"
#include "script/keywords.h"
#include "tests/support/fake_audio.h"

namespace scopelab {
namespace {

using testing::FakeLibrary;

const char* const kFragments[] = {
    "fresp", "gain", "add", "volume", "sin", "mul", "iir1", "iir2", "fir1", "fir2", "pulse", "chirp", "ave",
    "vfo",   "tg",   "cos", "phase",  "=",   "=",   "(",    "(",    ",",    ",",    ")",    ")",     "\n",
    "\n",    "\n",   "Lch", "Rch",    "ch1", "ch2", "spa",  "dummy", "x",   "y1",   "sine", " ",     "\t",
    "1",     "2",    "3",   "-1",     "1.5", "0.160", "7.9", "1e30", "-1e99", "nan", "inf", "0x1p3", "",
    "\r\n",  "e",    "==",  "()",     ",,",  "4",   "0",    ".",    "-",    "+",    "\xff", "\xc3\xa9",
};

// `lineShare` in tenths: how often a well-formed line is added rather than a
// single fragment or byte; mostly well-formed texts compile deep.
// Names and numbers for well-formed lines; their keywords come from the
// language's keyword table.
const char* const kWords[] = {"Lch", "Rch", "ch1", "ch2", "spa", "dummy", "x", "y1", "z2", "sine", " a ", "1", "2",
                              "3", "-1", "1.5", "0.160", "7.9", "1e30", "-1e99", "4", "0", "", "+2"};

std::string fragmentText(std::mt19937& rng, std::size_t size, int lineShare) {
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kFragments) - 1);
    std::uniform_int_distribution<int> byte(0, 255), kind(0, 9);
    std::uniform_int_distribution<std::size_t> keyword(0, kKeywordCount - 1), word(0, std::size(kWords) - 1);
    std::string s;
    while (s.size() < size) {
        const int k = kind(rng);
        switch (k < lineShare ? 1 : k == 9 ? 0 : 2) {
            case 0: s.push_back(static_cast<char>(byte(rng))); break;
            case 1: {  // a well-formed line, so that compiles get deep
                s += std::string(kWords[word(rng)]) + "=" + kKeywords[keyword(rng)].name.data() + "(" +
                     kWords[word(rng)] + "," + kWords[word(rng)] + ")\n";
                break;
            }
            default: s += kFragments[pick(rng)]; break;
        }
    }
    return s;
}

std::string randomBytes(std::mt19937& rng, std::size_t size) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::string s(size, '\0');
    for (char& c : s) c = static_cast<char>(byte(rng));
    return s;
}

struct Fuzzed : ::testing::Test {
    FakeLibrary library;
    WindowControls controls;
    Oscilloscope osc = testing::makeController(library, controls);

    void SetUp() override {
        setSystemLogCapture([](std::string_view) {});
        osc.applicationDidFinishLaunching();
    }
    void TearDown() override { setSystemLogCapture(nullptr); }

    void compileAndCheck(const std::string& text) {
        controls.list.setString(text);
        osc.read();
        const BufferNameTable& n = osc.network().names();
        const CommandTable& c = osc.network().commands();
        ASSERT_GE(n.bufftotal, 5);
        ASSERT_LE(n.bufftotal, kTableCapacity);
        ASSERT_GE(c.commtotal, 0);
        ASSERT_LE(c.commtotal, kTableCapacity);
        for (int32_t k = 0; k < c.commtotal; ++k) {
            ASSERT_GE(c.cmnd0[k], 1);
            ASSERT_LE(c.cmnd0[k], kOpcodeCount);
            ASSERT_TRUE((c.cmnd1[k] >= 0 && c.cmnd1[k] <= kLastBuffer) || c.cmnd1[k] == kDiscardBuffer) << c.cmnd1[k];
            // Rows kept from an earlier compile may name buffers whose names
            // this compile cleared.
            for (int32_t source : {c.cmnd2[k], c.cmnd3[k]})
                ASSERT_TRUE(source == kNoOperand || (source >= 0 && source < kTableCapacity)) << source;
        }
        ASSERT_TRUE(osc.network().spesw() == 0 || osc.network().spesw() == 1);
        ASSERT_EQ(controls.errtext.stringValue().find('\n'), std::string::npos);
        const IirCoefficients k = osc.network().coefficients();
        ASSERT_TRUE(std::isfinite(k.a1) && std::isfinite(k.a2) && std::isfinite(k.b0));
    }
};

TEST_F(Fuzzed, RandomTextsCompileIntoTablesInBounds) {
    std::mt19937 rng(20261222);
    std::uniform_int_distribution<std::size_t> size(1, 8000);
    std::uniform_int_distribution<int> rate(1, 3), block(1, 3);
    std::vector<float> left(2048), right(2048);
    std::size_t total = 0;
    int deep = 0;  // compiles without error that wrote several rows: the generator reaches far
    for (int i = 0; total < 10'000'000; ++i) {
        testing::ControllerSeam::switches(osc).smplrate = 48000 << (rate(rng) - 1);
        testing::ControllerSeam::switches(osc).samples = 512 << (block(rng) - 1);
        const std::string text =
            i % 7 == 0   ? randomBytes(rng, size(rng))
            : i % 3 == 2 ? fragmentText(rng, size(rng) / 20, 10)
                         : fragmentText(rng, size(rng), i % 2 ? 1 : 8);
        total += text.size();
        ASSERT_NO_FATAL_FAILURE(compileAndCheck(text)) << "text " << i;
        if (controls.errtext.stringValue().empty() && osc.network().commands().commtotal >= 3) ++deep;
        if (i % 64 == 0) {
            const int32_t n = osc.blockLength();
            std::vector<float> l(left.begin(), left.begin() + n), r(right.begin(), right.begin() + n);
            library.lastInput->deliver(l, r);
        }
    }
    EXPECT_GT(deep, 10);
    // One compile of a single text of megabytes of random bytes.
    ASSERT_NO_FATAL_FAILURE(compileAndCheck(randomBytes(rng, 4'000'000)));
}

}  // namespace
}  // namespace scopelab
