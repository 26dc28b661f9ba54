// Numbers are single floats: arithmetic, their text and their integer reads.

#include "lua_test_state.h"

#include <cstdint>
#include <ostream>
#include <string>

namespace kvl::lua_test {
namespace {

struct Snippet {
  const char* code;
  const char* expected;
};

void PrintTo(const Snippet& snippet, std::ostream* out) { *out << snippet.code; }

class FloatSnippetTest : public ::testing::TestWithParam<Snippet> {};

TEST_P(FloatSnippetTest, GivesFloatResult) {
  TestState state;
  EXPECT_EQ(state.run(GetParam().code), GetParam().expected) << GetParam().code;
}

INSTANTIATE_TEST_SUITE_P(
    Snippets, FloatSnippetTest,
    ::testing::Values(
        Snippet{"return 2^24 + 1 == 2^24", "true"},
        Snippet{"local big = 2^24 return big + 1 == big", "true"},
        Snippet{"return tostring(0.1)", "0.1"},
        Snippet{"return tostring(16777216)", "16777216"},
        Snippet{"return tostring(1/3)", "0.33333334"},
        Snippet{"return tostring(-2.5)", "-2.5"},
        Snippet{"return 0.1 .. ''", "0.1"},
        Snippet{"return tonumber('0.1') == 0.1", "true"},
        Snippet{"return tonumber(tostring(1/3)) == 1/3", "true"},
        Snippet{"return string.format('%d', -2.7)", "-2"},
        // The smallest integer as a constant and as a table key (the array
        // part's bounds check subtracts one from the key).
        Snippet{"return -2147483648 == -2^31", "true"},
        Snippet{"local t = {} t[-2^31] = 5 return t[-2147483648]", "5"},
        Snippet{"local t = {[-2^31] = 1, [2^31] = 2} return t[-2^31] + t[2^31]", "3"},
        // A range wider than an int is refused, not wrapped into a small one.
        Snippet{"local ok, message = coroutine.resume(coroutine.create(function() "
                "return unpack({}, -2^31, 2^30) end)) "
                "return tostring(ok) .. ' ' .. tostring(message)",
                "false chunk:1: too many results to unpack"}));

struct IntegerRead {
  float number;
  lua_Integer expected;
};

class IntegerReadTest : public ::testing::TestWithParam<IntegerRead> {};

TEST_P(IntegerReadTest, TruncatesTowardZero) {
  TestState state;
  lua_pushnumber(state.get(), GetParam().number);
  EXPECT_EQ(lua_tointeger(state.get(), -1), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Reads, IntegerReadTest,
                         ::testing::Values(IntegerRead{-2.7f, -2}, IntegerRead{2.7f, 2},
                                           IntegerRead{-0.5f, 0}, IntegerRead{16777216.0f, 16777216},
                                           IntegerRead{1e20f, PTRDIFF_MIN}));

TEST(FloatNumbers, NumberIsSingleFloat) {
  static_assert(sizeof(lua_Number) == sizeof(float));
  TestState state;
  EXPECT_EQ(state.run("return 3 / 2"), "1.5");
}

}  // namespace
}  // namespace kvl::lua_test
