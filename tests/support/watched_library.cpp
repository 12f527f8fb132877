/*
 * Wraps an audio library level by level: createManager hands out a WatchedManager, and the cards
 * that manager makes come back inside WatchedCards. Control calls pass straight down to the inner
 * card, while audio blocks come up from it into the WatchedCard, which brackets the delegate's
 * work with the hooks and then adds to a counter in the shared WatchedLibrary. Managers and cards
 * keep a plain reference to that library, so it must outlive them.
 */
#include "tests/support/watched_library.h"

namespace scopelab::testing {
namespace {

class WatchedCard : public AFSoundcard, private AFSoundcardDelegate {
public:
    WatchedCard(WatchedLibrary& library, std::unique_ptr<AFSoundcard> inner, bool input)
        : library_(library), inner_(std::move(inner)), input_(input) {}
    ~WatchedCard() override { inner_.reset(); }  // its thread ends before the wrapper goes

    void setResamplingRate(float hertz) override { inner_->setResamplingRate(hertz); }
    void setBufferLength(int32_t samples) override { inner_->setBufferLength(samples); }
    void setSafety(int32_t level) override { inner_->setSafety(level); }
    void setManagedDeviceMenu(PopupControl* menu) override { inner_->setManagedDeviceMenu(menu); }
    void setDelegate(AFSoundcardDelegate* delegate) override {
        delegate_ = delegate;
        // The inner card calls this wrapper back, not the real delegate. The delegate is stored
        // first, so it is in place before the inner card learns of the wrapper; null is passed on
        // as null.
        inner_->setDelegate(delegate ? static_cast<AFSoundcardDelegate*>(this) : nullptr);
    }
    void start() override { inner_->start(); }
    void stop() override { inner_->stop(); }
    double rateScalar() override { return inner_->rateScalar(); }
    void pushBuffers(float* const* buffers, int32_t numberOfBuffers, int32_t samples, double scalar) override {
        inner_->pushBuffers(buffers, numberOfBuffers, samples, scalar);
    }
    CardCounters counters() const override { return inner_->counters(); }

private:
    void inputReceivedFromSoundcard(AFSoundcard*, float* const* buffers, int32_t numberOfBuffers,
                                    int32_t samples) override {
        const CallbackHooks& hooks = library_.hooks();
        // Input cards are hooked whatever inputOnly says; an output card is hooked only while
        // inputOnly is false.
        const bool hooked = input_ || !hooks.inputOnly;
        if (hooked && hooks.enter) hooks.enter();
        // The wrapper names itself as the sender, so the delegate sees the same pointer the
        // manager handed out and not the inner card.
        delegate_->inputReceivedFromSoundcard(this, buffers, numberOfBuffers, samples);
        // The count follows the leave hook and so falls outside the hooked stretch. Relaxed order
        // keeps the increments exact but publishes no other data.
        if (hooked && hooks.leave) hooks.leave();
        (input_ ? library_.inputCallbacks : library_.outputCallbacks).fetch_add(1, std::memory_order_relaxed);
    }

    WatchedLibrary& library_;
    std::unique_ptr<AFSoundcard> inner_;
    const bool input_;
    AFSoundcardDelegate* delegate_ = nullptr;
};

class WatchedManager : public AFManager {
public:
    WatchedManager(WatchedLibrary& library, std::unique_ptr<AFManager> inner)
        : library_(library), inner_(std::move(inner)) {}
    std::unique_ptr<AFSoundcard> newInputSoundcard() override { return wrap(inner_->newInputSoundcard(), true); }
    std::unique_ptr<AFSoundcard> newOutputSoundcard() override { return wrap(inner_->newOutputSoundcard(), false); }

private:
    std::unique_ptr<AFSoundcard> wrap(std::unique_ptr<AFSoundcard> card, bool input) {
        // A null card stays null, so a caller can still tell that creation failed.
        if (!card) return nullptr;
        return std::make_unique<WatchedCard>(library_, std::move(card), input);
    }
    WatchedLibrary& library_;
    std::unique_ptr<AFManager> inner_;
};

}  // namespace

WatchedLibrary::WatchedLibrary(AudioLibrary& inner, CallbackHooks hooks) : inner_(inner), hooks_(hooks) {
    // The inner library reports and chooses through this one's handlers.
    inner_.setMessageHandler([this](const std::string& m) { report(m); });
    // The chooser is looked up at each call, so one set on this library later is still found; with
    // none set the answer is nullopt.
    inner_.setFileChooser([this]() -> std::optional<std::string> {
        return fileChooser() ? fileChooser()() : std::nullopt;
    });
}

std::unique_ptr<AFManager> WatchedLibrary::createManager() {
    auto inner = inner_.createManager();
    if (!inner) return nullptr;
    return std::make_unique<WatchedManager>(*this, std::move(inner));
}

// Sound files are passed through unwrapped: they are neither counted nor hooked.
std::unique_ptr<AFSoundfile> WatchedLibrary::createSoundfileAsInput() { return inner_.createSoundfileAsInput(); }

}  // namespace scopelab::testing
