#pragma once
// Writes stereo blocks to a 2-channel 32-bit float WAV file.
//
// Thread safety: one thread at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace scopelab {

class WavWriter {
public:
    // The file created, or null with a one-line reason in `error`.
    static std::unique_ptr<WavWriter> create(const std::string& path, int32_t rate, std::string& error);
    ~WavWriter();

    // False (with `error` set) when the write failed. Frames are buffered and
    // reach the file in pieces of kFlushFrames, and the rest at close(), which
    // reports a failure of either.
    bool write(const float* left, const float* right, int32_t n);
    bool close();
    const std::string& error() const { return error_; }

private:
    static constexpr size_t kFlushFrames = 16384;
    WavWriter() = default;
    bool flush();
    struct Handle;
    std::unique_ptr<Handle> handle_;
    std::string path_;
    std::string error_;
    std::vector<float> interleaved_;
};

}  // namespace scopelab
