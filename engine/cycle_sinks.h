#pragma once
// Where the block cycle hands its results: the views (each block, the
// response curve and the dropouts), the lines of the waveform export, the
// measured response points and the sound file's progress. The views, the
// export writer, the measurement's point capture and the controller implement
// these; the cycle knows only the interfaces.
//
// Thread safety: every method here is called on the audio thread, inside the
// cycle; implementations must not wait, allocate or do I/O. The list of
// views is set on the GUI thread while no block runs (BlockCycle::setSinks)
// and only read inside the cycle.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/detector_rows.h"
#include "engine/path_latency.h"

namespace scopelab {

// What every view hears of a block, after the command loop and the display
// divider's step: the display buffers as the network left them, and what
// decides whether a view draws this block.
struct ViewBlock {
    const float* left = nullptr;      // ch1, a copy of the input the network may have changed
    const float* right = nullptr;     // ch2
    const float* spectrum = nullptr;  // spa
    int32_t samples = 0;
    int32_t rate = 0;
    int32_t divider = 0;    // osc, counting 1, 2, ..., 10, 0 over the blocks
    int32_t scopeMode = 0;  // oscsw: 0 time traces, 1 X-Y
    bool measuring = false;  // spesw 1: a frequency-response measurement runs
};

// A view the cycle feeds. The cycle holds its views as one list
// (CycleSinks::views) and hands each block to every one of them in list
// order; a view draws in its own slot of the display divider, so that the
// views share the blocks out (the oscilloscope takes slot 1, the spectrum
// slot 2). The response curve and the dropout marks go to every view too;
// a view that does not show them leaves them.
class ViewSink {
public:
    virtual ~ViewSink() = default;
    virtual void viewBlock(const ViewBlock& block) = 0;
    // The two input channels as the card or the sound file delivered them,
    // before the command loop changes anything: every block, in every slot.
    virtual void input(const float* /*left*/, const float* /*right*/, int32_t /*samples*/, int32_t /*rate*/) {}
    // Where the sweep stands, told before each network(): the index of the
    // point just computed and the rate.
    virtual void noteResponsePoint(int32_t /*index*/, int32_t /*smplrate*/) {}
    // A response curve of `count` points: phases in turns, log magnitudes.
    virtual void network(const float* /*pha*/, const float* /*mag*/, int32_t /*count*/) {}
    // A card counted a dropout since the block before (the view marks it).
    virtual void dropout() {}
};

// The oscilloscope view: slot 1, time traces or X-Y as `oscsw` says (any
// other mode draws nothing).
class ScopeSink : public ViewSink {
public:
    static constexpr int32_t kSlot = 1;
    // Time traces of two channels.
    virtual void oscillo(const float* a, const float* b, int32_t count) = 0;
    // One channel against the other.
    virtual void xyscope(const float* a, const float* b, int32_t count) = 0;
    void viewBlock(const ViewBlock& block) final {
        if (block.divider != kSlot) return;
        if (block.scopeMode == 0) {
            oscillo(block.left, block.right, block.samples);
        } else if (block.scopeMode == 1) {
            xyscope(block.left, block.right, block.samples);
        }
    }
};

// The spectrum-analyser view, which also shows the response curve: slot 2,
// unless a frequency-response measurement is running.
class SpectrumSink : public ViewSink {
public:
    static constexpr int32_t kSlot = 2;
    // The spectrum of `re` (the second array is not read).
    virtual void calcFFT(const float* re, const float* im, int32_t dataLength, int32_t smplrate) = 0;
    void noteResponsePoint(int32_t index, int32_t smplrate) override = 0;
    void network(const float* pha, const float* mag, int32_t count) override = 0;
    void viewBlock(const ViewBlock& block) final {
        if (block.divider == kSlot && !block.measuring)
            calcFFT(block.spectrum, block.spectrum, block.samples, block.rate);
    }
};

// Lines of the waveform export; the line "clr" empties the file.
class LineSink {
public:
    virtual ~LineSink() = default;
    virtual void submit(std::string_view line) = 0;
    // The export's last line was submitted (its file can be closed).
    virtual void endOfExport() {}
};

// The measured points that leave the program.
class ResponsePointSink {
public:
    virtual ~ResponsePointSink() = default;
    // Point `index` of a curve of `count` points was just computed: the
    // tracking generator's frequency, log magnitude, phase in turns, whether
    // calibration was subtracted, and the rate and block length it ran at.
    virtual void record(int32_t index, int32_t count, float hz, float mag, float pha, bool calibrated, int32_t rate,
                        int32_t block) = 0;
};

// One block as the precise detector sees it, handed over in the measurement
// step of every block while a measurement runs.
struct DetectorBlock {
    // What the detecting rows read (null when the network has no measuring
    // shape): the in-phase tone, the quadrature tone, the returning input.
    const float* inPhase = nullptr;
    const float* quadrature = nullptr;
    const float* returning = nullptr;
    // Every channel's returning input (the first is `returning`), as many as
    // the network measures (engine/detector_rows.h); null without the shape.
    int32_t channels = 0;
    std::array<const float*, DetectorRows::kMostChannels> channelReturning{};
    int32_t samples = 0;
    int32_t rate = 0;
    int32_t block = 0;      // the configured block length
    int32_t count = 0;      // blocks since the last point, this one included
    int32_t inten = 0;
    bool draws = false;     // this block draws point `index`
    int32_t index = 0;      // netn
    int32_t steps = 0;      // the sweep point count handed to the response view
    float hz = 0;           // the in-phase tone's sweep frequency
    uint64_t network = 0;   // the compile the block ran
    uint64_t path = 0;      // changes with the devices and each dropout
    uint64_t devices = 0;   // changes with the devices only (not with a dropout)
    // Changes with the compile and with every control the cycle reads that
    // shapes the response (volumes, equaliser bands, calibration).
    uint64_t settings = 0;
    uint32_t dropouts = 0;  // dropouts the cards counted since the block before
    // Samples before this block the dropouts may lie in (found late: periods
    // lost without a flag); 0: in this block.
    int32_t dropoutsBack = 0;
    int32_t networkDelay = 0;  // samples the network itself delays the sent tone by
    PathLatency knownLatency;  // the path latency the cards know (engine/path_latency.h)
};

// The precise detector: fits each point's returning input against its tones.
class DetectorSink {
public:
    virtual ~DetectorSink() = default;
    virtual void detect(const DetectorBlock& block) = 0;
};

// The three readouts of every block as the cycle shows them, for a reader
// that must see each one (the window's fields keep only the newest).
class ReadoutSink {
public:
    virtual ~ReadoutSink() = default;
    virtual void readouts(float value1, float value2, float value3) = 0;
};

// The sound file's progress, advanced first in every block.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void updateProgress() = 0;
};

// The cycle's outlets; a null one is skipped.
struct CycleSinks {
    // The views, fed in this order (none null).
    std::vector<ViewSink*> views;
    LineSink* exportLines = nullptr;
    ResponsePointSink* responsePoints = nullptr;
    ProgressSink* progress = nullptr;
    DetectorSink* detector = nullptr;
    ReadoutSink* readouts = nullptr;
};

}  // namespace scopelab
