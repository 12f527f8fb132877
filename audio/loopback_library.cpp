#include "audio/loopback_library.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "app/controls.h"
#include "audio/block_exchange.h"

namespace scopelab {

class LoopbackCard;

class LoopbackDevice {
public:
    // GUI thread.
    void startInput(LoopbackCard* card);
    void stopInput(LoopbackCard* card);
    void forget(LoopbackCard* card);

    BlockExchange loop;

private:
    void clock(LoopbackCard* card, int32_t samples, float rate);

    std::mutex mutex_;
    LoopbackCard* running_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stopRequested_{false};
};

class LoopbackCard : public AFSoundcard {
public:
    LoopbackCard(std::shared_ptr<LoopbackDevice> device, bool isInput)
        : device_(std::move(device)), isInput_(isInput), staging_(std::make_unique<StereoBlock>()) {}
    ~LoopbackCard() override { device_->forget(this); }

    void setResamplingRate(float hertz) override { rate_ = hertz; }
    void setBufferLength(int32_t samples) override { samples_ = samples; }
    void setManagedDeviceMenu(PopupControl* menu) override {
        if (menu) menu->setItems({PopupItem{LoopbackLibrary::kDeviceName, 1}});
    }
    void setDelegate(AFSoundcardDelegate* delegate) override { delegate_.store(delegate); }
    void start() override {
        if (isInput_) {
            device_->startInput(this);
        } else {
            playing_.store(true, std::memory_order_release);
        }
    }
    void stop() override {
        if (isInput_) {
            device_->stopInput(this);
        } else {
            playing_.store(false, std::memory_order_release);
        }
    }
    double rateScalar() override { return 1.0; }
    void pushBuffers(float* const* buffers, int32_t numberOfBuffers, int32_t samples, double) override {
        if (isInput_ || !playing_.load(std::memory_order_acquire)) return;
        if (numberOfBuffers < 2 || !buffers || !buffers[0] || !buffers[1]) return;
        // The staging block belongs to the pushing thread; publish copies it.
        staging_->assign(buffers[0], buffers[1], samples);
        device_->loop.publish(*staging_);
    }

    AFSoundcardDelegate* delegate() const { return delegate_.load(); }
    float rate() const { return rate_; }
    int32_t samples() const { return samples_; }

private:
    std::shared_ptr<LoopbackDevice> device_;
    bool isInput_;
    float rate_ = 96000.0f;
    int32_t samples_ = 512;
    std::atomic<AFSoundcardDelegate*> delegate_{nullptr};
    std::atomic<bool> playing_{false};
    std::unique_ptr<StereoBlock> staging_;
};

void LoopbackDevice::startInput(LoopbackCard* card) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_ == card) return;
    if (thread_.joinable()) {
        stopRequested_.store(true, std::memory_order_release);
        thread_.join();
    }
    running_ = card;
    stopRequested_.store(false, std::memory_order_release);
    thread_ = std::thread(&LoopbackDevice::clock, this, card, card->samples(), card->rate());
}

void LoopbackDevice::stopInput(LoopbackCard* card) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_ != card) return;
    stopRequested_.store(true, std::memory_order_release);
    if (thread_.joinable()) thread_.join();
    running_ = nullptr;
}

void LoopbackDevice::forget(LoopbackCard* card) { stopInput(card); }

void LoopbackDevice::clock(LoopbackCard* card, int32_t samples, float rate) {
    using Clock = std::chrono::steady_clock;
    if (samples <= 0 || !(rate > 0.0f)) return;
    // The delivered arrays: the device's own, sized for any block it may run.
    const int32_t length = samples;
    auto left = std::make_unique<float[]>(static_cast<size_t>(length));
    auto right = std::make_unique<float[]>(static_cast<size_t>(length));
    float* buffers[2] = {left.get(), right.get()};
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(samples) / static_cast<double>(rate)));
    auto next = Clock::now() + period;
    bool first = true;
    while (!stopRequested_.load(std::memory_order_acquire)) {
        std::this_thread::sleep_until(next);
        if (stopRequested_.load(std::memory_order_acquire)) break;
        next += period;
        // A machine too busy to keep up skips ahead instead of bursting.
        const auto now = Clock::now();
        if (now > next + 4 * period) next = now + period;
        if (first) {
            for (int32_t j = 0; j < length; ++j) left[j] = right[j] = 0.0f;
            first = false;
        } else {
            loop.acquire().copyTo(left.get(), right.get(), length);
        }
        if (AFSoundcardDelegate* d = card->delegate()) d->inputReceivedFromSoundcard(card, buffers, 2, length);
    }
}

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

std::unique_ptr<AFManager> LoopbackLibrary::createManager() { return std::make_unique<LoopbackManager>(device_); }

std::unique_ptr<AFSoundfile> LoopbackLibrary::createSoundfileAsInput() { return nullptr; }

}  // namespace scopelab
