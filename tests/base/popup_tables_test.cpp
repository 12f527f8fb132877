// Every fixed pop-up's table: distinct tags, values and titles, and lookups
// that agree with the rows; tags are values of their own, so a new row leaves
// the others' tags alone wherever it stands in the menu.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "base/popup_tables.h"
#include "tools/popup_help.h"

namespace scopelab {
namespace {

template <class T>
void expectWellFormed(const PopupTable<T>& table, const char* name) {
    SCOPED_TRACE(name);
    ASSERT_GT(table.size(), 1u);
    std::set<int32_t> tags;
    std::set<T> values;
    std::set<std::string_view> titles;
    for (const PopupEntry<T>& e : table.entries()) {
        EXPECT_GE(e.tag, 1);
        EXPECT_TRUE(tags.insert(e.tag).second) << "tag " << e.tag << " twice";
        EXPECT_TRUE(values.insert(e.value).second) << "value of tag " << e.tag << " twice";
        EXPECT_TRUE(titles.insert(e.title).second) << e.title;
        EXPECT_FALSE(e.title.empty());
        EXPECT_EQ(table.valueForTag(e.tag), e.value);
        EXPECT_EQ(table.tagForValue(e.value), e.tag);
    }
    EXPECT_EQ(table.lowestTag(), *tags.begin());
    EXPECT_EQ(table.highestTag(), *tags.rbegin());
    EXPECT_FALSE(table.valueForTag(0));
    EXPECT_FALSE(table.valueForTag(table.highestTag() + 1));
    const std::vector<PopupItem> items = table.items();
    ASSERT_EQ(items.size(), table.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].tag, table.entries()[i].tag);
        EXPECT_EQ(items[i].title, table.entries()[i].title);
    }
}

TEST(PopupTables, TagsValuesAndTitlesAreDistinct) {
    expectWellFormed(popups::kSampleRate, "sample rate");
    expectWellFormed(popups::kBlockLength, "block length");
    expectWellFormed(popups::kSource, "source");
    expectWellFormed(popups::kOscilloscopeMode, "oscilloscope mode");
    expectWellFormed(popups::kVerticalScale, "vertical scale");
    expectWellFormed(popups::kTimeScale, "time scale");
    expectWellFormed(popups::kTriggerMode, "trigger mode");
    expectWellFormed(popups::kReferenceLevel, "reference level");
    expectWellFormed(popups::kDbScale, "dB scale");
}

// A rate is named by its tag where it is scripted (the tool's --set
// ratechanged=N) and logged ("SMPL=N"), so the tags the rate pop-up has always
// had keep their rates whatever rows the table gains, wherever they stand in
// the menu; the tool's help lists every row with its tag in menu order.
TEST(PopupTables, TheRateTagsKeepTheirRatesAndTheHelpListsEveryRowInMenuOrder) {
    const std::pair<int32_t, int32_t> kept[] = {{1, 48000}, {2, 96000}, {3, 192000}};
    for (const auto& [tag, rate] : kept) EXPECT_EQ(popups::kSampleRate.valueForTag(tag), rate) << tag;
    const std::string tags = render::tagsWithValues(popups::kSampleRate);
    const std::string words = render::valuesInWords(popups::kSampleRate);
    std::size_t inTags = 0, inWords = 0;
    for (const PopupEntry<int32_t>& e : popups::kSampleRate.entries()) {
        const std::string value = std::to_string(e.value);
        inTags = tags.find(std::to_string(e.tag) + " " + value, inTags);
        inWords = words.find(value, inWords);
        ASSERT_NE(inTags, std::string::npos) << tags << ": " << e.title;
        ASSERT_NE(inWords, std::string::npos) << words << ": " << e.title;
    }
    const std::string last = std::to_string(popups::kSampleRate.entries().back().value);
    EXPECT_EQ(words.substr(words.size() - last.size() - 4), " or " + last) << words;
}

}  // namespace
}  // namespace scopelab
