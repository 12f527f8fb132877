/*
 * Checks how a script's text becomes a number: readScriptNumber takes the leading decimal number
 * and gives 0 when there is none, whatever locale the process has, and truncateToInt32 cuts a
 * float to an integer without leaving the int32 range.
 */
#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>

#include "base/number_reader.h"

namespace scopelab {
namespace {

TEST(ScriptNumber, ReadsTheLeadingNumberOnly) {
    // An exponent without digits is left unread, so "1e+" is 1, and "0x10" stops at the x and
    // gives 0.
    const std::pair<const char*, float> cases[] = {
        {"1", 1.0f},        {" 1", 1.0f},      {"\t\n 7", 7.0f},    {"-3", -3.0f},     {"+2", 2.0f},
        {"1.5x", 1.5f},     {".5", 0.5f},      {"5.", 5.0f},        {"0.160", 0.160f}, {"1e3", 1000.0f},
        {"2E-1)", 0.2f},    {"1e", 1.0f},      {"1e+", 1.0f},       {"3 4", 3.0f},     {"abc", 0.0f},
        {"", 0.0f},         {".", 0.0f},       {"-", 0.0f},         {"- 1", 0.0f},     {"inf", 0.0f},
        {"nan", 0.0f},      {"0x10", 0.0f},    {"1e-99", 0.0f},     {"7.9", 7.9f},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(readScriptNumber(text), expected) << '"' << text << '"';
    EXPECT_EQ(readScriptNumber("1e99"), INFINITY);
    EXPECT_EQ(readScriptNumber("-1e99"), -INFINITY);
    EXPECT_EQ(readScriptNumber(std::string(100000, '9')), INFINITY);
}

// The window toolkit sets the process locale; a decimal comma must not change
// how scripts read.
TEST(ScriptNumber, TheLocaleDoesNotMatter) {
    // A copy is needed, because a later setlocale call may overwrite the string it returned.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    ASSERT_TRUE(std::setlocale(LC_ALL, "de_DE.UTF-8")) << "install-deps generates de_DE.UTF-8";
    const float half = readScriptNumber("1.5");
    const float comma = readScriptNumber("1,5");
    std::setlocale(LC_ALL, before.c_str());
    EXPECT_EQ(half, 1.5f);
    EXPECT_EQ(comma, 1.0f);
}

TEST(ScriptNumber, TruncationSaturatesAtTheIntegerRange) {
    // The float nearest INT32_MAX is 2147483648, already out of range; 2147483520 is the largest
    // float below it and converts exactly.
    const std::pair<float, int32_t> cases[] = {
        {7.9f, 7},          {-7.9f, -7},         {0.0f, 0},        {NAN, 0},
        {INFINITY, INT32_MAX}, {-INFINITY, INT32_MIN}, {2147483648.0f, INT32_MAX}, {-2147483648.0f, INT32_MIN},
        {1e30f, INT32_MAX}, {-1e30f, INT32_MIN}, {2147483520.0f, 2147483520},
    };
    for (const auto& [v, expected] : cases) EXPECT_EQ(truncateToInt32(v), expected) << v;
}

}  // namespace
}  // namespace scopelab
