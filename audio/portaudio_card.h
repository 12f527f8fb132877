#pragma once
// One sound card: an input stream or an output stream (see
// audio/portaudio_library.h) of a PortAudio device or a JACK client, or the
// built-in loopback device when the device menu chooses it.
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
#include "audio/frame_fifo.h"
#include "audio/jack_host.h"
#include "audio/stereo_resampler.h"
#include "audio/stream_abort.h"
#include "audio/stream_watchdog.h"

namespace scopelab {

class PortAudioContext;
struct PaDevice;

class PortAudioCard : public AFSoundcard, private AFSoundcardDelegate, private JackStreamSink {
public:
    PortAudioCard(std::shared_ptr<PortAudioContext> context, bool isInput);
    ~PortAudioCard() override;

    void setResamplingRate(float hertz) override;
    void setBufferLength(int32_t samples) override;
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
    bool resampling() const { return resampler_ != nullptr; }
    bool running() const { return running_; }
    // The title of the device the card uses now.
    std::string deviceTitle() const;
    // GUI thread: true when the JACK server went away under the card's stream.
    bool deviceLost() const { return streamLost(); }

private:
    enum class Choice { SystemDefault, Device, Loopback };

    void fillMenu();
    void onMenuSelection();
    void applyTag(int32_t tag);
    const PaDevice* chosenDevice() const;
    bool openStream(const PaDevice& device);
    bool openPortAudioStream(const PaDevice& device);
    bool openJackStream(const PaDevice& device);
    // Buffers, converter and FIFO for a stream at `deviceRate`.
    bool prepareStream(const PaDevice& device, double deviceRate);
    void closeStream();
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
    void jackPeriod(float* const* buffers, int channels, uint32_t frames, bool xrun) override;
    void jackServerLost() override;
    // The callback's thread asks for real-time scheduling on its first call.
    void askRealtimeOnce();
    void onInput(const float* const* in, unsigned long frames, PaStreamCallbackFlags flags);
    void onOutput(float* const* out, unsigned long frames);
    void feedBlock(const float* left, const float* right, size_t n);
    void storeOutput(const float* left, const float* right, size_t n);

    // The loopback card calls back through this.
    void inputReceivedFromSoundcard(AFSoundcard* card, float* const* buffers, int32_t numberOfBuffers,
                                    int32_t samples) override;

    std::shared_ptr<PortAudioContext> context_;
    const bool isInput_;
    float rate_ = 96000.0f;
    int32_t samples_ = 512;
    std::atomic<AFSoundcardDelegate*> delegate_{nullptr};
    PopupControl* menu_ = nullptr;
    Choice choice_ = Choice::SystemDefault;
    std::string deviceTitle_;  // for Choice::Device
    bool running_ = false;
    bool selecting_ = false;

    // The open stream and what its callback uses; made by start() before the
    // stream starts, released by stop() after it has stopped.
    PaStream* stream_ = nullptr;
    JackHost::Stream* jackStream_ = nullptr;
    std::string streamTitle_;
    double deviceRate_ = 0;
    int channels_ = 0;
    std::unique_ptr<StereoResampler> resampler_;     // input: device to card rate; output: card to device
    std::unique_ptr<float[]> blockLeft_, blockRight_;  // the block handed to the delegate
    size_t blockFill_ = 0;
    std::unique_ptr<float[]> scratchLeft_, scratchRight_;
    size_t scratchFrames_ = 0;
    std::unique_ptr<FrameFifo> fifo_;                // output: device-rate frames
    size_t fifoLimit_ = 0;                           // frames kept beyond one device period
    double periodCredit_ = 0;                        // output: card-rate frames towards the next block
    bool primed_ = false;                            // output: first frames have arrived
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

    std::atomic<uint64_t> blocks_{0}, underruns_{0}, overflows_{0};
};

}  // namespace scopelab
