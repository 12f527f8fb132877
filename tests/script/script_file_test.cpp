/*
 * Exercises saving and loading a script through the controller, and the parsing that picks the
 * documents folder. The Storage tests put text and a file name into the window's controls, call
 * save or load on the controller, then compare the controls, the message line and the real files
 * under a temporary home. Each test starts without a documents folder and makes its own where it
 * needs one. The DocumentsFolder tests call the parsing functions directly, with no controller.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <fstream>
#include <sstream>

#include "app/documents_folder.h"
#include "app/oscilloscope.h"
#include "tests/support/test_controller.h"
#include "tests/support/fake_audio.h"
#include "tests/support/wav_fixture.h"

namespace scopelab {
namespace {

using testing::FakeLibrary;
using testing::TempDir;

// Binary mode keeps CR LF pairs as they are. A file that cannot be opened reads as "", the same as
// an empty one.
std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void spit(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

// Sorted because readdir promises no order, so expected lists must be written in byte order. A
// folder that cannot be opened gives an empty list.
std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> out;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.emplace_back(e->d_name);
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

struct Storage : ::testing::Test {
    TempDir home;
    FakeLibrary library;
    WindowControls controls;
    Oscilloscope osc = testing::makeController(library, controls);
    std::string docs;

    void SetUp() override {
        // A value inherited from the environment could direct the lookup to a user-dirs.dirs
        // outside the temporary home.
        unsetenv("XDG_CONFIG_HOME");
        osc.applicationDidFinishLaunching();
        osc.setHomeDirectory(home.path());
        // Only the path is formed here; the mkdir calls in the tests succeed because nothing has
        // created the folder yet.
        docs = home.file("Documents");
    }
};

TEST_F(Storage, SaveThenLoadGivesBackTheSameBytes) {
    ASSERT_EQ(mkdir(docs.c_str(), 0755), 0);
    // Covers the empty script, a missing final newline, CR LF, and UTF-8 sequences of two, three
    // and four bytes followed by blank lines.
    const std::string texts[] = {"", "L1=gain(Lch,1)\n", "no newline at the end", "crlf\r\nline\r\n",
                                 "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5\n\n\n"};
    for (const std::string& text : texts) {
        controls.list.setString(text);
        osc.save();
        EXPECT_EQ(slurp(docs + "/test"), text);
        // Changes the text between save and load, so a load that did nothing would fail the
        // comparison.
        controls.list.setString("something else");
        osc.load();
        EXPECT_EQ(controls.list.string(), text);
        EXPECT_EQ(controls.errtext.stringValue(), "");
    }
    // The name is used as typed, and nothing is left beside the file.
    const std::string longName(255, 'n');
    // Common Linux file systems allow names of up to 255 bytes, so a save that added a suffix to
    // this name for a temporary file would fail.
    for (const std::string& name : {std::string("my.script.txt"), longName}) {
        controls.file.setStringValue(name);
        osc.save();
        EXPECT_EQ(controls.errtext.stringValue(), "");
    }
    EXPECT_EQ(entries(docs), (std::vector<std::string>{"my.script.txt", longName, "test"}));
}

TEST_F(Storage, SaveReplacesTheOldTextAndKeepsItsPermissions) {
    ASSERT_EQ(mkdir(docs.c_str(), 0755), 0);
    // The old text is the longer one, so writing over it without truncating would leave its tail
    // behind.
    spit(docs + "/test", "old text that is longer than the new one\n");
    // 0640 differs from the 0644 a new file usually gets under umask 022, which exposes a save
    // that swaps in a new file with default permissions.
    ASSERT_EQ(chmod((docs + "/test").c_str(), 0640), 0);
    controls.list.setString("new\n");
    osc.save();
    EXPECT_EQ(slurp(docs + "/test"), "new\n");
    struct stat st {};
    ASSERT_EQ(stat((docs + "/test").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(entries(docs), std::vector<std::string>{"test"});
}

TEST_F(Storage, SaveThroughASymbolicLinkWritesItsTargetAndKeepsTheLink) {
    ASSERT_EQ(mkdir(docs.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(home.file("elsewhere").c_str(), 0755), 0);
    spit(home.file("elsewhere/real"), "old\n");
    // The target is relative to the link's own folder, so it resolves to elsewhere/real under the
    // temporary home.
    ASSERT_EQ(symlink("../elsewhere/real", (docs + "/test").c_str()), 0);
    controls.list.setString("new\n");
    osc.save();
    EXPECT_EQ(controls.errtext.stringValue(), "");
    struct stat st {};
    // lstat examines the link itself; stat would follow it and report the regular file.
    ASSERT_EQ(lstat((docs + "/test").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(slurp(home.file("elsewhere/real")), "new\n");
    EXPECT_EQ(entries(home.file("elsewhere")), std::vector<std::string>{"real"});
}

TEST_F(Storage, SaveIntoAMissingFolderReportsAndLosesNothing) {
    controls.list.setString("precious work\n");
    osc.save();
    EXPECT_EQ(controls.errtext.stringValue(),
              "Cannot save \"" + docs + "/test\": No such file or directory");
    EXPECT_EQ(controls.list.string(), "precious work\n");
    EXPECT_TRUE(entries(home.path()).empty());  // the folder is not created
    // Once the folder exists the same save works and the message goes.
    ASSERT_EQ(mkdir(docs.c_str(), 0755), 0);
    osc.save();
    EXPECT_EQ(controls.errtext.stringValue(), "");
    EXPECT_EQ(slurp(docs + "/test"), "precious work\n");
}

TEST_F(Storage, FailedLoadsAndSavesNameTheFileAndReasonAndKeepTheText) {
    ASSERT_EQ(mkdir(docs.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((docs + "/folder").c_str(), 0755), 0);
    // 0xe9 opens a three-byte sequence in UTF-8, but a newline follows it, so the file is invalid.
    spit(docs + "/latin1", "caf\xe9\n");
    struct Case {
        const char* file;
        bool save;
        std::string message;
    };
    const Case cases[] = {
        {"missing", false, "Cannot load \"" + docs + "/missing\": No such file or directory"},
        {"folder", false, "Cannot load \"" + docs + "/folder\": it is a folder"},
        {"folder", true, "Cannot save \"" + docs + "/folder\": it is a folder"},
        {"", false, "Cannot load \"" + docs + "/\": no file name"},
        {"", true, "Cannot save \"" + docs + "/\": no file name"},
        {"latin1", false, "Cannot load \"" + docs + "/latin1\": not UTF-8 text"},
    };
    for (const Case& c : cases) {
        // Text and message are reset for each case, so a message left by the previous one cannot
        // satisfy the check.
        controls.list.setString("the text\n");
        controls.errtext.setStringValue("");
        controls.file.setStringValue(c.file);
        if (c.save) {
            osc.save();
        } else {
            osc.load();
        }
        EXPECT_EQ(controls.errtext.stringValue(), c.message);
        EXPECT_EQ(controls.list.string(), "the text\n");
    }
    // A script that is not UTF-8 is not written.
    controls.file.setStringValue("bad");
    controls.list.setString("\xff\xfe");
    osc.save();
    EXPECT_EQ(controls.errtext.stringValue(), "Cannot save \"" + docs + "/bad\": the script is not UTF-8 text");
    // Neither the failed load of "missing" nor the refused save of "bad" may leave a file.
    EXPECT_EQ(entries(docs), (std::vector<std::string>{"folder", "latin1"}));
}

TEST_F(Storage, ACompileErrorIsNotClearedByALaterSave) {
    ASSERT_EQ(mkdir(docs.c_str(), 0755), 0);
    // The second argument, 9, is outside 1 to 3, so read() puts an error on the message line that
    // the successful save must leave there.
    controls.list.setString("x=sin(1,9)\n");
    osc.read();
    osc.save();
    EXPECT_EQ(controls.errtext.stringValue(), "sin 2nd parameter should be 1,2 or 3");
}

TEST(DocumentsFolder, UserDirsEntry) {
    const std::string home = "/home/u";
    const std::pair<const char*, std::string> cases[] = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", "/home/u/Dokumente"},
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_DOCUMENTS_DIR=\"/data/docs/\"\n", "/data/docs"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"", "/home/u/My \"Docs\""},
        {"XDG_DOCUMENTS_DIR=\"$HOME\"\n", "/home/u"},
        {"XDG_DOCUMENTS_DIR=\"relative/path\"\n", ""},
        {"XDG_DOCUMENTS_DIR=$HOME/unquoted\n", ""},
        {"XDG_DOCUMENTS_DIR=\"$HOME/a\"\nXDG_DOCUMENTS_DIR=\"$HOME/b\"\n", "/home/u/b"},
        {"#XDG_DOCUMENTS_DIR=\"$HOME/a\"\n", ""},
        {"", ""},
    };
    // The last assignment wins, a trailing slash is dropped and escaped quotes are unescaped.
    // Unquoted, relative or commented-out values give "".
    for (const auto& [text, expected] : cases) EXPECT_EQ(documentsEntry(text, home), expected) << text;
}

TEST(DocumentsFolder, ReadsTheConfigFolderAndFallsBackToHomeDocuments) {
    TempDir home, config;
    EXPECT_EQ(documentsFolder(home.path(), nullptr), home.path() + "/Documents");
    ASSERT_EQ(mkdir(home.file(".config").c_str(), 0755), 0);
    spit(home.file(".config/user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    EXPECT_EQ(documentsFolder(home.path(), nullptr), home.path() + "/Papers");
    // A relative config folder is ignored, so the result is the same as for null.
    EXPECT_EQ(documentsFolder(home.path(), "relative"), home.path() + "/Papers");
    // XDG_CONFIG_HOME takes the place of HOME/.config.
    EXPECT_EQ(documentsFolder(home.path(), config.path().c_str()), home.path() + "/Documents");
    // Until this file exists the result is Documents, not Papers: an absolute config folder
    // without the file does not fall back to HOME/.config.
    spit(config.file("user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"$HOME/Other\"\n");
    EXPECT_EQ(documentsFolder(home.path(), config.path().c_str()), home.path() + "/Other");
}

}  // namespace
}  // namespace scopelab
