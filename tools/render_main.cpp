// scopelab-render: the headless front end. It drives the same controller as
// the window, with the offline driver in place of sound cards.

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <optional>
#include <cstdio>
#include <memory>

#include "app/oscilloscope.h"
#include "base/system_log.h"
#include "audio/offline_library.h"
#include "audio/sound_file_input.h"
#include "audio/wav_writer.h"
#include "base/output_file.h"
#include "tools/interrupt.h"
#include "tools/render_live.h"
#include "tools/render_network.h"
#include "tools/render_controls.h"
#include "tools/readouts_file.h"
#include "tools/render_options.h"
#include "tools/render_response.h"
#include "tools/view_output.h"
#include "tools/render_tables.h"
#include "views/display.h"
#include "views/speana.h"

using namespace scopelab;
using namespace scopelab::render;

namespace {

// A failure caused by an interrupt (an open that waited, cut short by the
// signal) still ends with the interrupt's status.
int fail(const std::string& message, int status) {
    std::fprintf(stderr, "scopelab-render: %s\n", message.c_str());
    return interruptSignal() ? interruptedStatus() : status;
}

// The file an input names; "-" is standard input.
FileIdentity inputIdentity(const std::string& path) {
    if (path != "-") return fileIdentity(path);
    struct stat st {};
    if (::fstat(0, &st) != 0) return {};
    return {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino), true,
            S_ISREG(st.st_mode)};
}

// An output that is the input (hard and symbolic links included) is refused
// before anything is opened for writing.
std::optional<int> refuseInputAsOutput(const Options& options) {
    if (options.input.empty()) return std::nullopt;
    // Only a regular file can be overwritten; a device or FIFO on both sides is left alone.
    const FileIdentity in = inputIdentity(options.input);
    if (!in.exists || !in.regular) return std::nullopt;
    const std::pair<const char*, const std::string*> outputs[] = {
        {"--output", &options.output},         {"--tables", &options.tables},
        {"--readouts", &options.readouts},     {"--views-json", &options.viewsJson},
        {"--scope-png", &options.scopePng},    {"--spectrum-png", &options.spectrumPng},
    };
    for (const auto& [flag, path] : outputs) {
        if (path->empty()) continue;
        const FileIdentity out = fileIdentity(*path);
        if (out.exists && out.device == in.device && out.inode == in.inode) {
            return fail(std::string(flag) + " " + *path + ": is the input file " + options.input +
                            "; nothing was written",
                        kUsageError);
        }
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (auto status = parseOptions(argc, argv, options)) return *status;
    if (options.log) setSystemLogCopyToStderr(true);
    if (options.live && (!options.response.frd.empty() || options.response.wantsImage())) {
        std::fprintf(stderr, "scopelab-render: --live: the response outputs belong to an offline run\n");
        return kUsageError;
    }
    installInterruptHandlers();
    if (options.live) return runLive(options);
    if (auto status = refuseInputAsOutput(options)) return *status;
    std::unique_ptr<ImageSupport> images;
    if (!options.scopePng.empty() || !options.spectrumPng.empty() || options.response.wantsImage() ||
        (options.overlay && !options.viewsJson.empty())) {
        images = std::make_unique<ImageSupport>();
    }
    std::optional<ResponseReference> reference;
    if (!loadReference(options.response, reference)) return kIoFailure;

    std::unique_ptr<OfflineInput> input;
    SoundFileInput* file = nullptr;
    if (!options.input.empty()) {
        std::string error;
        // A FIFO waits here for its writer; a signal ends the wait.
        auto opened = SoundFileInput::open(options.input, error);
        if (interruptSignal()) return interruptedStatus();
        if (!opened) return fail(error, kIoFailure);
        file = opened.get();
        input = std::move(opened);
    } else if (!options.loopback) {
        input = std::make_unique<SilenceInput>();
    }

    OfflineLibrary library(std::move(input), options.loopback);
    WindowControls controls;
    Display oscillo;
    Speana speana;
    Oscilloscope controller(library, controls, &oscillo, &speana);
    // In sound-file mode (channelChanged, then openFile) the file chosen is --input.
    library.setFileChooser([&options]() -> std::optional<std::string> {
        if (options.input.empty()) return std::nullopt;
        return options.input;
    });
    controller.applicationDidFinishLaunching();
    // What the offline library reports comes from a sound file of sound-file
    // mode that could not be read: shown as the window would, and the run fails.
    int64_t soundFileFailures = 0;
    library.setMessageHandler([&](const std::string& message) {
        ++soundFileFailures;
        controller.postMessage(message);
    });

    // Every message the window would show in its error field goes to stderr.
    controls.errtext.setOnChange([&controls] {
        const std::string& message = controls.errtext.stringValue();
        if (!message.empty()) std::fprintf(stderr, "scopelab-render: %s\n", message.c_str());
    });

    if (!options.home.empty()) controller.setHomeDirectory(options.home);
    if (options.rate) {
        controls.rateMenu.selectTag(rateTag(*options.rate));
        controller.ratechanged(controls.rateMenu);
    }
    if (options.block) {
        controls.sizeMenu.selectTag(blockTag(*options.block));
        controller.sizechanged(controls.sizeMenu);
    }
    controller.start();

    if (auto status = prepareNetwork(controller, controls, options)) return *status;
    ControlTarget target{controller, controls};

    if (!options.tables.empty()) {
        std::string error;
        if (!writeOutputFile(options.tables, tablesJson(controller), error)) return fail(error, kIoFailure);
    }

    const int32_t rate = controller.smplrate;
    const int32_t block = controller.samples;

    // Without a length the run has as many blocks as the input file, or one
    // second; a stream of unknown length runs until its end.
    int64_t blocks = 0;
    bool untilInputEnds = false;
    // A run whose length comes from the input file writes exactly as many
    // frames as the file has at the rate, not the padding of the last block.
    int64_t outputLimit = -1;
    if (options.blocks) {
        blocks = *options.blocks;
    } else if (options.seconds) {
        auto b = blocksForSeconds(*options.seconds, rate, block);
        if (!b) return fail("--seconds: value out of range", kUsageError);
        blocks = *b;
    } else if (file && file->lengthKnown()) {
        outputLimit = file->framesAt(rate);
        if (outputLimit / block >= int64_t{1'000'000'000})
            return fail(options.input + ": too long for one run; give --blocks or --seconds", kUsageError);
        blocks = (outputLimit + block - 1) / block;
    } else if (file) {
        untilInputEnds = true;
        if (!options.at.empty()) {
            return fail("--at: the length of " + options.input +
                            " is not known in advance (a pipe or a FIFO); give --blocks or --seconds",
                        kUsageError);
        }
    } else {
        blocks = (rate + block - 1) / block;
    }

    for (const TimedAction& timed : options.at) {
        if (!untilInputEnds && timed.block >= blocks) {
            return fail("--at " + std::to_string(timed.block) + ": the run has only " + std::to_string(blocks) +
                            " blocks",
                        kUsageError);
        }
    }

    ReadoutsFile readouts;
    if (!options.readouts.empty()) {
        std::string error;
        if (!readouts.open(options.readouts, error)) return fail(error, kIoFailure);
    }

    // What reaches the output card, counted for the summary whether or not
    // it goes to a file: the summary tells what the file holds.
    int64_t pushedBlocks = 0;
    double pushedSeconds = 0;
    std::unique_ptr<WavWriter> writer;
    bool writeFailed = false;
    if (!options.output.empty()) {
        std::string error;
        // A block-length change may make blocks up to 2048 frames long.
        bool resized = false;
        for (const TimedAction& timed : options.at) resized |= timed.action.entry->name == "sizechanged";
        const int64_t planned = untilInputEnds ? -1 : outputLimit >= 0 ? outputLimit : blocks * (resized ? 2048 : block);
        writer = WavWriter::create(options.output, rate, planned, error);
        if (!writer) return fail(error, kIoFailure);
    }
    library.setOutputSink([&, written = int64_t{0}](const float* l, const float* r, int32_t n) mutable {
        // A stream's length is known once it has ended.
        const int64_t limit = outputLimit >= 0                   ? outputLimit
                              : untilInputEnds && file->exhausted() ? file->deliveredFrames()
                                                                    : INT64_MAX;
        if (written + n > limit) n = static_cast<int32_t>(std::max<int64_t>(0, limit - written));
        if (n <= 0 || writeFailed) return;
        if (writer && !writer->write(l, r, n)) {
            writeFailed = true;
            return;
        }
        written += n;
        ++pushedBlocks;
        pushedSeconds += static_cast<double>(n) / controller.smplrate;
    });

    const auto began = std::chrono::steady_clock::now();
    NullPainter redrawPainter;
    for (int64_t k = 0; (untilInputEnds || k < blocks) && !writeFailed && !interruptSignal(); ++k) {
        // --at actions in the order given; the list is short.
        for (const TimedAction& timed : options.at)
            if (timed.block == k) timed.action.applyTo(target);
        library.runBlock();
        // Every redraw a view asked for is carried out before the next block.
        if (oscillo.takeRedrawRequest()) oscillo.drawRect(redrawPainter);
        if (speana.takeRedrawRequest()) speana.drawRect(redrawPainter);
        controller.showPendingMessages();
        if (readouts.isOpen() &&
            !readouts.add(std::to_string(k) + ',' + controls.value1.stringValue() + ',' +
                          controls.value2.stringValue() + ',' + controls.value3.stringValue())) {
            break;
        }
        if ((file && !file->error().empty()) || soundFileFailures > 0) break;
        if (untilInputEnds && file->exhausted()) break;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // Exports are written by their own thread; wait for them and show what they reported.
    controller.flushWaveformFile();
    controller.showPendingMessages();

    // A failed input leaves every output as it was.
    // In sound-file mode the same file may have failed both ways: one line.
    if (file && !file->error().empty() && controls.errtext.stringValue() != file->error())
        return fail(file->error(), kIoFailure);
    if ((file && !file->error().empty()) || soundFileFailures > 0) return kIoFailure;  // shown already
    if (!readouts.error().empty()) return fail(readouts.error(), kIoFailure);
    if (writer && (!writer->close() || writeFailed)) return fail(writer->error(), kIoFailure);
    controller.applicationShouldTerminate();
    if (readouts.isOpen() && !readouts.finish()) return fail(readouts.error(), kIoFailure);

    LayerRequest layer;
    layer.on = options.overlay;
    layer.scope.smplrate = controller.smplrate.load();
    layer.scope.xy = controller.oscsw.load() != 0;
    const PreciseResponse precise = controller.preciseResponse();
    layer.options.precise = &precise;
    std::string error;
    if (!options.viewsJson.empty() && !writeOutputFile(options.viewsJson, viewsJson(oscillo, speana, layer), error))
        return fail(error, kIoFailure);
    if (!options.scopePng.empty() && !writeScopePng(options.scopePng, oscillo, error, layer))
        return fail(error, kIoFailure);
    if (!options.spectrumPng.empty() && !writeSpectrumPng(options.spectrumPng, speana, error, layer))
        return fail(error, kIoFailure);

    if (!writeResponseOutputs(options.response, controller, reference)) return kIoFailure;

    const double multiple = wall > 0 ? pushedSeconds / wall : 0.0;
    std::printf("scopelab-render: %lld blocks, %.3f s of audio, %.3f s wall, %.1fx real time\n",
                static_cast<long long>(pushedBlocks), pushedSeconds, wall, multiple);
    if (interruptSignal()) {
        std::fflush(stdout);
        return fail(std::string("interrupted by ") + (interruptSignal() == SIGINT ? "SIGINT" : "SIGTERM") +
                        "; what was rendered is written",
                    interruptedStatus());
    }
    // The export writer has shown its message already.
    if (controller.waveformFailures() > 0) return kIoFailure;
    return kSuccess;
}
