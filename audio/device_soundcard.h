#pragma once
// One sound card of the host library (audio/portaudio_library.h): an input
// stream or an output stream of the device its menu chooses, a PortAudio
// device, a JACK client (through audio/jack_host.h) or the built-in loopback
// device. The menu is audio/device_menu.h; an input card's blocks are
// gathered by audio/block_gatherer.h, an output card's are paced by
// audio/output_pacer.h; this is the stream glue around them.
//
// Thread safety: set-up, start, stop, the device menu and destruction on the
// GUI thread; the stream callback on PortAudio's or JACK's thread; the JACK
// server's departure notice on a JACK thread (it only reports); a PortAudio
// stream's watchdog on its own thread (it aborts a stream whose callbacks
// stopped, which start() and stop() then only close); pushBuffers
// from one thread at a time (the thread that runs the block cycle). The
// stream is opened by start() and closed by stop(), so stop() returning means
// no more callbacks. Counters are atomics.

#include <portaudio.h>

#include <atomic>
#include <memory>
#include <string>

#include "app/audio_library.h"
#include "audio/block_gatherer.h"
#include "audio/block_sink.h"
#include "audio/clock_watch.h"
#include "audio/device_menu.h"
#include "audio/jack_host.h"
#include "audio/output_pacer.h"
#include "audio/output_safety.h"
#include "audio/stream_abort.h"
#include "audio/stream_timeline.h"
#include "audio/stream_watchdog.h"

namespace scopelab {

class PortAudioContext;
struct PaDevice;

class DeviceSoundcard : public AFSoundcard,
                        private AFSoundcardDelegate,
                        private JackStreamSink,
                        private BlockSink {
public:
    DeviceSoundcard(std::shared_ptr<PortAudioContext> context, bool isInput);
    ~DeviceSoundcard() override;

    void setResamplingRate(float hertz) override;
    void setBufferLength(int32_t samples) override;
    void setSafety(int32_t level) override { safety_ = level; }
    void setManagedDeviceMenu(PopupControl* menu) override;
    void setDelegate(AFSoundcardDelegate* delegate) override;
    void start() override;
    void stop() override;
    double rateScalar() override { return 1.0; }
    void pushBuffers(float* const* buffers, int32_t numberOfBuffers, int32_t samples, double rateScalar) override;
    CardCounters counters() const override;

    // The rate the device's stream runs at (0 while none is open) and whether
    // the card converts between it and the configured rate.
    double deviceRate() const { return deviceRate_; }
    bool resampling() const { return isInput_ ? gatherer_.resampling() : pacer_.resampling(); }
    bool running() const { return running_; }
    // The title of the device the card uses now.
    std::string deviceTitle() const { return menu_.title(); }
    // GUI thread: true when the JACK server went away under the card's stream.
    bool deviceLost() const { return streamLost(); }
    // Every callback of the stream opened last (see audio/stream_timeline.h).
    const StreamTimeline& timeline() const { return timeline_; }

private:
    // A device chosen in the menu: the card restarts on it if it ran.
    void onDeviceChosen(int32_t tag);
    bool openStream(const PaDevice& device);
    bool openPortAudioStream(const PaDevice& device);
    bool openJackStream(const PaDevice& device);
    // Gatherer or pacer for a stream at `deviceRate`.
    bool prepareStream(const PaDevice& device, double deviceRate);
    void closeStream();
    // An input card that started (a stream or the built-in loopback device)
    // counts in the context's serving inputs until its stop begins.
    void noteServing();
    // The stream's device went away under it (a JACK server, or a PortAudio
    // device whose callbacks stopped).
    bool streamLost() const { return jackStream_ ? JackHost::lost(jackStream_) : deviceLost_.load(); }
    void onStreamStalled();
    void startLoopback();
    void reportFailure(const std::string& title, PaError error);
    // "Input device "<title>": <what>." (or "Output ...") on the message line.
    void reportDevice(const std::string& title, const std::string& what) const;
    void reportDeviceGone();

    static int streamCallback(const void* input, void* output, unsigned long frames,
                              const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags flags, void* self);
    static void streamFinished(void* self);
    void jackPeriod(float* const* buffers, int channels, uint32_t frames, bool xrun, bool countsXrun) override;
    void jackServerLost() override;
    // The callback's thread asks for real-time scheduling on its first call.
    void askRealtimeOnce();
    // An output period: filled by the pacer, recorded in the timeline.
    // `countsXrun` false: the device's xrun is counted by another stream.
    // Once an input card of the context began to stop while this stream
    // ran, the pushes' source runs only while another serves: the cards
    // stop input first, and a period after that finds nothing pushed for
    // good (though the stopping input may still push in a period or two,
    // and this stream may not have run a period before its stop began).
    void outputPeriod(float* const* out, unsigned long frames, bool deviceXrun, bool slipped = false,
                      bool countsXrun = true);
    void onInput(const float* const* in, unsigned long frames, PaStreamCallbackFlags flags, bool slipped = false);
    // A captured block (input) or a block period's silence (output) for the delegate.
    void blockReady(float* const* buffers, int32_t frames) override;

    // The loopback card calls back through this.
    void inputReceivedFromSoundcard(AFSoundcard* card, float* const* buffers, int32_t numberOfBuffers,
                                    int32_t samples) override;

    std::shared_ptr<PortAudioContext> context_;
    const bool isInput_;
    float rate_ = 96000.0f;
    int32_t samples_ = 512;
    int32_t safety_ = kDefaultSafety;
    std::atomic<size_t> periodBlocks_{1};  // blocks in one device period of a PortAudio stream
    std::atomic<uint32_t> jackFrames_{0};   // frames of the JACK stream's last period (0: none)
    std::atomic<double> leastPeriod_{0};    // the safety level's least period for the open stream
    std::atomic<AFSoundcardDelegate*> delegate_{nullptr};
    DeviceMenu menu_;
    bool running_ = false;

    // The open stream and what its callback uses; made by start() before the
    // stream starts, released by stop() after it has stopped.
    PaStream* stream_ = nullptr;
    JackHost::Stream* jackStream_ = nullptr;
    std::string streamTitle_;
    double deviceRate_ = 0;
    int channels_ = 0;
    BlockGatherer gatherer_;  // input
    OutputPacer pacer_;       // output
    bool realtimeAsked_ = false;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> playing_{false};
    std::atomic<bool> pushing_{false};
    std::atomic<bool> deviceLost_{false};     // the watchdog aborted the stream
    std::atomic<bool> goneReported_{false};   // the departure is on the message line
    std::atomic<uint64_t> callbackFrames_{0};  // frames of PortAudio stream callbacks, for the watchdog
    std::unique_ptr<StreamWatchdog> watchdog_;
    StreamAbort abort_;

    std::unique_ptr<AFSoundcard> loopback_;
    StreamTimeline timeline_;
    ClockWatch clock_;  // a PortAudio stream's frames against the clock
    std::atomic<bool> paced_{false};  // the output's pacer serves the stream opened last
    // Input: the card counts in the context's serving inputs (GUI thread).
    // Output: the context's input stops begun when this stream was prepared
    // (set before the stream starts, read on its thread).
    bool servingCounted_ = false;
    uint64_t inputStopsAtStart_ = 0;

    std::atomic<uint64_t> blocks_{0}, overflows_{0};  // the output's overflows are the pacer's
    // The open stream's latency as the server reports it, and the input's
    // device period, in frames at the card's rate (-1: no stream open).
    std::atomic<int64_t> serverLatency_{-1}, inputPeriod_{-1};
    // The card's share of the known path latency (see engine/path_latency.h).
    PathLatency knownLatency() const;
};

}  // namespace scopelab
