/*
 * Checks both directions between text and numbers. readScriptNumber is lenient, taking what it can
 * from the front of the text and giving 0 otherwise, while readWholeNumber accepts the text only
 * as a whole and reports the outcome apart from the value. The formatters are compared with
 * snprintf, and truncateToInt32 with the ends of the integer range. The locale is process-wide
 * state, so the test that changes it puts it back.
 */
#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <string>

#include "base/number_text.h"

namespace scopelab {
namespace {

TEST(ScriptNumber, ReadsTheLeadingNumberOnly) {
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
    const std::string before = std::setlocale(LC_ALL, nullptr);
    ASSERT_TRUE(std::setlocale(LC_ALL, "de_DE.UTF-8")) << "install-deps generates de_DE.UTF-8";
    // Both readings are taken under the German locale and checked after it is undone; "1,5" must
    // stop at the comma and give 1.
    const float half = readScriptNumber("1.5");
    const float comma = readScriptNumber("1,5");
    std::setlocale(LC_ALL, before.c_str());
    EXPECT_EQ(half, 1.5f);
    EXPECT_EQ(comma, 1.0f);
}

// Beyond the float range the sign stays and the size of the number decides,
// whether or not it has an exponent.
TEST(ScriptNumber, NumbersBeyondTheFloatRangeKeepTheirSign) {
    // The tiny value is 1e-61, below the smallest float; since -0.0 == 0.0, only signbit can show
    // that the sign was kept.
    const std::string tiny = "0." + std::string(60, '0') + "1";
    EXPECT_EQ(readScriptNumber(tiny), 0.0f);
    EXPECT_TRUE(std::signbit(readScriptNumber("-" + tiny)));
    EXPECT_TRUE(std::signbit(readScriptNumber("-1e-99")));
    // Sixty nines with e-10 are about 1e50, above the float limit of about 3.4e38, so a negative
    // exponent alone does not mean a small number.
    EXPECT_EQ(readScriptNumber(std::string(60, '9') + "e-10"), INFINITY);
    EXPECT_EQ(readScriptNumber("1e-40"), 1e-40f);  // a subnormal float, not zero
    EXPECT_EQ(readScriptNumber("+-1"), 0.0f);
    EXPECT_EQ(readScriptNumber("-.5"), -0.5f);
}

// The whole-text form of the FRD reader (a '+' allowed) and of the tool's values.
TEST(WholeNumber, TheWholeTextIsOneFiniteNumber) {
    struct Case {
        const char* text;
        bool plusSign;
        WholeNumber expected;
        // Compared for kFinite only; the other rows carry 0 as filler.
        double value;
    };
    // Too small counts as kNotFinite as well: 1e-999 is below the double range and is not rounded
    // to 0.
    const Case cases[] = {
        {"1.5", false, WholeNumber::kFinite, 1.5},      {"-2e3", false, WholeNumber::kFinite, -2000},
        {"+1.5", true, WholeNumber::kFinite, 1.5},      {"+1.5", false, WholeNumber::kNotANumber, 0},
        {"+", true, WholeNumber::kNotANumber, 0},       {"", false, WholeNumber::kNotANumber, 0},
        {" 1", false, WholeNumber::kNotANumber, 0},     {"1 ", false, WholeNumber::kNotANumber, 0},
        {"0x10", false, WholeNumber::kNotANumber, 0},   {"1,5", false, WholeNumber::kNotANumber, 0},
        {"inf", false, WholeNumber::kNotFinite, 0},     {"nan", true, WholeNumber::kNotFinite, 0},
        {"1e999", false, WholeNumber::kNotFinite, 0},   {"1e-999", true, WholeNumber::kNotFinite, 0},
    };
    for (const Case& c : cases) {
        double v = 0;
        EXPECT_EQ(readWholeNumber(c.text, v, c.plusSign), c.expected) << '"' << c.text << '"';
        if (c.expected == WholeNumber::kFinite) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

// In the C locale the formatters write what printf writes.
TEST(NumberText, FixedAndGeneralAreThoseOfPrintf) {
    // 0.125 lies exactly halfway at two decimals, so the rounding of ties is compared too.
    const double values[] = {0.0, -0.0, 0.05, 0.125, 1.0 / 3, -2.5, 96000, 1234567.0, 1e-5, 1e21, INFINITY, -INFINITY, NAN};
    for (const double v : values) {
        char expected[512], text[512];
        std::snprintf(expected, sizeof expected, "%6.2f", v);
        // The text is built from the returned length, so the formatter need not end it with a
        // null.
        EXPECT_EQ(std::string(text, formatFixed(v, 2, 6, text, sizeof text)), expected) << v;
        std::snprintf(expected, sizeof expected, "%f", v);
        EXPECT_EQ(fixed6(v), expected) << v;
        std::snprintf(expected, sizeof expected, "%.3g", v);
        EXPECT_EQ(generalText(v, 3), expected) << v;
        std::snprintf(expected, sizeof expected, "%g", v);
        EXPECT_EQ(generalText(v), expected) << v;
    }
    // 12345.5 needs seven characters; the four that fit are written, and the returned length is 4,
    // not 7 as snprintf would report.
    char cut[4];
    EXPECT_EQ(std::string(cut, formatFixed(12345.5, 1, 0, cut, sizeof cut)), "1234");
}

TEST(ScriptNumber, TruncationSaturatesAtTheIntegerRange) {
    // NaN has no integer value and is defined here as 0.
    const std::pair<float, int32_t> cases[] = {
        {7.9f, 7},          {-7.9f, -7},         {0.0f, 0},        {NAN, 0},
        {INFINITY, INT32_MAX}, {-INFINITY, INT32_MIN}, {2147483648.0f, INT32_MAX}, {-2147483648.0f, INT32_MIN},
        {1e30f, INT32_MAX}, {-1e30f, INT32_MIN}, {2147483520.0f, 2147483520},
    };
    for (const auto& [v, expected] : cases) EXPECT_EQ(truncateToInt32(v), expected) << v;
}

}  // namespace
}  // namespace scopelab
