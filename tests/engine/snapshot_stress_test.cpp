// The command table reaches the running cycle whole while the GUI thread keeps
// rebuilding it. Run under ThreadSanitizer as well.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/oscilloscope.h"
#include "tests/support/test_controller.h"
#include "engine/network_snapshot.h"
#include "base/snapshot_exchange.h"

namespace scopelab {
namespace {

// Nearly every field holds the same g, so a snapshot mixed from two publications disagrees with
// itself. The float fields hold g exactly, as the test's 20000 generations are far below 2^24.
NetworkSnapshot generation(int32_t g) {
    NetworkSnapshot s;
    s.commands.commtotal = g % kTableCapacity;
    for (int k = 0; k < kTableCapacity; ++k) {
        s.commands.cmnd0[k] = s.commands.cmnd1[k] = s.commands.cmnd2[k] = s.commands.cmnd3[k] = g;
        s.commands.cmnd4[k] = s.commands.cmnd5[k] = static_cast<float>(g);
    }
    s.a1 = s.a2 = s.b0 = s.b1 = s.b2 = g;
    s.spesw = s.inten = g;
    return s;
}

// Takes inten as the reference and compares a selection of the other fields with it, including
// three arrays over the full capacity rather than just commtotal rows. g is set even when the
// answer is false.
bool isWhole(const NetworkSnapshot& s, int32_t& g) {
    g = s.inten;
    if (s.commands.commtotal != g % kTableCapacity || s.spesw != g || s.a1 != g || s.b2 != g) return false;
    for (int k = 0; k < kTableCapacity; ++k) {
        if (s.commands.cmnd0[k] != g || s.commands.cmnd3[k] != g || s.commands.cmnd5[k] != static_cast<float>(g))
            return false;
    }
    return true;
}

TEST(SnapshotExchange, ReaderSeesOnlyWholeTablesInPublicationOrder) {
    // Starting from generation 0 makes a read before the first publish whole too, and in order
    // against last = 0.
    SnapshotExchange<NetworkSnapshot> exchange(generation(0));
    constexpr int32_t kGenerations = 20000;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int32_t g = 1; g <= kGenerations; ++g) exchange.publish(generation(g));
        done = true;
    });
    int32_t last = 0, torn = 0, backwards = 0, reads = 0;
    while (true) {
        // The flag is read before the acquire, so the final pass acquires after the writer's last
        // publish. It also guarantees at least one read, even if the writer finishes first.
        const bool finished = done.load();
        int32_t g = 0;
        if (!isWhole(exchange.acquire(), g)) ++torn;
        // Equal generations are allowed, since the reader may acquire again before anything new is
        // published.
        if (g < last) ++backwards;
        last = g;
        ++reads;
        if (finished) break;
    }
    writer.join();
    int32_t g = 0;
    EXPECT_TRUE(isWhole(exchange.acquire(), g));
    EXPECT_EQ(g, kGenerations);  // the newest is always reached
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(backwards, 0);
    EXPECT_GT(reads, 0);
}

// A card that does nothing; blocks are delivered by the test's audio thread.
class SilentCard : public AFSoundcard {
public:
    void setResamplingRate(float) override {}
    void setBufferLength(int32_t) override {}
    void setManagedDeviceMenu(PopupControl*) override {}
    void setDelegate(AFSoundcardDelegate*) override {}
    void start() override {}
    void stop() override {}
    double rateScalar() override { return 1.0; }
    void pushBuffers(float* const*, int32_t, int32_t, double) override { pushes.fetch_add(1); }
    std::atomic<int> pushes{0};
};

// Both directions get a SilentCard of their own, and there is no sound file input.
class SilentLibrary : public AudioLibrary {
    class Manager : public AFManager {
        std::unique_ptr<AFSoundcard> newInputSoundcard() override { return std::make_unique<SilentCard>(); }
        std::unique_ptr<AFSoundcard> newOutputSoundcard() override { return std::make_unique<SilentCard>(); }
    };

public:
    std::unique_ptr<AFManager> createManager() override { return std::make_unique<Manager>(); }
    std::unique_ptr<AFSoundfile> createSoundfileAsInput() override { return nullptr; }
};

// The test's main thread plays the GUI while a second thread delivers blocks of 512 samples
// without pause. The checks at the end ask only that cycles ran and that no block was refused.
TEST(SnapshotExchange, CycleRunsWhileTheGuiThreadRebuildsAndSwitches) {
    SilentLibrary library;
    WindowControls controls;
    Oscilloscope osc = testing::makeController(library, controls);
    osc.applicationDidFinishLaunching();
    AFSoundcard* card = osc.cards().input();

    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<float> left(512, 0.25f), right(512, -0.25f);
        float* buffers[2] = {left.data(), right.data()};
        while (!done.load()) osc.inputReceivedFromSoundcard(card, buffers, 2, 512);
    });
    while (osc.counters().cycles.load() == 0) std::this_thread::yield();
    // At least one cycle has run by now, so the rebuilding below overlaps a working audio thread
    // instead of finishing before it starts.
    PopupControl mode;
    for (int g = 0; g < 3000; ++g) {
        // A compile: rows rebuilt in place on the GUI side, then published whole.
        osc.network().commands().commtotal = g % 20;
        // All 20 rows are rewritten although commtotal runs from 0 to 19, so the empty table is
        // covered as well. Destinations take the values 0 to 11, where 11 lies just past the last
        // buffer, while sources stay within 0 to 10.
        for (int k = 0; k < 20; ++k) {
            osc.network().commands().cmnd0[k] = 0;
            osc.network().commands().cmnd1[k] = (g + k) % 12;
            osc.network().commands().cmnd2[k] = k % 11;
            osc.network().commands().cmnd3[k] = 999;
        }
        osc.network().setSpesw(g % 2);
        osc.network().setInten(g % 7);
        // Publishing comes after the rows and both switches are set, so that they go out together
        // as one generation.
        osc.publishNetwork();
        mode.selectTag(g % 3);
        osc.oscilloChanged(mode);
        controls.vol1.setFloatValue(static_cast<float>(g % 10) / 10.0f);
        controls.eq3.setFloatValue(static_cast<float>(g % 200));
        // Every fifth pass requests an export and the four after it cancel, so requests and
        // cancellations land at varying points of the running cycle.
        if (g % 5 == 0) {
            osc.requestWaveformExport();
        } else {
            osc.cancelWaveformExport();
        }
    }
    // The audio loop ends only on this flag, so it must be set before the join, which would
    // otherwise wait forever. The counters are read once that thread has ended.
    done = true;
    audio.join();
    EXPECT_GT(osc.counters().cycles.load(), 0u);
    EXPECT_EQ(osc.counters().refusedBlocks.load(), 0u);
}

}  // namespace
}  // namespace scopelab
