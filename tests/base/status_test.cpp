// Status and Result: what a success and a failure carry, values moved in and
// out, and the two misuses that end the program.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/status.h"

namespace scopelab {
namespace {

Result<std::unique_ptr<int>> made(bool ok) {
    if (!ok) return Status::failure("nothing made");
    return std::make_unique<int>(7);
}

TEST(Status, SuccessCarriesNoMessageAndAFailureItsWordsAsGiven) {
    const Status fine;
    EXPECT_TRUE(fine.ok());
    EXPECT_EQ(fine.message(), "");
    const Status failed = Status::failure("x.frd: line 2: \"x\" is not a number");
    EXPECT_FALSE(failed.ok());
    EXPECT_EQ(failed.message(), "x.frd: line 2: \"x\" is not a number");
    // A failure stays one even without words.
    EXPECT_FALSE(Status::failure("").ok());
}

TEST(Result, HoldsAMoveOnlyValueOrTheFailureThatSaysWhy) {
    Result<std::unique_ptr<int>> good = made(true);
    ASSERT_TRUE(good.ok());
    EXPECT_TRUE(good.status().ok());
    EXPECT_EQ(**good, 7);
    const std::unique_ptr<int> taken = std::move(good).value();
    EXPECT_EQ(*taken, 7);

    const Result<std::unique_ptr<int>> bad = made(false);
    EXPECT_FALSE(bad.ok());
    EXPECT_EQ(bad.message(), "nothing made");
    EXPECT_EQ(bad.status().message(), "nothing made");
    // A failure passed on keeps its words.
    const Result<std::string> passed = [&]() -> Result<std::string> { return bad.status(); }();
    EXPECT_EQ(passed.message(), "nothing made");
}

TEST(ResultDeathTest, ReadingAFailedValueOrFailingWithSuccessEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH((void)*made(false), "the value of a failed Result was read");
    EXPECT_DEATH((void)Result<int>(Status()), "a Result was made from a Status that is ok");
}

}  // namespace
}  // namespace scopelab
