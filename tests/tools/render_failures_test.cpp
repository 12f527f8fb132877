// scopelab-render as scripts use it: for every way a run can go wrong, its
// exit status, the first line it prints on stderr, and what is left at the
// output afterwards. No run loses data or reports a failure as success.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "tests/support/render_run.h"
#include "tests/support/wav_fixture.h"

namespace scopelab {
namespace {

using testing::slurp;
using testing::StereoSignal;
using testing::TempDir;

using testing::shell;

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

void writeCompressed(const std::string& path, const StereoSignal& s, int format) {
    SF_INFO info{};
    info.samplerate = s.rate;
    info.channels = 2;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    std::vector<float> data;
    for (size_t i = 0; i < s.left.size(); ++i) data.insert(data.end(), {s.left[i], s.right[i]});
    sf_writef_float(f, data.data(), static_cast<sf_count_t>(s.left.size()));
    sf_close(f);
}

void keepFirstBytes(const std::string& from, const std::string& to, double fraction) {
    const std::string bytes = slurp(from);
    std::ofstream(to, std::ios::binary) << bytes.substr(0, static_cast<size_t>(bytes.size() * fraction));
}

enum class Left {
    kAbsent,    // no file at the output
    kPrevious,  // the file as it was before the run, untouched
    kComplete,  // a sound file of the expected frames (0: any), not silent
    kPartial,   // an interrupted run: a valid sound file holding what the summary says
};

struct Case {
    const char* name;
    std::string command;
    int status;
    std::string stderrStarts;  // the first line of stderr begins with this ("" : stderr is empty)
    std::string output;        // the file checked afterwards, relative to the folder
    Left left;
    int64_t frames = 0;        // for kComplete
};

// The fixture: a 0.5 s input at 96000, a previous output, and odd inputs.
class Fixture {
public:
    TempDir dir;
    StereoSignal in = testing::makeTestSignal(96000, 48000);
    std::string previous = "previous content";

    Fixture() {
        testing::writeWav(dir.file("in.wav"), in);
        std::ofstream(dir.file("prev.wav"), std::ios::binary) << previous;
        symlink("in.wav", dir.file("link.wav").c_str());
        writeCompressed(dir.file("in.flac"), in, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
        writeCompressed(dir.file("in.ogg"), in, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
        keepFirstBytes(dir.file("in.flac"), dir.file("half.flac"), 0.5);
        std::string flac = slurp(dir.file("in.flac"));
        for (size_t i = 200; i < flac.size(); i += 97) flac[i] = static_cast<char>(flac[i] ^ 0x55);
        std::ofstream(dir.file("corrupt.flac"), std::ios::binary) << flac;
        keepFirstBytes(dir.file("in.wav"), dir.file("cut.wav"), 0.5);
        const std::string wav = slurp(dir.file("in.wav"));
        std::ofstream(dir.file("header.wav"), std::ios::binary) << wav.substr(0, wav.find("data") + 8);
        // A streamed WAV: both sizes 0xFFFFFFFF, as a writer that could not seek leaves them.
        std::string stream = slurp(dir.file("in.wav"));
        stream.replace(4, 4, "\xff\xff\xff\xff");
        stream.replace(stream.find("data") + 4, 4, "\xff\xff\xff\xff");
        std::ofstream(dir.file("stream.wav"), std::ios::binary) << stream;
        StereoSignal low;
        low.rate = 300;
        for (int i = 0; i < 150; ++i) low.left.push_back(0.5f * static_cast<float>(std::sin(2 * M_PI * 20.0 * i / 300)));
        low.right = low.left;
        testing::writeWav(dir.file("low.wav"), low);
        mkdir(dir.file("folder").c_str(), 0755);
        mkfifo(dir.file("fifo").c_str(), 0644);
        mkdir(dir.file("home").c_str(), 0755);  // no Documents folder: exports fail
        std::ofstream(dir.file("bad.txt")) << "x=sin(1,9)\n";
        std::ofstream(dir.file("ref.frd")) << "100 0 0\n200 0 0\n";
        // A home whose waveform.csv is a sound file a run may take as its input.
        mkdir(dir.file("h").c_str(), 0755);
        mkdir(dir.file("h/Documents").c_str(), 0755);
        testing::writeWav(dir.file("h/Documents/waveform.csv"), in);
        // A home whose waveform.csv is a FIFO.
        mkdir(dir.file("hf").c_str(), 0755);
        mkdir(dir.file("hf/Documents").c_str(), 0755);
        mkfifo(dir.file("hf/Documents/waveform.csv").c_str(), 0644);
    }
};

void expectLeft(const Fixture& f, const Case& c, const std::string& before, const testing::RenderRun& r) {
    const std::string path = f.dir.file(c.output);
    struct stat st {};
    switch (c.left) {
        case Left::kAbsent:
            EXPECT_NE(stat(path.c_str(), &st), 0) << c.name;
            break;
        case Left::kPrevious:
            EXPECT_FALSE(before.empty()) << c.name;
            EXPECT_EQ(slurp(path), before) << c.name;
            break;
        case Left::kComplete:
        case Left::kPartial: {
            StereoSignal out;
            ASSERT_TRUE(testing::readSound(path, out)) << c.name;
            ASSERT_FALSE(out.left.empty()) << c.name;
            if (c.frames > 0) {
                EXPECT_EQ(static_cast<int64_t>(out.left.size()), c.frames) << c.name;
            }
            float peak = 0;
            for (float v : out.left) peak = std::max(peak, std::abs(v));
            EXPECT_GT(peak, 0.05f) << c.name << ": silent";
            // The summary tells what the file holds.
            char seconds[64];
            std::snprintf(seconds, sizeof seconds, "%.3f s of audio", static_cast<double>(out.left.size()) / out.rate);
            EXPECT_NE(r.out.find(seconds), std::string::npos)
                << c.name << ": " << r.out << " vs " << out.left.size() << " frames";
            break;
        }
    }
    // No temporary file is left behind.
    EXPECT_EQ(shell(f.dir, "ls -a | grep -c scopelab-writing").out, "0\n") << c.name;
}

TEST(RenderFailures, ExitStatusMessageAndWhatIsLeftAtTheOutput) {
    // Until the tool's handler is in place a signal may find it ignoring
    // SIGINT (a background job of sh): the signal is sent until it ends, for
    // ten seconds at most, then the tool is killed and the case fails.
    const std::string interruptLoop =
        "i=0; while ! grep -q \"State:.*Z\" /proc/$p/status 2>/dev/null && [ -e /proc/$p ] && [ $i -lt 100 ]; "
        "do kill -INT $p; i=$((i+1)); sleep 0.1; done; kill -KILL $p 2>/dev/null; wait $p";
    // SIGTERM is sent once the output file is being written.
    const std::string waitForOutput =
        "i=0; while ! ls -a | grep -q scopelab-writing && [ $i -lt 1000 ]; do i=$((i+1)); sleep 0.01; done; "
        "sleep 0.2; ";
    const Case cases[] = {
        {"input as output", "R --input in.wav --output in.wav", 2, "scopelab-render: --output in.wav: is the --input file",
         "in.wav", Left::kPrevious},
        {"linked input as output", "R --input link.wav --output in.wav", 2, "scopelab-render: --output in.wav: is the --input",
         "in.wav", Left::kPrevious},
        {"input as readouts", "R --input in.wav --readouts link.wav", 2, "scopelab-render: --readouts link.wav: is the --input",
         "in.wav", Left::kPrevious},
        // Every output against every input, and two outputs onto one file.
        {"FRD onto the input", "R --input in.wav --example 1 --response-frd in.wav", 2,
         "scopelab-render: --response-frd in.wav: is the --input file in.wav", "in.wav", Left::kPrevious},
        {"report PNG through a link onto the input", "R --input in.wav --example 1 --response-png link.wav", 2,
         "scopelab-render: --response-png link.wav: is the --input file", "in.wav", Left::kPrevious},
        {"report SVG onto the script", "R --script bad.txt --response-svg bad.txt", 2,
         "scopelab-render: --response-svg bad.txt: is the --script file bad.txt", "bad.txt", Left::kPrevious},
        {"tables onto the reference", "R --reference ref.frd --tables ref.frd", 2,
         "scopelab-render: --tables ref.frd: is the --reference file ref.frd", "ref.frd", Left::kPrevious},
        {"distortion onto the reference", "R --reference ref.frd --example 1 --distortion ref.frd", 2,
         "scopelab-render: --distortion ref.frd: is the --reference file ref.frd", "ref.frd", Left::kPrevious},
        {"distortion onto the FRD file", "R --example 1 --blocks 2 --response-frd prev.wav --distortion prev.wav", 2,
         "scopelab-render: --distortion prev.wav: is also the file of --response-frd", "prev.wav", Left::kPrevious},
        {"two outputs onto one file", "R --blocks 2 --output prev.wav --tables prev.wav", 2,
         "scopelab-render: --tables prev.wav: is also the file of --output", "prev.wav", Left::kPrevious},
        {"two outputs onto one new file", "R --blocks 2 --views-json new.json --readouts ./new.json", 2,
         "scopelab-render: --views-json new.json: is also the file of --readouts", "new.json", Left::kAbsent},
        {"an output onto the waveform export", "R --home h --blocks 2 --set saveoscillosw=1 --tables h/Documents/waveform.csv",
         2, "scopelab-render: the waveform export h/Documents/waveform.csv: is also the file of --tables",
         "h/Documents/waveform.csv", Left::kPrevious},
        {"the waveform export onto the input", "R --home h --input h/Documents/waveform.csv --blocks 2 --set saveoscillosw=1",
         1, "scopelab-render: cannot write h/Documents/waveform.csv: it is the input file", "h/Documents/waveform.csv",
         Left::kPrevious},
        {"output folder missing", "R --output no/such/y.wav", 1,
         "scopelab-render: no/such/y.wav: cannot write: No such file or directory", "no/such/y.wav", Left::kAbsent},
        {"PNG on a full device", "R --example 4 --blocks 10 --spectrum-png /dev/full", 1,
         "scopelab-render: /dev/full: cannot write: No space left on device", "none", Left::kAbsent},
        {"views JSON on a full device", "R --blocks 1 --views-json /dev/full", 1,
         "scopelab-render: /dev/full: cannot write: No space left on device", "none", Left::kAbsent},
        {"tables into a missing folder", "R --tables no/t.json", 1,
         "scopelab-render: no/t.json: cannot write: No such file or directory", "no/t.json", Left::kAbsent},
        {"300 Hz input at 96000", "R --input low.wav --output prev.wav", 0, "", "prev.wav", Left::kComplete, 48000},
        {"piped Ogg Vorbis", "cat in.ogg | R --input - --output prev.wav", 0, "", "prev.wav", Left::kComplete, 48000},
        // libsndfile cannot decode FLAC from a pipe: it says so at the start.
        {"piped FLAC", "cat in.flac | R --input - --output prev.wav", 1, "scopelab-render: -: cannot read sound file",
         "prev.wav", Left::kPrevious},
        {"streamed WAV without sizes", "cat stream.wav | R --input - --output prev.wav", 0, "", "prev.wav",
         Left::kComplete, 48000},
        {"piped input with --at", "cat in.wav | R --input - --at 2:start --output prev.wav", 2,
         "scopelab-render: --at: the length of - is not known in advance", "prev.wav", Left::kPrevious},
        {"FLAC cut in half", "R --input half.flac --output prev.wav", 1, "scopelab-render: half.flac: cannot read sound file",
         "prev.wav", Left::kPrevious},
        {"corrupt FLAC", "R --input corrupt.flac --output prev.wav", 1,
         "scopelab-render: corrupt.flac: cannot read sound file", "prev.wav", Left::kPrevious},
        {"WAV cut in half", "R --input cut.wav --output prev.wav", 1,
         "scopelab-render: cut.wav: cannot read sound file: cut short", "prev.wav", Left::kPrevious},
        {"WAV that is only its header", "R --input header.wav --output prev.wav", 1,
         "scopelab-render: header.wav: cannot read sound file: cut short", "prev.wav", Left::kPrevious},
        {"WAV cut in half through a pipe", "cat cut.wav | R --input - --output prev.wav", 1,
         "scopelab-render: -: cannot read sound file: cut short", "prev.wav", Left::kPrevious},
        {"sound-file mode, WAV cut in half",
         "R --blocks 100 --set channelChanged=2 --set openFile=1 --input cut.wav --output prev.wav", 1,
         "scopelab-render: cut.wav: cannot read sound file: cut short", "prev.wav", Left::kPrevious},
        {"script from a device", "R --script /dev/zero --output prev.wav", 1,
         "scopelab-render: Cannot load \"/dev/zero\": not a regular file", "prev.wav", Left::kPrevious},
        {"script is a folder", "R --script folder --output prev.wav", 1,
         "scopelab-render: Cannot load \"folder\": it is a folder", "prev.wav", Left::kPrevious},
        {"script is a FIFO", "R --script fifo --output prev.wav", 1,
         "scopelab-render: Cannot load \"fifo\": not a regular file", "prev.wav", Left::kPrevious},
        {"compile error", "R --input in.wav --script bad.txt --blocks 4 --output y.wav", 0,
         "scopelab-render: sin 2nd parameter should be 1,2 or 3", "y.wav", Left::kComplete, 4 * 512},
        {"compile error, strict", "R --strict --script bad.txt --blocks 4 --output prev.wav", 1,
         "scopelab-render: sin 2nd parameter should be 1,2 or 3", "prev.wav", Left::kPrevious},
        {"rate change with a WAV", "R --at 100:ratechanged=1 --output y.wav", 2,
         "scopelab-render: --at 100:ratechanged: a WAV file holds one rate", "y.wav", Left::kAbsent},
        {"block length change", "R --input in.wav --blocks 60 --at 20:sizechanged=3 --output y.wav", 0, "", "y.wav",
         Left::kComplete, 20 * 512 + 40 * 2048},
        {"source switch, nothing to play", "R --input in.wav --blocks 80 --at 60:channelChanged=2 --output y.wav", 0, "",
         "y.wav", Left::kComplete, 60 * 512},
        {"export without a Documents folder",
         "R --example 4 --home home --blocks 5 --set saveoscillosw=1 --output prev.wav", 1,
         "scopelab-render: cannot write home/Documents/waveform.csv: No such file or directory", "prev.wav",
         Left::kComplete},
        {"SIGTERM mid-render",
         "R --example 4 --seconds 3600 --input in.wav --output prev.wav & p=$!; " + waitForOutput +
             "kill -TERM $p; wait $p",
         143, "scopelab-render: interrupted by SIGTERM", "prev.wav", Left::kPartial},
        {"SIGTERM while the waveform export waits for a FIFO's reader",
         "R --home hf --example 4 --blocks 5 --set saveoscillosw=1 --output y.wav & p=$!; sleep 1; kill -TERM $p; "
         "wait $p",
         143, "scopelab-render: cannot write hf/Documents/waveform.csv", "y.wav", Left::kComplete, 5 * 512},
        // The reader holds the FIFO without reading; two exports of 2048 rows
        // fill it, and the writer waits until the reader has gone.
        {"the waveform export's reader goes away",
         "( exec 3<hf/Documents/waveform.csv; sleep 0.5 ) & R --home hf --example 4 --block 2048 --blocks 8 "
         "--set saveoscillosw=1 --at 4:saveoscillosw=1 --output y.wav",
         1, "scopelab-render: cannot write hf/Documents/waveform.csv: Broken pipe", "y.wav", Left::kComplete, 8 * 2048},
        {"SIGTERM while the readouts' reader stops reading",
         "sleep 20 < fifo & R --example 4 --seconds 60 --readouts fifo --output y.wav & p=$!; sleep 1.5; "
         "kill -TERM $p; wait $p",
         143, "scopelab-render: fifo: cannot write: interrupted", "y.wav", Left::kPartial},
        {"SIGINT while a FIFO waits for its writer", "R --input fifo --output y.wav & p=$!; " + interruptLoop, 130,
         "scopelab-render: fifo: interrupted while waiting for its first bytes", "y.wav", Left::kAbsent},
    };
    for (const Case& c : cases) {
        Fixture f;
        const std::string before = slurp(f.dir.file(c.output));
        const testing::RenderRun r = shell(f.dir, c.command);
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
        if (c.stderrStarts.empty()) {
            EXPECT_EQ(r.err, "") << c.name;
        } else {
            EXPECT_EQ(firstLine(r.err).substr(0, c.stderrStarts.size()), c.stderrStarts) << c.name;
        }
        expectLeft(f, c, before, r);
    }
}

// A length in time (the input's, or --seconds) stays that time when a block
// length or rate change comes during the run; --blocks counts blocks.
TEST(RenderLengths, AChangeOfBlockLengthOrRateKeepsTheRunsTime) {
    TempDir dir;
    testing::writeWav(dir.file("two.wav"), testing::makeTestSignal(96000, 192000));
    struct Case {
        std::string args;
        std::string seconds;  // of audio, as the summary says
    };
    const Case cases[] = {
        {"--input two.wav --block 2048 --at 1:sizechanged=1 --output a.wav", "2.000 s of audio"},
        {"--input two.wav --block 512 --at 1:sizechanged=3 --output b.wav", "2.000 s of audio"},
        {"--seconds 2 --block 512 --at 10:sizechanged=2", "2.005 s of audio"},
        {"--seconds 2 --rate 48000 --at 10:ratechanged=3", "2.00"},
        {"--blocks 20 --block 512 --at 10:sizechanged=3", "0.267 s of audio"},  // 10 x 512 + 10 x 2048
    };
    for (const Case& c : cases) {
        const testing::RenderRun r = shell(dir, "R " + c.args);
        EXPECT_EQ(r.status, 0) << c.args << ": " << r.err;
        EXPECT_NE(r.out.find(c.seconds), std::string::npos) << c.args << ": " << r.out;
    }
}

// --home is the whole home of a run: its Documents folder, whatever a
// user-dirs file in it or the configuration folder's variable say.
TEST(RenderHome, TheDocumentsFolderIsTheHomesOwn) {
    TempDir dir;
    mkdir(dir.file("home").c_str(), 0755);
    mkdir(dir.file("home/Documents").c_str(), 0755);
    mkdir(dir.file("home/.config").c_str(), 0755);
    mkdir(dir.file("home/Elsewhere").c_str(), 0755);
    std::ofstream(dir.file("home/.config/user-dirs.dirs")) << "XDG_DOCUMENTS_DIR=\"$HOME/Elsewhere\"\n";
    const testing::RenderRun r =
        shell(dir, "XDG_CONFIG_HOME=" + dir.file("home/.config") + " R --home home --example 4 --blocks 3 --set saveoscillosw=1");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(slurp(dir.file("home/Documents/waveform.csv")).empty());
    EXPECT_TRUE(slurp(dir.file("home/Elsewhere/waveform.csv")).empty());
}

// /dev/stdout is the descriptor the shell gave, in the shell's mode: appended
// to, piped, never renamed over; the summary then goes to standard error.
TEST(RenderOutputs, TheStandardOutputIsWrittenThroughItsDescriptor) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string command;
        std::string file;    // what the shell wrote the standard output to
        std::string starts;  // its content begins so
    };
    const Case cases[] = {
        {"appended to a file", "echo old > log.txt; R --blocks 2 --tables /dev/stdout >> log.txt", "log.txt",
         "old\n{\n  \"commtotal\""},
        {"into a pipe", "R --blocks 2 --tables /dev/stdout | cat > piped.json", "piped.json", "{\n  \"commtotal\""},
        {"as /dev/fd/1 into a new file", "R --blocks 2 --views-json /dev/fd/1 > views.json", "views.json", "{"},
    };
    for (const Case& c : cases) {
        const testing::RenderRun r = shell(dir, c.command);
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_EQ(slurp(dir.file(c.file)).rfind(c.starts, 0), 0u) << c.name << ": " << slurp(dir.file(c.file)).substr(0, 60);
        // The output stays clean: the summary is on standard error.
        EXPECT_EQ(slurp(dir.file(c.file)).find("scopelab-render:"), std::string::npos) << c.name;
        EXPECT_NE(r.err.find("2 blocks"), std::string::npos) << c.name << ": " << r.err;
    }
    EXPECT_EQ(shell(dir, "ls -a | grep -c scopelab-writing").out, "0\n");
}

// Every input against every way a source can fall short: only a header, cut
// short, through a pipe, a pipe that stalls until a signal, a FIFO nobody
// writes. A sound file is read from a pipe or FIFO; a script or reference
// must be a regular file, and says so at once instead of waiting.
TEST(RenderInputs, EveryInputOnEveryKindOfSource) {
    // SIGTERM a second after the start; the command prints how long the tool
    // took to end after it. `feeder` (if any) writes the tool's standard input.
    auto signalled = [](const std::string& feeder, const std::string& run) {
        const std::string input = feeder.empty() ? "" : "mkfifo feed; ( " + feeder + " ) > feed & ";
        return input + run + (feeder.empty() ? "" : " < feed") +
               " 2>err & p=$!; sleep 1; t=$(date +%s%N); kill -TERM $p; wait $p; s=$?; "
               "echo $(( ($(date +%s%N) - t) / 1000000 )); cat err >&2; exit $s";
    };
    struct Case {
        const char* name;
        std::string command;
        int status;
        std::string says;  // the first line of stderr holds this ("": stderr is empty)
    };
    const Case cases[] = {
        {"sound file, only its header", "R --blocks 3 --input header.wav", 1, "header.wav: cannot read sound file: cut short"},
        {"sound file, cut short", "R --input cut.wav", 1, "cut.wav: cannot read sound file: cut short"},
        {"sound file through a pipe", "cat in.wav | R --blocks 3 --input -", 0, ""},
        {"sound file, stalled pipe", signalled("sleep 3", "R --blocks 3 --input -"), 143,
         "-: interrupted while waiting for its first bytes"},
        {"sound file, stalled pipe after its header",
         signalled("head -c 4000 in.wav; sleep 3", "R --blocks 3000 --input - --output o.wav"), 143,
         "interrupted by SIGTERM"},
        {"sound file from a FIFO", "cat in.wav > fifo & R --blocks 3 --input fifo", 0, ""},
        {"sound file, FIFO nobody writes", signalled("", "R --blocks 3 --input fifo"), 143,
         "fifo: interrupted while waiting for its first bytes"},
        {"script, empty", ": > empty.txt; R --blocks 3 --script empty.txt", 0, ""},
        {"script, cut short", "printf \"x=sin(1,\" > cut.txt; R --strict --blocks 3 --script cut.txt", 1, "line 1:"},
        {"script through a pipe", "cat bad.txt | R --blocks 3 --script /dev/stdin", 1, "not a regular file"},
        {"script, stalled pipe", "sleep 3 | R --blocks 3 --script /dev/stdin", 1, "not a regular file"},
        {"script, FIFO nobody writes", "R --blocks 3 --script fifo", 1, "not a regular file"},
        {"reference, only its comments", "echo \"* nothing\" > c.frd; R --blocks 3 --reference c.frd", 1,
         "no points, only comments"},
        {"reference, cut short", "printf \"100 0 0\\n200 -3\" > cut.frd; R --blocks 3 --reference cut.frd", 1,
         "line 2: the file ends inside this line"},
        {"reference through a pipe", "cat ref.frd | R --blocks 3 --reference /dev/stdin", 1, "not a regular file"},
        {"reference, stalled pipe", "sleep 3 | R --blocks 3 --reference /dev/stdin", 1, "not a regular file"},
        {"reference, FIFO nobody writes", "R --blocks 3 --reference fifo", 1, "not a regular file"},
    };
    for (const Case& c : cases) {
        Fixture f;
        const testing::RenderRun r = shell(f.dir, c.command);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        if (c.says.empty()) {
            EXPECT_EQ(r.err, "") << c.name;
        } else {
            EXPECT_NE(firstLine(r.err).find(c.says), std::string::npos) << c.name << ": " << r.err;
        }
        if (c.status == 143) {
            EXPECT_LT(std::atoi(r.out.c_str()), 1000) << c.name << ": ms after the signal";
        }
    }
}

// Every output against every kind of target a shell gives it: a full disk,
// the standard output appended to a file or piped, a FIFO with a reader, and
// a FIFO nobody opens, which a signal ends with its status.
TEST(RenderOutputs, EveryOutputOnEveryKindOfTarget) {
    struct Output {
        std::string name;
        std::string args;    // a run that has something to write; TARGET is where it goes
        std::string starts;  // what the written bytes begin with
    };
    const std::string sweep = "--example 1 --sweeps 1 ";
    // The waveform export has a fixed name in the home's Documents folder: a
    // link there leads it to the target.
    const std::string waveform = "mkdir -p h/Documents; ln -sf TARGET h/Documents/waveform.csv; "
                                 "R --home h --example 4 --blocks 3 --set saveoscillosw=1";
    const Output outputs[] = {
        {"--output", "R --blocks 4 --output TARGET", "RIFF"},
        {"--tables", "R --blocks 2 --tables TARGET", "{"},
        {"--readouts", "R --blocks 4 --readouts TARGET", "block,"},
        {"--views-json", "R --blocks 2 --views-json TARGET", "{"},
        {"--scope-png", "R --blocks 2 --scope-png TARGET", "\x89PNG"},
        {"--spectrum-png", "R --blocks 2 --spectrum-png TARGET", "\x89PNG"},
        {"--response-frd", "R " + sweep + "--response-frd TARGET", "* scopelab"},
        {"--response-png", "R " + sweep + "--response-png TARGET", "\x89PNG"},
        {"--response-svg", "R " + sweep + "--response-svg TARGET", "<?xml"},
        {"--distortion", "R " + sweep + "--loopback --distortion TARGET", "* scopelab"},
        {"waveform.csv", waveform, "0.000000 , "},
    };
    auto on = [](std::string args, const std::string& target) {
        const std::size_t at = args.find("TARGET");
        args.replace(at, 6, target);
        return args;
    };
    for (const Output& o : outputs) {
        const bool linked = o.name == "waveform.csv";
        const std::string fifo = linked ? "../../fifo" : "fifo";
        TempDir dir;
        mkfifo(dir.file("fifo").c_str(), 0644);

        testing::RenderRun r = shell(dir, on(o.args, "/dev/full"));
        EXPECT_EQ(r.status, 1) << o.name << " on a full disk: " << r.err;
        EXPECT_NE(firstLine(r.err).find("No space left on device"), std::string::npos) << o.name << ": " << r.err;

        r = shell(dir, "echo old > log; " + on(o.args, "/dev/stdout") + " >> log");
        EXPECT_EQ(r.status, 0) << o.name << " appended: " << r.err;
        const std::string log = slurp(dir.file("log"));
        EXPECT_EQ(log.rfind("old\n" + o.starts, 0), 0u) << o.name << " appended: " << log.substr(0, 40);
        EXPECT_EQ(log.find("scopelab-render:"), std::string::npos) << o.name << ": the summary is in the output";

        r = shell(dir, "{ " + on(o.args, "/dev/stdout") + "; echo $? > status; } | cat > piped; exit $(cat status)");
        EXPECT_EQ(r.status, 0) << o.name << " piped: " << r.err;
        EXPECT_EQ(slurp(dir.file("piped")).rfind(o.starts, 0), 0u) << o.name << " piped";
        if (o.name == "--output") {
            // A WAV through a pipe is streamed whole: its reader takes every frame.
            StereoSignal piped;
            ASSERT_TRUE(testing::readSound(dir.file("piped"), piped));
            EXPECT_EQ(piped.left.size(), 4u * 512u);
        }

        r = shell(dir, "cat fifo > got & " + on(o.args, fifo) + "; s=$?; wait; exit $s");
        EXPECT_EQ(r.status, 0) << o.name << " into a FIFO: " << r.err;
        EXPECT_EQ(slurp(dir.file("got")).rfind(o.starts, 0), 0u) << o.name << " into a FIFO";

        // Nobody opens the FIFO: the run waits for a reader until SIGTERM,
        // then ends within a second with the signal's status.
        r = shell(dir, "(" + on(o.args, fifo) + ") & p=$!; sleep 1; kill -TERM $p; t=$(date +%s%N); wait $p; s=$?; "
                       "echo $(( ($(date +%s%N) - t) / 1000000 )); exit $s");
        EXPECT_EQ(r.status, 143) << o.name << " into a FIFO nobody reads: " << r.err;
        EXPECT_LT(std::atoi(r.out.c_str()), 1000) << o.name << ": ended " << r.out << " ms after the signal";
        EXPECT_NE(r.err.find("interrupted"), std::string::npos) << o.name << ": " << r.err;
        EXPECT_EQ(shell(dir, "ls -a | grep -c scopelab-writing").out, "0\n") << o.name;
    }
}

}  // namespace
}  // namespace scopelab
