#pragma once
// The waveform export's file: the writer that takes the lines the cycle hands
// over (through the oscilloscope view) and writes waveform.csv in the
// Documents folder, and the files an export must never write.
//
// Thread safety: the writer's sink is fed by the audio thread (wait-free);
// everything else here runs on the GUI thread (or the headless tool's main
// thread). The writer reports its failures from its own thread through the
// callback given at construction.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/cycle_sinks.h"

namespace scopelab {

class WaveformFileWriter;

class WaveformExport {
public:
    // `report` receives the writer's failure messages, on the writer's thread.
    explicit WaveformExport(std::function<void(const std::string&)> report);
    ~WaveformExport();

    WaveformExport(const WaveformExport&) = delete;
    WaveformExport& operator=(const WaveformExport&) = delete;

    // Where the lines go to: the sink the oscilloscope view writes them into.
    LineSink* sink();
    // The file is waveform.csv in `documents`.
    void setFolder(const std::string& documents);

    // Files the export must never write (a run's inputs).
    void protect(const std::vector<std::string>& paths);
    // The same for the window's inputs, one file of each kind: a kind's new
    // file takes the place of its old one, and an empty path drops it.
    void protectInput(const std::string& kind, const std::string& path);

    // Waits until the file holds every line exported so far.
    void flush();
    // The same for at most `limit`; false while lines still wait.
    bool flushFor(std::chrono::milliseconds limit);
    // Gives up an export whose file takes nothing (a FIFO nobody reads).
    void abandon();
    // How many exports failed or were cut short.
    uint64_t failures() const;

private:
    std::unique_ptr<WaveformFileWriter> writer_;
    // The window's inputs the export must not write, by kind.
    std::map<std::string, std::string> protectedInputs_;
};

}  // namespace scopelab
