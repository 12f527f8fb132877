// Exports handed over from an audio thread while the GUI thread waits for the
// file; run under ThreadSanitizer as well.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "export/waveform_file.h"
#include "tests/support/wav_fixture.h"

namespace scopelab {
namespace {

TEST(WaveformFileWriter, ExportsFromAnotherThreadLeaveTheLastOneWhole) {
    testing::TempDir dir;
    std::atomic<int> errors{0};
    WaveformFileWriter writer([&](const std::string&) { errors.fetch_add(1); });
    writer.setPath(dir.file("waveform.csv"));
    constexpr int kExports = 300;
    std::atomic<int> done{0};
    std::thread audio([&] {
        char line[64];
        for (int e = 0; e < kExports; ++e) {
            writer.submit("clr");
            for (int i = 0; i < 100; ++i) {
                const int n = std::snprintf(line, sizeof line, "%d , %d", e, i);
                writer.submit(std::string_view(line, static_cast<size_t>(n)));
            }
            done.store(e + 1);
        }
    });
    while (done.load() < kExports) writer.flush();
    audio.join();
    writer.flush();
    std::ifstream f(dir.file("waveform.csv"));
    std::stringstream s;
    s << f.rdbuf();
    std::string expected;
    for (int i = 0; i < 100; ++i) expected += std::to_string(kExports - 1) + " , " + std::to_string(i) + "\n";
    EXPECT_EQ(s.str(), expected);
    EXPECT_EQ(errors.load(), 0);
    EXPECT_EQ(writer.droppedLines(), 0u);
}

}  // namespace
}  // namespace scopelab
