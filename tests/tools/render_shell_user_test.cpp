// scopelab-render as an adversarial shell user meets it: runs a signal must
// end whatever the sound server does, an input the shell gave as standard
// input, closed standard descriptors, sound files cut short in every
// container that states its length, and empty or odd paths. Every case
// gives the exact command, its status, its message, and the files that must
// be left as they were.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "tests/support/jack_server.h"
#include "tests/support/render_run.h"
#include "tests/support/wav_fixture.h"

namespace scopelab {
namespace {

using testing::shell;
using testing::slurp;
using testing::TempDir;

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

struct Case {
    const char* name;
    std::string command;       // R stands for the tool
    int status;
    std::string says;          // the first line of stderr holds this ("": stderr is empty)
    std::string unchanged;     // a file of the folder left as it was, or ""
};

// A folder with a 0.25 s input at 96000 in every container that states its
// length, each also cut to half its bytes.
class Fixture {
public:
    TempDir dir;
    Fixture() {
        testing::writeWav(dir.file("in.wav"), testing::makeTestSignal(96000, 24000));
        const std::pair<const char*, int> containers[] = {
            {"wav", SF_FORMAT_WAV}, {"rf64", SF_FORMAT_RF64}, {"w64", SF_FORMAT_W64},
            {"aiff", SF_FORMAT_AIFF}, {"au", SF_FORMAT_AU}};
        const testing::StereoSignal s = testing::makeTestSignal(96000, 24000);
        for (const auto& [ext, format] : containers) {
            SF_INFO info{};
            info.samplerate = s.rate;
            info.channels = 2;
            info.format = format | SF_FORMAT_PCM_16;
            const std::string whole = dir.file(std::string("x.") + ext);
            SNDFILE* f = sf_open(whole.c_str(), SFM_WRITE, &info);
            std::vector<float> data;
            for (size_t i = 0; i < s.left.size(); ++i) data.insert(data.end(), {s.left[i], s.right[i]});
            sf_writef_float(f, data.data(), static_cast<sf_count_t>(s.left.size()));
            sf_close(f);
            const std::string bytes = slurp(whole);
            std::ofstream(dir.file(std::string("cut.") + ext), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
        }
        mkdir(dir.file("home").c_str(), 0755);
        mkdir(dir.file("home/Documents").c_str(), 0755);
        testing::writeWav(dir.file("home/Documents/waveform.csv"), testing::makeTestSignal(96000, 4800));
        mkdir(dir.file("folder").c_str(), 0755);
        std::ofstream(dir.file("bad.txt")) << "x=sin(1,9)\n";
        std::ofstream(dir.file("prev.wav"), std::ios::binary) << "previous content";
    }
};

void runCases(const Case* begin, const Case* end) {
    for (const Case* c = begin; c != end; ++c) {
        Fixture f;
        const std::string before = c->unchanged.empty() ? "" : slurp(f.dir.file(c->unchanged));
        const testing::RenderRun r = shell(f.dir, c->command);
        EXPECT_EQ(r.status, c->status) << c->name << ": " << r.err;
        if (c->says.empty()) {
            EXPECT_EQ(r.err, "") << c->name;
        } else {
            EXPECT_NE(firstLine(r.err).find(c->says), std::string::npos) << c->name << ": " << r.err;
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c->name << ": one line: " << r.err;
        }
        if (!c->unchanged.empty()) {
            EXPECT_FALSE(before.empty()) << c->name;
            EXPECT_EQ(slurp(f.dir.file(c->unchanged)), before) << c->name << ": " << c->unchanged << " changed";
        }
    }
}

TEST(RenderShellUser, TheWaveformExportNeverOverwritesTheFileGivenAsStandardInput) {
    const Case cases[] = {
        {"the export onto the standard input's file",
         "R --home home --input - --blocks 2 --set saveoscillosw=1 < home/Documents/waveform.csv", 1,
         "cannot write home/Documents/waveform.csv: it is the input file /dev/stdin of this run",
         "home/Documents/waveform.csv"},
        {"the export onto the standard input's file through a link",
         "ln -s home/Documents/waveform.csv l.wav; R --home home --input - --blocks 2 --at 1:saveoscillosw=1 < l.wav", 1,
         "it is the input file /dev/stdin of this run", "home/Documents/waveform.csv"},
    };
    runCases(std::begin(cases), std::end(cases));
}

// With a standard descriptor closed, no output takes its number: the
// messages meant for it never land inside an output.
TEST(RenderShellUser, MessagesNeverLandInsideAnOutput) {
    struct Closed {
        const char* name;
        std::string command;
        std::string output;
    };
    const Closed cases[] = {
        {"standard error closed, a WAV", "R --script bad.txt --blocks 4 --output o.wav 2>&-", "o.wav"},
        {"standard error closed, readouts", "R --script bad.txt --blocks 4 --readouts r.csv 2>&-", "r.csv"},
        {"standard output closed, readouts", "R --example 4 --blocks 4 --readouts r.csv >&-", "r.csv"},
        {"standard output closed, a WAV", "R --example 4 --blocks 4 --output o.wav >&-", "o.wav"},
        {"standard input closed, a WAV", "R --script bad.txt --blocks 4 --output o.wav <&- 2>&-", "o.wav"},
    };
    for (const Closed& c : cases) {
        Fixture f;
        const testing::RenderRun r = shell(f.dir, c.command);
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        const std::string written = slurp(f.dir.file(c.output));
        EXPECT_FALSE(written.empty()) << c.name;
        EXPECT_EQ(written.find("scopelab-render"), std::string::npos) << c.name << ": a message inside " << c.output;
        if (c.output == "o.wav") {
            testing::StereoSignal out;
            ASSERT_TRUE(testing::readSound(f.dir.file(c.output), out)) << c.name;
            EXPECT_EQ(out.left.size(), 4u * 512u) << c.name;
            // The header and the frames, nothing else: as large as a run's with every descriptor open.
            ASSERT_EQ(shell(f.dir, "R --blocks 4 --output ref.wav").status, 0);
            EXPECT_EQ(written.size(), slurp(f.dir.file("ref.wav")).size()) << c.name;
        }
    }
}

// Every container that states its length is held to it, as a file and as a
// stream; the whole files run.
TEST(RenderShellUser, SoundFilesCutShortAreRefusedInEveryContainer) {
    const Case cases[] = {
        {"RIFF WAV cut", "R --input cut.wav --output prev.wav", 1,
         "cut.wav: cannot read sound file: cut short: it ends after", "prev.wav"},
        {"RF64 cut", "R --input cut.rf64 --output prev.wav", 1,
         "cut.rf64: cannot read sound file: cut short: it ends after", "prev.wav"},
        {"W64 cut", "R --input cut.w64 --output prev.wav", 1,
         "cut.w64: cannot read sound file: cut short: it ends after", "prev.wav"},
        {"AIFF cut", "R --input cut.aiff --output prev.wav", 1,
         "cut.aiff: cannot read sound file: cut short: it ends after", "prev.wav"},
        {"AU cut", "R --input cut.au --output prev.wav", 1,
         "cut.au: cannot read sound file: cut short: it ends after", "prev.wav"},
        {"W64 cut, as standard input", "R --input - --output prev.wav < cut.w64", 1,
         "-: cannot read sound file: cut short: it ends after", "prev.wav"},
        {"AIFF cut, through a pipe", "cat cut.aiff | R --input - --output prev.wav", 1,
         "-: cannot read sound file: cut short: it ends after", "prev.wav"},
        {"AU cut, through a pipe", "cat cut.au | R --input - --output prev.wav", 1,
         "-: cannot read sound file: cut short: it ends after", "prev.wav"},
        {"RF64 cut, through a pipe", "cat cut.rf64 | R --input - --output prev.wav", 1,
         "-: cannot read sound file: cut short: it ends after", "prev.wav"},
        {"RF64 header only, through a pipe", "head -c 104 x.rf64 | R --input - --output prev.wav", 1,
         "-: cannot read sound file: cut short: it ends after 0 of the 24000 frames", "prev.wav"},
        {"RF64 whole", "R --input x.rf64 --output y.wav", 0, "", "x.rf64"},
        {"W64 whole", "R --input x.w64 --output y.wav", 0, "", "x.w64"},
        {"AIFF whole", "R --input x.aiff --output y.wav", 0, "", "x.aiff"},
        {"AU whole", "R --input x.au --output y.wav", 0, "", "x.au"},
        {"AU whole, through a pipe", "cat x.au | R --input - --output y.wav", 0, "", "x.au"},
        {"W64 whole, through a pipe", "cat x.w64 | R --input - --output y.wav", 0, "", "x.w64"},
        // Through a pipe or a FIFO the samples are those of the file, from the first.
        {"RF64 whole, through a pipe, the file's samples",
         "cat x.rf64 | R --input - --output y.wav && R --input x.rf64 --output z.wav && "
         "tail -c 150000 y.wav > y.end && tail -c 150000 z.wav > z.end && cmp y.end z.end",
         0, "", "x.rf64"},
        {"RF64 whole, through a FIFO, the file's samples",
         "mkfifo f; cat x.rf64 > f & R --input f --output y.wav && R --input x.rf64 --output z.wav && "
         "tail -c 150000 y.wav > y.end && tail -c 150000 z.wav > z.end && cmp y.end z.end",
         0, "", "x.rf64"},
    };
    runCases(std::begin(cases), std::end(cases));
}

TEST(RenderShellUser, EmptyAndOddPathsAreRefusedByName) {
    const Case cases[] = {
        {"empty --output", "R --output \"\"", 2, "scopelab-render: --output: the path is empty", ""},
        {"empty --input", "R --input \"\" --output prev.wav", 2, "scopelab-render: --input: the path is empty", "prev.wav"},
        {"empty --script", "R --script \"\" --output prev.wav", 2, "scopelab-render: --script: the path is empty",
         "prev.wav"},
        {"empty --tables", "R --tables \"\" --output prev.wav", 2, "scopelab-render: --tables: the path is empty",
         "prev.wav"},
        {"empty --readouts", "R --readouts \"\"", 2, "scopelab-render: --readouts: the path is empty", ""},
        {"empty --views-json", "R --views-json \"\"", 2, "scopelab-render: --views-json: the path is empty", ""},
        {"empty --response-frd", "R --example 1 --response-frd \"\"", 2,
         "scopelab-render: --response-frd: the path is empty", ""},
        {"empty --reference", "R --reference \"\" --output prev.wav", 2,
         "scopelab-render: --reference: the path is empty", "prev.wav"},
        {"--output -", "R --output -", 2,
         "scopelab-render: --output -: \"-\" is no output; for the standard output give /dev/stdout", ""},
        {"a folder as --input", "R --input folder --output prev.wav", 1,
         "scopelab-render: folder: cannot read sound file: it is a folder", "prev.wav"},
        {"a loop of symbolic links as --output", "ln -s l2 l1; ln -s l1 l2; R --blocks 2 --output l1", 1,
         "scopelab-render: l1: cannot write: Too many levels of symbolic links", ""},
        {"--seconds within the range but past the blocks", "R --seconds 1e7 --output prev.wav", 2,
         "scopelab-render: --seconds 1e+07: more than 1000000000 blocks of 512 samples at 96000 Hz", "prev.wav"},
    };
    runCases(std::begin(cases), std::end(cases));
    // Nothing was written under an odd name.
    Fixture f;
    shell(f.dir, "R --output -");
    struct stat st {};
    EXPECT_NE(stat(f.dir.file("-").c_str(), &st), 0);
}

// A reference of extreme frequencies compares to finite values the tool
// reads back; a control byte in a reference line is named, not printed.
TEST(RenderShellUser, ReferencesOfExtremeValuesOrControlBytes) {
    const Case cases[] = {
        {"a NUL inside a line", "printf \"100 0 0\\n1\\0002 0 0\\n\" > r.frd; R --blocks 2 --reference r.frd", 1,
         "scopelab-render: --reference r.frd: line 2: a control byte 0x00 (a NUL) in a data line", ""},
        {"a bell inside a line", "printf \"100 0 0\\n1\\a2 0 0\\n\" > r.frd; R --blocks 2 --reference r.frd", 1,
         "line 2: a control byte 0x07 (not text) in a data line", ""},
        {"frequencies hundreds of decades apart, compared and read back",
         "printf \"1e-308 0 0\\n5e-324 1 0\\n1e6 0 0\\n\" > r.frd; R --example 1 --loopback --sweeps 1 "
         "--reference r.frd --compare --response-frd c.frd >/dev/null && ! grep -q nan c.frd && "
         "R --blocks 2 --reference c.frd >/dev/null",
         0, "", ""},
    };
    runCases(std::begin(cases), std::end(cases));
}

// Live on a private JACK server: a server stopped with SIGSTOP never holds a
// run past a signal, and without one the run ends as a lost device after a
// bounded wait; a cycle the run's own action stopped ends the run as offline.
struct RenderShellUserLive : ::testing::Test {
    testing::JackServer server{48000, 512};
    TempDir dir;
    void SetUp() override { ASSERT_TRUE(server.ready()); }
};

TEST_F(RenderShellUserLive, ASuspendedServerNeverHoldsTheRun) {
    struct Signalled {
        const char* signal;  // "" : none is sent
        int status;
        std::string says;
    };
    const Signalled cases[] = {
        {"TERM", 143, "scopelab-render: interrupted by SIGTERM"},
        {"INT", 130, "scopelab-render: interrupted by SIGINT"},
        {"", 3,
         "scopelab-render: live: the device was lost during the run: \"JACK Audio Connection Kit: system\" gave no "
         "block for 2.0 s"},
    };
    for (const Signalled& c : cases) {
        const std::string signal = *c.signal ? std::string("kill -") + c.signal + " $p; " : "";
        testing::RenderRun r;
        // The run has its streams open after 1 s; the server is then stopped,
        // and a second later the run is signalled. Both outputs share one log;
        // the command prints it, then the milliseconds from the signal (or
        // from a second after the server's stop) to the end.
        std::thread run([&] {
            r = shell(dir, "R --live --input-device system --output-device system --rate 48000 --seconds 30 >log 2>&1 "
                           "& p=$!; sleep 2; t=$(date +%s%N); " + signal + "wait $p; s=$?; "
                           "d=$(( ($(date +%s%N) - t) / 1000000 )); cat log >&2; echo $d >&2; exit $s");
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        server.suspend();
        run.join();
        server.resume();
        EXPECT_EQ(r.status, c.status) << c.signal << ": " << r.err;
        // The last line of the log is the reason, after the summary.
        const std::size_t msLine = r.err.rfind('\n', r.err.size() - 2);
        ASSERT_NE(msLine, std::string::npos) << r.err;
        const std::size_t reasonLine = r.err.rfind('\n', msLine - 1) + 1;
        EXPECT_EQ(r.err.compare(reasonLine, c.says.size(), c.says), 0) << c.signal << ": " << r.err;
        EXPECT_LT(r.err.find(" blocks, "), reasonLine) << c.signal << ": the summary comes first: " << r.err;
        const int ms = std::atoi(r.err.substr(msLine + 1).c_str());
        if (*c.signal) {
            EXPECT_LT(ms, 1000) << c.signal << ": ended " << ms << " ms after the signal";
        } else {
            // Stopped 1 s before the mark: 2 s without a block, and the cards left within 0.5 s.
            EXPECT_LT(ms, 2500) << "ended " << ms << " ms after the mark";
        }
        // The server answers again, and a run on it goes as before.
        const testing::RenderRun after = shell(dir, "R --live --rate 48000 --seconds 0.2");
        EXPECT_EQ(after.status, 0) << after.err;
    }
}

// Live sound-file mode plays a stream to its end as it plays a file, and a
// signal ends the wait for a FIFO's writer as offline.
TEST_F(RenderShellUserLive, ASoundFileFromAnyKindOfSource) {
    // Half a second at 96000: 94 blocks of 512 hold it.
    ASSERT_TRUE(testing::writeWav(dir.file("x.wav"), testing::makeTestSignal(96000, 48000)));
    mkfifo(dir.file("fifo").c_str(), 0644);
    const Case cases[] = {
        {"a file", "R --live --input x.wav", 0, "", "x.wav"},
        {"a pipe", "cat x.wav | R --live --input -", 0, "", "x.wav"},
        {"a FIFO", "cat x.wav > fifo & R --live --input fifo", 0, "", "x.wav"},
        {"a FIFO nobody writes, SIGTERM", "R --live --input fifo & p=$!; sleep 1; kill -TERM $p; wait $p", 143,
         "scopelab-render: fifo: interrupted while waiting for its first bytes", "x.wav"},
    };
    for (const Case& c : cases) {
        const testing::RenderRun r = shell(dir, c.command);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err << r.out;
        EXPECT_EQ(r.err.rfind(c.says, 0), 0u) << c.name << ": " << r.err;
        if (c.status != 0) continue;
        // The whole file plays (the blocks the cycle ran before the cards
        // stopped come after it).
        const std::size_t at = r.out.rfind("scopelab-render: ");
        const long blocks = at == std::string::npos ? 0 : std::atol(r.out.c_str() + at + 17);
        EXPECT_GE(blocks, 94) << c.name << ": " << r.out;
        EXPECT_LE(blocks, 100) << c.name << ": " << r.out;
    }
}

TEST_F(RenderShellUserLive, ARunsOwnActionsEndItAsOffline) {
    struct Actions {
        std::string args;
        std::string summary;  // in the summary's last line
    };
    // One second at 48000 in blocks of 512 is 94 blocks; the summary counts
    // those the cycle ran. A block length change keeps the second.
    const Actions cases[] = {
        {"--at 10:stop", ": 10 blocks, "},
        {"--at 0:stop", ": 0 blocks, "},
        {"--at 10:channelChanged=2", ": 10 blocks, "},
        {"--at 10:stop --at 20:start", ": 84 blocks, "},
        {"--at 10:sizechanged=3", " blocks, 1.00"},
    };
    for (const Actions& c : cases) {
        const auto began = std::chrono::steady_clock::now();
        const testing::RenderRun r = shell(dir, "R --live --rate 48000 --seconds 1 " + c.args);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        EXPECT_EQ(r.status, 0) << c.args << ": " << r.err;
        EXPECT_EQ(r.err, "") << c.args;
        EXPECT_LT(wall, 2.0) << c.args;
        EXPECT_NE(r.out.find(c.summary), std::string::npos) << c.args << ": " << r.out;
    }
}

}  // namespace
}  // namespace scopelab
