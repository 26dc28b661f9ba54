// Tests for the shard runner to run: some pass, one is skipped, some fail and
// one ends its process, one hangs. They are not registered as tests of their own.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

namespace {

TEST(ShardFixture, PassesOne) { EXPECT_EQ(2, 1 + 1); }
TEST(ShardFixture, PassesTwo) { EXPECT_TRUE(true); }
TEST(ShardFixture, PassesThree) { EXPECT_FALSE(false); }
TEST(ShardFixture, IsSkipped) { GTEST_SKIP() << "left for later"; }
TEST(ShardFixture, Fails) { EXPECT_EQ(1, 2) << "a deliberate failure"; }
TEST(ShardFixture, EndsTheProcess) {
  std::printf("about to end the process\n");
  std::fflush(stdout);
  std::abort();
}

TEST(ShardFixture, HangsSilently) {
  std::printf("waiting for nothing\n");
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::hours(1));
}

class ShardFixtureParam : public testing::TestWithParam<int> {};
TEST_P(ShardFixtureParam, HoldsOnlyForOne) { EXPECT_EQ(GetParam(), 1); }
INSTANTIATE_TEST_SUITE_P(Values, ShardFixtureParam, testing::Values(1, 2));

TEST(DISABLED_ShardFixture, NeverRuns) { FAIL(); }

}  // namespace
