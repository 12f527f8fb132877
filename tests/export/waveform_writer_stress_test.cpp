// Exports handed over from an audio thread while the GUI thread waits for the
// file; run under ThreadSanitizer as well.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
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

// An export whose lines come with a pause between them (an audio thread
// that was preempted) reaches a FIFO's reader whole: the file is closed at
// the export's end, not whenever the writer has caught up.
TEST(WaveformFileWriter, AnExportWithAPauseReachesAFifosReaderWhole) {
    testing::TempDir dir;
    const std::string fifo = dir.file("waveform.csv");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::string got;
    std::thread reader([&] {
        std::ifstream f(fifo);
        std::stringstream s;
        s << f.rdbuf();
        got = s.str();
    });
    WaveformFileWriter writer([](const std::string&) {});
    writer.setPath(fifo);
    std::string expected;
    writer.submit("clr");
    for (int i = 0; i < 20; ++i) {
        if (i == 10) {
            // The writer drains the first half meanwhile.
            writer.flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const std::string line = std::to_string(i) + " , 0";
        writer.submit(line);
        expected += line + "\n";
    }
    writer.endOfExport();
    if (!writer.flushFor(std::chrono::seconds(5))) writer.abandon();
    reader.join();
    EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace scopelab
