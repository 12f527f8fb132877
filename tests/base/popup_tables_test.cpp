// Every fixed pop-up's table: tags 1..n in menu order, distinct values and
// titles, and lookups that agree with the rows.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/popup_tables.h"

namespace scopelab {
namespace {

template <class T>
void expectWellFormed(const PopupTable<T>& table, const char* name) {
    SCOPED_TRACE(name);
    ASSERT_GT(table.size(), 1u);
    std::set<T> values;
    std::set<std::string_view> titles;
    int32_t tag = 0;
    for (const PopupEntry<T>& e : table.entries()) {
        EXPECT_EQ(e.tag, ++tag);
        EXPECT_TRUE(values.insert(e.value).second) << "value of tag " << e.tag << " twice";
        EXPECT_TRUE(titles.insert(e.title).second) << e.title;
        EXPECT_FALSE(e.title.empty());
        EXPECT_EQ(table.valueForTag(e.tag), e.value);
        EXPECT_EQ(table.tagForValue(e.value), e.tag);
    }
    EXPECT_EQ(table.lastTag(), tag);
    EXPECT_FALSE(table.valueForTag(0));
    EXPECT_FALSE(table.valueForTag(tag + 1));
    const std::vector<PopupItem> items = table.items();
    ASSERT_EQ(items.size(), table.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].tag, table.entries()[i].tag);
        EXPECT_EQ(items[i].title, table.entries()[i].title);
    }
}

TEST(PopupTables, TagsCountFromOneAndValuesAndTitlesAreDistinct) {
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

}  // namespace
}  // namespace scopelab
