#pragma once
// A controller on the recording fake library, launched, with the system log's
// lines captured for the test.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/oscilloscope.h"
#include "tests/support/test_controller.h"
#include "base/system_log.h"
#include "app/window_controls.h"
#include "tests/support/fake_audio.h"

namespace scopelab::testing {

struct LaunchedController : ::testing::Test {
    FakeLibrary library;
    WindowControls controls;
    Oscilloscope osc = testing::makeController(library, controls);
    std::vector<std::string> logLines;

    void SetUp() override {
        setSystemLogCapture([this](std::string_view l) { logLines.emplace_back(l); });
        osc.applicationDidFinishLaunching();
    }
    void TearDown() override { setSystemLogCapture(nullptr); }
};

}  // namespace scopelab::testing
