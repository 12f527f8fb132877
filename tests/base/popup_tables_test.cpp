// Every fixed pop-up's table: distinct tags, values and titles, and lookups
// that agree with the rows; tags are values of their own, so a new row leaves
// the others' tags alone wherever it stands in the menu.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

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

// The sample-rate pop-up with 44100 Hz added: the one new row, first in the
// menu, with a tag no row has; the other rows are the product's.
constexpr PopupEntry<int32_t> kRatesWith44100Entries[] = {
    {4, 44100, "44100 Hz"},  // the added row
    {1, 48000, "48000 Hz"},
    {2, 96000, "96000 Hz"},
    {3, 192000, "192000 Hz"},
};
constexpr PopupTable<int32_t> kRatesWith44100{kRatesWith44100Entries};

TEST(PopupTables, AddingARateAnywhereInTheMenuKeepsEveryOtherTag) {
    expectWellFormed(kRatesWith44100, "rates with 44100 Hz");
    // Every tag of the product's table still stands for its value, so what
    // a tag does (in the window and through --set) does not change.
    for (const PopupEntry<int32_t>& e : popups::kSampleRate.entries())
        EXPECT_EQ(kRatesWith44100.valueForTag(e.tag), e.value) << e.tag;
    EXPECT_EQ(kRatesWith44100.valueForTag(4), 44100);
    EXPECT_EQ(kRatesWith44100.items().front().title, "44100 Hz");
    EXPECT_EQ(kRatesWith44100.lowestTag(), 1);
    EXPECT_EQ(kRatesWith44100.highestTag(), 4);
    // The tool's help lists the rows in menu order, each with its tag.
    EXPECT_EQ(render::tagsWithValues(kRatesWith44100), "4 44100, 1 48000, 2 96000, 3 192000");
    EXPECT_EQ(render::valuesInWords(kRatesWith44100), "44100, 48000, 96000 or 192000");
    EXPECT_EQ(render::tagsWithValues(popups::kSampleRate), "1 48000, 2 96000, 3 192000");
}

}  // namespace
}  // namespace scopelab
