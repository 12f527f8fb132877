/*
 * Makes, starts, stops and releases the sound cards and the sound file. Sound-card mode goes
 * through open() and start(); a switch to a sound file goes through dropAll(), which moves the
 * running objects into the kept lists, and then openForSoundFile(). terminate() ends both modes.
 * Either card may be null at any point, so each use is guarded.
 */
#include "app/card_lifecycle.h"

namespace scopelab {

CardLifecycle::CardLifecycle(AudioLibrary& library, AFSoundcardDelegate& delegate,
                             std::atomic<uint64_t>& generation)
    : library_(library), delegate_(delegate), generation_(generation) {}

void CardLifecycle::open(const CardSettings& settings) {
    generation_.fetch_add(1, std::memory_order_relaxed);
    // A start() that follows is then no restart and does not count the generation a second time.
    stopped_ = false;
    manager_ = library_.createManager();
    input_.reset(manager_ ? manager_->newInputSoundcard() : nullptr);
    if (input_) {
        input_->setResamplingRate(settings.rate);
        input_->setBufferLength(settings.blockLength);
        input_->setSafety(settings.outputSafety);
        input_->setManagedDeviceMenu(settings.inputMenu);
        input_->setDelegate(&delegate_);
    }
    // Replaces the input card's manager, so manager() returns the output card's from here on.
    manager_ = library_.createManager();
    output_.reset(manager_ ? manager_->newOutputSoundcard() : nullptr);
    if (output_) {
        output_->setResamplingRate(settings.rate);
        output_->setBufferLength(settings.blockLength);
        output_->setSafety(settings.outputSafety);
        output_->setDelegate(&delegate_);
        output_->setManagedDeviceMenu(settings.outputMenu);
    }
}

// Stops nothing and leaves the dropped objects kept; running cards have to be stopped first.
void CardLifecycle::close() {
    input_.reset();
    output_.reset();
    manager_.reset();
    soundFile_.reset();
    buttonLock_.reset();
}

void CardLifecycle::start() {
    // Cards started again after a stop run on a path of their own; a start
    // of running cards changes nothing.
    if (stopped_) generation_.fetch_add(1, std::memory_order_relaxed);
    stopped_ = false;
    if (input_) input_->start();
    if (output_) output_->start();
}

void CardLifecycle::stop() {
    stopped_ = true;
    if (input_) input_->stop();
    if (output_) output_->stop();
}

void CardLifecycle::stopAndClose() {
    stop();
    close();
}

// drop() clears the pointer the audio thread reads before ownership moves. Empty slots are
// skipped, so the kept lists hold no null and stopAll() can call each card unchecked.
void CardLifecycle::dropAll() {
    if (auto f = soundFile_.drop()) droppedSoundFiles_.push_back(std::move(f));
    if (auto card = input_.drop()) droppedCards_.push_back(std::move(card));
    if (auto card = output_.drop()) droppedCards_.push_back(std::move(card));
}

// Replacing a card or file still in place would destroy it, so dropAll() has to come first. When
// this returns false the button lock has already been renewed.
bool CardLifecycle::openForSoundFile(const CardSettings& settings) {
    buttonLock_ = std::make_unique<TryLock>();
    manager_ = library_.createManager();
    if (!manager_) return false;
    output_.reset(manager_->newOutputSoundcard());
    if (output_) {
        output_->setResamplingRate(settings.rate);
        output_->setBufferLength(settings.blockLength);
        output_->setDelegate(&delegate_);
        output_->setManagedDeviceMenu(settings.outputMenu);
    }
    soundFile_.reset(library_.createSoundfileAsInput());
    if (soundFile_) soundFile_->setResamplingRate(settings.rate);
    return true;
}

void CardLifecycle::stopAll() {
    stop();
    for (auto& card : droppedCards_) card->stop();
}

// Stopping comes before releasing, so that no card is destroyed while still running. A second call
// finds everything empty and does no harm.
void CardLifecycle::terminate() {
    stopAll();
    close();
    droppedCards_.clear();
    droppedSoundFiles_.clear();
}

}  // namespace scopelab
