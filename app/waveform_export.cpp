/*
 * Forwards its calls to one WaveformFileWriter, owned from construction to destruction, and adds
 * only the bookkeeping of the window's inputs: one path per kind, turned into the list of files
 * the writer must leave alone.
 */
#include "app/waveform_export.h"

#include <utility>

#include "export/waveform_file.h"

namespace scopelab {

WaveformExport::WaveformExport(std::function<void(const std::string&)> report)
    : writer_(std::make_unique<WaveformFileWriter>(std::move(report))) {}

// Defined here, where WaveformFileWriter is a complete type, as deleting it through unique_ptr
// requires.
WaveformExport::~WaveformExport() = default;

LineSink* WaveformExport::sink() { return writer_.get(); }

void WaveformExport::setFolder(const std::string& documents) { writer_->setPath(documents + "/waveform.csv"); }

void WaveformExport::protect(const std::vector<std::string>& paths) { writer_->setProtectedFiles(paths); }

void WaveformExport::protectInput(const std::string& kind, const std::string& path) {
    if (path.empty()) {
        protectedInputs_.erase(kind);
    } else {
        protectedInputs_[kind] = path;
    }
    // The list is rebuilt from the map and handed over whole; it is empty once the last kind has
    // been erased.
    std::vector<std::string> paths;
    for (const auto& [k, p] : protectedInputs_) paths.push_back(p);
    writer_->setProtectedFiles(paths);
}

void WaveformExport::flush() { writer_->flush(); }

bool WaveformExport::flushFor(std::chrono::milliseconds limit) { return writer_->flushFor(limit); }

void WaveformExport::abandon() { writer_->abandon(); }

uint64_t WaveformExport::failures() const { return writer_->failures(); }

}  // namespace scopelab
