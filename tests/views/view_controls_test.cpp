// Number text of the views' fields: one decimal written and read back with a
// point whatever the locale, and numbers read from the start of a field.

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "base/number_text.h"
#include "views/view_controls.h"

namespace scopelab {
namespace {

std::string oneDecimal(float v) {
    char text[64];
    return std::string(text, formatFixed(v, 1, 2, text, sizeof text));
}

TEST(ViewNumberText, OneDecimalIsPrintfsTwoPointOneWithAPoint) {
    struct Case {
        float v;
        const char* text;
    };
    const Case cases[] = {{5.0f, "5.0"},   {-4.9f, "-4.9"}, {0.0f, "0.0"}, {0.25f, "0.2"},
                          {12.35f, "12.4"}, {1e20f, "100000002004087734272.0"},
                          {std::numeric_limits<float>::infinity(), "inf"},
                          {std::numeric_limits<float>::quiet_NaN(), "nan"}};
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    // The same text as printf in the C locale, and still so under a decimal comma.
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        if (!std::setlocale(LC_NUMERIC, locale)) continue;
        for (const Case& c : cases) {
            EXPECT_EQ(oneDecimal(c.v), c.text) << c.v << " " << locale;
            if (std::string(locale) == "C") {
                char expected[64];
                std::snprintf(expected, sizeof expected, "%2.1f", static_cast<double>(c.v));
                EXPECT_EQ(oneDecimal(c.v), expected) << c.v;
            }
        }
    }
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(ViewNumberText, LeadingNumberReadsWhatAFieldBeginsWith) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* text;
        float value;
    };
    const Case cases[] = {{"5.0", 5.0f},      {"-4.9", -4.9f}, {"  100000", 100000.0f}, {"+20.5 Hz", 20.5f},
                          {"12abc", 12.0f},   {"", 0.0f},      {"abc", 0.0f},           {"5,0", 5.0f},
                          {"1e50", inf},      {"-1e50", -inf}, {"1e-50", 0.0f}};
    for (const Case& c : cases) EXPECT_EQ(leadingNumber(c.text), c.value) << c.text;
    // Beyond the range of a double, the size of the number decides, exponent or not.
    EXPECT_EQ(leadingNumber("0." + std::string(400, '0') + "1"), 0.0f);
    EXPECT_EQ(leadingNumber(std::string(400, '9') + "e-11"), inf);
}

TEST(ViewNumberText, DialReadoutKeepsSevenCharactersAndItsNumber) {
    DialReadout r("0.0");
    EXPECT_EQ(r.stringValue(), "0.0");
    r.setStringValue("-4.9");
    EXPECT_FLOAT_EQ(r.floatValue(), -4.9f);
    r.setStringValue("123456789");
    EXPECT_EQ(r.stringValue(), "1234567");
    NumberFieldControl f("10");
    EXPECT_FLOAT_EQ(f.floatValue(), 10.0f);
    f.setStringValue("x");
    EXPECT_FLOAT_EQ(f.floatValue(), 0.0f);
}

}  // namespace
}  // namespace scopelab
