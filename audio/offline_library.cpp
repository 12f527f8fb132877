/*
 * Simulates input and output sound cards whose time advances only when runBlock() is called. The
 * library, its managers and their cards share one device object through shared pointers, so it
 * lives as long as its last holder. Cards enter themselves in the device's list, and runBlock()
 * picks the started ones from it and calls their delegates. What a delegate pushes to an output
 * card is kept in the device and, looped back, becomes the input of the next runBlock().
 */
#include "audio/offline_library.h"

#include <algorithm>

#include "base/controls.h"
#include "audio/read_ahead_soundfile.h"

namespace scopelab {

class OfflineCard;

class OfflineDevice {
public:
    // In the initialisers the inner names mean the parameters, so the argument is what gets moved.
    OfflineDevice(std::unique_ptr<OfflineInput> input, bool loopback)
        : input(std::move(input)), loopback(loopback) {}

    std::unique_ptr<OfflineInput> input;
    bool loopback;
    OfflineLibrary::OutputSink sink;
    // Not owned: a card adds itself when constructed and removes itself when destroyed.
    std::vector<OfflineCard*> cards;  // every live card, oldest first
    std::vector<float> previousLeft, previousRight;  // what was pushed in the last period
    std::vector<float> pushedLeft, pushedRight;      // what is pushed in this period
    bool pushedThisPeriod = false;
};

class OfflineCard : public AFSoundcard {
public:
    OfflineCard(std::shared_ptr<OfflineDevice> device, bool isInput) : device_(std::move(device)), isInput_(isInput) {
        device_->cards.push_back(this);
    }
    ~OfflineCard() override {
        auto& cards = device_->cards;
        // Keeps the order of the remaining cards, on which runBlock() relies to find the newest.
        cards.erase(std::remove(cards.begin(), cards.end(), this), cards.end());
    }

    void setResamplingRate(float hertz) override { rate_ = hertz; }
    void setBufferLength(int32_t samples) override { samples_ = samples; }
    void setManagedDeviceMenu(PopupControl* menu) override {
        if (menu) menu->setItems({PopupItem{OfflineLibrary::kDeviceName, 1}});
    }
    void setDelegate(AFSoundcardDelegate* delegate) override { delegate_ = delegate; }
    void start() override { running_ = true; }
    void stop() override { running_ = false; }
    double rateScalar() override { return 1.0; }
    void pushBuffers(float* const* buffers, int32_t numberOfBuffers, int32_t samples, double) override {
        // A push to a stopped output card is ignored, so it reaches neither the loop nor the sink.
        if (isInput_ || !running_ || numberOfBuffers < 2 || samples <= 0) return;
        const float* l = buffers[0];
        const float* r = buffers[1];
        // Replaces an earlier push of the same period: the loop carries only the last one, while
        // the sink gets each.
        device_->pushedLeft.assign(l, l + samples);
        device_->pushedRight.assign(r, r + samples);
        device_->pushedThisPeriod = true;
        if (device_->sink) device_->sink(l, r, samples);
    }

    // Looped back, the device's one block is the output's share of the loop;
    // an input from a file is no loop.
    CardCounters counters() const override {
        CardCounters c;
        c.latency.known = device_->loopback;
        if (!isInput_ && device_->loopback) c.latency.server = samples_;
        return c;
    }

    bool isInput() const { return isInput_; }
    bool running() const { return running_; }
    float rate() const { return rate_; }
    int32_t samples() const { return samples_; }
    AFSoundcardDelegate* delegate() const { return delegate_; }

private:
    std::shared_ptr<OfflineDevice> device_;
    bool isInput_;
    bool running_ = false;
    float rate_ = 96000.0f;
    int32_t samples_ = 512;
    AFSoundcardDelegate* delegate_ = nullptr;
};

// Cards from different managers of one library meet on the same device, so they can loop to each
// other.
class OfflineManager : public AFManager {
public:
    explicit OfflineManager(std::shared_ptr<OfflineDevice> device) : device_(std::move(device)) {}
    std::unique_ptr<AFSoundcard> newInputSoundcard() override { return std::make_unique<OfflineCard>(device_, true); }
    std::unique_ptr<AFSoundcard> newOutputSoundcard() override {
        return std::make_unique<OfflineCard>(device_, false);
    }

private:
    std::shared_ptr<OfflineDevice> device_;
};

OfflineLibrary::OfflineLibrary(std::unique_ptr<OfflineInput> input, bool loopback)
    : device_(std::make_shared<OfflineDevice>(std::move(input), loopback)) {}

OfflineLibrary::~OfflineLibrary() = default;

std::unique_ptr<AFManager> OfflineLibrary::createManager() { return std::make_unique<OfflineManager>(device_); }

std::unique_ptr<AFSoundfile> OfflineLibrary::createSoundfileAsInput() {
    return std::make_unique<ReadAheadSoundfile>(*this, ReadAheadSoundfile::Mode::Synchronous);
}

// The sink sits on the shared device, so it also takes effect for cards created earlier.
void OfflineLibrary::setOutputSink(OutputSink sink) { device_->sink = std::move(sink); }

bool OfflineLibrary::runBlock() {
    OfflineDevice& d = *device_;
    // The newest started input card delivers the period's input; every started
    // output card then delivers a silent block, so it can drive the cycle.
    OfflineCard* card = nullptr;
    std::vector<OfflineCard*> outputs;
    for (OfflineCard* c : d.cards) {
        if (c->isInput() && c->running()) card = c;
        if (!c->isInput() && c->running() && c->samples() > 0) outputs.push_back(c);
    }
    // The swap reuses the allocations but leaves an older block in the pushed buffers. Without a
    // new push that old block would come round on the next call, so the flag, not the buffer size,
    // decides whether there is anything to loop.
    d.previousLeft.swap(d.pushedLeft);
    d.previousRight.swap(d.pushedRight);
    if (!d.pushedThisPeriod) {
        d.previousLeft.clear();
        d.previousRight.clear();
    }
    // Cleared before any delegate runs, so that pushes made during the deliveries below count for
    // the next call.
    d.pushedThisPeriod = false;
    bool delivered = false;

    // If the newest started input card has no block length, no input is delivered; an older card
    // does not step in.
    if (card && card->samples() > 0) {
        const int32_t n = card->samples();
        std::vector<float> left(static_cast<size_t>(n), 0.0f), right(static_cast<size_t>(n), 0.0f);
        if (d.loopback) {
            // Block lengths may differ: 256 pushed samples fill the first half of a 512 block and
            // the rest stays silent, while of 1024 pushed only the first 512 are heard.
            const size_t have = std::min(d.previousLeft.size(), left.size());
            std::copy_n(d.previousLeft.begin(), have, left.begin());
            std::copy_n(d.previousRight.begin(), have, right.begin());
        } else if (d.input) {
            d.input->read(left.data(), right.data(), n, static_cast<int32_t>(card->rate()));
        }
        float* buffers[2] = {left.data(), right.data()};
        if (AFSoundcardDelegate* delegate = card->delegate()) {
            delegate->inputReceivedFromSoundcard(card, buffers, 2, n);
        }
        // Set even when the card has no delegate.
        delivered = true;
    }
    for (OfflineCard* out : outputs) {
        const int32_t n = out->samples();
        // Fresh zeros for each card, so samples a delegate writes into its buffers do not reach
        // the next one.
        std::vector<float> left(static_cast<size_t>(n), 0.0f), right(static_cast<size_t>(n), 0.0f);
        float* buffers[2] = {left.data(), right.data()};
        if (AFSoundcardDelegate* delegate = out->delegate()) delegate->inputReceivedFromSoundcard(out, buffers, 2, n);
    }
    return delivered || !outputs.empty();
}

}  // namespace scopelab
