#pragma once
// The level of a sine in dB full scale (a sine of amplitude 1.0 reads
// 0 dBFS) from the spectrum view's bin levels. The view's bins are
// 20 log10 |2 X[j]| of a periodic Hann window over N samples, so a sine of
// amplitude A centred on a bin reads 20 log10 (A N / 2); between bins the
// window's main lobe lowers the highest bin by up to 1.42 dB. The window's
// exact lobe for N samples, |S(d)| below, is used both to place the tone
// between its highest bin and the higher neighbour and to take the lowering
// back out. Plain functions; no allocation (the spectrum view calls them on
// the audio thread).

#include <cstdint>
#include <string>

namespace scopelab::level {

// The transform length the view uses for a block of `dataLength` samples:
// the largest power of two not above it, 4 to 2048; 0 when there is none.
int32_t transformLength(int32_t dataLength);

// |S(d)| in dB, S(d) = sum_k w[k] e^(2 pi i d k / N): the level, relative to
// 20 log10 A, at which the view shows a sine of amplitude A at a bin `d` bins
// away (0 <= |d| <= 1). At d = 0 it is 20 log10 (N / 2).
double lobeDb(double d, int32_t n);

// A bin's level as the dBFS of a sine centred on that bin.
double binDbfs(double binDb, int32_t n);

// A sine's place and level from its highest bin `peakDb` and the higher of
// its two neighbours: the offset in bins towards that neighbour (0 to 0.5)
// and the level in dBFS.
struct SineAt {
    double offset = 0;
    double dbfs = 0;
};
SineAt sineAt(double peakDb, double neighbourDb, int32_t n);

// "-12.3 dBFS": a level as the readable layer and the cursors write it.
std::string dbfsText(double dbfs);

}  // namespace scopelab::level
