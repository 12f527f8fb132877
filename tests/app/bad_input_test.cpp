// Bad input from outside the program: sound files that are not sound files,
// script files that are not scripts, a Documents folder that is not a usable
// folder, a disk that is full. Each gives one line on the message line naming
// what failed and why, and changes nothing else: the cycle runs on.

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/oscilloscope.h"
#include "tests/support/test_controller.h"
#include "audio/offline_library.h"
#include "tests/support/wav_fixture.h"
#include "views/display.h"

namespace scopelab {
namespace {

using testing::TempDir;

void spit(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string le(uint32_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    return s;
}

// A 16-bit PCM WAV with whatever the header claims and `frames` frames of silence.
std::string wav(uint32_t channels, uint32_t rate, uint32_t frames) {
    const uint32_t data = frames * (channels ? channels : 1) * 2;
    std::string fmt = le(1, 2) + le(channels, 2) + le(rate, 4) + le(rate * channels * 2, 4) + le(channels * 2, 2) +
                      le(16, 2);
    std::string body = "WAVEfmt " + le(16, 4) + fmt + "data" + le(data, 4) + std::string(data, '\0');
    return "RIFF" + le(static_cast<uint32_t>(body.size()), 4) + body;
}

struct BadInput : ::testing::Test {
    TempDir home;
    OfflineLibrary library{nullptr, true};
    WindowControls controls;
    Display display;
    Oscilloscope osc = testing::makeController(library, controls, {&display});
    std::string docs;
    std::string chosen;
    bool mounted = false;

    void SetUp() override {
        unsetenv("XDG_CONFIG_HOME");
        osc.setHomeDirectory(home.path());
        docs = home.file("Documents");
        library.setFileChooser([this] { return std::optional<std::string>(chosen); });
        osc.applicationDidFinishLaunching();
    }
    void TearDown() override {
        osc.applicationShouldTerminate();
        if (mounted) umount2(docs.c_str(), MNT_DETACH);
    }
    std::string message() {
        osc.flushWaveformFile();
        osc.showPendingMessages();
        return controls.errtext.stringValue();
    }
    // Runs blocks and says whether each one went through the cycle.
    bool cycleRuns(int blocks = 3) {
        const uint64_t before = osc.counters().cycles.load();
        for (int b = 0; b < blocks; ++b) library.runBlock();
        return osc.counters().cycles.load() == before + static_cast<uint64_t>(blocks);
    }
    // A small tmpfs as the Documents folder; false where mounting is not allowed.
    bool mountDocuments(const std::string& options) {
        std::filesystem::create_directory(docs);
        mounted = mount("tmpfs", docs.c_str(), "tmpfs", 0, options.c_str()) == 0;
        return mounted;
    }
};

void expectOneLineNaming(const std::string& message, const std::string& name, const std::string& reason) {
    EXPECT_NE(message.find(name), std::string::npos) << message;
    EXPECT_NE(message.find(reason), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
}

TEST_F(BadInput, SoundFilesThatCannotBePlayedAreNamedAndPlaybackStaysOff) {
    const std::string good = wav(2, 48000, 4800);
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty.wav", ""},
        {"garbage.wav", std::string("\x13\x37 this is not sound at all \xff\xfe\x00\x01", 32)},
        {"truncated.wav", good.substr(0, 30)},  // cut inside the format chunk
        {"no-channels.wav", wav(0, 48000, 100)},
        {"no-rate.wav", wav(2, 0, 100)},
        {"noise.flac", "fLaC" + std::string(64, '\x55')},
        {"noise.aiff", "FORM" + le(40, 4) + "AIFFCOMM" + std::string(32, '\xaa')},
    };
    controls.channelMenu.selectTag(2);
    osc.channelChanged(controls.channelMenu);
    ASSERT_TRUE(osc.soundFileMode());
    for (const Case& c : cases) {
        chosen = home.file(c.name);
        spit(chosen, c.bytes);
        controls.errtext.setStringValue("");
        controls.playButton.setOn(true);
        osc.openFile(controls.playButton);
        EXPECT_FALSE(controls.playButton.isOn()) << c.name;
        expectOneLineNaming(message(), c.name, "cannot read sound file");
        EXPECT_TRUE(osc.soundFileMode()) << c.name;
        EXPECT_FALSE(osc.playing()) << c.name;
        EXPECT_EQ(controls.progress.doubleValue(), 0.0) << c.name;
    }
    // A good file still plays afterwards.
    chosen = home.file("good.wav");
    spit(chosen, good);
    controls.errtext.setStringValue("");
    controls.playButton.setOn(true);
    osc.openFile(controls.playButton);
    EXPECT_TRUE(controls.playButton.isOn());
    EXPECT_EQ(message(), "");
    EXPECT_TRUE(cycleRuns());
}

TEST_F(BadInput, AHundredMegabyteScriptFileIsRefusedAndTheTextKept) {
    std::filesystem::create_directory(docs);
    const std::string path = docs + "/huge";
    spit(path, "Lch=gain(Rch,1)\n");
    ASSERT_EQ(truncate(path.c_str(), 100ll << 20), 0);  // sparse: no 100 MB written
    controls.file.setStringValue("huge");
    controls.list.setString("my script\n");
    osc.load();
    EXPECT_EQ(controls.errtext.stringValue(), "Cannot load \"" + path + "\": larger than 1 MB, not a script");
    EXPECT_EQ(controls.list.string(), "my script\n");
    EXPECT_EQ(std::filesystem::file_size(path), 100ull << 20);
}

TEST_F(BadInput, ADocumentsFolderThatIsAFileIsNamedByLoadSaveAndExport) {
    spit(docs, "not a folder");
    osc.example2();
    osc.read();
    osc.start();
    const std::string script = controls.list.string();
    controls.file.setStringValue("test");

    osc.save();
    expectOneLineNaming(controls.errtext.stringValue(), docs + "/test", "Not a directory");
    osc.load();
    expectOneLineNaming(controls.errtext.stringValue(), docs + "/test", "Not a directory");
    EXPECT_EQ(controls.list.string(), script);

    controls.errtext.setStringValue("");
    osc.requestWaveformExport();
    EXPECT_TRUE(cycleRuns());
    expectOneLineNaming(message(), "waveform.csv", "Not a directory");
    EXPECT_EQ(slurp(docs), "not a folder");
    EXPECT_TRUE(cycleRuns());
}

// Root ignores permission bits, so the read-only folder is a read-only mount.
TEST_F(BadInput, AReadOnlyDocumentsFolderIsNamedBySaveAndExport) {
    if (!mountDocuments("ro,size=64k")) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    osc.example2();
    osc.read();
    osc.start();
    controls.file.setStringValue("test");
    osc.save();
    expectOneLineNaming(controls.errtext.stringValue(), docs + "/test", "Read-only file system");
    controls.errtext.setStringValue("");
    osc.requestWaveformExport();
    EXPECT_TRUE(cycleRuns());
    expectOneLineNaming(message(), "waveform.csv", "Read-only file system");
    EXPECT_TRUE(std::filesystem::is_empty(docs));
    EXPECT_TRUE(cycleRuns());
}

// A full disk: a 4 kB tmpfs where mounting is allowed, else the file is
// /dev/full, whose every write fails with ENOSPC.
TEST_F(BadInput, AFullDiskDuringAnExportIsNamedAndTheCycleGoesOn) {
    if (!mountDocuments("size=4k")) {
        std::filesystem::create_directory(docs);
        std::filesystem::create_symlink("/dev/full", docs + "/waveform.csv");
    }
    osc.example2();
    osc.read();
    osc.start();
    osc.requestWaveformExport();  // 512 rows, about 16 kB
    EXPECT_TRUE(cycleRuns());
    expectOneLineNaming(message(), "waveform.csv", "No space left on device");
    EXPECT_TRUE(cycleRuns(20));
    EXPECT_FALSE(osc.waveformExportWaiting());
}

}  // namespace
}  // namespace scopelab
