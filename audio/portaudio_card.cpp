/*
 * Joins one chosen device, a PortAudio stream, a JACK client or the built-in loopback, to a
 * delegate and a pusher that work in blocks of a fixed length, whatever periods the device runs
 * in. Input goes from the stream callback through the converter, when the rates differ, into a
 * block that is handed to the delegate once full. Output goes the other way: pushBuffers() stores
 * converted frames in a FIFO that the callback drains. Buffers are prepared before a stream
 * starts, and closing shuts out pushes before it ends the callbacks. Atomics carry the state
 * shared by the control, pushing, audio and watchdog threads.
 */
#include "audio/portaudio_card.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "base/controls.h"
#include "audio/portaudio_context.h"
#include "audio/portaudio_library.h"
#include "audio/realtime_priority.h"

namespace scopelab {
namespace {

// Menu tags form one run: the default is 1, devices follow from 2 in list order, and the loopback
// comes after the last of them. Three devices take 2, 3 and 4, and the loopback 5, so its tag
// moves with the device count.
constexpr int32_t kDefaultTag = 1;
constexpr int32_t kFirstDeviceTag = 2;
// Device periods are converted in pieces of this many frames at most.
constexpr size_t kScratchFrames = 8192;
// A PortAudio stream whose callbacks stop for this long (or for eight of its
// blocks, when longer) has lost its device.
constexpr double kStallSeconds = 1.0;

}  // namespace

// Shared ownership keeps the context alive as long as the card, whose destructor still needs it.
PortAudioCard::PortAudioCard(std::shared_ptr<PortAudioContext> context, bool isInput)
    : context_(std::move(context)), isInput_(isInput) {}

PortAudioCard::~PortAudioCard() {
    // Stream callbacks hold a plain pointer to this card, so they must end before anything else is
    // torn down.
    stop();
    if (menu_) {
        auto owner = context_->menuOwners.find(menu_);
        // Another card given the same menu later has replaced this entry, and that card's handler
        // has to stay.
        if (owner != context_->menuOwners.end() && owner->second == this) {
            menu_->setOnSelect(nullptr);
            context_->menuOwners.erase(owner);
        }
    }
}

// Rate and block length size the buffers and the converter when a stream opens, and the callbacks
// read them too, so both are set while the card is stopped.
void PortAudioCard::setResamplingRate(float hertz) { rate_ = hertz; }
void PortAudioCard::setBufferLength(int32_t samples) { samples_ = samples; }
// The callbacks load this pointer anew for each block, so it may change or become null while a
// stream runs. A call already begun still finishes on the old delegate.
void PortAudioCard::setDelegate(AFSoundcardDelegate* delegate) { delegate_.store(delegate); }

CardCounters PortAudioCard::counters() const {
    // The three loads are independent, so the values may come from slightly different moments.
    CardCounters c;
    c.blocks = blocks_.load(std::memory_order_relaxed);
    c.underruns = underruns_.load(std::memory_order_relaxed);
    c.overflows = overflows_.load(std::memory_order_relaxed);
    return c;
}

std::string PortAudioCard::deviceTitle() const {
    switch (choice_) {
        case Choice::Loopback: return PortAudioLibrary::kLoopbackTitle;
        case Choice::Device: return deviceTitle_;
        case Choice::SystemDefault: break;
    }
    // The system default is looked up at each call, so the title follows the device that is the
    // default now.
    const PaDevice* d = context_->defaultDevice(isInput_);
    return d ? d->title : PortAudioLibrary::kDefaultTitle;
}

// ------------------------------------------------------------- device menu

void PortAudioCard::setManagedDeviceMenu(PopupControl* menu) {
    if (!menu) return;
    menu_ = menu;
    // Taking over the entry keeps an earlier owner's destructor from removing the handler set
    // below.
    context_->menuOwners[menu] = this;
    fillMenu();
    menu->setOnSelect([this] { onMenuSelection(); });
    // The tag the menu already shows becomes the choice at once, but no stream is started here.
    applyTag(menu->selectedTag());
}

// Device i gets tag 2 + i, which applyTag() turns back into an index, so both must keep to the
// same list and order.
void PortAudioCard::fillMenu() {
    const auto& devices = context_->devices(isInput_);
    std::vector<PopupItem> items;
    items.push_back({PortAudioLibrary::kDefaultTitle, kDefaultTag});
    for (size_t i = 0; i < devices.size(); ++i) {
        items.push_back({devices[i].title, kFirstDeviceTag + static_cast<int32_t>(i)});
    }
    items.push_back({PortAudioLibrary::kLoopbackTitle, kFirstDeviceTag + static_cast<int32_t>(devices.size())});
    items.push_back({PortAudioLibrary::kRescanTitle, PortAudioLibrary::kRescanTag});
    menu_->setItems(std::move(items));
}

// Chooses the device of a menu tag; an unknown tag (a fresh menu) means the
// system default. With no device at all the loopback device is chosen.
void PortAudioCard::applyTag(int32_t tag) {
    const auto& devices = context_->devices(isInput_);
    const int32_t loopbackTag = kFirstDeviceTag + static_cast<int32_t>(devices.size());
    if (tag >= kFirstDeviceTag && tag < loopbackTag) {
        choice_ = Choice::Device;
        // The title is kept rather than the index, because a rescan can move a device to another
        // place in the list.
        deviceTitle_ = devices[static_cast<size_t>(tag - kFirstDeviceTag)].title;
    } else if (tag == loopbackTag) {
        choice_ = Choice::Loopback;
    } else if (context_->defaultDevice(isInput_)) {
        choice_ = Choice::SystemDefault;
        tag = kDefaultTag;
    } else {
        choice_ = Choice::Loopback;
        tag = loopbackTag;
        context_->report(std::string("No sound card found for ") + (isInput_ ? "input" : "output") +
                         ": using the built-in loopback device.");
    }
    // pushBuffers() sends blocks to the loopback for as long as this object exists, so one left
    // over would keep them from the real device.
    if (choice_ != Choice::Loopback) loopback_.reset();
    if (menu_ && menu_->selectedTag() != tag) menu_->showTag(tag);
}

void PortAudioCard::onMenuSelection() {
    // The code below changes the menu itself; a selection event raised by that returns here
    // instead of starting over.
    if (selecting_ || !menu_) return;
    selecting_ = true;
    const int32_t tag = menu_->selectedTag();
    if (tag == PortAudioLibrary::kRescanTag) {
        // Taken before the rescan, after which the old tag may stand for another device.
        const std::string previous = deviceTitle();
        const Choice previousChoice = choice_;
        context_->rescan();
        fillMenu();
        // Stays at the default when the device chosen before is no longer listed.
        int32_t again = kDefaultTag;
        if (previousChoice == Choice::Loopback) {
            // Computed from the new list: going from two devices to three moves the loopback from
            // tag 4 to 5.
            again = kFirstDeviceTag + static_cast<int32_t>(context_->devices(isInput_).size());
        } else if (previousChoice == Choice::Device) {
            for (const PopupItem& item : menu_->items()) {
                if (item.title == previous) again = item.tag;
            }
        }
        applyTag(again);
        menu_->showTag(again);
    } else {
        // The old stream is stopped before the choice changes, and the new device is started only
        // if the card was running.
        const bool wasRunning = running_;
        stop();
        applyTag(tag);
        if (wasRunning) start();
    }
    selecting_ = false;
}

// Null when the remembered title is not in the current list or there is no default device; start()
// then reports it and stays stopped.
const PaDevice* PortAudioCard::chosenDevice() const {
    if (choice_ == Choice::SystemDefault) return context_->defaultDevice(isInput_);
    for (const PaDevice& d : context_->devices(isInput_)) {
        if (d.title == deviceTitle_) return &d;
    }
    return nullptr;
}

// ------------------------------------------------------------ start, stop

void PortAudioCard::start() {
    // A stream whose JACK server went away is opened anew (on the server that
    // runs now, if one does).
    if (running_ && streamLost()) stop();
    // Starting a live stream again changes nothing, so a new rate or block length needs a stop
    // first.
    if (running_) return;
    if (choice_ == Choice::Loopback) {
        startLoopback();
        running_ = true;
        return;
    }
    const PaDevice* device = chosenDevice();
    if (!device) {
        reportDevice(deviceTitle(), "not available");
        return;
    }
    // A failed open leaves this false, so a later start() tries again.
    running_ = openStream(*device);
}

void PortAudioCard::stop() {
    // The loopback object is stopped but kept, and the next start reuses it. With no stream open
    // closeStream() returns at once, so stopping twice does no harm.
    if (loopback_) loopback_->stop();
    closeStream();
    running_ = false;
}

void PortAudioCard::startLoopback() {
    if (!loopback_) {
        loopback_ = isInput_ ? context_->loopback().newInputSoundcard() : context_->loopback().newOutputSoundcard();
        if (!loopback_) return;
    }
    loopback_->setResamplingRate(rate_);
    loopback_->setBufferLength(samples_);
    // The card puts itself in between as delegate, so that blocks are counted here and the real
    // delegate sees this card as the sender.
    loopback_->setDelegate(this);
    loopback_->start();
}

void PortAudioCard::inputReceivedFromSoundcard(AFSoundcard*, float* const* buffers, int32_t numberOfBuffers,
                                               int32_t samples) {
    blocks_.fetch_add(1, std::memory_order_relaxed);
    // Loaded once, so the pointer tested is the pointer called even if another thread replaces it
    // meanwhile.
    if (AFSoundcardDelegate* d = delegate_.load()) d->inputReceivedFromSoundcard(this, buffers, numberOfBuffers, samples);
}

void PortAudioCard::reportFailure(const std::string& title, PaError error) {
    std::string reason = Pa_GetErrorText(error);
    // For this code PortAudio's own text says only that the host failed; the detail is in the host
    // API's message, which may be missing or empty.
    if (error == paUnanticipatedHostError) {
        if (const PaHostErrorInfo* host = Pa_GetLastHostErrorInfo(); host && host->errorText && *host->errorText) {
            reason += std::string(": ") + host->errorText;
        }
    }
    reportDevice(title, reason);
}

bool PortAudioCard::openStream(const PaDevice& device) {
    // Written as a negated comparison so that a NaN rate is refused too.
    if (!(rate_ > 0.0f) || !std::isfinite(rate_) || samples_ <= 0) {
        context_->report("Sound card: unusable rate or block length.");
        return false;
    }
    // A copy for reports from other threads, which must name the device of this stream even if the
    // menu has moved on.
    streamTitle_ = device.title;
    goneReported_.store(false);
    return device.isJack() ? openJackStream(device) : openPortAudioStream(device);
}

bool PortAudioCard::prepareStream(const PaDevice& device, double rate) {
    deviceRate_ = rate;
    const bool convert = rate != static_cast<double>(rate_);
    const size_t block = static_cast<size_t>(samples_);
    blockLeft_ = std::make_unique<float[]>(block);
    blockRight_ = std::make_unique<float[]>(block);
    blockFill_ = 0;
    // A 512-frame block gives 8192 frames here, a 4096-frame block 16384.
    scratchFrames_ = std::max(kScratchFrames, 4 * block);
    scratchLeft_ = std::make_unique<float[]>(scratchFrames_);
    scratchRight_ = std::make_unique<float[]>(scratchFrames_);
    resampler_.reset();
    if (convert) {
        // The ratio is frames out per frame in. With the card at 44100 and the device at 48000,
        // input uses 0.91875 and output about 1.088.
        resampler_ = isInput_ ? std::make_unique<StereoResampler>(static_cast<double>(rate_) / rate, kScratchFrames)
                              : std::make_unique<StereoResampler>(rate / static_cast<double>(rate_), block);
        if (!resampler_->valid()) {
            resampler_.reset();
            reportFailure(device.title, paInvalidSampleRate);
            return false;
        }
    }
    if (!isInput_) {
        // Rounded up to whole frames: 512 frames at 44100 last 557.3 frames at 48000, so 558. The
        // FIFO then holds 8 * 558 + 8192 = 12656 frames, while onOutput() lets 558 wait beyond a
        // period.
        const size_t deviceBlock = static_cast<size_t>(std::ceil(static_cast<double>(block) * rate / rate_));
        fifo_ = std::make_unique<FrameFifo>(8 * deviceBlock + scratchFrames_);
        fifoLimit_ = deviceBlock;
    }
    // A new stream starts without credit and unprimed, so its first empty periods are not counted
    // as underruns.
    periodCredit_ = 0;
    primed_ = false;
    realtimeAsked_ = false;
    return true;
}

bool PortAudioCard::openPortAudioStream(const PaDevice& device) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device.index);
    if (!info) {
        reportFailure(device.title, paInvalidDevice);
        return false;
    }
    // A mono device stays mono: onInput() copies its channel to both sides, and onOutput() plays
    // the left one.
    channels_ = std::min(2, device.channels);
    PaStreamParameters params{};
    params.device = device.index;
    params.channelCount = channels_;
    params.sampleFormat = paFloat32 | paNonInterleaved;
    params.suggestedLatency = isInput_ ? info->defaultLowInputLatency : info->defaultLowOutputLatency;
    const PaStreamParameters* in = isInput_ ? &params : nullptr;
    const PaStreamParameters* out = isInput_ ? nullptr : &params;

    // The device at the card's rate when it takes it, else at its own rate
    // with conversion in the card.
    double rate = rate_;
    if (Pa_IsFormatSupported(in, out, rate) != paFormatIsSupported) rate = info->defaultSampleRate;
    if (!prepareStream(device, rate)) return false;
    // With a converter the blocks do not match the device's frames anyway, so PortAudio picks the
    // period; without one a period is exactly one block.
    const unsigned long framesPerBuffer =
        resampler_ ? paFramesPerBufferUnspecified : static_cast<unsigned long>(samples_);

    PaError error = Pa_OpenStream(&stream_, in, out, rate, framesPerBuffer, paClipOff | paDitherOff,
                                  &PortAudioCard::streamCallback, this);
    if (error != paNoError) {
        // Nothing was opened, so closeStream() must find nothing to close or to count.
        stream_ = nullptr;
        reportFailure(device.title, error);
        return false;
    }
    context_->streamOpened();
    // PortAudio accepts this callback only while the stream is stopped, hence before the start.
    Pa_SetStreamFinishedCallback(stream_, &PortAudioCard::streamFinished);
    // The flags are set before the start because callbacks may arrive at once, and a stale
    // stopping_ would silence the report of a lost device.
    stopping_.store(false);
    playing_.store(true);
    deviceLost_.store(false);
    error = abort_.start(stream_);
    if (error != paNoError) {
        reportFailure(device.title, error);
        closeStream();
        return false;
    }
    // At 48000, eight blocks of 512 frames last 0.085 s, so one second applies; eight of 16384
    // last 2.73 s, and that applies.
    const double stall = std::max(kStallSeconds, 8.0 * static_cast<double>(samples_) / rate);
    watchdog_ = std::make_unique<StreamWatchdog>([this] { return callbackFrames_.load(std::memory_order_relaxed); },
                                                 stall, [this] { onStreamStalled(); });
    return true;
}

// The watchdog's thread: the device went away under the stream, whose callback
// thread would otherwise spin on it until the program ends. Aborting it ends
// that thread; closeStream() then only closes the stream.
void PortAudioCard::onStreamStalled() {
    // Set before the abort, so that closeStream() does not abort a second time. Reporting before
    // the abort also makes the report from streamFinished() a repeat, which is dropped.
    deviceLost_.store(true);
    reportDeviceGone();
    abort_.abort(stream_);
}

// A JACK client's ports at the server's rate (converted in the card when the
// card runs at another), in whatever periods the server runs.
bool PortAudioCard::openJackStream(const PaDevice& device) {
    std::string error;
    // Opened before the buffers are prepared, since the server's rate and the channel count are
    // known only from the open stream. No watchdog is made: a lost server is announced through
    // jackServerLost().
    jackStream_ = context_->jack().open(isInput_, device.jackClient, this, error);
    if (!jackStream_) {
        reportDevice(device.title, error);
        return false;
    }
    channels_ = JackHost::channels(jackStream_);
    context_->streamOpened();
    if (!prepareStream(device, JackHost::sampleRate(jackStream_))) {
        // The stream is already counted as open, so it must go through closeStream() to be closed
        // and counted off.
        closeStream();
        return false;
    }
    stopping_.store(false);
    playing_.store(true);
    if (!context_->jack().start(jackStream_, error)) {
        reportDevice(device.title, error);
        closeStream();
        return false;
    }
    return true;
}

void PortAudioCard::closeStream() {
    // Makes the call harmless without a stream and keeps streamClosed() paired with a
    // streamOpened().
    if (!stream_ && !jackStream_) return;
    // No push may be under way once the stream's buffers may change.
    playing_.store(false);
    while (pushing_.load()) std::this_thread::yield();
    // Set before the stream ends, so that streamFinished() does not take this wanted end for a
    // lost device.
    stopping_.store(true);
    if (jackStream_) {
        context_->jack().close(jackStream_);
        jackStream_ = nullptr;
    } else {
        // Aborted, not stopped: Pa_StopStream waits for the callback thread to
        // end by itself, which a thread spinning on a lost device never does
        // (and the watchdog may not have seen the loss yet). What the device
        // still had queued is dropped.
        watchdog_.reset();
        // Skipped when onStreamStalled() has aborted the stream already; closing is needed in both
        // cases.
        if (!deviceLost_.load()) abort_.abort(stream_);
        Pa_CloseStream(stream_);
        stream_ = nullptr;
        deviceLost_.store(false);
    }
    context_->streamClosed();
}

void PortAudioCard::reportDevice(const std::string& title, const std::string& what) const {
    context_->report(std::string(isInput_ ? "Input" : "Output") + " device \"" + title + "\": " + what + ".");
}

// The stream ended without a stop: the device went away.
void PortAudioCard::reportDeviceGone() {
    // The watchdog, the finished callback and the JACK side can all arrive here from their own
    // threads; the exchange lets just the first one report.
    if (stopping_.load() || goneReported_.exchange(true)) return;
    reportDevice(streamTitle_, "stopped, the device is no longer available");
}

void PortAudioCard::jackServerLost() { reportDeviceGone(); }

void PortAudioCard::streamFinished(void* self) {
    auto* card = static_cast<PortAudioCard*>(self);
    // PortAudio calls this after a wanted end as well as an unwanted one; stopping_ tells them
    // apart in reportDeviceGone().
    card->abort_.ended();
    card->reportDeviceGone();
}

// ---------------------------------------------------------- audio thread

int PortAudioCard::streamCallback(const void* input, void* output, unsigned long frames,
                                  const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags flags, void* self) {
    auto* card = static_cast<PortAudioCard*>(self);
    // The sign of life the watchdog samples; when it stands still, the device counts as lost.
    card->callbackFrames_.fetch_add(frames, std::memory_order_relaxed);
    card->askRealtimeOnce();
    if (card->isInput_) {
        card->onInput(static_cast<const float* const*>(input), frames, flags);
    } else {
        // Runs before the flag is examined, so primed_ already takes this period into account.
        card->onOutput(static_cast<float* const*>(output), frames);
        // The device itself ran dry (an xrun of the sound server or driver).
        if ((flags & paOutputUnderflow) && card->primed_) card->underruns_.fetch_add(1, std::memory_order_relaxed);
    }
    return paContinue;
}

void PortAudioCard::askRealtimeOnce() {
    // One request per stream, as prepareStream() clears the flag, made from within the callback.
    if (realtimeAsked_) return;
    realtimeAsked_ = true;
    requestRealtimeScheduling();
}

void PortAudioCard::jackPeriod(float* const* buffers, int, uint32_t frames, bool xrun) {
    askRealtimeOnce();
    if (isInput_) {
        // A JACK xrun on input means lost samples, so it takes the same path as PortAudio's
        // overflow flag.
        onInput(buffers, frames, xrun ? paInputOverflow : 0);
    } else {
        onOutput(buffers, frames);
    }
}

void PortAudioCard::onInput(const float* const* in, unsigned long frames, PaStreamCallbackFlags flags) {
    // Counts callbacks that report a loss, not the frames lost.
    if (flags & paInputOverflow) overflows_.fetch_add(1, std::memory_order_relaxed);
    size_t left = frames;
    while (left > 0) {
        const size_t take = std::min(left, scratchFrames_);
        const float* l;
        const float* r;
        if (in && in[0]) {
            l = in[0] + (frames - left);
            // frames - left is how far earlier pieces got. A mono device's channel serves as both
            // left and right.
            r = (channels_ >= 2 && in[1] ? in[1] : in[0]) + (frames - left);
        } else {
            // Without input data silence is fed on, so the delegate's block cycle keeps its pace.
            std::fill_n(scratchLeft_.get(), take, 0.0f);
            l = r = scratchLeft_.get();
        }
        if (resampler_) {
            resampler_->process(l, r, take, [this](const float* a, const float* b, size_t n) { feedBlock(a, b, n); });
        } else {
            feedBlock(l, r, take);
        }
        left -= take;
    }
}

void PortAudioCard::feedBlock(const float* left, const float* right, size_t n) {
    const size_t block = static_cast<size_t>(samples_);
    while (n > 0) {
        // Takes what the current block still lacks. With blocks of 512 and periods of 480, the
        // second period gives 32 frames to finish the first block and leaves 448 in the next.
        const size_t take = std::min(n, block - blockFill_);
        std::memcpy(blockLeft_.get() + blockFill_, left, take * sizeof(float));
        std::memcpy(blockRight_.get() + blockFill_, right, take * sizeof(float));
        blockFill_ += take;
        left += take;
        right += take;
        n -= take;
        if (blockFill_ == block) {
            blockFill_ = 0;
            blocks_.fetch_add(1, std::memory_order_relaxed);
            // The same two buffers are refilled by the frames that follow, so the delegate has to
            // use or copy them before it returns.
            float* buffers[2] = {blockLeft_.get(), blockRight_.get()};
            if (AFSoundcardDelegate* d = delegate_.load()) d->inputReceivedFromSoundcard(this, buffers, 2, samples_);
        }
    }
}

void PortAudioCard::onOutput(float* const* out, unsigned long frames) {
    // A running output card calls its delegate once per block period with
    // silence, so that it can drive the block cycle on its own.
    periodCredit_ += static_cast<double>(frames) * static_cast<double>(rate_) / deviceRate_;
    // The credit keeps the fraction between periods. With 1024 device frames at 48000 and a card
    // at 44100, each period adds 940.8: the first gives one block of 512 and leaves 428.8, the
    // second gives two and leaves 345.6.
    while (periodCredit_ >= static_cast<double>(samples_)) {
        periodCredit_ -= static_cast<double>(samples_);
        // Zeroed for each call, because the delegate gets writable pointers and may have changed
        // the samples.
        std::fill_n(blockLeft_.get(), samples_, 0.0f);
        std::fill_n(blockRight_.get(), samples_, 0.0f);
        float* buffers[2] = {blockLeft_.get(), blockRight_.get()};
        // Comes before the FIFO is read, so frames the delegate pushes from within this call can
        // still play in this period.
        if (AFSoundcardDelegate* d = delegate_.load()) d->inputReceivedFromSoundcard(this, buffers, 2, samples_);
    }

    FrameFifo& fifo = *fifo_;
    const size_t available = fifo.readableFrames();
    // Underruns count once a whole period has been there (not while the
    // converters fill at the start).
    if (available >= frames) primed_ = true;
    // Keep the latency short: at most one block beyond this period waits.
    if (available > frames + fifoLimit_) {
        // The oldest frames go. With a period and a limit of 512 each and 1300 waiting, 276 are
        // skipped and 1024 stay; however many are skipped, one overflow is counted.
        fifo.skip(available - frames - fifoLimit_);
        overflows_.fetch_add(1, std::memory_order_relaxed);
    }
    float* l = out[0];
    size_t got = 0;
    if (channels_ >= 2) {
        got = fifo.read(l, out[1], frames);
    } else {
        while (got < frames) {
            const size_t want = std::min(frames - got, scratchFrames_);
            // The FIFO holds stereo frames, so a mono device reads the right channel into scratch
            // memory and ignores it, in pieces that fit there.
            const size_t read = fifo.read(l + got, scratchRight_.get(), want);
            got += read;
            if (read < want) break;
        }
    }
    if (got < frames) {
        // The device plays the whole buffer, so the part the FIFO could not fill must be
        // overwritten with silence.
        std::fill(l + got, l + frames, 0.0f);
        if (channels_ >= 2) std::fill(out[1] + got, out[1] + frames, 0.0f);
        if (primed_) underruns_.fetch_add(1, std::memory_order_relaxed);
    }
}

void PortAudioCard::pushBuffers(float* const* buffers, int32_t numberOfBuffers, int32_t samples, double scalar) {
    if (isInput_) return;
    if (loopback_) {
        loopback_->pushBuffers(buffers, numberOfBuffers, samples, scalar);
        return;
    }
    if (numberOfBuffers < 2 || !buffers || !buffers[0] || !buffers[1] || samples <= 0) return;
    // Raised before playing_ is read, while closeStream() clears playing_ before it reads
    // pushing_. With these sequentially consistent atomics at least one side sees the other:
    // either the push is skipped or the close waits for it. Weaker ordering or swapped steps would
    // let a push use buffers being replaced.
    pushing_.store(true);
    if (playing_.load()) {
        blocks_.fetch_add(1, std::memory_order_relaxed);
        const size_t n = static_cast<size_t>(samples);
        if (resampler_) {
            resampler_->process(buffers[0], buffers[1], n,
                                [this](const float* a, const float* b, size_t m) { storeOutput(a, b, m); });
        } else {
            storeOutput(buffers[0], buffers[1], n);
        }
    }
    // Every path past the raised flag must get here, or closeStream() would wait forever.
    pushing_.store(false);
}

// The converter may deliver one push in several parts, so a single push into a full FIFO can count
// more than one overflow.
void PortAudioCard::storeOutput(const float* left, const float* right, size_t n) {
    // A full ring means the device stalled: what does not fit is dropped.
    if (fifo_->write(left, right, n) < n) overflows_.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace scopelab
