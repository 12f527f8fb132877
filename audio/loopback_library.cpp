/*
 * Emulates a sound card in software: blocks pushed to an output card come back from an input card
 * made over the same device. The pushing thread publishes each block into the shared
 * BlockExchange, and the input card's clock thread acquires it. Every started card has its own
 * LoopbackClock, whose thread calls LoopbackCard::tick once per block period to pass samples to
 * the delegate. Rate and block length are handed to the clock when it starts, so they must be set
 * before start().
 */
#include "audio/loopback_library.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "base/controls.h"
#include "audio/block_exchange.h"
#include "audio/read_ahead_soundfile.h"

namespace scopelab {

class LoopbackDevice {
public:
    BlockExchange loop;
};

// The clock of one running card: one block per block period on its own thread.
class LoopbackClock {
public:
    using Tick = void (*)(void* owner, float* left, float* right, int32_t samples, bool first);

    void start(void* owner, Tick tick, int32_t samples, float rate) {
        stop();
        // Written as a negation so that a NaN rate is refused too; the clock then stays stopped
        // and the caller is not told.
        if (samples <= 0 || !(rate > 0.0f)) return;
        // stop() has just left the flag true; without clearing it first, the new thread would
        // leave its loop before the first tick.
        stopRequested_.store(false, std::memory_order_release);
        thread_ = std::thread(&LoopbackClock::run, this, owner, tick, samples, rate);
    }
    void stop() {
        stopRequested_.store(true, std::memory_order_release);
        // After the join no tick can be running. The thread cannot join itself, so a tick must not
        // stop its own clock.
        if (thread_.joinable()) thread_.join();
    }
    bool running() const { return thread_.joinable(); }

private:
    void run(void* owner, Tick tick, int32_t samples, float rate) {
        using Clock = std::chrono::steady_clock;
        // The delivered arrays: the clock's own.
        auto left = std::make_unique<float[]>(static_cast<size_t>(samples));
        auto right = std::make_unique<float[]>(static_cast<size_t>(samples));
        const auto period = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(static_cast<double>(samples) / static_cast<double>(rate)));
        // Deadlines advance from the previous deadline, not from the time of waking, so late
        // wake-ups do not add up to drift. 512 samples at 96000 Hz give about 5.33 ms.
        auto next = Clock::now() + period;
        bool first = true;
        while (!stopRequested_.load(std::memory_order_acquire)) {
            std::this_thread::sleep_until(next);
            if (stopRequested_.load(std::memory_order_acquire)) break;
            next += period;
            // A machine too busy to keep up skips ahead instead of bursting.
            const auto now = Clock::now();
            // `next` is already one period on, so this resets only when more than five periods
            // late, about 26.7 ms at 512 samples and 96000 Hz. Shorter delays are caught up by
            // ticks without sleep.
            if (now > next + 4 * period) next = now + period;
            tick(owner, left.get(), right.get(), samples, first);
            first = false;
        }
    }

    std::thread thread_;
    std::atomic<bool> stopRequested_{false};
};

class LoopbackCard : public AFSoundcard {
public:
    LoopbackCard(std::shared_ptr<LoopbackDevice> device, bool isInput)
        : device_(std::move(device)), isInput_(isInput), staging_(std::make_unique<StereoBlock>()) {}
    ~LoopbackCard() override { stop(); }

    void setResamplingRate(float hertz) override { rate_ = hertz; }
    void setBufferLength(int32_t samples) override { samples_ = samples; }
    void setManagedDeviceMenu(PopupControl* menu) override {
        if (menu) menu->setItems({PopupItem{LoopbackLibrary::kDeviceName, 1}});
    }
    // Can change while the clock runs, but a tick that has already loaded the old pointer may
    // still call it; the old delegate must live until stop() returns.
    void setDelegate(AFSoundcardDelegate* delegate) override { delegate_.store(delegate); }
    void start() override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!isInput_) playing_.store(true, std::memory_order_release);
        // A running clock keeps its old rate and block length; new ones need a stop() first.
        if (!clock_.running()) clock_.start(this, &LoopbackCard::tick, samples_, rate_);
    }
    void stop() override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!isInput_) playing_.store(false, std::memory_order_release);
        clock_.stop();
        // The clock's thread read the loop; the next started card's reads it.
        if (isInput_) device_->loop.handOverReader();
    }
    double rateScalar() override { return 1.0; }
    void pushBuffers(float* const* buffers, int32_t numberOfBuffers, int32_t samples, double) override {
        if (isInput_ || !playing_.load(std::memory_order_acquire)) return;
        if (numberOfBuffers < 2 || !buffers || !buffers[0] || !buffers[1]) return;
        // The staging block belongs to the pushing thread; publish copies it.
        staging_->assign(buffers[0], buffers[1], samples);
        device_->loop.publish(*staging_);
        pushed_.fetch_add(1, std::memory_order_relaxed);
    }
    CardCounters counters() const override {
        CardCounters c;
        // An input counts its clock's periods, silent ones included; an output counts only the
        // blocks it accepted, not its ticks.
        c.blocks = isInput_ ? delivered_.load(std::memory_order_relaxed) : pushed_.load(std::memory_order_relaxed);
        // The device's one block, the output's share of the loop.
        c.latency.known = true;
        if (!isInput_) c.latency.server = samples_;
        return c;
    }

private:
    // An input card delivers the block pushed one period earlier (silence at
    // first); an output card delivers silence, so that it can drive the cycle.
    static void tick(void* owner, float* left, float* right, int32_t samples, bool first) {
        auto* card = static_cast<LoopbackCard*>(owner);
        // `first` is true again after each restart, so an input never opens with a block left in
        // the loop from before.
        if (first || !card->isInput_) {
            for (int32_t j = 0; j < samples; ++j) left[j] = right[j] = 0.0f;
        } else {
            card->device_->loop.acquire().copyTo(left, right, samples);
        }
        card->delivered_.fetch_add(1, std::memory_order_relaxed);
        // The next tick overwrites these arrays, so a delegate must copy what it wants to keep.
        float* buffers[2] = {left, right};
        if (AFSoundcardDelegate* d = card->delegate_.load()) d->inputReceivedFromSoundcard(card, buffers, 2, samples);
    }

    std::shared_ptr<LoopbackDevice> device_;
    bool isInput_;
    float rate_ = 96000.0f;
    int32_t samples_ = 512;
    std::atomic<AFSoundcardDelegate*> delegate_{nullptr};
    std::atomic<bool> playing_{false};
    std::atomic<uint64_t> delivered_{0}, pushed_{0};
    std::unique_ptr<StereoBlock> staging_;
    std::mutex mutex_;  // start and stop; the clock thread never takes it
    LoopbackClock clock_;
};

class LoopbackManager : public AFManager {
public:
    explicit LoopbackManager(std::shared_ptr<LoopbackDevice> device) : device_(std::move(device)) {}
    std::unique_ptr<AFSoundcard> newInputSoundcard() override {
        return std::make_unique<LoopbackCard>(device_, true);
    }
    std::unique_ptr<AFSoundcard> newOutputSoundcard() override {
        return std::make_unique<LoopbackCard>(device_, false);
    }

private:
    std::shared_ptr<LoopbackDevice> device_;
};

LoopbackLibrary::LoopbackLibrary() : device_(std::make_shared<LoopbackDevice>()) {}
LoopbackLibrary::~LoopbackLibrary() = default;

// Managers from repeated calls share one device, so their cards are all on the same loop.
std::unique_ptr<AFManager> LoopbackLibrary::createManager() { return std::make_unique<LoopbackManager>(device_); }

std::unique_ptr<AFSoundfile> LoopbackLibrary::createSoundfileAsInput() {
    return std::make_unique<ReadAheadSoundfile>(*this, ReadAheadSoundfile::Mode::ReaderThread);
}

}  // namespace scopelab
