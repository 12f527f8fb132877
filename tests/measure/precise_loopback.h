#pragma once
// The built-in loopback driven offline as a user drives it, for the precise
// detector's tests: a rate and block length, a script compiled through the
// window's controls, and blocks run until whole sweeps are measured.

#include <gtest/gtest.h>

#include <string>

#include "app/oscilloscope.h"
#include "tests/support/test_controller.h"
#include "audio/offline_library.h"
#include "base/popup_tables.h"
#include "views/speana.h"

namespace scopelab {

// Example 1 with its stimulus line replaced.
inline std::string measuring(const std::string& stimulus, const std::string& fresp = "fresp(0.160,0)") {
    return "Lo_I=tg(50,2)\nLo_Q=tg(50,1)\nDet_I=mul(Lo_I,Lch)\nDet_Q=mul(Lo_Q,Lch)\n" + stimulus +
           "\nBB_I=iir1(Det_I,7)\nBB_Q=iir2(Det_Q,7)\ndummy=ave(BB_I,2)\ndummy=ave(BB_Q,1)\n" + fresp + "\n";
}

class PreciseLoopback {
public:
    explicit PreciseLoopback(int32_t rate = 96000, int32_t block = 512) {
        osc_.applicationDidFinishLaunching();
        setRateAndBlock(rate, block);
        osc_.start();
    }
    void setRateAndBlock(int32_t rate, int32_t block) {
        controls_.rateMenu.selectTag(*popups::kSampleRate.tagForValue(rate));
        controls_.sizeMenu.selectTag(*popups::kBlockLength.tagForValue(block));
        osc_.ratechanged(controls_.rateMenu);
        osc_.sizechanged(controls_.sizeMenu);
    }
    void compile(const std::string& script) {
        controls_.list.setString(script);
        osc_.read();
        ASSERT_EQ(controls_.errtext.stringValue(), "") << script;
    }
    void run(int blocks) {
        for (int b = 0; b < blocks; ++b) ASSERT_TRUE(library_.runBlock());
    }
    // Runs until the sweep has started again at 10 Hz.
    void runToSweepStart() {
        int32_t previous = osc_.engine().netn;
        for (int b = 0; b < 40000; ++b) {
            ASSERT_TRUE(library_.runBlock());
            if (osc_.engine().netn == 0 && previous != 0) return;
            previous = osc_.engine().netn;
        }
        FAIL() << "the sweep never restarted";
    }
    // Runs two whole sweeps: the latest complete sweep is then one that
    // began after this call.
    void runTwoSweeps() {
        runToSweepStart();
        runToSweepStart();
    }
    PreciseResponse response() { return osc_.preciseResponse(); }
    Oscilloscope& osc() { return osc_; }
    WindowControls& controls() { return controls_; }

private:
    OfflineLibrary library_{nullptr, true};
    WindowControls controls_;
    Speana speana_;
    Oscilloscope osc_ = testing::makeController(library_, controls_, {&speana_});
};

}  // namespace scopelab
