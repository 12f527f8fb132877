#pragma once
// The oscilloscope view's data side: the block cycle hands it the ch1 and ch2
// buffers, and the waveform export writes its lines through it.
//
// Thread safety: oscillo, xyscope and savewavefile are called on the audio
// thread; they must not wait, allocate or do I/O.

#include <cstdint>
#include <string_view>

namespace scopelab {

// Where the waveform export's lines go (export/waveform_file.h).
class LineSink {
public:
    virtual ~LineSink() = default;
    // Called on the audio thread: must not wait, allocate or do I/O.
    virtual void submit(std::string_view line) = 0;
};

class Display {
public:
    virtual ~Display() = default;
    // Time traces of two channels.
    virtual void oscillo(const float* a, const float* b, int32_t count) { (void)a, (void)b, (void)count; }
    // One channel against the other.
    virtual void xyscope(const float* a, const float* b, int32_t count) { (void)a, (void)b, (void)count; }
    // One line of the waveform file; "clr" empties it.
    virtual void savewavefile(std::string_view line) {
        if (waveformSink_) waveformSink_->submit(line);
    }
    void setWaveformSink(LineSink* sink) { waveformSink_ = sink; }

private:
    LineSink* waveformSink_ = nullptr;
};

}  // namespace scopelab
