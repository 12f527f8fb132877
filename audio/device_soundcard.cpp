#include "audio/device_soundcard.h"

#include <sched.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <thread>

#include "audio/portaudio_context.h"
#include "audio/portaudio_library.h"
#include "audio/realtime_priority.h"

namespace scopelab {
namespace {

// A PortAudio stream whose callbacks stop for this long (or for eight of its
// blocks, when longer) has lost its device.
constexpr double kStallSeconds = 1.0;

}  // namespace

DeviceSoundcard::DeviceSoundcard(std::shared_ptr<PortAudioContext> context, bool isInput)
    : context_(std::move(context)), isInput_(isInput), menu_(*context_, isInput) {}

// The menu lets go of its control after the stream has stopped.
DeviceSoundcard::~DeviceSoundcard() { stop(); }

void DeviceSoundcard::setResamplingRate(float hertz) { rate_ = hertz; }
void DeviceSoundcard::setBufferLength(int32_t samples) { samples_ = samples; }
void DeviceSoundcard::setDelegate(AFSoundcardDelegate* delegate) { delegate_.store(delegate); }

CardCounters DeviceSoundcard::counters() const {
    CardCounters c;
    c.blocks = blocks_.load(std::memory_order_relaxed);
    // Periods a stream lost or repeated without a flag are dropouts too, one
    // for each time they were found, as a flagged xrun is one however long.
    const uint64_t slips = clock_.slipEvents();
    c.underruns = pacer_.underruns() + (isInput_ ? 0 : slips);
    c.overflows = overflows_.load(std::memory_order_relaxed) + pacer_.overflows() + (isInput_ ? slips : 0);
    c.foundLate = slips;
    c.foundLateBySeconds = clock_.foundLateBySeconds();
    const double rate = timeline_.rate();
    if (!isInput_ && rate > 0 && paced_.load(std::memory_order_relaxed)) {
        c.slackSeconds = static_cast<double>(pacer_.slackFrames()) / rate;
        c.slackBoundSeconds = static_cast<double>(pacer_.slackBoundFrames()) / rate;
    }
    c.periodBlocks = static_cast<int32_t>(periodBlocks_.load(std::memory_order_relaxed));
    if (const uint32_t frames = jackFrames_.load(std::memory_order_relaxed); frames > 0 && rate > 0) {
        const double period = static_cast<double>(frames) / rate;
        const double least = leastPeriod_.load(std::memory_order_relaxed);
        if (period < least - 1e-9) {
            c.shortServerPeriodSeconds = period;
            c.leastPeriodSeconds = least;
        }
    }
    const int policy = timeline_.policy();
    c.realtime = policy < 0 ? -1 : policy == SCHED_FIFO || policy == SCHED_RR ? 1 : 0;
    c.latency = knownLatency();
    return c;
}

PathLatency DeviceSoundcard::knownLatency() const {
    if (loopback_) return loopback_->counters().latency;
    const int64_t server = serverLatency_.load(std::memory_order_relaxed);
    if (server < 0) return {};
    PathLatency l;
    l.server = server;
    if (isInput_) {
        l.periods = inputPeriod_.load(std::memory_order_relaxed);
        l.known = l.periods >= 0;
        return l;
    }
    const int64_t fill = pacer_.latencyFrames();
    const double rate = timeline_.rate();
    if (fill < 0 || !(rate > 0) || !paced_.load(std::memory_order_relaxed)) return {};
    l.pacer = std::llround(static_cast<double>(fill) * static_cast<double>(rate_) / rate);
    l.known = true;
    return l;
}

// ------------------------------------------------------------- device menu

void DeviceSoundcard::setManagedDeviceMenu(PopupControl* menu) {
    if (!menu) return;
    menu_.attach(menu, this, [this](int32_t tag) { onDeviceChosen(tag); });
    if (menu_.choice() != DeviceMenu::Choice::Loopback) loopback_.reset();
}

void DeviceSoundcard::onDeviceChosen(int32_t tag) {
    const bool wasRunning = running_;
    stop();
    menu_.choose(tag);
    if (menu_.choice() != DeviceMenu::Choice::Loopback) loopback_.reset();
    if (wasRunning) start();
}

// ------------------------------------------------------------ start, stop

void DeviceSoundcard::start() {
    // A stream whose JACK server went away is opened anew (on the server that
    // runs now, if one does).
    if (running_ && streamLost()) stop();
    if (running_) return;
    if (menu_.choice() == DeviceMenu::Choice::Loopback) {
        startLoopback();
        running_ = true;
        return;
    }
    const PaDevice* device = menu_.chosenDevice();
    if (!device) {
        reportDevice(deviceTitle(), "not available");
        return;
    }
    running_ = openStream(*device);
}

void DeviceSoundcard::stop() {
    // From here on no cycle of this input is to be waited for.
    if (servingCounted_) context_->inputStopping();
    servingCounted_ = false;
    if (loopback_) loopback_->stop();
    closeStream();
    running_ = false;
}

void DeviceSoundcard::startLoopback() {
    paced_.store(false, std::memory_order_relaxed);
    if (!loopback_) {
        loopback_ = isInput_ ? context_->loopback().newInputSoundcard() : context_->loopback().newOutputSoundcard();
        if (!loopback_) return;
    }
    loopback_->setResamplingRate(rate_);
    loopback_->setBufferLength(samples_);
    loopback_->setDelegate(this);
    loopback_->start();
    noteServing();
}

void DeviceSoundcard::inputReceivedFromSoundcard(AFSoundcard*, float* const* buffers, int32_t numberOfBuffers,
                                               int32_t samples) {
    blocks_.fetch_add(1, std::memory_order_relaxed);
    if (AFSoundcardDelegate* d = delegate_.load()) d->inputReceivedFromSoundcard(this, buffers, numberOfBuffers, samples);
}

void DeviceSoundcard::reportFailure(const std::string& title, PaError error) {
    std::string reason = Pa_GetErrorText(error);
    if (error == paUnanticipatedHostError) {
        if (const PaHostErrorInfo* host = Pa_GetLastHostErrorInfo(); host && host->errorText && *host->errorText) {
            reason += std::string(": ") + host->errorText;
        }
    }
    reportDevice(title, reason);
}

bool DeviceSoundcard::openStream(const PaDevice& device) {
    if (!(rate_ > 0.0f) || !std::isfinite(rate_) || samples_ <= 0) {
        context_->report("Sound card: unusable rate or block length.");
        return false;
    }
    streamTitle_ = device.title;
    goneReported_.store(false);
    return device.isJack() ? openJackStream(device) : openPortAudioStream(device);
}

bool DeviceSoundcard::prepareStream(const PaDevice& device, double rate) {
    deviceRate_ = rate;
    const size_t block = static_cast<size_t>(samples_);
    const double cardRate = static_cast<double>(rate_);
    realtimeAsked_ = false;
    inputStopsAtStart_ = context_->inputStops();
    timeline_.reset(rate);
    clock_.reset(rate);
    const size_t deviceBlock = static_cast<size_t>(std::ceil(static_cast<double>(block) * rate / cardRate));
    // A PortAudio stream without conversion runs periods of whole blocks, as
    // many as the safety level's least period asks (the input's the same, so
    // the pushes come that many blocks at a time).
    const bool portAudio = jackStream_ == nullptr;
    const size_t blocks = portAudio && rate == cardRate ? periodBlocks(safety_, rate, block) : 1;
    periodBlocks_.store(blocks, std::memory_order_relaxed);
    const OutputPacer::Slack slack = slackFor(safety_, rate, deviceBlock, portAudio, blocks);
    if (isInput_ ? gatherer_.prepare(block, rate, cardRate) : pacer_.prepare(block, cardRate, rate, slack)) {
        paced_.store(!isInput_, std::memory_order_relaxed);
        return true;
    }
    reportFailure(device.title, paInvalidSampleRate);
    return false;
}

bool DeviceSoundcard::openPortAudioStream(const PaDevice& device) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device.index);
    if (!info) {
        reportFailure(device.title, paInvalidDevice);
        return false;
    }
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
    const unsigned long framesPerBuffer =
        resampling() ? paFramesPerBufferUnspecified : static_cast<unsigned long>(samples_) * periodBlocks_.load(std::memory_order_relaxed);

    PaError error = Pa_OpenStream(&stream_, in, out, rate, framesPerBuffer, paClipOff | paDitherOff,
                                  &DeviceSoundcard::streamCallback, this);
    if (error != paNoError) {
        stream_ = nullptr;
        reportFailure(device.title, error);
        return false;
    }
    context_->streamOpened();
    // The latency PortAudio states for the stream, and the input's period.
    if (const PaStreamInfo* info = Pa_GetStreamInfo(stream_)) {
        const double seconds = isInput_ ? info->inputLatency : info->outputLatency;
        const double frames = std::clamp(seconds * static_cast<double>(rate_), 0.0, 1e9);
        serverLatency_.store(std::isfinite(frames) ? std::llround(frames) : 0, std::memory_order_relaxed);
    }
    inputPeriod_.store(framesPerBuffer == paFramesPerBufferUnspecified ? 0 : static_cast<int64_t>(framesPerBuffer),
                       std::memory_order_relaxed);
    Pa_SetStreamFinishedCallback(stream_, &DeviceSoundcard::streamFinished);
    stopping_.store(false);
    playing_.store(true);
    deviceLost_.store(false);
    error = abort_.start(stream_);
    if (error != paNoError) {
        reportFailure(device.title, error);
        closeStream();
        return false;
    }
    noteServing();
    const double stall = std::max(kStallSeconds, 8.0 * static_cast<double>(samples_) / rate);
    watchdog_ = std::make_unique<StreamWatchdog>([this] { return callbackFrames_.load(std::memory_order_relaxed); },
                                                 stall, [this] { onStreamStalled(); });
    return true;
}

// The watchdog's thread: the device went away under the stream, whose callback
// thread would otherwise spin on it until the program ends. Aborting it ends
// that thread; closeStream() then only closes the stream.
void DeviceSoundcard::onStreamStalled() {
    deviceLost_.store(true);
    reportDeviceGone();
    abort_.abort(stream_);
}

// A JACK client's ports at the server's rate (converted in the card when the
// card runs at another), in whatever periods the server runs.
bool DeviceSoundcard::openJackStream(const PaDevice& device) {
    const Result<JackHost::Stream*> opened = context_->jack().open(isInput_, device.jackClient, this);
    if (!opened.ok()) {
        reportDevice(device.title, opened.message());
        return false;
    }
    jackStream_ = *opened;
    channels_ = JackHost::channels(jackStream_);
    leastPeriod_.store(leastPeriodSeconds(safety_), std::memory_order_relaxed);
    context_->streamOpened();
    if (!prepareStream(device, JackHost::sampleRate(jackStream_))) {
        closeStream();
        return false;
    }
    stopping_.store(false);
    playing_.store(true);
    if (Status started = context_->jack().start(jackStream_); !started.ok()) {
        reportDevice(device.title, started.message());
        closeStream();
        return false;
    }
    noteServing();
    // The ports' latency as the server states it once they are connected,
    // and its period, at the card's rate.
    const double toCard = static_cast<double>(rate_) / deviceRate_;
    serverLatency_.store(std::llround(static_cast<double>(JackHost::latency(jackStream_)) * toCard),
                         std::memory_order_relaxed);
    inputPeriod_.store(std::llround(static_cast<double>(JackHost::period(jackStream_)) * toCard),
                       std::memory_order_relaxed);
    return true;
}

void DeviceSoundcard::noteServing() {
    if (!isInput_ || servingCounted_) return;
    context_->inputServing();
    servingCounted_ = true;
}

void DeviceSoundcard::closeStream() {
    if (!stream_ && !jackStream_) return;
    // No push may be under way once the stream's buffers may change.
    playing_.store(false);
    while (pushing_.load()) std::this_thread::yield();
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
        if (!deviceLost_.load()) abort_.abort(stream_);
        Pa_CloseStream(stream_);
        stream_ = nullptr;
        deviceLost_.store(false);
    }
    // What the closed stream ran does not hold for the next (another kind of
    // device, or the built-in loopback, may follow).
    jackFrames_.store(0, std::memory_order_relaxed);
    periodBlocks_.store(1, std::memory_order_relaxed);
    serverLatency_.store(-1, std::memory_order_relaxed);
    inputPeriod_.store(-1, std::memory_order_relaxed);
    context_->streamClosed();
}

void DeviceSoundcard::reportDevice(const std::string& title, const std::string& what) const {
    context_->report(std::string(isInput_ ? "Input" : "Output") + " device \"" + title + "\": " + what + ".");
}

// The stream ended without a stop: the device went away.
void DeviceSoundcard::reportDeviceGone() {
    if (stopping_.load() || goneReported_.exchange(true)) return;
    reportDevice(streamTitle_, "stopped, the device is no longer available");
}

void DeviceSoundcard::jackServerLost() { reportDeviceGone(); }

void DeviceSoundcard::streamFinished(void* self) {
    auto* card = static_cast<DeviceSoundcard*>(self);
    card->abort_.ended();
    card->reportDeviceGone();
}

// ---------------------------------------------------------- audio thread

int DeviceSoundcard::streamCallback(const void* input, void* output, unsigned long frames,
                                    const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags flags, void* self) {
    auto* card = static_cast<DeviceSoundcard*>(self);
    card->callbackFrames_.fetch_add(frames, std::memory_order_relaxed);
    card->askRealtimeOnce();
    // A path that loses or repeats whole periods says nothing: the frames
    // against the clock find it.
    const uint32_t n = static_cast<uint32_t>(std::min<unsigned long>(frames, UINT32_MAX));
    uint64_t slipped = 0;
    if (flags & (paInputOverflow | paInputUnderflow | paOutputUnderflow | paOutputOverflow)) {
        card->clock_.rebase();
    } else {
        slipped = card->clock_.tick(n);
    }
    if (card->isInput_) {
        card->onInput(static_cast<const float* const*>(input), frames, flags, slipped > 0);
    } else {
        // paOutputUnderflow: the device itself ran dry (an xrun of the sound
        // server or driver).
        card->outputPeriod(static_cast<float* const*>(output), frames, (flags & paOutputUnderflow) != 0, slipped > 0);
    }
    return paContinue;
}

void DeviceSoundcard::outputPeriod(float* const* out, unsigned long frames, bool deviceXrun, bool slipped,
                                   bool countsXrun) {
    const uint64_t underruns = pacer_.underruns(), overflows = pacer_.overflows();
    const int32_t fill = static_cast<int32_t>(std::min<size_t>(pacer_.waitingFrames(), INT32_MAX));
    const bool sourceRunning = context_->servingInputs() > 0 || context_->inputStops() == inputStopsAtStart_;
    pacer_.period(out, channels_, frames, *this, sourceRunning);
    if (deviceXrun && countsXrun) pacer_.deviceUnderflow();
    uint32_t events = (deviceXrun ? stream_events::kDeviceXrun : 0) | (slipped ? stream_events::kClockSlip : 0);
    if (pacer_.underruns() != underruns) events |= stream_events::kUnderrun;
    if (pacer_.overflows() != overflows) events |= stream_events::kOverflow;
    timeline_.record(static_cast<uint32_t>(frames), fill, events);
}

void DeviceSoundcard::askRealtimeOnce() {
    if (realtimeAsked_) return;
    realtimeAsked_ = true;
    requestRealtimeScheduling();
    timeline_.noteScheduling();
}

void DeviceSoundcard::jackPeriod(float* const* buffers, int, uint32_t frames, bool xrun, bool countsXrun) {
    askRealtimeOnce();
    if (jackFrames_.load(std::memory_order_relaxed) != frames) jackFrames_.store(frames, std::memory_order_relaxed);
    // A server xrun reaches every stream of the client in the same period;
    // the first one served counts it (an input as an overrun, an output
    // with no input on the server as an underrun), the others only record it.
    if (isInput_) {
        onInput(buffers, frames, countsXrun ? paInputOverflow : 0);
    } else {
        outputPeriod(buffers, frames, xrun, false, countsXrun);
    }
}

void DeviceSoundcard::onInput(const float* const* in, unsigned long frames, PaStreamCallbackFlags flags, bool slipped) {
    const bool overflow = (flags & paInputOverflow) != 0;
    if (overflow) overflows_.fetch_add(1, std::memory_order_relaxed);
    gatherer_.period(in, channels_, frames, *this);
    timeline_.record(static_cast<uint32_t>(frames), -1,
                     (overflow ? stream_events::kOverflow : 0) | (slipped ? stream_events::kClockSlip : 0));
}

void DeviceSoundcard::blockReady(float* const* buffers, int32_t frames) {
    if (isInput_) blocks_.fetch_add(1, std::memory_order_relaxed);
    if (AFSoundcardDelegate* d = delegate_.load()) d->inputReceivedFromSoundcard(this, buffers, 2, frames);
}

void DeviceSoundcard::pushBuffers(float* const* buffers, int32_t numberOfBuffers, int32_t samples, double scalar) {
    if (isInput_) return;
    if (loopback_) {
        loopback_->pushBuffers(buffers, numberOfBuffers, samples, scalar);
        return;
    }
    if (numberOfBuffers < 2 || !buffers || !buffers[0] || !buffers[1] || samples <= 0) return;
    pushing_.store(true);
    if (playing_.load()) {
        blocks_.fetch_add(1, std::memory_order_relaxed);
        pacer_.push(buffers[0], buffers[1], static_cast<size_t>(samples));
    }
    pushing_.store(false);
}

}  // namespace scopelab
