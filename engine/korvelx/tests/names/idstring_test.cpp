#include "korvelx/collections/idstring.h"
#include "korvelx/collections/symboltable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

namespace {

using kvl::idstring;

TEST(idstring, ComparesByIdentity) {
    const idstring a("alpha_identity");
    const idstring b = idstring::from_string("alpha_identity");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.c_str(), b.c_str());
    EXPECT_NE(a, idstring("beta_identity"));
    EXPECT_EQ(a.to_string(), "alpha_identity");
}

TEST(idstring, MapsIterateInAddressOrderAndTextOrderIsAvailable) {
    // Interned in reverse alphabetical order into one page: addresses ascend.
    const idstring z("zz_order_probe"), m("mm_order_probe"), a("aa_order_probe");
    std::map<idstring, int> by_identity{{a, 0}, {m, 1}, {z, 2}};
    std::vector<idstring> order;
    for (const auto& [name, value] : by_identity)
        order.push_back(name);
    ASSERT_TRUE(std::is_sorted(order.begin(), order.end(),
                               [](idstring x, idstring y) { return x.c_str() < y.c_str(); }));

    std::map<idstring, int, kvl::IdstringTextLess> by_text{{z, 2}, {m, 1}, {a, 0}};
    std::vector<std::string> texts;
    for (const auto& [name, value] : by_text)
        texts.push_back(name.to_string());
    EXPECT_EQ(texts, (std::vector<std::string>{"aa_order_probe", "mm_order_probe", "zz_order_probe"}));
    EXPECT_TRUE(kvl::IdstringTextLess()(idstring(static_cast<const char*>(nullptr)), idstring()));
}

struct SplitCase {
    const char* name;
    const char* text;
    bool keep_empty;
    std::vector<std::string> pieces;
};

class Split : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Split, GivesPiecesInOrder) {
    const SplitCase& c = GetParam();
    std::vector<idstring> out;
    kvl::split_to_idstrings(out, c.text, ",", c.keep_empty);
    std::vector<std::string> texts;
    for (idstring name : out)
        texts.push_back(name.to_string());
    EXPECT_EQ(texts, c.pieces);
}

INSTANTIATE_TEST_SUITE_P(idstring, Split,
                         ::testing::Values(SplitCase{"DoubleSeparator", "a,,b", false, {"a", "b"}},
                                           SplitCase{"DoubleSeparatorKeepEmpty", "a,,b", true, {"a", "", "b"}},
                                           SplitCase{"TrailingSeparator", "a,b,", false, {"a", "b"}},
                                           SplitCase{"TrailingSeparatorKeepEmpty", "a,b,", true, {"a", "b", ""}},
                                           SplitCase{"EmptyText", "", false, {}},
                                           SplitCase{"EmptyTextKeepEmpty", "", true, {""}}),
                         [](const ::testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

TEST(idstring, SplitAtLongSeparatorAndEmptySeparator) {
    std::vector<idstring> out;
    kvl::split_to_idstrings(out, "a::b", "::", false);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1], idstring("b"));
    out.clear();
    kvl::split_to_idstrings(out, "ab", "", false);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], idstring("ab"));
}

TEST(idstring, JoinSkipsTheSeparatorAfterAnEmptyPrefix) {
    EXPECT_EQ(kvl::join_idstrings({idstring(), idstring("a")}, ","), "a");
    EXPECT_EQ(kvl::join_idstrings({idstring("a"), idstring(), idstring("b")}, ","), "a,,b");
    EXPECT_EQ(kvl::join_idstrings({}, ","), "");
}

TEST(idstring, StreamsItsText) {
    std::ostringstream out;
    out << idstring("streamed") << idstring(static_cast<const char*>(nullptr));
    EXPECT_EQ(out.str(), "streamed");
}

} // namespace
