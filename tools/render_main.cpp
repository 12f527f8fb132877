// scopelab-render: the headless front end. It drives the same controller as
// the window, with the offline driver in place of sound cards.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/oscilloscope.h"
#include "app/system_log.h"
#include "audio/offline_library.h"
#include "audio/sound_file_input.h"
#include "audio/wav_writer.h"
#include "tools/render_live.h"
#include "tools/render_network.h"
#include "tools/render_controls.h"
#include "tools/render_options.h"
#include "tools/render_response.h"
#include "tools/view_output.h"
#include "tools/render_tables.h"
#include "views/display.h"
#include "views/speana.h"

using namespace scopelab;
using namespace scopelab::render;

int main(int argc, char** argv) {
    Options options;
    if (auto status = parseOptions(argc, argv, options)) return *status;
    if (options.log) setSystemLogCopyToStderr(true);
    if (options.live && (!options.response.frd.empty() || options.response.wantsImage())) {
        std::fprintf(stderr, "scopelab-render: --live: the response outputs belong to an offline run\n");
        return kUsageError;
    }
    if (options.live) return runLive(options);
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
        auto opened = SoundFileInput::open(options.input, error);
        if (!opened) {
            std::fprintf(stderr, "scopelab-render: %s\n", error.c_str());
            return kIoFailure;
        }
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
        std::ofstream out(options.tables, std::ios::binary | std::ios::trunc);
        out << tablesJson(controller);
        out.close();
        if (!out) {
            std::fprintf(stderr, "scopelab-render: cannot write %s\n", options.tables.c_str());
            return kIoFailure;
        }
    }

    const int32_t rate = controller.smplrate;
    const int32_t block = controller.samples;

    int64_t blocks = 0;
    // A run whose length comes from the input file writes exactly as many
    // frames as the file has at the rate, not the padding of the last block.
    int64_t outputLimit = -1;
    if (options.blocks) {
        blocks = *options.blocks;
    } else if (options.seconds) {
        auto b = blocksForSeconds(*options.seconds, rate, block);
        if (!b) {
            std::fprintf(stderr, "scopelab-render: --seconds: value out of range\n");
            return kUsageError;
        }
        blocks = *b;
    } else if (file) {
        outputLimit = file->framesAt(rate);
        blocks = (outputLimit + block - 1) / block;
    } else {
        blocks = (rate + block - 1) / block;
    }

    for (const TimedAction& timed : options.at) {
        if (timed.block >= blocks) {
            std::fprintf(stderr, "scopelab-render: --at %lld: the run has only %lld blocks\n",
                         static_cast<long long>(timed.block), static_cast<long long>(blocks));
            return kUsageError;
        }
    }

    std::ofstream readouts;
    if (!options.readouts.empty()) {
        readouts.open(options.readouts, std::ios::binary | std::ios::trunc);
        readouts << "block,value1,value2,value3\n";
        if (!readouts) {
            std::fprintf(stderr, "scopelab-render: cannot write %s\n", options.readouts.c_str());
            return kIoFailure;
        }
    }

    std::unique_ptr<WavWriter> writer;
    bool writeFailed = false;
    if (!options.output.empty()) {
        std::string error;
        writer = WavWriter::create(options.output, rate, error);
        if (!writer) {
            std::fprintf(stderr, "scopelab-render: %s\n", error.c_str());
            return kIoFailure;
        }
        library.setOutputSink([&, written = int64_t{0}](const float* l, const float* r, int32_t n) mutable {
            if (outputLimit >= 0 && written + n > outputLimit) n = static_cast<int32_t>(outputLimit - written);
            if (n <= 0 || writeFailed) return;
            if (!writer->write(l, r, n)) writeFailed = true;
            written += n;
        });
    }

    const auto began = std::chrono::steady_clock::now();
    int64_t ran = 0;
    NullPainter redrawPainter;
    for (int64_t k = 0; k < blocks && !writeFailed; ++k) {
        // --at actions in the order given; the list is short.
        for (const TimedAction& timed : options.at)
            if (timed.block == k) timed.action.applyTo(target);
        if (library.runBlock()) ++ran;
        // Every redraw a view asked for is carried out before the next block.
        if (oscillo.takeRedrawRequest()) oscillo.drawRect(redrawPainter);
        if (speana.takeRedrawRequest()) speana.drawRect(redrawPainter);
        controller.showPendingMessages();
        if (readouts.is_open()) {
            readouts << k << ',' << controls.value1.stringValue() << ',' << controls.value2.stringValue() << ','
                     << controls.value3.stringValue() << '\n';
        }
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // Exports are written by their own thread; wait for them and show what they reported.
    controller.flushWaveformFile();
    controller.showPendingMessages();

    if (writer && (!writer->close() || writeFailed)) {
        std::fprintf(stderr, "scopelab-render: %s\n", writer->error().c_str());
        return kIoFailure;
    }
    controller.applicationShouldTerminate();
    if (readouts.is_open()) {
        readouts.close();
        if (!readouts) {
            std::fprintf(stderr, "scopelab-render: cannot write %s\n", options.readouts.c_str());
            return kIoFailure;
        }
    }

    LayerRequest layer;
    layer.on = options.overlay;
    layer.scope.smplrate = controller.smplrate.load();
    layer.scope.xy = controller.oscsw.load() != 0;
    if (!options.viewsJson.empty()) {
        std::ofstream json(options.viewsJson, std::ios::binary | std::ios::trunc);
        json << viewsJson(oscillo, speana, layer);
        if (!json.flush()) {
            std::fprintf(stderr, "scopelab-render: cannot write %s\n", options.viewsJson.c_str());
            return kIoFailure;
        }
    }
    std::string error;
    if (!options.scopePng.empty() && !writeScopePng(options.scopePng, oscillo, error, layer)) {
        std::fprintf(stderr, "scopelab-render: %s\n", error.c_str());
        return kIoFailure;
    }
    if (!options.spectrumPng.empty() && !writeSpectrumPng(options.spectrumPng, speana, error, layer)) {
        std::fprintf(stderr, "scopelab-render: %s\n", error.c_str());
        return kIoFailure;
    }

    if (!writeResponseOutputs(options.response, controller, reference)) return kIoFailure;

    const double audioSeconds = static_cast<double>(ran) * block / rate;
    const double multiple = wall > 0 ? audioSeconds / wall : 0.0;
    std::printf("scopelab-render: %lld blocks, %.3f s of audio, %.3f s wall, %.1fx real time\n",
                static_cast<long long>(ran), audioSeconds, wall, multiple);
    return kSuccess;
}
