// The audio thread, counted: the four examples, the stereo example and a
// measurement run through the built-in loopback device with every hand-off in
// use (views fed, exports asked for, calibration pressed, sliders moved, a
// sound file played), and after start-up the per-block callback makes no
// allocation and calls no lock that can wait.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#include "app/oscilloscope.h"
#include "tests/support/test_controller.h"
#include "audio/loopback_library.h"
#include "analysis/analyser_feed.h"
#include "analysis/octave_bands.h"
#include "analysis/spectrogram_history.h"
#include "analysis/spectrum_levels.h"
#include "tests/realtime/realtime_probe.h"
#include "tests/support/wav_fixture.h"
#include "tests/support/watched_library.h"
#include "views/display.h"
#include "views/speana.h"

namespace scopelab {
namespace {

using namespace testing;
namespace rt = testing::realtime;

// Callbacks are watched once armed (after the cards have started).
std::atomic<bool> armed{false};
// Copies the global flag into the calling thread's own watch flag at the start of a callback. A
// callback already running when `armed` changes therefore keeps its earlier setting until it ends.
// Relaxed order is enough because the flag publishes no other data.
void enterCallback() { rt::watchThisThread(armed.load(std::memory_order_relaxed)); }
// Switches off whatever `armed` says, so work the thread does between callbacks is not counted.
void leaveCallback() { rt::watchThisThread(false); }

// The real views, counted: their data operations run on the audio thread.
class CountingDisplay : public Display {
public:
    // The base class does its real work first, inside the watched callback, so an allocation there
    // is caught. The atomic increment adds neither an allocation nor a lock.
    void oscillo(const float* a, const float* b, int32_t count) override {
        Display::oscillo(a, b, count);
        traces.fetch_add(1);
    }
    void xyscope(const float* a, const float* b, int32_t count) override {
        Display::xyscope(a, b, count);
        traces.fetch_add(1);
    }
    std::atomic<int> traces{0};
};

// The counters show that the views really were fed. Without them a run that drew nothing would
// also report zero allocations.
class CountingSpeana : public Speana {
public:
    void calcFFT(const float* re, const float* im, int32_t n, int32_t rate) override {
        Speana::calcFFT(re, im, n, rate);
        spectra.fetch_add(1);
    }
    void network(const float* pha, const float* mag, int32_t count) override {
        Speana::network(pha, mag, count);
        responses.fetch_add(1);
    }
    std::atomic<int> spectra{0}, responses{0};
};

// Builds a std::string and so may allocate. It is called only on test threads that are not being
// watched.
std::string where(uintptr_t address) {
    char text[32];
    std::snprintf(text, sizeof text, "%#lx", static_cast<unsigned long>(address));
    return text;
}

// Checks the probe itself, since a count of zero in the tests below means something only if the
// probe does count. One new, one malloc and one lock on the watched thread must give 2 and 1.
TEST(RealtimeProbe, CountsAllocationsAndLocksOnAWatchedThreadOnly) {
    rt::resetCounts();
    std::mutex m;
    std::thread([&] {
        rt::watchThisThread(true);
        int* p = new int(1);
        void* q = std::malloc(16);
        // Keeps the pair from being elided.
        asm volatile("" : : "g"(p), "g"(q) : "memory");
        { std::lock_guard<std::mutex> hold(m); }
        // Watching ends before the memory is given back, so the expected totals cover only the two
        // allocations and the lock.
        rt::watchThisThread(false);
        delete p;
        std::free(q);
    }).join();
    { std::lock_guard<std::mutex> hold(m); }  // not watched
    // Repeats the allocation on the unwatched main thread; the total must stay at 2.
    delete new int(2);
    const rt::Counts c = rt::counts();
    EXPECT_EQ(c.allocations, 2u);
    EXPECT_EQ(c.lockWaits, 1u);
    rt::resetCounts();
}

// Member order matters: `library` wraps `loopback`, and `osc` is built on the library, the
// controls and the views. Declared last, `osc` is destroyed first, while everything it was given
// still exists.
struct Realtime : ::testing::Test {
    LoopbackLibrary loopback;
    WatchedLibrary library{loopback, {enterCallback, leaveCallback}};
    WindowControls controls;
    CountingDisplay display;
    CountingSpeana speana;
    TempDir home;
    Oscilloscope osc = testing::makeController(library, controls, {&display, &speana});

    void SetUp() override {
        // Exports go below the temporary home, where the first test later looks for the waveform
        // file.
        std::filesystem::create_directory(home.file("Documents"));
        osc.setHomeDirectory(home.path());
        osc.applicationDidFinishLaunching();
        rt::resetCounts();
    }
    void TearDown() override {
        // Disarmed before shutdown, so callbacks that begin while the cards are closing are not
        // counted.
        armed = false;
        osc.applicationShouldTerminate();
    }

    // Waits for `blocks` more callbacks, pressing and moving controls as it goes.
    void runWithEveryHandOff(uint64_t blocks) {
        // The target is the sum of input and output callbacks, so 400 does not mean 400 of each.
        const uint64_t until = callbacks() + blocks;
        // If callbacks stop, the loop ends after 20 seconds and the assertion below reports it,
        // rather than the test hanging.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int step = 0;
        while (callbacks() < until && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ++step;
            controls.vol1.setFloatValue(static_cast<float>(step % 10) / 10.0f);
            controls.vol2.setFloatValue(0.5f);
            controls.eq5.setFloatValue(static_cast<float>(50 + step % 100));
            // Periods of 5, 7 and 11 steps make the requests fall alone and together: step 35 asks
            // for both exports, step 385 for all three actions.
            if (step % 5 == 0) osc.requestWaveformExport();
            if (step % 7 == 0) osc.requestResponseExport();
            if (step % 11 == 0) osc.cal();
        }
        // A fatal assertion here returns from this helper only; the calling test carries on.
        ASSERT_GE(callbacks(), until) << "the cards stopped calling back";
    }
    uint64_t callbacks() const { return library.inputCallbacks.load() + library.outputCallbacks.load(); }

    void expectNothingCounted(const std::string& what) {
        const rt::Counts c = rt::counts();
        EXPECT_EQ(c.allocations, 0u) << what << ": first allocation from " << where(c.firstAllocationAt);
        EXPECT_EQ(c.lockWaits, 0u) << what << ": first lock from " << where(c.firstLockAt);
        // Starts the next run from zero, so a failure in one example is not reported again for the
        // following ones.
        rt::resetCounts();
    }
};

TEST_F(Realtime, EveryExampleAndAMeasurementRunWithoutAllocatingOrWaiting) {
    void (Oscilloscope::*const examples[])() = {&Oscilloscope::example1, &Oscilloscope::example2,
                                                &Oscilloscope::example3, &Oscilloscope::example4};
    for (int e = 0; e < 4; ++e) {
        (osc.*examples[e])();
        osc.read();
        ASSERT_EQ(controls.errtext.stringValue(), "") << "example " << e + 1;
        osc.start();
        runWithEveryHandOff(10);  // start-up: first callbacks of fresh clock threads
        armed = true;
        runWithEveryHandOff(400);
        armed = false;
        osc.stop();
        expectNothingCounted("example " + std::to_string(e + 1));
    }
    // The stereo example: both inputs measured, each by its own detector.
    std::ifstream stereo(SCOPELAB_SOURCE_DIR "/examples/6-stereo-response.txt");
    controls.list.setString(std::string(std::istreambuf_iterator<char>(stereo), {}));
    osc.read();
    ASSERT_EQ(controls.errtext.stringValue(), "") << "the stereo example";
    // Makes sure the script really gave two detector channels, or the run would not cover the
    // stereo path.
    ASSERT_EQ(osc.network().detectorRows().channels, 2);
    osc.start();
    runWithEveryHandOff(10);
    armed = true;
    runWithEveryHandOff(400);
    armed = false;
    osc.stop();
    expectNothingCounted("the stereo example");
    // Exports were only requested during the runs, so the flush comes before the check that the
    // file exists.
    osc.flushWaveformFile();
    // These counters add up over all five runs, so each proves only that at least one run fed that
    // view.
    EXPECT_GT(display.traces.load(), 0);
    EXPECT_GT(speana.spectra.load(), 0);
    EXPECT_GT(speana.responses.load(), 0);  // example 1 measures
    EXPECT_TRUE(std::filesystem::exists(home.file("Documents/waveform.csv")));
}

TEST_F(Realtime, PlayingASoundFileWithoutAllocatingOrWaiting) {
    const std::string path = home.file("tone.wav");
    ASSERT_TRUE(writeWav(path, makeTestSignal(44100, 44100 * 3)));
    library.setFileChooser([path] { return std::optional<std::string>(path); });
    osc.example3();
    osc.read();
    controls.channelMenu.selectTag(2);
    osc.channelChanged(controls.channelMenu);
    ASSERT_EQ(controls.errtext.stringValue(), "");
    controls.playButton.setOn(true);
    osc.openFile(controls.playButton);
    ASSERT_TRUE(controls.playButton.isOn());
    runWithEveryHandOff(10);
    armed = true;
    runWithEveryHandOff(400);
    armed = false;
    expectNothingCounted("sound-file playback");
    // Progress above zero shows that the file was actually playing while the callbacks were
    // watched.
    EXPECT_GT(controls.progress.doubleValue(), 0.0);
}

// The analyser: the audio thread's push into its feed, full or not, and the
// analysis thread's frames, averages, levels, smoothing, bands and
// spectrogram rows allocate nothing and take no lock.
TEST(RealtimeAnalyser, FeedAndFramesRunWithoutAllocatingOrWaiting) {
    AnalyserSettings settings;
    settings.fftLength = 8192;
    // With 75 percent overlap a frame of 8192 samples advances by 2048, which is four pushed
    // blocks of 512.
    settings.overlapPercent = 75;
    settings.window = AnalysisWindow::BlackmanHarris;
    settings.averaging = Averaging::Exponential;
    Analyser analyser(settings);
    SpectrogramHistory spectrogram(settings, 0);
    analyser.setListener(&spectrogram);
    SpectrumLevels levels(settings);
    OctaveBands bands(3, settings.rate, settings.fftLength, settings.window);
    // The output buffers get their full size here, because the watched loop writes through bare
    // pointers and must not grow anything.
    std::vector<float> dB(static_cast<size_t>(analyser.bins())), bandDb(bands.bands().size());
    AnalyserFeed feed(16, 512);
    std::vector<float> block(512);
    for (size_t k = 0; k < block.size(); ++k) block[k] = static_cast<float>(std::sin(0.01 * static_cast<double>(k)));
    rt::resetCounts();
    std::thread audio([&] {
        rt::watchThisThread(true);
        for (int i = 0; i < 2000; ++i) feed.push(block.data(), block.data(), 512);
        rt::watchThisThread(false);
    });
    // Watching starts on this thread only after the other has been created, since constructing a
    // std::thread may allocate.
    rt::watchThisThread(true);
    // The rounds are not tied to the pushes. A round that finds nothing new in the feed still
    // works out levels and bands from the analyser's current power.
    for (int round = 0; round < 400; ++round) {
        drainInto(feed, analyser);
        levels.levels(analyser.power(0), {LevelUnit::Dbfs, Weighting::A, 3}, dB.data());
        bands.levels(analyser.power(0), bandDb.data());
    }
    rt::watchThisThread(false);
    audio.join();
    const rt::Counts c = rt::counts();
    EXPECT_EQ(c.allocations, 0u) << "first allocation from " << where(c.firstAllocationAt);
    EXPECT_EQ(c.lockWaits, 0u) << "first lock from " << where(c.firstLockAt);
    // Because the two loops run freely, this confirms that at least one frame was completed and
    // the zero counts cover that work.
    EXPECT_GT(analyser.framesDone(), 0);
}

}  // namespace
}  // namespace scopelab
