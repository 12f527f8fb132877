#pragma once
// The waveform file writer: lines handed over by the block cycle are written to
// the file by a thread of its own, in order, so the audio thread never touches
// the file. The line "clr" empties the file; any other line is appended with a
// line feed. A write that fails is reported once per export through the
// message callback, naming the file and the reason.
//
// Thread safety: submit() is called from the audio thread only (wait-free, no
// allocation). setPath(), flush() and the destructor from the GUI thread. The
// message callback runs on the writer thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/output_file.h"

#include "export/line_ring.h"
#include "engine/cycle_sinks.h"

namespace scopelab {

class WaveformFileWriter : public LineSink {
public:
    using MessageCallback = std::function<void(const std::string& message)>;

    explicit WaveformFileWriter(MessageCallback onError);
    ~WaveformFileWriter() override;

    WaveformFileWriter(const WaveformFileWriter&) = delete;
    WaveformFileWriter& operator=(const WaveformFileWriter&) = delete;

    // The file the lines go to.
    void setPath(std::string path);
    // Files an export must never write (the inputs of a run): an export whose
    // file is one of them (links followed) is refused and reported, and the
    // file is left as it was.
    void setProtectedFiles(const std::vector<std::string>& paths);

    // Audio thread: one line of the file, or "clr"; then the end of the
    // export, after which the file is closed (until then it stays open,
    // however long the audio thread takes between lines: a FIFO's reader
    // would otherwise see the end of the file in the middle of an export).
    void submit(std::string_view line) override;
    void endOfExport() override;

    // Waits until every line submitted so far is written.
    void flush();
    // The same for at most `limit`; false when lines are still waiting.
    bool flushFor(std::chrono::milliseconds limit);
    // Any thread: a file that takes nothing (a FIFO without a reader, or
    // whose reader stopped) is given up; what waits is reported as not
    // written, and flush() returns soon after.
    void abandon();

    // Lines that did not fit while the writer was behind.
    uint64_t droppedLines() const { return dropped_.load(std::memory_order_relaxed); }
    // Failures reported so far (a file not written, an export cut short).
    uint64_t failures() const { return failures_.load(std::memory_order_relaxed); }

private:
    void run();
    void write(const std::string& line);
    void report(const std::string& reason);
    // Opens the export's file; a FIFO is waited for until it has a reader
    // or the export is abandoned.
    int openTarget(const std::string& path, int flags);

    LineRing ring_;
    MessageCallback onError_;
    std::atomic<uint64_t> dropped_{0};
    std::atomic<uint64_t> failures_{0};
    std::atomic<uint64_t> lines_{0};      // lines submitted
    std::atomic<uint64_t> submitted_{0};  // the writer's wake-up word: lines, and abandon() or the end
    std::atomic<bool> stopping_{false};
    std::atomic<bool> abandoned_{false};

    std::mutex mutex_;  // guards path_, written_ (never taken by the audio thread)
    std::condition_variable progress_;
    std::string path_;
    std::vector<std::pair<FileIdentity, std::string>> protected_;
    uint64_t written_ = 0;

    // Writer thread only.
    int fd_ = -1;
    bool failedThisExport_ = false;
    uint64_t reportedDrops_ = 0;

    std::thread thread_;
};

}  // namespace scopelab
