// Builds the rows of the waveform file and hands them to the oscilloscope
// view's line writer.

#include <cstring>

#include "base/number_text.h"
#include "app/oscilloscope.h"
#include "views/display.h"

namespace scopelab {

// Sends "clr", which WaveformFileWriter takes as the start of a new file, then one line per
// sample. From 256 samples on, x is the time i / rate; shorter blocks get the nominal frequencies
// that parseFrd recognises and refuses.
void Oscilloscope::savewave(const float* a, const float* b, int32_t count) {
    if (oscillo) {
        oscillo->savewavefile("clr");
        const int32_t rate = smplrate.load(std::memory_order_relaxed);
        float x = 0.0f;
        // Three numbers of at most 400 characters and two separators of 3 need 1206.
        char line[1300];
        for (int32_t i = 0; i < count; ++i) {
            if (count >= 256) {
                x = static_cast<float>(i) / static_cast<float>(rate);
            } else {
                // Multiplying comes before the start value, so the first row is 10 and the second
                // 11.928398.
                if (x > 0.0f) x = static_cast<float>(static_cast<double>(x) * 1.1928398);
                if (x == 0.0f) x = 10.0f;
            }
            std::size_t len = formatFixed6(x, line, 400);
            std::memcpy(line + len, " , ", 3);
            len += 3;
            len += formatFixed6(a[i], line + len, 400);
            std::memcpy(line + len, " , ", 3);
            len += 3;
            len += formatFixed6(b[i], line + len, 400);
            oscillo->savewavefile(std::string_view(line, len));
        }
    }
    saveoscillosw.store(0, std::memory_order_relaxed);
    savespeanasw.store(0, std::memory_order_relaxed);
}

}  // namespace scopelab
