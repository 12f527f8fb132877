#pragma once
// A device under test that nobody here wrote, in the private PipeWire's
// loop: one of PipeWire's own builtin biquads (module-filter-chain, loaded
// into the server) on the left channel, the right channel straight through:
//
//   "Test Sink" monitor_FL --> "Test Device" (one biquad) --> "Test Source" input_FL
//   "Test Sink" monitor_FR -----------------------------------> "Test Source" input_FR
//
// The graph runs at the rate given, and at no other: the tool's ALSA stream
// at that rate is never resampled, and the biquad is designed at it.
//
// The device starts as a plain cable (the biquad at 0 Hz, which PipeWire
// makes the identity: y = x exactly), so that a run can calibrate on the
// very path it then measures; engage() sets the biquad's frequency, as a
// user sets a processor flat to calibrate and then switches it in. Only a
// control of the running filter changes: no link, no node, no latency.
//
// Thread safety: one thread (the test's).

#include <string>

#include "tests/support/pipewire_stack.h"

namespace scopelab::testing {

// A builtin biquad of PipeWire's filter-chain and its controls (as the
// filter's ports take them: Freq in Hz, Q as that biquad reads it, Gain in dB).
struct BiquadDevice {
    std::string label;  // "bq_highpass", "bq_peaking", ...
    float hz = 0, q = 0, gainDb = 0;
};

class FilterChainLoop {
public:
    // Starts the stack with the device in the loop (see ready()).
    FilterChainLoop(const BiquadDevice& device, int graphRate);

    // True once the device's nodes have their ports and the loop runs
    // through them; failure() says what went wrong.
    bool ready() const { return ready_; }
    const std::string& failure() const { return failure_; }

    // The biquad at the device's frequency (engage) or at 0 Hz (the cable).
    bool engage() { return setFrequency(device_.hz); }
    bool bypass() { return setFrequency(0); }
    // The frequency the running filter reports for its Freq control, or a
    // negative value when it cannot be read.
    double frequency() const;

    const BiquadDevice& device() const { return device_; }
    int graphRate() const { return rate_; }
    PipeWireStack& stack() { return stack_; }

private:
    bool setFrequency(float hz);
    bool fail(const std::string& what);

    BiquadDevice device_;
    int rate_;
    PipeWireStack stack_;
    bool ready_ = false;
    std::string failure_;
};

}  // namespace scopelab::testing
