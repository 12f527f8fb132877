// The whole program under a busy GUI: while the cards run the cycle, the GUI
// thread compiles scripts (examples and damaged ones), moves every slider,
// switches every pop-up, presses calibration and export, starts and stops,
// changes rate and block length, switches to sound-file mode and plays a file,
// turns the analyser on and off, changes its FFT and reads it,
// thousands of actions in random order. Under ThreadSanitizer nothing may race;
// nothing may hang (a watchdog aborts); every callback a card made is either
// run through the cycle or counted as discarded or refused; and once things
// settle the cycle keeps up with the block rate.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "app/oscilloscope.h"
#include "audio/device_choice.h"
#include "audio/loopback_library.h"
#include "audio/portaudio_library.h"
#include "tests/support/jack_server.h"
#include "tests/support/test_controller.h"
#include "tests/support/wav_fixture.h"
#include "tests/support/watched_library.h"
#include "views/display.h"
#include "views/live_analyser.h"
#include "views/speana.h"

namespace scopelab {
namespace {

using Clock = std::chrono::steady_clock;
using namespace testing;

#if defined(__SANITIZE_THREAD__)
// The smallest part of the block rate that the cycle must reach once the random actions are over.
constexpr double kShareOfBlockRate = 0.5;  // instrumented, the cycle may fall behind a little
#else
constexpr double kShareOfBlockRate = 0.9;
#endif

// Reads the samples it is given, so that ThreadSanitizer sees this thread's access to the cycle's
// buffers. The atomic store gives the read a use, and `traces` proves that something was drawn.
class BusyDisplay : public Display {
public:
    void oscillo(const float* a, const float* b, int32_t count) override { touch(a, b, count); }
    void xyscope(const float* a, const float* b, int32_t count) override { touch(a, b, count); }
    std::atomic<uint64_t> traces{0};
    std::atomic<float> last{0};

private:
    void touch(const float* a, const float* b, int32_t count) {
        // An empty block has no last sample, so it is counted without being read.
        if (count > 0) last.store(a[count - 1] + b[0], std::memory_order_relaxed);
        traces.fetch_add(1, std::memory_order_relaxed);
    }
};

// Does for the spectrum view what BusyDisplay does for the traces: it reads the last sample of a
// block and skips empty ones.
class BusySpeana : public Speana {
public:
    void calcFFT(const float* re, const float*, int32_t n, int32_t) override {
        if (n > 0) last.store(re[n - 1], std::memory_order_relaxed);
    }
    void network(const float* pha, const float*, int32_t count) override {
        if (count > 0) last.store(pha[count - 1], std::memory_order_relaxed);
    }
    std::atomic<float> last{0};
};

// Aborts the process when the GUI loop makes no progress for `limit`.
class Watchdog {
public:
    // The thread starts in the initialiser list and uses the other members at once, so `thread_`
    // must stay the last member declared.
    explicit Watchdog(std::chrono::seconds limit) : limit_(limit), thread_([this] { watch(); }) {}
    // The flag has to be set before the join, or watch() would never end. It is looked at every
    // 100 ms, so destruction can take about that long.
    ~Watchdog() {
        done_ = true;
        thread_.join();
    }
    // The label is stored before the beat, so a watcher that sees the new beat does not report an
    // older label. Only the pointer is kept: pass a string literal or something that lives as
    // long.
    void progress(const char* what) {
        what_.store(what);
        beat_.fetch_add(1);
    }

private:
    void watch() {
        uint64_t seen = beat_.load();
        auto since = Clock::now();
        while (!done_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // The time restarts whenever the count has changed, so `limit_` applies to one silent
            // stretch and not to the whole run.
            if (beat_.load() != seen) {
                seen = beat_.load();
                since = Clock::now();
            } else if (Clock::now() - since > limit_) {
                std::fprintf(stderr, "stress: no progress for %llds in \"%s\"\n",
                             static_cast<long long>(limit_.count()), what_.load());
                // A stuck GUI thread cannot return to report a failure, so the process is ended
                // here, after the label of the last step is printed.
                std::abort();
            }
        }
    }
    std::chrono::seconds limit_;
    std::atomic<bool> done_{false};
    std::atomic<uint64_t> beat_{0};
    std::atomic<const char*> what_{""};
    std::thread thread_;
};

// Counts what the GUI loop did, for the check that a run was busy enough. Compiles and rate or
// block changes are counted as requests, whether or not the controller accepted them.
struct StressOutcome {
    int actions = 0;
    int compiles = 0, playbacks = 0, rateOrBlockChanges = 0;
};

class Stress {
public:
    // `chooseDevices` picks the device in both menus after launch.
    Stress(AudioLibrary& base, std::function<void(WindowControls&)> chooseDevices)
        : library_(base), osc_(testing::makeController(library_, controls_, {&display_, &speana_, &analyser_})) {
        // The home directory, the sound file and the chooser are all in place before launch. The
        // chooser gives the same file each time, so playing needs no dialog.
        std::filesystem::create_directory(home_.file("Documents"));
        osc_.setHomeDirectory(home_.path());
        soundFile_ = home_.file("tone.wav");
        writeWav(soundFile_, makeTestSignal(44100, 44100 * 2));
        library_.setFileChooser([this] { return std::optional<std::string>(soundFile_); });
        osc_.applicationDidFinishLaunching();
        // Empty for the loopback device, which needs no choice.
        if (chooseDevices) chooseDevices(controls_);
    }

    // Performs random actions until the time is up, then settles, measures, flushes and
    // terminates. It can be used once per object, because it ends by terminating the controller.
    StressOutcome run(std::chrono::seconds length, uint32_t seed) {
        // The seed repeats the draws, but not the run: the number of actions and the moment
        // sound-file mode becomes possible depend on the clock, and the card threads keep their
        // own timing.
        std::mt19937 random(seed);
        // Gives 0 to n - 1. n must be above 0, since the remainder by zero is undefined.
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
        StressOutcome outcome;
        Watchdog watchdog(std::chrono::seconds(30));
        const auto end = Clock::now() + length;
        // Whole seconds are divided here, so a run of 25 s allows the switch after 16 s and one of
        // 15 s after 10 s.
        const auto fileModeFrom = Clock::now() + length * 2 / 3;  // sound-file mode is one way
        SliderControl* sliders[] = {&controls_.vol1, &controls_.vol2, &controls_.vol3, &controls_.eq1,
                                    &controls_.eq2,  &controls_.eq3,  &controls_.eq4,  &controls_.eq5,
                                    &controls_.eq6,  &controls_.eq7,  &controls_.eq8,  &controls_.eq9};
        void (Oscilloscope::*examples[])() = {&Oscilloscope::example1, &Oscilloscope::example2,
                                              &Oscilloscope::example3, &Oscilloscope::example4};
        // How often each action comes: reopening the cards (rate, block
        // length, source) is rarer than what the user does all the time.
        static constexpr unsigned char table[] = {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 6, 7, 8, 8, 9, 10,
                                                  11, 12, 13, 14, 14, 15, 15, 16, 16, 16, 16, 16, 17, 17};
        // A compiled script and started cards, so that the cycle is at work from the first random
        // action on.
        osc_.example3();
        osc_.read();
        osc_.start();
        while (Clock::now() < end) {
            ++outcome.actions;
            // `sizeof table` is the number of entries only because they are single bytes. Of the
            // 32 entries five are compiles, so about one action in six compiles a script.
            const int what = table[pick(static_cast<int>(sizeof table))];
            // Steps that may block set a label of their own further down, so that the watchdog can
            // name the call that hangs.
            watchdog.progress("action");
            switch (what) {
                case 0:
                case 1: {
                    (osc_.*examples[pick(4)])();
                    if (what == 1) {  // damaged: characters dropped, repeated or replaced
                        std::string text = controls_.list.string();
                        // Makes one to four edits, as k runs from pick(4) down to 0. Dropping
                        // characters can empty the text, and the loop must end then because
                        // pick(0) is not allowed.
                        for (int k = pick(4); k >= 0 && !text.empty(); --k) {
                            const size_t at = static_cast<size_t>(pick(static_cast<int>(text.size())));
                            // 0 drops the character, 1 doubles it and 2 replaces it with one of
                            // ten characters, among them brackets, separators and a line break.
                            const int how = pick(3);
                            if (how == 0) text.erase(at, 1);
                            else if (how == 1) text.insert(at, 1, text[at]);
                            else text[at] = "(),=\n01aLR"[pick(10)];
                        }
                        controls_.list.setString(text);
                    }
                    watchdog.progress("read");
                    osc_.read();
                    ++outcome.compiles;
                    break;
                }
                case 2:
                case 3:
                case 4:
                    for (int k = pick(6); k >= 0; --k) {
                        SliderControl* s = sliders[pick(12)];
                        // The three volumes go from 0 to 1 in steps of 0.01, the nine equaliser
                        // sliders from 0 to 200 in whole steps.
                        s->setFloatValue(s == &controls_.vol1 || s == &controls_.vol2 || s == &controls_.vol3
                                             ? static_cast<float>(pick(101)) / 100.0f
                                             : static_cast<float>(pick(201)));
                    }
                    break;
                case 5:
                    // Tag 1 shows the traces over time and tag 2 the XY view.
                    controls_.oscilloMenu.selectTag(1 + pick(2));
                    osc_.oscilloChanged(controls_.oscilloMenu);
                    break;
                case 6:
                    controls_.rateMenu.selectTag(1 + pick(3));
                    watchdog.progress("ratechanged");
                    osc_.ratechanged(controls_.rateMenu);
                    ++outcome.rateOrBlockChanges;
                    break;
                case 7:
                    controls_.sizeMenu.selectTag(1 + pick(3));
                    watchdog.progress("sizechanged");
                    osc_.sizechanged(controls_.sizeMenu);
                    ++outcome.rateOrBlockChanges;
                    break;
                case 8:
                    osc_.cal();
                    // What the outputs read: the precise detector's newest sweep.
                    (void)osc_.preciseResponse();
                    break;
                case 9:
                    osc_.requestWaveformExport();
                    break;
                case 10:
                    osc_.requestResponseExport();
                    break;
                case 11:
                    watchdog.progress("start");
                    osc_.start();
                    break;
                case 12:
                    // Only one draw in four stops the cards, so start requests come about four
                    // times as often as stops.
                    if (pick(4) == 0) {
                        watchdog.progress("stop");
                        osc_.stop();
                    }
                    break;
                case 13:
                    if (Clock::now() > fileModeFrom && pick(4) == 0) {
                        // The switch is refused at longer blocks, so the length is set to 512
                        // first. Once sound-file mode is on, this change is ignored and the next
                        // line but one makes another card and file.
                        controls_.sizeMenu.selectTag(1);
                        osc_.sizechanged(controls_.sizeMenu);
                        controls_.channelMenu.selectTag(2);
                        watchdog.progress("channelChanged");
                        osc_.channelChanged(controls_.channelMenu);
                    }
                    break;
                case 14:
                    controls_.playButton.setOn(!controls_.playButton.isOn());
                    watchdog.progress("openFile");
                    osc_.openFile(controls_.playButton);
                    // openFile() may turn the button back, so its state is read after the call and
                    // a refused press is not counted.
                    if (controls_.playButton.isOn()) ++outcome.playbacks;
                    break;
                case 15:
                    osc_.showPendingMessages();
                    (void)osc_.calibrationOn();
                    (void)controls_.progress.doubleValue();
                    (void)controls_.value1.stringValue();
                    break;
                case 17: {
                    // The analyser, fed by the cycle, as the window's GUI thread runs it.
                    if (pick(8) == 0) analyser_.setOn(!analyser_.on());
                    if (pick(8) == 0) {
                        LiveAnalyserSettings a = analyser_.settings();
                        // Shifts of 0 to 8 give lengths from 256 to 65536, each a power of two.
                        a.analysis.fftLength = 256 << pick(9);
                        const int overlaps[] = {0, 50, 75};
                        a.analysis.overlapPercent = overlaps[pick(3)];
                        (void)analyser_.setSettings(a);
                    }
                    watchdog.progress("analyser");
                    // The rate is asked for each time because the random actions change it. The
                    // peak is read only once the analyser reports that it is ready.
                    analyser_.update(osc_.sampleRate());
                    if (analyser_.ready()) (void)analyser_.peak(pick(2));
                    break;
                }
                default:
                    // A pause of up to 3 ms, which leaves the cards time to run blocks between two
                    // actions.
                    std::this_thread::sleep_for(std::chrono::microseconds(pick(3000)));
                    break;
            }
        }
        // The watchdog still runs here. Settling sleeps for 1.8 s in all, far below its limit of
        // 30 s.
        watchdog.progress("settle");
        settleAndMeasure();
        watchdog.progress("flush");
        osc_.flushWaveformFile();
        watchdog.progress("terminate");
        // Stops the cards before the caller compares the counters, which would otherwise still be
        // moving.
        osc_.applicationShouldTerminate();
        return outcome;
    }

    // Blocks per second the cycle ran once things settled, against the block rate.
    double settledShare = 0;
    // The order matters: `osc_` is built with the library, the controls, the display and both
    // analysers, so they must come before it, and they are destroyed after it.
    WatchedLibrary library_;
    WindowControls controls_;
    BusyDisplay display_;
    BusySpeana speana_;
    LiveAnalyser analyser_;
    TempDir home_;
    Oscilloscope osc_;
    std::string soundFile_;

private:
    // Puts the program into a known state after the random actions, with an undamaged script and
    // running cards, and then measures how fast the cycle runs.
    void settleAndMeasure() {
        osc_.example3();
        osc_.read();
        if (osc_.soundFileMode()) {
            // The button may have been left on or off. Pressing off and then on closes what was
            // playing and opens the file anew.
            controls_.playButton.setOn(false);
            osc_.openFile(controls_.playButton);
            controls_.playButton.setOn(true);
            osc_.openFile(controls_.playButton);
        } else {
            // Gives 96000 and, two lines on, 512 samples: 187.5 blocks per second.
            controls_.rateMenu.selectTag(2);
            osc_.ratechanged(controls_.rateMenu);
            controls_.sizeMenu.selectTag(1);
            osc_.sizechanged(controls_.sizeMenu);
            osc_.start();
        }
        // Leaves the start-up of the cards out of the measurement.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const uint64_t c0 = osc_.counters().cycles.load();
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        // Divides by the time that really passed, since a sleep may last longer than asked.
        const double perSecond = static_cast<double>(osc_.counters().cycles.load() - c0) /
                                 std::chrono::duration<double>(Clock::now() - t0).count();
        // At 96000 and 512, 180 cycles per second give 180 / 187.5 = 0.96. The cast keeps the
        // block rate from being cut to whole numbers.
        settledShare = perSecond / (static_cast<double>(osc_.sampleRate()) / osc_.blockLength());
    }
};

// Call it after run() only: the comparison is exact and needs cards that no longer call back.
void expectEveryBlockAccountedFor(Stress& s, const StressOutcome& o, int minimumActions) {
    const uint64_t callbacks = s.library_.inputCallbacks.load() + s.library_.outputCallbacks.load();
    // Each callback must be found in exactly one of these four counters; one lost or counted twice
    // breaks the equality below.
    const uint64_t handled = s.osc_.counters().cycles.load() + s.osc_.counters().discardedBlocks.load() + s.osc_.counters().refusedBlocks.load() +
                             s.osc_.counters().outputClockBlocks.load();
    std::printf("stress: %d actions (%d compiles, %d rate/block changes, %d plays), %llu callbacks, "
                "%llu cycles, %llu discarded, %llu refused, settled at %.2f of the block rate\n",
                o.actions, o.compiles, o.rateOrBlockChanges, o.playbacks,
                static_cast<unsigned long long>(callbacks), static_cast<unsigned long long>(s.osc_.counters().cycles.load()),
                static_cast<unsigned long long>(s.osc_.counters().discardedBlocks.load()),
                static_cast<unsigned long long>(s.osc_.counters().refusedBlocks.load()), s.settledShare);
    EXPECT_GT(o.actions, minimumActions);
    // A twentieth of the actions: more than 100 compiles for a minimum of 2000, more than 25 for
    // 500.
    EXPECT_GT(o.compiles, minimumActions / 20);
    EXPECT_GT(s.osc_.counters().cycles.load(), 300u);
    EXPECT_EQ(handled, callbacks);
    EXPECT_EQ(s.osc_.counters().refusedBlocks.load(), 0u);
    EXPECT_GE(s.settledShare, kShareOfBlockRate);
    // A share well above 1 would mean that the cycle ran more than once for a block.
    EXPECT_LT(s.settledShare, 1.15);
    EXPECT_GT(s.display_.traces.load(), 0u);
}

uint32_t seedFromEnvironment() {
    const char* seed = std::getenv("SCOPELAB_STRESS_SEED");
    // Text that is not a number gives seed 0. The seed in use is printed so that it can be set
    // again to repeat a run's draws.
    const uint32_t s = seed ? static_cast<uint32_t>(std::strtoul(seed, nullptr, 10)) : 20261222u;
    std::printf("stress: seed %u (SCOPELAB_STRESS_SEED)\n", s);
    return s;
}

TEST(Stress, LoopbackDeviceUnderThousandsOfRandomActions) {
    // Declared before `stress`, which keeps using it until its own destruction.
    LoopbackLibrary loopback;
    Stress stress(loopback, nullptr);
    const StressOutcome outcome = stress.run(std::chrono::seconds(25), seedFromEnvironment());
    expectEveryBlockAccountedFor(stress, outcome, 2000);
}

TEST(Stress, JackDummyServerUnderThousandsOfRandomActions) {
    JackServer server(48000, 512);
    ASSERT_TRUE(server.ready());
    PortAudioLibrary portaudio;
    Stress stress(portaudio, [](WindowControls& c) {
        // A failed ASSERT leaves only this function, not the test: the failure is recorded and the
        // run goes on with the devices as they are.
        ASSERT_TRUE(selectDevice(c.popup, "JACK"));
        ASSERT_TRUE(selectDevice(c.deviceMenu, "JACK"));
    });
    // One more than the seed of the loopback test, so the two runs draw different actions. The
    // lower minimum goes with the shorter run.
    const StressOutcome outcome = stress.run(std::chrono::seconds(15), seedFromEnvironment() + 1);
    expectEveryBlockAccountedFor(stress, outcome, 500);
}

}  // namespace
}  // namespace scopelab
