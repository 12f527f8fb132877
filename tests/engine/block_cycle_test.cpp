/*
 * Runs the block cycle through the whole controller, with a fake sound library and recording views
 * in place of the real ones. Once the controller has launched, a test delivers a block to the fake
 * input card, which drives the cycle, and then looks at what the output card and the views
 * received. Cards and views write to one shared log, so the order of hand-offs between them can be
 * compared directly. Changes to the command table or the measurement switch are made on the
 * controller's network and must be published before the next block.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "app/oscilloscope.h"
#include "script/keywords.h"
#include "tests/support/test_controller.h"
#include "tests/support/fake_audio.h"

namespace scopelab {
namespace {

using testing::FakeLibrary;
using testing::RecordingDisplay;
using testing::RecordingSpeana;
using testing::FakeCard;

// The views write to the library's log and the controller uses all the members above it, so the
// order of declaration matters: the controller is built last and destroyed first.
struct Cycle : ::testing::Test {
    FakeLibrary library;
    WindowControls controls;
    RecordingDisplay display{library.log};
    RecordingSpeana spectrum{library.log};
    Oscilloscope osc = testing::makeController(library, controls, {&display, &spectrum});
    std::vector<float> left, right;

    void SetUp() override {
        osc.applicationDidFinishLaunching();
        // Launching leaves events of its own in the log; clearing them lets each test see its
        // blocks alone.
        library.log.clear();
        fillInput(512);
    }
    // The two ramps differ at every sample: with 512 frames left runs from 0 to 0.511 and right
    // from -0.5 to -0.2445. A swapped channel therefore can't pass unnoticed.
    void fillInput(int n) {
        left.resize(n);
        right.resize(n);
        for (int j = 0; j < n; ++j) {
            left[j] = 0.001f * static_cast<float>(j);
            right[j] = -0.5f + 0.0005f * static_cast<float>(j);
        }
    }
    // Delivers copies, so left and right remain the expected values whatever happens to the
    // delivered buffers.
    void runBlock() {
        std::vector<float> l = left, r = right;
        library.lastInput->deliver(l, r);
    }
    // Keeps the log's order but drops events not named here, among them those of the measurement,
    // so tests list only the hand-offs they are about.
    std::vector<std::string> callsOfInterest() const {
        std::vector<std::string> out;
        for (const auto& e : library.log.events) {
            if (e == "oscillo" || e == "xyscope" || e == "calcFFT" || e == "savewave" || e == "file.getBuffers" ||
                e == "in.rateScalar" || e == "out.rateScalar" || e == "out.pushBuffers")
                out.push_back(e);
        }
        return out;
    }
    // Each row is opcode, destination, first and second operand. Rows are written from index 0 and
    // commtotal is set to their number, replacing the earlier table, which is then published to
    // the cycle.
    void setRows(std::initializer_list<std::array<int32_t, 4>> rows) {
        int k = 0;
        for (auto row : rows) {
            osc.network().commands().cmnd0[k] = row[0];
            osc.network().commands().cmnd1[k] = row[1];
            osc.network().commands().cmnd2[k] = row[2];
            osc.network().commands().cmnd3[k] = row[3];
            ++k;
        }
        osc.network().commands().commtotal = k;
        osc.publishNetwork();
    }
};

TEST_F(Cycle, EmptyTablePassesTheInputThroughAndFeedsTheViews) {
    runBlock();  // osc 1: oscilloscope
    runBlock();  // osc 2: spectrum
    FakeCard& out = *library.lastOutput;
    EXPECT_EQ(out.pushes, 2);
    EXPECT_EQ(out.pushedLeft, left);
    EXPECT_EQ(out.pushedRight, right);
    EXPECT_EQ(out.pushedScalar, 1.25);  // the delivering card's rate scalar, unchanged
    EXPECT_EQ(display.lastA, left);
    EXPECT_EQ(display.lastB, right);
    EXPECT_EQ(spectrum.lastSpa, left);
    EXPECT_EQ(controls.value1.stringValue(), "0.000000");
}

TEST_F(Cycle, HandOffsComeInTheirOrder) {
    // The request is made before the first block, so the export falls in cycle 1, after the scope
    // is fed and before the output is pushed.
    osc.requestWaveformExport();
    runBlock();
    runBlock();
    const std::vector<std::string> expected = {
        "oscillo", "savewave", "in.rateScalar", "out.pushBuffers",  // cycle 1, with an export
        "calcFFT", "in.rateScalar", "out.pushBuffers",              // cycle 2
    };
    EXPECT_EQ(callsOfInterest(), expected);
    EXPECT_FALSE(osc.waveformExportWaiting());
}

TEST_F(Cycle, DividerFeedsScopeAndSpectrumOnDifferentCyclesOneInEleven) {
    std::vector<int> scope, spectrumCycles;
    for (int cycle = 1; cycle <= 35; ++cycle) {
        // Cleared for each block, so that contains() speaks of this cycle alone.
        library.log.clear();
        runBlock();
        if (library.log.contains("oscillo")) scope.push_back(cycle);
        if (library.log.contains("calcFFT")) spectrumCycles.push_back(cycle);
    }
    // The scope's turn comes every 11 cycles from the first: 1, 1 + 11 = 12, 23, 34. The
    // spectrum's comes one cycle later each time.
    EXPECT_EQ(scope, (std::vector<int>{1, 12, 23, 34}));
    EXPECT_EQ(spectrumCycles, (std::vector<int>{2, 13, 24, 35}));
}

TEST_F(Cycle, ExportRunsOnWhicheverCycleFindsItsFlag) {
    // Three blocks use up both views' turns at cycles 1 and 2; the next turn is not until cycle
    // 12.
    runBlock();
    runBlock();
    runBlock();
    library.log.clear();
    osc.requestWaveformExport();
    runBlock();  // cycle 4 feeds no view but still exports
    EXPECT_EQ(callsOfInterest(), (std::vector<std::string>{"savewave", "in.rateScalar", "out.pushBuffers"}));
    ASSERT_EQ(display.lines.size(), 513u);
    EXPECT_EQ(display.lines[0], "clr");
    EXPECT_EQ(display.lines[1], "0.000000 , 0.000000 , -0.500000");
    // Sample 1: the time is one sample step, and 1/96000 s prints as 0.000010; left is 0.001 and
    // right -0.5 + 0.0005.
    EXPECT_EQ(display.lines[2], "0.000010 , 0.001000 , -0.499500");
    EXPECT_FALSE(osc.waveformExportWaiting());
    EXPECT_FALSE(osc.responseExportWaiting());
}

TEST_F(Cycle, XyModeAndMeasurementSwitchChangeTheViewsFed) {
    testing::ControllerSeam::switches(osc).oscsw = 1;
    osc.network().setSpesw(1);
    osc.publishNetwork();
    runBlock();
    runBlock();
    // Cycle 1 feeds xyscope in place of oscillo, and cycle 2, the spectrum's turn, has no calcFFT
    // because a measurement is on.
    EXPECT_EQ(callsOfInterest(), (std::vector<std::string>{"xyscope", "in.rateScalar", "out.pushBuffers",
                                                           "in.rateScalar", "out.pushBuffers"}));
}

TEST_F(Cycle, SoundFileReplacesTheInputBeforeAnythingElse) {
    // In sound-file mode the output card made by the switch drives the cycle.
    osc.cards().replaceSoundFile(library.createSoundfileAsInput());
    // Set after the sound file is in place, so the first block in this mode has a file to read.
    testing::ControllerSeam::switches(osc).filesw = 1;
    std::vector<float> l = left, r = right;
    library.lastOutput->deliver(l, r);
    EXPECT_EQ(callsOfInterest(),
              (std::vector<std::string>{"file.getBuffers", "oscillo", "out.rateScalar", "out.pushBuffers"}));
    // The delivered ramp is gone from both the output and the scope; the file's constant 0.75 took
    // its place before either was fed.
    EXPECT_EQ(library.lastOutput->pushedLeft, std::vector<float>(512, 0.75f));
    EXPECT_EQ(display.lastA, std::vector<float>(512, 0.75f));
}

TEST_F(Cycle, BufferNumbersOutsideTheWorkBuffersReadAndStoreNothing) {
    // Opcodes 0 and one past the last run no operator, so each destination
    // gets the current result (0 at the start of the cycle).
    setRows({
        {0, 11, 50, -3},                   // destination 11: dropped
        {0, -1, 999, 999},                 // negative: dropped
        {0, 99, 2, 3},                     // discard number: dropped
        {0, 999, 1, 1},                    // no-operand number as destination: dropped
        {kOpcodeCount + 1, kLch, 0, 999},  // a real destination gets the unchanged result
    });
    runBlock();
    // Left is silent because the last row stored the zero result there. No row names the right
    // channel as destination, so it keeps its input.
    EXPECT_EQ(library.lastOutput->pushedLeft, std::vector<float>(512, 0.0f));
    EXPECT_EQ(library.lastOutput->pushedRight, right);
}

TEST_F(Cycle, ABlockLongerThanTheWorkArraysIsRefusedWithSilence) {
    fillInput(4096);
    runBlock();
    EXPECT_EQ(osc.counters().refusedBlocks, 1u);
    EXPECT_EQ(library.lastOutput->pushedLeft, std::vector<float>(4096, 0.0f));
    // This would have been the scope's turn, so its absence shows that the refusal comes before
    // the views are fed.
    EXPECT_FALSE(library.log.contains("oscillo"));
    // A refusal has no lasting effect: the next block of normal length passes through as usual.
    fillInput(512);
    runBlock();
    EXPECT_EQ(library.lastOutput->pushedLeft, left);
}

TEST_F(Cycle, BlocksFromACardThatDoesNotDriveTheCycleAreDiscarded) {
    std::vector<float> l = left, r = right;
    // The same call on the output card runs the cycle in sound-file mode; here the mode alone
    // makes the difference.
    library.lastOutput->deliver(l, r);  // sound-card mode: the output card's own clock does not drive
    EXPECT_EQ(osc.counters().cycles, 0u);
    EXPECT_EQ(osc.counters().discardedBlocks, 0u);  // and is not counted as a loss
    EXPECT_EQ(library.lastOutput->pushes, 0);
}

}  // namespace
}  // namespace scopelab
