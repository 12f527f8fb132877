/*
 * Formats two arrays as text rows and passes them to a line sink, between an opening "clr" and a
 * closing endOfExport; savewave adds the handling of the request switches.
 */
#include "engine/waveform_rows.h"

#include <cstring>
#include <string_view>

#include "base/number_text.h"

namespace scopelab {

void writeWaveformRows(const float* a, const float* b, int32_t count, int32_t rate, LineSink& sink) {
    sink.submit("clr");
    float x = 0.0f;
    // Room for three numbers given 400 characters each and two separators of 3, 1206 in all,
    // without allocating.
    char line[1300];
    for (int32_t i = 0; i < count; ++i) {
        if (count >= 256) {
            x = static_cast<float>(i) / static_cast<float>(rate);
        } else {
            // x is still 0 on the first row, so that row skips the growth and takes 10; the second
            // gets 11.928398.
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
        sink.submit(std::string_view(line, len));
    }
    sink.endOfExport();
}

void savewave(CycleSwitches& switches, LineSink* sink, const float* a, const float* b, int32_t count) {
    if (sink) writeWaveformRows(a, b, count, switches.smplrate.load(std::memory_order_relaxed), *sink);
    switches.saveoscillosw.store(0, std::memory_order_relaxed);
    switches.savespeanasw.store(0, std::memory_order_relaxed);
}

}  // namespace scopelab
