// The lexer's name filter: production compiles drop filtered calls with their arguments.

#include "lua_test_state.h"

#include <cstring>
#include <ostream>
#include <string>

namespace kvl::lua_test {
namespace {

int is_production(const char* name) { return std::strcmp(name, "PRODUCTION") == 0; }

// Marks every evaluation of a PRODUCTION call, so a surviving call shows.
// (Defined through _G: the filter would drop "function PRODUCTION(...)" itself.)
constexpr const char* kProductionCalls =
    "calls = 0 _G['PRODUCTION'] = function(...) calls = calls + 1 end";

struct FilterCase {
  const char* code;
  const char* filtered;    // result with the filter installed
  const char* unfiltered;  // result of the same code without it
};

void PrintTo(const FilterCase& filter_case, std::ostream* out) { *out << filter_case.code; }

class NameFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(NameFilterTest, DropsFilteredCallsOnlyWhenInstalled) {
  TestState with_filter;
  lua_setnamefilter(with_filter.get(), is_production);
  ASSERT_EQ(with_filter.run(kProductionCalls), "nil");
  EXPECT_EQ(with_filter.run(GetParam().code), GetParam().filtered) << GetParam().code;

  TestState without_filter;
  ASSERT_EQ(without_filter.run(kProductionCalls), "nil");
  EXPECT_EQ(without_filter.run(GetParam().code), GetParam().unfiltered) << GetParam().code;
}

INSTANTIATE_TEST_SUITE_P(
    Chunks, NameFilterTest,
    ::testing::Values(
        // Nested groups and a ")" inside a string stay inside the dropped call.
        FilterCase{"local n = 1 PRODUCTION(print(\"a)\"), (function() n = 2 end)()) return n", "1",
                   "2"},
        FilterCase{"PRODUCTION(1) PRODUCTION((2), ')') return calls", "0", "2"},
        FilterCase{"PRODUCTION(\n'x',\n(1)\n)\nreturn calls", "0", "1"},
        // Not followed by "(": the name stays, and the next token is not lost.
        FilterCase{"local f = PRODUCTION return f == PRODUCTION", "true", "true"},
        FilterCase{"local t = { PRODUCTION } return #t", "1", "1"},
        FilterCase{"local PRODUCTION = 5 return PRODUCTION + 1", "6", "6"},
        // Other names are never touched.
        FilterCase{"local function PRODUCTIONS() return 3 end return PRODUCTIONS()", "3", "3"}));

TEST(NameFilter, UnclosedGroupIsALexerError) {
  TestState state;
  lua_setnamefilter(state.get(), is_production);
  const std::string result = state.run("PRODUCTION(print('x')\nreturn 1");
  EXPECT_EQ(result, "error: chunk:2: unfinished filtered call near '<eof>'");
}

}  // namespace
}  // namespace kvl::lua_test
