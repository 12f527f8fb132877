#include "tools/render_run.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "app/channel_outputs.h"
#include "app/documents_folder.h"
#include "app/oscilloscope.h"
#include "audio/device_soundcard.h"
#include "audio/offline_library.h"
#include "audio/portaudio_library.h"
#include "audio/read_ahead_soundfile.h"
#include "audio/sound_file_input.h"
#include "audio/wav_writer.h"
#include "base/number_text.h"
#include "base/output_file.h"
#include "base/popup_tables.h"
#include "tools/device_list.h"
#include "tools/interrupt.h"
#include "tools/readout_ring.h"
#include "tools/readouts_file.h"
#include "tools/render_analyser.h"
#include "tools/render_channels.h"
#include "tools/render_network.h"
#include "tools/render_response.h"
#include "tools/render_results.h"
#include "tools/render_tables.h"
#include "tools/view_output.h"
#include "views/display.h"
#include "views/live_analyser.h"
#include "views/speana.h"
#include "views/spectrogram_view.h"
#include "views/view_list.h"

namespace scopelab::render {
namespace {

using Clock = std::chrono::steady_clock;

// A failure caused by an interrupt (an open that waited, cut short by the
// signal) still ends with the interrupt's status.
int fail(const std::string& message, int status) {
    // What the standard output holds (the summary) comes first in a shared log.
    std::fflush(stdout);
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

// Where an output finally lands, for comparing outputs that may not exist
// yet: links followed, the folder's own name made absolute.
std::string landingName(const std::string& path) {
    const std::string target = followLinks(path);
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    char resolved[PATH_MAX];
    if (!::realpath(folder.c_str(), resolved)) return target;
    return std::string(resolved) + "/" + target.substr(slash == std::string::npos ? 0 : slash + 1);
}

struct NamedPath {
    std::string flag;
    const std::string* path;
};

// The outputs the run writes besides waveform.csv, and the files it reads.
std::vector<NamedPath> outputsOf(const Options& o) {
    return {{"--output", &o.output},          {"--tables", &o.tables},
            {"--readouts", &o.readouts},      {"--views-json", &o.viewsJson},
            {"--scope-png", &o.scopePng},     {"--spectrum-png", &o.spectrumPng},
            {"--response-frd", &o.response.frd}, {"--distortion", &o.response.distortion},
            {"--response-png", &o.response.png},
            {"--response-svg", &o.response.svg}, {"--results-json", &o.results.json},
            {"--analyser-csv", &o.analyser.csv},     {"--bands-csv", &o.analyser.bands},
            {"--spectrogram-png", &o.analyser.spectrogramPng}, {"--impulse-wav", &o.sweep.impulseWav}};
}
std::vector<NamedPath> inputsOf(const Options& o) {
    return {{"--input", &o.input},
            {"--script", &o.script},
            {"--reference", &o.response.reference},
            {"--cal-file", &o.response.calibrationFiles[0]},
            {"--cal-file", &o.response.calibrationFiles[1]},
            {"--limits", &o.results.limits}};
}

// True when the run asks for a waveform or response export (waveform.csv).
bool exportsWaveform(const Options& o) {
    auto exports = [](const ControlAction& a) {
        return a.entry->name == "saveoscillosw" || a.entry->name == "savespeanasw";
    };
    for (const ControlAction& a : o.set) {
        if (exports(a)) return true;
    }
    for (const TimedAction& t : o.at) {
        if (exports(t.action)) return true;
    }
    for (const TimedAction& t : o.atSweep) {
        if (exports(t.action)) return true;
    }
    return false;
}

// An output that is an input of the run (hard and symbolic links included),
// or two outputs onto one file, are refused before anything is opened for
// writing: one of the two would be lost. Outputs through a descriptor the
// shell gave (/dev/stdout, /dev/fd/N), devices and FIFOs take what comes.
std::optional<int> refuseOutputsThatLoseData(const Options& options, const std::string& waveformPath) {
    std::vector<NamedPath> outputs = outputsOf(options);
    if (exportsWaveform(options)) outputs.push_back({"the waveform export", &waveformPath});
    for (const NamedPath& in : inputsOf(options)) {
        if (in.path->empty()) continue;
        // Only a regular file can be overwritten.
        const FileIdentity input = inputIdentity(*in.path);
        if (!input.exists || !input.regular) continue;
        for (const NamedPath& out : outputs) {
            if (out.path->empty() || descriptorOfPath(*out.path) >= 0) continue;
            // The waveform export refuses its own file when it comes to it
            // (the run goes on, and ends with status 1).
            if (out.path == &waveformPath) continue;
            const FileIdentity o = fileIdentity(*out.path);
            if (o.exists && o.device == input.device && o.inode == input.inode) {
                return fail(out.flag + " " + *out.path + ": is the " + in.flag + " file " + *in.path +
                                "; nothing was written",
                            kUsageError);
            }
        }
    }
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const NamedPath& a = outputs[i];
        if (a.path->empty() || descriptorOfPath(*a.path) >= 0) continue;
        const FileIdentity ia = fileIdentity(*a.path);
        if (ia.exists && !ia.regular) continue;
        for (std::size_t j = i + 1; j < outputs.size(); ++j) {
            const NamedPath& b = outputs[j];
            if (b.path->empty() || descriptorOfPath(*b.path) >= 0) continue;
            const FileIdentity ib = fileIdentity(*b.path);
            const bool same = ia.exists && ib.exists ? ia.device == ib.device && ia.inode == ib.inode
                                                     : landingName(*a.path) == landingName(*b.path);
            if (same) {
                return fail(b.flag + " " + *b.path + ": is also the file of " + a.flag + "; nothing was written",
                            kUsageError);
            }
        }
    }
    return std::nullopt;
}

// True when an output of the run goes to the standard output, which the
// summary then leaves to it.
bool writesStandardOutput(const Options& options, const std::string& waveformPath) {
    std::vector<NamedPath> outputs = outputsOf(options);
    if (exportsWaveform(options)) outputs.push_back({"the waveform export", &waveformPath});
    for (const NamedPath& out : outputs) {
        if (out.path->empty()) continue;
        if (descriptorOfPath(*out.path) == 1) return true;
        struct stat a {}, b {};
        if (::stat(out.path->c_str(), &a) == 0 && ::fstat(1, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
            return true;
    }
    return false;
}

std::string readoutsLine(uint64_t block, float v1, float v2, float v3) {
    return std::to_string(block) + ',' + fixed6(v1) + ',' + fixed6(v2) + ',' + fixed6(v3);
}

// A timed action and, once fired, the block at which it took effect.
struct Pending {
    const TimedAction* timed;
    bool fired = false;
    int64_t atBlock = -1;
};

class Run {
public:
    explicit Run(const Options& options) : options_(options) {}
    ~Run();
    int execute();

private:
    std::optional<int> openInput();
    std::optional<int> setUp();
    std::optional<int> enterSoundFileMode();
    std::optional<int> planLength();
    std::optional<int> openOutputs();
    void runOffline();
    void runLive();
    int finish();

    // The actions due with `processed` blocks run and `sweeps` sweeps
    // complete; true when one fired.
    bool fireDue(int64_t processed, uint64_t sweeps);
    uint64_t completeSweeps() {
        if (measuresBySweep()) {
            sweep_.follow(controller_->sweepMeasurement());
            return sweep_.counted();
        }
        return controller_->responsePoints().latest().sequence - sweepsBefore_;
    }
    // The script measures by exponential sweep (an expsweep row that compiled).
    bool measuresBySweep() const { return controller_->sweepMeasurement().active(); }
    bool sweepsDone(uint64_t sweeps) const { return options_.sweeps && sweeps >= static_cast<uint64_t>(*options_.sweeps); }
    // The sweeps are done and, with --retake, the response holds no flagged
    // point or the retakes are spent.
    bool runDone(uint64_t sweeps);
    // Takes the precise detector's newest complete sweep into the merge and notes its number.
    void followSweeps();
    uint64_t soundFileFailures() const;
    bool deviceLost() const;
    void takeLiveReadouts();
    // Live: true while a card runs, so the cycle can come.
    bool cardsRun() const;
    // Live: the titles of the devices of the running cards, quoted.
    std::string runningDevices() const;
    // Live: the devices the cards' menus chose, for the summary.
    std::string chosenDevices() const;
    // Live: stops the cards on a thread of its own and waits for it within
    // a bound (a sound server that stopped answering holds a close inside
    // its library for good); false when the stop was left behind.
    bool stopCardsWithin();

public:
    // True when the cards' stop was left behind: the process must end
    // without closing them again.
    bool cardsAbandoned() const { return cardsAbandoned_; }

private:

    const Options& options_;
    SweepFollow sweep_{options_.sweep, options_.retake};
    std::string waveformPath_;  // the waveform export's file, from the home the run uses
    const bool live_ = options_.live;

    // Declared so that the controller goes first, then what it talks to.
    std::unique_ptr<ImageSupport> images_;
    std::optional<ResponseReference> reference_;
    std::optional<ResponseLimits> limits_;
    SoundFileInput* file_ = nullptr;  // offline --input (owned by the library)
    std::unique_ptr<AudioLibrary> library_;
    OfflineLibrary* offline_ = nullptr;
    WindowControls controls_;
    Display oscillo_;
    Speana speana_;
    LiveAnalyser analyser_;
    // The run's views, in redraw order: the controller feeds them, the
    // redraws go over them. A view beyond these is one line below, which
    // makes it into the list: `views_.make<View>(...)`.
    ViewList views_{oscillo_, speana_, analyser_};
    SpectrogramView& spectrogram_ = views_.make<SpectrogramView>(analyser_);
    std::unique_ptr<ReadoutRing> ring_;  // live --readouts: what the cycle hands over
    std::unique_ptr<Oscilloscope> controller_;

    // The numbers of the run's first and last complete sweeps of the precise
    // detector (0: none), and how many complete sweeps the retake looked at.
    uint64_t firstNumber_ = 0, lastNumber_ = 0;
    uint64_t preciseBefore_ = 0;
    uint64_t retakeChecked_ = 0;
    bool retakeClean_ = false;
    int64_t libraryFailures_ = 0;  // offline: sound files of sound-file mode that failed
    std::vector<Pending> at_, atSweep_;
    uint64_t sweepsBefore_ = 0;

    // The plan.
    int64_t blocks_ = 0;
    bool bounded_ = true;          // false: until the input or the sweeps end
    bool untilInputEnds_ = false;  // offline: a stream of unknown length
    bool lengthOfPlayedFile_ = false;  // live sound-file mode: the file's length, known once it plays
    bool untilPlayedToEnd_ = false;    // live sound-file mode: a stream, played until its end
    bool openingInput_ = false;        // live sound-file mode: the play button opens --input
    // Offline, a length in time (--seconds, the input's length) stays that
    // time when the block length or the rate changes: frames at the first
    // rate, against those the blocks have taken.
    bool lengthInTime_ = false;
    double plannedFrames_ = 0;
    int32_t firstRate_ = 0;
    int64_t outputLimit_ = -1;     // frames the WAV file may hold, or -1

    // The outputs.
    ReadoutsFile readouts_;
    std::unique_ptr<WavWriter> writer_;
    bool writeFailed_ = false;
    int64_t pushedBlocks_ = 0;
    double pushedSeconds_ = 0;

    // What the run did.
    uint64_t base_ = 0;  // live: the cycles counted before the run's first block
    int64_t processed_ = 0;
    uint64_t sweeps_ = 0;
    double wall_ = 0;
    CardCounters in_, out_;
    bool lost_ = false;
    std::string lostReason_;  // live: why the device counts as lost, when not its own report
    int64_t skipped_ = 0;     // live: blocks passed while the run's own action kept the cycle stopped
    // Live, the blocks before the last rate or block change, as frames at
    // the first rate (skipped ones included) and as seconds of audio.
    double framesBeforeChange_ = 0, secondsBeforeChange_ = 0;
    int64_t processedAtChange_ = 0, cyclesAtChange_ = 0;
    int32_t liveRate_ = 0, liveBlock_ = 0;
    bool cardsAbandoned_ = false;
    std::string chosenDevices_;  // live: chosenDevices() once the cards serve their menus
    // The devices as the results file names them (live: the menus' titles).
    std::string inputName_, outputName_;
};

Run::~Run() {
    if (controller_ && !cardsAbandoned_) controller_->applicationShouldTerminate();
}

std::optional<int> Run::openInput() {
    std::unique_ptr<OfflineInput> input;
    if (!options_.input.empty()) {
        // A FIFO waits here for its writer, a pipe for its header; a signal ends the wait.
        Result<std::unique_ptr<SoundFileInput>> opened = SoundFileInput::open(options_.input);
        if (interruptSignal()) return fail(options_.input + ": interrupted while waiting for its first bytes", 0);
        if (!opened.ok()) return fail(opened.message(), kIoFailure);
        file_ = opened.value().get();
        input = std::move(opened).value();
    } else if (!options_.loopback) {
        input = std::make_unique<SilenceInput>();
    }
    auto library = std::make_unique<OfflineLibrary>(std::move(input), options_.loopback);
    offline_ = library.get();
    library_ = std::move(library);
    return std::nullopt;
}

std::optional<int> Run::setUp() {
    if (live_) {
        // The named devices are chosen before the cards serve their menus:
        // a card opens on its device at once, and says nothing of the
        // system default it did not use.
        auto library = std::make_unique<PortAudioLibrary>();
        if (!chooseNamedDevice(*library, controls_.popup, true, options_.inputDevice, "--input-device") ||
            !chooseNamedDevice(*library, controls_.deviceMenu, false, options_.outputDevice, "--output-device"))
            return kUsageError;
        library_ = std::move(library);
    } else if (auto status = openInput()) {
        return status;
    }
    controller_ = std::make_unique<Oscilloscope>(*library_, controls_, views_.sinks());
    Oscilloscope& c = *controller_;
    if (options_.maxUncertainty)
        c.preciseDetector().setUncertaintyLimit(options_.maxUncertainty->db, options_.maxUncertainty->degrees);
    // In sound-file mode (channelChanged, then openFile) the file chosen is --input.
    library_->setFileChooser([this]() -> std::optional<std::string> {
        if (options_.input.empty()) return std::nullopt;
        return options_.input;
    });
    c.applicationDidFinishLaunching();
    // The run's inputs are never an export's file (standard input by the
    // file the shell opened onto it).
    c.protectFromExports({options_.input == "-" ? std::string("/dev/stdin") : options_.input, options_.script,
                          options_.response.reference, options_.response.calibrationFiles[0],
                          options_.response.calibrationFiles[1], options_.results.limits});
    if (!loadCalibrationFiles(options_.response, c)) return kIoFailure;
    if (!live_) {
        // Offline, what the library reports comes from a sound file of
        // sound-file mode that could not be read: shown as the window would.
        library_->setMessageHandler([this](const std::string& message) {
            ++libraryFailures_;
            controller_->postMessage(MessageKind::kDevice, message);
        });
    }
    // Every message the window would show in its error field goes to stderr.
    controls_.errtext.setOnChange([this] {
        const std::string& message = controls_.errtext.stringValue();
        // An open of --input that a signal cut short says so itself.
        if (openingInput_ && interruptSignal()) return;
        if (!message.empty()) std::fprintf(stderr, "scopelab-render: %s\n", message.c_str());
    });
    if (!options_.home.empty()) c.setHomeDirectory(options_.home, /*whole=*/true);
    if (options_.rate) {
        controls_.rateMenu.selectTag(rateTag(*options_.rate));
        c.ratechanged(controls_.rateMenu);
    }
    if (options_.block) {
        controls_.sizeMenu.selectTag(blockTag(*options_.block));
        c.sizechanged(controls_.sizeMenu);
    }
    // Live, the cards start again with the run's first block.
    if (live_) {
        c.stop();
        chosenDevices_ = chosenDevices();
        for (const auto& [card, name] : {std::pair{c.cards().input(), &inputName_},
                                         std::pair{c.cards().output(), &outputName_}}) {
            if (auto* device = dynamic_cast<DeviceSoundcard*>(card)) *name = device->deviceTitle();
        }
    }
    if (!live_) c.start();
    c.sweepMeasurement().setSettings(options_.sweep.settings);
    if (auto status = prepareNetwork(c, controls_, options_)) return status;
    if (Status analyser = checkAnalyserSetUp(options_.analyser, analyser_); !analyser.ok())
        return fail(analyser.message(), kUsageError);
    // The analyser turned on by --set takes the first block.
    analyser_.update(c.sampleRate());
    c.showPendingMessages();
    return std::nullopt;
}

std::optional<int> Run::enterSoundFileMode() {
    // Sound-file mode: the switch, then the play button.
    Oscilloscope& c = *controller_;
    controls_.channelMenu.selectTag(popups::kSoundFileTag);
    c.channelChanged(controls_.channelMenu);
    if (!c.soundFileMode()) return kUsageError;  // the message line said why
    if (ring_) c.setReadoutSink(ring_.get());
    controls_.playButton.setOn(true);
    // A FIFO waits here for its writer; a signal ends the wait.
    openingInput_ = true;
    c.openFile(controls_.playButton);
    c.showPendingMessages();
    openingInput_ = false;
    if (interruptSignal() && !controls_.playButton.isOn())
        return fail(options_.input + ": interrupted while waiting for its first bytes", 0);
    if (!controls_.playButton.isOn()) return kIoFailure;
    return std::nullopt;
}

std::optional<int> Run::planLength() {
    const int32_t rate = controller_->sampleRate();
    const int32_t block = controller_->blockLength();
    // Without a length the run has as many blocks as the input file, or one
    // second; a stream of unknown length runs until its end. With --sweeps
    // the run lasts until its sweeps are complete.
    if (options_.blocks) {
        blocks_ = *options_.blocks;
    } else if (options_.seconds) {
        auto b = blocksForSeconds(*options_.seconds, rate, block);
        if (!b) {
            return fail("--seconds " + generalText(*options_.seconds) + ": more than 1000000000 blocks of " +
                            std::to_string(block) + " samples at " + std::to_string(rate) +
                            " Hz; give fewer seconds or a longer --block",
                        kUsageError);
        }
        blocks_ = *b;
    } else if (options_.sweeps) {
        bounded_ = false;
    } else if (live_ && !options_.input.empty()) {
        lengthOfPlayedFile_ = true;
    } else if (file_ && file_->lengthKnown()) {
        outputLimit_ = file_->framesAt(rate);
        if (outputLimit_ / block >= int64_t{1'000'000'000})
            return fail(options_.input + ": too long for one run; give --blocks or --seconds", kUsageError);
        blocks_ = (outputLimit_ + block - 1) / block;
    } else if (file_) {
        bounded_ = false;
        untilInputEnds_ = true;
        if (!options_.at.empty()) {
            return fail("--at: the length of " + options_.input +
                            " is not known in advance (a pipe or a FIFO); give --blocks or --seconds",
                        kUsageError);
        }
    } else {
        blocks_ = (rate + block - 1) / block;
    }
    if ((options_.sweeps || !options_.atSweep.empty()) && measuresBySweep()) {
        // A sweep measurement is counted as its passes are analysed.
        if (!bounded_) {
            const int64_t measurements = options_.sweeps ? *options_.sweeps + options_.retake : 1;
            blocks_ = sweepRunBlocks(controller_->sweepMeasurement().sweepPlan(), block, measurements,
                                     options_.sweep.settings.average);
            bounded_ = true;
        }
    } else if (options_.sweeps || !options_.atSweep.empty()) {
        // A sweep is counted by the tracking generator on channel 1.
        const CommandTable& t = controller_->network().commands();
        float steps = 0;
        for (int32_t k = 0; k < t.commtotal && k < kTableCapacity; ++k) {
            if (t.cmnd0[k] == kOpTg && t.cmnd5[k] == 1.0f) steps = t.cmnd4[k];
        }
        const char* flag = options_.sweeps ? "--sweeps" : "--at-sweep";
        if (controller_->network().spesw() != 1 || !(steps >= 1)) {
            return fail(std::string(flag) + ": the script measures no sweep (a fresp line and a tg on channel 1, or an expsweep row "
                                        "whose sweep can be made)",
                        kUsageError);
        }
        if (!bounded_) {
            // A sweep that never completes (a script changed by an action)
            // still ends: at four times the blocks the sweeps should take.
            const int32_t inten = controller_->network().inten();
            const double perSweep = (std::min(steps, 512.0f) + 2.0) * (std::max(inten, 0) + 1.0);
            const double sweeps = static_cast<double>(*options_.sweeps + options_.retake);
            blocks_ = static_cast<int64_t>(std::min(4.0 * (sweeps + 2.0) * perSweep, 1e9));
            bounded_ = true;
        }
    }
    for (const TimedAction& timed : options_.at) {
        if (bounded_ && !lengthOfPlayedFile_ && timed.block >= blocks_) {
            return fail("--at " + std::to_string(timed.block) + ": the run has only " + std::to_string(blocks_) +
                            " blocks",
                        kUsageError);
        }
    }
    lengthInTime_ = bounded_ && !options_.blocks && (options_.seconds || outputLimit_ >= 0);
    plannedFrames_ = static_cast<double>(blocks_) * block;
    firstRate_ = rate;
    for (const TimedAction& timed : options_.at) at_.push_back({&timed});
    for (const TimedAction& timed : options_.atSweep) atSweep_.push_back({&timed});
    return std::nullopt;
}

std::optional<int> Run::openOutputs() {
    if (!options_.tables.empty()) {
        Status written = writeOutputFile(options_.tables, tablesJson(*controller_));
        if (!written.ok()) return fail(written.message(), kIoFailure);
    }
    if (!options_.readouts.empty()) {
        Status opened = readouts_.open(options_.readouts);
        if (!opened.ok()) return fail(opened.message(), kIoFailure);
        if (live_) ring_ = std::make_unique<ReadoutRing>();
    }
    if (!options_.output.empty()) {
        // A block-length change may make blocks up to 2048 frames long.
        bool resized = false;
        for (const TimedAction& timed : options_.at) resized |= timed.action.entry->name == "sizechanged";
        const int32_t block = controller_->blockLength();
        const int64_t planned = !bounded_ ? -1 : outputLimit_ >= 0 ? outputLimit_ : blocks_ * (resized ? 2048 : block);
        Result<std::unique_ptr<WavWriter>> created = WavWriter::create(options_.output, controller_->sampleRate(), planned);
        if (!created.ok()) return fail(created.message(), kIoFailure);
        writer_ = std::move(created).value();
    }
    if (offline_) {
        offline_->setOutputSink([this, written = int64_t{0}](const float* l, const float* r, int32_t n) mutable {
            // A stream's length is known once it has ended.
            const int64_t limit = outputLimit_ >= 0                        ? outputLimit_
                                  : untilInputEnds_ && file_->exhausted() ? file_->deliveredFrames()
                                                                          : INT64_MAX;
            if (written + n > limit) n = static_cast<int32_t>(std::max<int64_t>(0, limit - written));
            if (n <= 0 || writeFailed_) return;
            if (writer_ && !writer_->write(l, r, n)) {
                writeFailed_ = true;
                return;
            }
            written += n;
            ++pushedBlocks_;
            pushedSeconds_ += static_cast<double>(n) / controller_->sampleRate();
        });
    }
    return std::nullopt;
}

bool Run::fireDue(int64_t processed, uint64_t sweeps) {
    ControlTarget target{*controller_, controls_};
    bool fired = false;
    // In the order given; the lists are short.
    for (Pending& p : at_) {
        if (p.fired || p.timed->block > processed) continue;
        p.timed->action.applyTo(target);
        p.fired = fired = true;
        p.atBlock = processed;
    }
    for (Pending& p : atSweep_) {
        if (p.fired || static_cast<uint64_t>(p.timed->block) > sweeps) continue;
        p.timed->action.applyTo(target);
        p.fired = fired = true;
        p.atBlock = processed;
    }
    return fired;
}

uint64_t Run::soundFileFailures() const {
    if (!live_) return static_cast<uint64_t>(libraryFailures_);
    AFSoundfile* f = controller_->cards().soundFile();
    return f ? f->failures() : 0;
}

bool Run::deviceLost() const {
    bool lost = false;
    for (AFSoundcard* card : {controller_->cards().input(), controller_->cards().output()}) {
        if (auto* device = dynamic_cast<DeviceSoundcard*>(card)) lost |= device->deviceLost();
    }
    return lost;
}

bool Run::cardsRun() const {
    for (AFSoundcard* card : {controller_->cards().input(), controller_->cards().output()}) {
        if (auto* device = dynamic_cast<DeviceSoundcard*>(card); device && device->running()) return true;
    }
    return false;
}

std::string Run::runningDevices() const {
    std::vector<std::string> titles;
    for (AFSoundcard* card : {controller_->cards().input(), controller_->cards().output()}) {
        auto* device = dynamic_cast<DeviceSoundcard*>(card);
        if (!device || !device->running()) continue;
        const std::string title = "\"" + device->deviceTitle() + "\"";
        if (std::find(titles.begin(), titles.end(), title) == titles.end()) titles.push_back(title);
    }
    std::string text;
    for (const std::string& t : titles) text += (text.empty() ? "" : " and ") + t;
    return text;
}

std::string Run::chosenDevices() const {
    std::string text;
    for (const auto& [card, what] : {std::pair{controller_->cards().input(), "input"},
                                     std::pair{controller_->cards().output(), "output"}}) {
        if (auto* device = dynamic_cast<DeviceSoundcard*>(card))
            text += std::string(text.empty() ? "" : ", ") + what + " device \"" + device->deviceTitle() + "\"";
    }
    return text;
}

bool Run::stopCardsWithin() {
    Oscilloscope& c = *controller_;
    // The flag outlives a stop that is left behind.
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    std::thread stopper([&c, stopped] {
        c.stop();
        if (c.cards().soundFile()) c.stopPlayback();
        stopped->store(true, std::memory_order_release);
    });
    // A signal leaves a stop that does not end at once; a device already
    // lost gets a little longer, any other stop a few seconds.
    const auto began = Clock::now();
    auto bound = [&] {
        if (interruptSignal()) return std::chrono::milliseconds(300);
        if (!lostReason_.empty()) return std::chrono::milliseconds(500);
        return std::chrono::milliseconds(5000);
    };
    while (!stopped->load(std::memory_order_acquire) && Clock::now() - began < bound()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (stopped->load(std::memory_order_acquire)) {
        stopper.join();
        return true;
    }
    stopper.detach();
    if (lostReason_.empty() && !interruptSignal())
        lostReason_ = "the sound cards did not stop within 5 s (the sound server stopped answering)";
    lost_ = true;
    return false;
}

void Run::followSweeps() {
    Oscilloscope& c = *controller_;
    c.followSweeps();
    const PreciseSweep& latest = c.preciseDetector().latest();
    if (!latest.complete || latest.sequence <= preciseBefore_) return;
    if (firstNumber_ == 0) firstNumber_ = latest.number;
    lastNumber_ = latest.number;
}

bool Run::runDone(uint64_t sweeps) {
    // A sweep measurement the analysis refused ends the run.
    if (measuresBySweep() && !sweep_.refused().empty()) return true;
    if (!sweepsDone(sweeps)) return false;
    // Discarded sweep passes were taken again as they came (SweepFollow).
    if (measuresBySweep()) return true;
    if (options_.retake == 0) return true;
    if (sweeps >= static_cast<uint64_t>(*options_.sweeps + options_.retake)) return true;
    // Looked at again once a sweep more is complete.
    if (sweeps != retakeChecked_) {
        retakeChecked_ = sweeps;
        const PreciseResponse precise = controller_->preciseResponse();
        retakeClean_ = !precise.available || precise.flagged.empty();
        // With several channels, every channel's points.
        if (controller_->measuresSeveralChannels()) {
            const MeasuredChannels channels = controller_->measuredChannels();
            for (const ChannelResult& r : channels.channels)
                retakeClean_ = retakeClean_ && (!r.response.available || r.response.flagged.empty());
        }
    }
    return retakeClean_;
}

void Run::runOffline() {
    NullPainter redrawPainter;
    double ranFrames = 0;  // at the first rate
    auto more = [&](int64_t k) {
        if (!bounded_) return true;
        return lengthInTime_ ? ranFrames < plannedFrames_ : k < blocks_;
    };
    for (int64_t k = 0; more(k) && !writeFailed_ && !interruptSignal(); ++k) {
        fireDue(k, sweeps_);
        offline_->runBlock();
        processed_ = k + 1;
        const int32_t rate = controller_->sampleRate();
        ranFrames += static_cast<double>(controller_->blockLength()) * firstRate_ / (rate > 0 ? rate : firstRate_);
        // Every redraw a view asked for is carried out before the next block.
        analyser_.update(rate);
        drawRequestedViews(views_.surfaces(), redrawPainter);
        controller_->showPendingMessages();
        if (readouts_.isOpen() &&
            !readouts_.add(std::to_string(k) + ',' + controls_.value1.stringValue() + ',' +
                           controls_.value2.stringValue() + ',' + controls_.value3.stringValue())) {
            break;
        }
        if ((file_ && !file_->error().empty()) || libraryFailures_ > 0) break;
        if (untilInputEnds_ && file_->exhausted()) break;
        sweeps_ = completeSweeps();
        followSweeps();
        if (runDone(sweeps_)) break;
    }
}

void Run::takeLiveReadouts() {
    if (!ring_) return;
    ring_->take([this](const ReadoutRing::Entry& e) {
        if (readouts_.error().empty()) readouts_.add(readoutsLine(e.block, e.values[0], e.values[1], e.values[2]));
    });
}

void Run::runLive() {
    Oscilloscope& c = *controller_;
    NullPainter redrawPainter;
    base_ = c.counters().cycles.load(std::memory_order_relaxed);
    // A running card whose cycle does not come for this long has lost its
    // device (a sound server that stopped answering reports nothing).
    const double stallSeconds = std::max(2.0, 16.0 * c.blockLength() / std::max<int32_t>(c.sampleRate(), 1));
    uint64_t lastCycles = base_;
    auto lastProgress = Clock::now();
    bool anyFired = false;
    liveRate_ = c.sampleRate();
    liveBlock_ = c.blockLength();
    // A length in time keeps its time across a rate or block change, as offline.
    auto ranFrames = [&] {
        return framesBeforeChange_ +
               static_cast<double>(processed_ - processedAtChange_) * liveBlock_ * firstRate_ / liveRate_;
    };
    while (!interruptSignal()) {
        const uint64_t cycles = c.counters().cycles.load(std::memory_order_relaxed);
        processed_ = static_cast<int64_t>(cycles - base_) + skipped_;
        sweeps_ = completeSweeps();
        followSweeps();
        const bool lengthDone = lengthInTime_ ? ranFrames() >= plannedFrames_ : processed_ >= blocks_;
        if ((bounded_ && lengthDone) || runDone(sweeps_)) break;
        if (fireDue(processed_, sweeps_)) {
            anyFired = true;
            // Cards made again (a rate or block change) take their time to start.
            lastProgress = Clock::now();
            if (c.sampleRate() != liveRate_ || c.blockLength() != liveBlock_) {
                const int64_t ran = static_cast<int64_t>(cycles - base_);
                framesBeforeChange_ = ranFrames();
                secondsBeforeChange_ += static_cast<double>(ran - cyclesAtChange_) * liveBlock_ / liveRate_;
                processedAtChange_ = processed_;
                cyclesAtChange_ = ran;
                liveRate_ = c.sampleRate();
                liveBlock_ = c.blockLength();
            }
        }
        takeLiveReadouts();
        // The views' redraw requests, as a window's timer would carry them out.
        analyser_.update(c.sampleRate());
        drawRequestedViews(views_.surfaces(), redrawPainter);
        c.showPendingMessages();
        if (!readouts_.error().empty() || soundFileFailures() > 0 || deviceLost()) break;
        if (untilPlayedToEnd_) {
            // Once the stream has ended its length is known: as a file's.
            const auto* played = dynamic_cast<const ReadAheadSoundfile*>(c.cards().soundFile());
            const int64_t frames = played ? played->framesWhenRead() : 0;
            if (frames >= 0) {
                blocks_ = frames / c.blockLength() + 1;
                bounded_ = true;
                untilPlayedToEnd_ = false;
            }
        }
        if (anyFired && !cardsRun()) {
            // The run's own action stopped the cycle (a stop, a switch to a
            // sound file with nothing to play): as offline, the blocks it does
            // not run pass at once, up to the next action or the end.
            int64_t next = bounded_ && !lengthInTime_ ? blocks_ : INT64_MAX;
            for (const Pending& p : at_) {
                if (!p.fired) next = std::min(next, p.timed->block);
            }
            if (next == INT64_MAX) break;
            skipped_ += std::max<int64_t>(0, next - processed_);
            lastProgress = Clock::now();
            continue;
        }
        if (cycles != lastCycles) {
            lastCycles = cycles;
            lastProgress = Clock::now();
        } else if (std::chrono::duration<double>(Clock::now() - lastProgress).count() > stallSeconds) {
            char reason[160];
            std::snprintf(reason, sizeof reason, "%s gave no block for %.1f s (the sound server stopped answering)",
                          runningDevices().c_str(), stallSeconds);
            lostReason_ = reason;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (c.cards().input()) in_ = c.cards().input()->counters();
    if (c.cards().output()) out_ = c.cards().output()->counters();
    lost_ = deviceLost() || !lostReason_.empty();
}

int Run::finish() {
    Oscilloscope& c = *controller_;
    const int32_t rate = c.sampleRate();
    const int32_t block = c.blockLength();
    // Exports are written by their own thread; wait for them and show what
    // they reported. A signal gives up an export whose file takes nothing.
    while (!c.waitForWaveformFile(100)) {
        if (interruptSignal()) c.abandonWaveformExport();
    }
    c.showPendingMessages();
    if (live_) {
        // The cards stop here; the readouts of their last blocks are taken after.
        cardsAbandoned_ = !stopCardsWithin();
        // Blocks may have run between the loop's last look and the stop.
        processed_ = static_cast<int64_t>(c.counters().cycles.load(std::memory_order_relaxed) - base_);
        takeLiveReadouts();
        c.showPendingMessages();
        pushedBlocks_ = processed_;
        pushedSeconds_ = secondsBeforeChange_ + static_cast<double>(processed_ - cyclesAtChange_) * block / rate;
    }

    // A failed input leaves every output as it was.
    // In sound-file mode the same file may have failed both ways: one line.
    // An input a signal cut off (a pipe whose writer stalled) is no failure
    // of the input: what was rendered is written, as for any interrupt.
    const bool inputFailed = file_ && !file_->error().empty() && !interruptSignal();
    if (inputFailed && controls_.errtext.stringValue() != file_->error()) return fail(file_->error(), kIoFailure);
    if (inputFailed || soundFileFailures() > 0) return kIoFailure;  // shown already
    // An output that failed is said at once; the other outputs and the
    // summary are still written, and the run ends with status 1 (or its signal's).
    bool outputFailed = false;
    auto outputFailure = [&outputFailed](const std::string& message) {
        std::fprintf(stderr, "scopelab-render: %s\n", message.c_str());
        outputFailed = true;
    };
    if (writer_ && (!writer_->close() || writeFailed_)) outputFailure(writer_->error());
    if (!readouts_.error().empty()) outputFailure(readouts_.error());
    const uint64_t lostReadouts = ring_ ? ring_->lost() : 0;
    if (lostReadouts > 0) {
        readouts_.add("# the readouts of " + std::to_string(lostReadouts) +
                      " blocks were lost: the hand-off from the cycle was full");
    }
    // Cards whose stop was left behind are not closed again.
    if (!cardsAbandoned_) c.applicationShouldTerminate();
    if (readouts_.error().empty() && readouts_.isOpen() && !readouts_.finish()) outputFailure(readouts_.error());

    LayerRequest layer;
    layer.on = options_.overlay;
    layer.scope.smplrate = c.sampleRate();
    layer.scope.xy = c.xyMode();
    const PreciseResponse precise = c.preciseResponse();
    layer.options.precise = &precise;
    auto check = [&outputFailure](const Status& written) {
        if (!written.ok()) outputFailure(written.message());
    };
    // The analyser takes what the last blocks brought.
    analyser_.update(rate);
    const auto analyserMembers = [this, &c](Json& views) {
        addAnalyserMembers(views, analyser_, spectrogram_);
        if (c.measuresSeveralChannels()) addChannelPoints(views, c.measuredChannels());
    };
    if (!options_.viewsJson.empty()) {
        std::string views = viewsJson(oscillo_, speana_, layer, analyserMembers);
        if (measuresBySweep()) views = withSweepMember(views, c.sweepMeasurement());
        check(writeOutputFile(options_.viewsJson, views));
    }
    writeAnalyserOutputs(options_.analyser, analyser_, spectrogram_, outputFailure);
    if (!options_.scopePng.empty()) check(writeScopePng(options_.scopePng, oscillo_, layer));
    if (!options_.spectrumPng.empty()) check(writeSpectrumPng(options_.spectrumPng, speana_, layer));
    if (measuresBySweep()) {
        // The response outputs hold the sweep's results.
        // With the reference, Compare and the limits as the results file has them.
        const RunResults judged = sweepRunResults(c.sweepMeasurement(), reference_, options_.response.compare, limits_);
        if (!sweep_.writeOutputs(options_.response, c.sweepMeasurement(), judged.channels.front().shown,
                                 std::time(nullptr)))
            outputFailed = true;
    } else if (!writeResponseOutputs(options_.response, c, reference_, limits_ ? &*limits_ : nullptr)) {
        outputFailed = true;  // said by the writer
    }
    if (!options_.sweep.impulseWav.empty() && !measuresBySweep()) {
        std::fprintf(stderr, "scopelab-render: nothing written to %s: the script measures no exponential sweep "
                             "(no expsweep row)\n", options_.sweep.impulseWav.c_str());
        outputFailed = true;
    }
    RunResults results = measuresBySweep()
                             ? sweepRunResults(c.sweepMeasurement(), reference_, options_.response.compare, limits_)
                             : runResults(c, options_.response, reference_, limits_);
    if (!live_) {
        const auto fileName = [](const std::string& path) { return "file " + path.substr(path.rfind('/') + 1); };
        inputName_ = options_.loopback ? "offline loopback" : options_.input.empty() ? "offline silence"
                                                                                     : fileName(options_.input);
        outputName_ = options_.loopback ? "offline loopback" : options_.output.empty() ? "none"
                                                                                       : fileName(options_.output);
    }
    results.inputDevice = inputName_;
    results.outputDevice = outputName_;
    results.script = options_.example ? "example " + std::to_string(*options_.example)
                                      : options_.script.substr(options_.script.rfind('/') + 1);
    if (!writeResultsFile(options_.results, results)) outputFailed = true;  // said by the writer

    // The summary leaves a standard output that holds an output alone.
    FILE* summary = writesStandardOutput(options_, waveformPath_) ? stderr : stdout;
    if (live_) {
        if (!chosenDevices_.empty()) std::fprintf(summary, "scopelab-render: live: %s\n", chosenDevices_.c_str());
        std::fprintf(summary, "scopelab-render: live: %llu output underruns, %llu output overflows, %llu input overruns\n",
                    static_cast<unsigned long long>(out_.underruns), static_cast<unsigned long long>(out_.overflows),
                    static_cast<unsigned long long>(in_.overflows));
        if (out_.slackSeconds >= 0)
            std::fprintf(summary, "scopelab-render: live: output slack %.1f ms (grows on a late cycle to at most %.1f ms)\n",
                        1000.0 * out_.slackSeconds, 1000.0 * out_.slackBoundSeconds);
        if (const int32_t blocks = std::max(in_.periodBlocks, out_.periodBlocks); blocks > 1)
            std::fprintf(summary, "scopelab-render: live: device periods of %d blocks (the safety level's least period)\n",
                        static_cast<int>(blocks));
        if (const double p = std::max(in_.shortServerPeriodSeconds, out_.shortServerPeriodSeconds); p > 0)
            std::fprintf(summary, "scopelab-render: live: the JACK server's period of %.1f ms is shorter than the "
                                  "safety level's least period of %.0f ms: dropouts are likely while the machine is busy\n",
                        1000.0 * p, 1000.0 * std::max(in_.leastPeriodSeconds, out_.leastPeriodSeconds));
        if (in_.realtime == 0 || out_.realtime == 0)
            std::fprintf(summary, "scopelab-render: live: no real-time priority for the sound cards' threads: "
                                  "dropouts are likely while the machine is busy\n");
        for (const Pending& p : at_) {
            if (p.fired)
                std::fprintf(summary, "scopelab-render: --at %lld:%s took effect at block %lld\n",
                            static_cast<long long>(p.timed->block), p.timed->action.entry->name.c_str(),
                            static_cast<long long>(p.atBlock));
        }
    }
    for (const Pending& p : atSweep_) {
        if (p.fired)
            std::fprintf(summary, "scopelab-render: --at-sweep %lld:%s took effect at block %lld\n",
                        static_cast<long long>(p.timed->block), p.timed->action.entry->name.c_str(),
                        static_cast<long long>(p.atBlock));
    }
    if (measuresBySweep()) {
        for (const std::string& line : sweep_.said()) std::fprintf(summary, "scopelab-render: %s\n", line.c_str());
        for (const std::string& line : sweep_.summaryLines(c.sweepMeasurement()))
            std::fprintf(summary, "scopelab-render: %s\n", line.c_str());
    }
    if (!measuresBySweep() && precise.available && (precise.loopDelay >= 0 || firstNumber_ > 0)) {
        // Sweeps are named by their numbers as the detector began them (the
        // partial sweep at start-up included), in every output.
        std::string numbers;
        if (firstNumber_ > 0 && firstNumber_ == lastNumber_) {
            numbers = "; it was sweep " + std::to_string(lastNumber_);
        } else if (firstNumber_ > 0) {
            numbers = "; the first was sweep " + std::to_string(firstNumber_) + ", the last sweep " +
                      std::to_string(lastNumber_);
        }
        if (!numbers.empty()) numbers += " (sweeps are numbered as they begin, from 1)";
        char delay[96];
        if (precise.loopDelay >= 0) {
            std::snprintf(delay, sizeof delay, "loop delay %.1f samples (%.3f ms)", precise.loopDelay,
                          1000.0 * precise.loopDelay / rate);
        } else {
            std::snprintf(delay, sizeof delay, "loop delay not measured on the current path yet");
        }
        std::fprintf(summary, "scopelab-render: %llu complete sweeps, %s%s\n", static_cast<unsigned long long>(sweeps_),
                    delay, numbers.c_str());
    }
    if (const std::string merged = mergedSweepsText(precise.mergedSweeps); precise.available && !merged.empty())
        std::fprintf(summary, "scopelab-render: the response: %s, %zu points\n", merged.c_str(), precise.rows.size());
    if (precise.available) std::fprintf(summary, "scopelab-render: %s\n", precise.knownLatencyText().c_str());
    if (c.measuresSeveralChannels()) {
        for (const std::string& line : channelSummaryLines(c.measuredChannels()))
            std::fprintf(summary, "scopelab-render: %s\n", line.c_str());
    }
    for (const std::string& line : calibrationFileLines(options_.response, c, precise))
        std::fprintf(summary, "scopelab-render: %s\n", line.c_str());
    // How a reference's phase was set against this path's known latency.
    if (reference_) {
        const std::string aligned =
            showResponse(c.responsePoints().latest(), precise, reference_, options_.response.compare).alignmentText;
        if (!aligned.empty()) std::fprintf(summary, "scopelab-render: %s\n", aligned.c_str());
    }
    // A dropout (or anything else) that kept points of the last sweep from
    // being precise is named here as in the response outputs.
    // With several channels, each names its own flagged points and dropouts.
    std::vector<std::pair<std::string, PreciseResponse>> named{{std::string(), precise}};
    if (c.measuresSeveralChannels()) {
        named.clear();
        for (ChannelResult& r : c.measuredChannels().channels)
            named.emplace_back(", channel " + r.name, std::move(r.response));
    }
    for (const auto& [channel, response] : named) {
        if (const std::string flagged = response.flaggedText(); response.available && !flagged.empty())
            std::fprintf(summary, "scopelab-render: %s sweep%s: %s\n",
                         response.complete ? "the last complete" : "the unfinished", channel.c_str(), flagged.c_str());
    }
    // The sweeps and points dropouts touched (live runs only have dropouts).
    for (const auto& [channel, response] : named) {
        if (const std::string dropouts = response.dropoutText(); response.available && !dropouts.empty())
            std::fprintf(summary, "scopelab-render: %s%s\n", channel.empty() ? "" : (channel.substr(2) + ": ").c_str(),
                         dropouts.c_str());
    }
    for (const std::string& line : channelVerdictLines(results))
        std::fprintf(summary, "scopelab-render: %s\n", line.c_str());
    if (lostReadouts > 0) {
        std::fprintf(summary, "scopelab-render: the readouts of %llu blocks were lost\n",
                    static_cast<unsigned long long>(lostReadouts));
    }
    const double multiple = wall_ > 0 ? pushedSeconds_ / wall_ : 0.0;
    std::fprintf(summary, "scopelab-render: %lld blocks, %.3f s of audio, %.3f s wall, %.1fx real time\n",
                static_cast<long long>(pushedBlocks_), pushedSeconds_, wall_, multiple);
    if (interruptSignal()) {
        std::fflush(stdout);
        return fail(std::string("interrupted by ") + (interruptSignal() == SIGINT ? "SIGINT" : "SIGTERM") +
                        "; what was rendered is written",
                    interruptedStatus());
    }
    // A measurement its analysis refused (its settings) makes every output empty.
    if (measuresBySweep() && !sweep_.refused().empty()) return fail(sweep_.refused(), kUsageError);
    if (lost_)
        return fail("live: the device was lost during the run" + (lostReason_.empty() ? "" : ": " + lostReason_),
                    kDeviceLost);
    // A result that fails its limits outweighs a failed output and flagged points.
    if (overallVerdict(results) == "fail") {
        std::string which;
        auto failing = [&which, &results](const std::string& name, const ResponseShown& shown) {
            if (!shown.limits || shown.limits->pass) return;
            const std::string lead = results.channels.size() > 1 ? name + ": " : std::string();
            which += (which.empty() ? "" : "; ") + lead + shown.limits->summaryText();
        };
        for (const ChannelResults& channel : results.channels) failing(channel.name, channel.shown);
        if (results.transfer) failing(results.transfer->name, results.transfer->shown);
        return fail("the response fails its limits: " + which, kLimitsFailed);
    }
    // A sweep discarded and not taken again leaves its measurement with
    // every point missing, whatever was written.
    if (measuresBySweep() && sweep_.missing() > 0) return fail(sweep_.missingText(), kPointsNotPrecise);
    if (outputFailed) return kIoFailure;
    // The export writer, and a load or save that failed, have shown their messages already.
    if (c.waveformFailures() > 0 || c.storageFailures() > 0) return kIoFailure;
    if (lostReadouts > 0) return kIoFailure;
    if (options_.sweeps && !sweepsDone(sweeps_)) {
        return fail("--sweeps " + std::to_string(*options_.sweeps) + ": the run ended after " +
                        std::to_string(sweeps_) + " complete sweeps",
                    kIoFailure);
    }
    for (const Pending& p : atSweep_) {
        if (!p.fired)
            return fail("--at-sweep " + std::to_string(p.timed->block) + ":" + p.timed->action.entry->name +
                            ": the run ended after " + std::to_string(sweeps_) + " complete sweeps",
                        kIoFailure);
    }
    const bool responseWritten = !options_.response.frd.empty() || !options_.response.distortion.empty() ||
                                 options_.response.wantsImage();
    // With several channels, the first whose points are flagged is named.
    PreciseResponse flagged = precise;
    std::string channel;
    if (c.measuresSeveralChannels()) {
        const MeasuredChannels channels = c.measuredChannels();
        for (const ChannelResult& r : channels.channels) {
            if (!r.response.available || r.response.flagged.empty()) continue;
            flagged = r.response;
            channel = " (channel " + r.name + ")";
            break;
        }
    }
    if (options_.sweeps && responseWritten && flagged.available && !flagged.flagged.empty()) {
        const uint64_t retakes = sweeps_ > static_cast<uint64_t>(*options_.sweeps)
                                     ? sweeps_ - static_cast<uint64_t>(*options_.sweeps)
                                     : 0;
        return fail("the response" + channel + " was written with " + std::to_string(flagged.flagged.size()) +
                        " points flagged after " + std::to_string(retakes) + " retakes (--retake " +
                        std::to_string(options_.retake) + "): " + notPreciseText(flagged),
                    kPointsNotPrecise);
    }
    return kSuccess;
}

int Run::execute() {
    // Before anything is opened: the waveform export's file follows --home.
    {
        // The folder the controller will use, for the same home.
        const bool whole = !options_.home.empty();
        const std::string documents = documentsFolderOf(whole ? options_.home : userHomeDirectory(), whole);
        waveformPath_ = documents + "/waveform.csv";
        if (auto status = refuseOutputsThatLoseData(options_, waveformPath_)) return *status;
    }
    if (!options_.scopePng.empty() || !options_.spectrumPng.empty() || options_.response.wantsImage() ||
        !options_.analyser.spectrogramPng.empty() ||
        (options_.overlay && !options_.viewsJson.empty())) {
        images_ = std::make_unique<ImageSupport>();
    }
    if (!loadReference(options_.response, reference_)) return kIoFailure;
    if (!loadLimits(options_.results, limits_)) return kIoFailure;
    if (auto status = setUp()) return *status;
    // Sweeps finished before the run (none, unless the set-up ran blocks) do not count.
    sweepsBefore_ = controller_->responsePoints().latest().sequence;
    {
        // Without --retake the response is the latest complete sweep; with
        // it, the --sweeps-th, its flagged points replaced from the retakes.
        const PreciseSweep& latest = controller_->preciseDetector().latest();
        preciseBefore_ = latest.complete ? latest.sequence : 0;
        const bool retake = options_.sweeps && options_.retake > 0;
        controller_->restartSweepMerges(retake ? SweepMerge::Keep::kFirst : SweepMerge::Keep::kLatest,
                                        retake ? static_cast<uint64_t>(*options_.sweeps) : 0);
    }
    if (auto status = planLength()) return *status;
    if (auto status = openOutputs()) return *status;

    auto began = Clock::now();
    if (live_) {
        if (!options_.input.empty()) {
            if (auto status = enterSoundFileMode()) return *status;
            // Without a length, the file's.
            if (lengthOfPlayedFile_ && controller_->fileDuration() > 0) {
                const double frames = std::ceil(static_cast<double>(controller_->fileDuration()) * controller_->sampleRate());
                blocks_ = static_cast<int64_t>(std::min(frames, 1e12)) / controller_->blockLength() + 1;
            } else if (lengthOfPlayedFile_) {
                // A pipe or FIFO has no length before its end: it plays until then.
                bounded_ = false;
                untilPlayedToEnd_ = true;
            }
        } else {
            if (ring_) controller_->setReadoutSink(ring_.get());
            controller_->start();
        }
        began = Clock::now();
        runLive();
    } else {
        runOffline();
    }
    wall_ = std::chrono::duration<double>(Clock::now() - began).count();
    return finish();
}

}  // namespace

int runRender(const Options& options) {
    Run run(options);
    const int status = run.execute();
    if (run.cardsAbandoned()) {
        // A stop left behind inside the sound server's library would hold
        // the process on its way out: what was written is flushed, and the
        // process ends without closing the cards again.
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}

}  // namespace scopelab::render
