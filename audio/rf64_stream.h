#pragma once
// An RF64 sound file read as a stream (a pipe, a FIFO). libsndfile's
// RF64 reader, on a stream it cannot seek, goes on parsing after the data
// chunk's header as if another chunk followed: it takes the first 8 bytes of
// the samples (or more, as their values fall) for a chunk's name and size, so
// the sound starts late and a whole file reads as cut short. Here the header
// is read from the stream itself, up to the first sample, and libsndfile is
// given what follows as raw samples of the encoding the header names.
//
// Thread safety: one thread at a time.

#include <cstdint>
#include <string_view>

#include "base/status.h"

namespace scopelab {

// What the header of an RF64 stream says about its samples.
struct Rf64Samples {
    int format = 0;  // libsndfile's SF_FORMAT_RAW with the encoding and byte order
    int channels = 0;
    int samplerate = 0;
    int frameBytes = 0;
    int64_t frames = 0;  // frames of the data chunk; 0 when the stream leaves it open
};

// True for the first bytes of an RF64 file.
bool startsRf64(std::string_view head);

// Reads the header from `fd` up to the first sample of the data chunk; the
// descriptor is left there. Fails with a reason (no "cannot read" prefix).
Result<Rf64Samples> readRf64Header(int fd);

}  // namespace scopelab
