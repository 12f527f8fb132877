/*
 * Checks how BufferNameTable turns names into buffer numbers. buffserch returns the last entry
 * that contains the name and appends the name when there is none, so results depend on the lookups
 * made before; buffclr takes the table back to its five fixed names. The fixture fills in those
 * names and captures the log lines.
 */
#include <gtest/gtest.h>

#include "base/system_log.h"
#include "script/tables.h"

namespace scopelab {
namespace {

struct Tables : ::testing::Test {
    BufferNameTable t;
    std::vector<std::string> logLines;
    void SetUp() override {
        setSystemLogCapture([this](std::string_view l) { logLines.emplace_back(l); });
        t.setFixedNames();
    }
    // The capture holds a pointer to this fixture, so it must be removed before the fixture is
    // destroyed.
    void TearDown() override { setSystemLogCapture(nullptr); }
};

TEST_F(Tables, LookupOfFixedNamesFindsTheLastEntryContainingTheName) {
    // "ch" is part of both Lch at 0 and ch2 at 3, and the later one is the answer.
    struct Case { const char* name; int32_t number; } cases[] = {
        {"Lch", 0}, {"ch2", 3}, {"L", 0}, {"h1", 2}, {"ch", 3}, {"a", 4}, {"spa", 4}, {"R", 1},
    };
    for (auto c : cases) EXPECT_EQ(t.buffserch(c.name), c.number) << c.name;
    EXPECT_EQ(t.bufftotal, 5);
}

TEST_F(Tables, NamesNotContainedInAnEntryAreAppended) {
    // Lower case, a leading blank and a longer name are not contained in Lch.
    EXPECT_EQ(t.buffserch("lch"), 5);
    EXPECT_EQ(t.buffserch(" Lch"), 6);
    EXPECT_EQ(t.buffserch("Lch1"), 7);
    EXPECT_EQ(t.bufftotal, 8);
    EXPECT_EQ(t.bufd0[6], " Lch");
    EXPECT_EQ(t.bufd1[7], 7);
}

// "xy" is not contained in "x", so it is appended as 6; from then on "x" is found in both and
// gives 6 instead of 5.
TEST_F(Tables, LaterEntryThatContainsTheNameWins) {
    EXPECT_EQ(t.buffserch("x"), 5);
    EXPECT_EQ(t.buffserch("xy"), 6);
    EXPECT_EQ(t.buffserch("x"), 6);
}

TEST_F(Tables, EmptyNameIsAppendedEveryTime) {
    EXPECT_EQ(t.buffserch(""), 5);
    EXPECT_EQ(t.buffserch(""), 6);
    EXPECT_EQ(t.bufftotal, 7);
}

TEST_F(Tables, EveryLookupWritesItsLogLine) {
    t.buffserch("ch");
    t.buffserch("sig1");
    const std::vector<std::string> expected = {
        "*****************************buffer=ch No=3",
        "*****************************buffer=sig1 No=5",
    };
    EXPECT_EQ(logLines, expected);
}

TEST_F(Tables, BuffclrEmptiesTheUserEntriesOnly) {
    t.buffclr();
    EXPECT_EQ(t.bufftotal, 5);
    EXPECT_EQ(t.bufd0[4], "spa");
    for (const char* n : {"w", "x", "y", "z"}) t.buffserch(n);
    ASSERT_EQ(t.bufftotal, 9);
    t.buffclr();
    EXPECT_EQ(t.bufftotal, 5);
    for (int i = 5; i <= 8; ++i) {
        EXPECT_EQ(t.bufd0[i], "");
        EXPECT_EQ(t.bufd1[i], i);  // numbers stay
    }
    // The next new name takes the first freed place.
    EXPECT_EQ(t.buffserch("new"), 5);
}

TEST_F(Tables, AFullTableIsNeverWrittenPast) {
    // The closing underscore keeps one name from being contained in another, as n9 would be in
    // n99, so each lookup appends.
    for (int i = 5; i < kTableCapacity; ++i) ASSERT_EQ(t.buffserch("n" + std::to_string(i) + "_"), i);
    EXPECT_EQ(t.bufftotal, kTableCapacity);
    EXPECT_EQ(t.buffserch("one more"), kNameTableFull);
    EXPECT_EQ(t.bufftotal, kTableCapacity);
    EXPECT_EQ(t.buffserch("n99_"), 99);  // lookups of known names still work
    EXPECT_EQ(logLines.back(), "*****************************buffer=n99_ No=99");
}

}  // namespace
}  // namespace scopelab
