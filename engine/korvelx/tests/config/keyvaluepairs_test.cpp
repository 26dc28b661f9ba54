#include "korvelx/config/keyvaluepairs.h"
#include "korvelx/utility/error.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kvl::idstring;
using kvl::KeyValuePairs;

KeyValuePairs pairs(std::initializer_list<std::pair<const char*, const char*>> list) {
    KeyValuePairs out;
    for (const auto& [key, value] : list)
        out.add(idstring(key), idstring(value));
    return out;
}

TEST(KeyValuePairs, ComparesValuesOfTheSameKeys) {
    const KeyValuePairs ab = pairs({{"a", "1"}, {"b", "2"}});
    EXPECT_TRUE(ab == pairs({{"a", "1"}, {"b", "2"}}));
    EXPECT_FALSE(ab == pairs({{"a", "1"}, {"b", "3"}}));
    EXPECT_FALSE(ab == pairs({{"a", "1"}}));
    EXPECT_FALSE(ab < ab);

    // The shorter list is smaller whatever its values.
    EXPECT_TRUE(pairs({{"z", "9"}}) < ab);
    EXPECT_FALSE(ab < pairs({{"z", "9"}}));

    // The first differing value decides, by the names' identity.
    const KeyValuePairs other = pairs({{"a", "1"}, {"b", "3"}});
    EXPECT_EQ(ab < other, idstring("2") < idstring("3"));
    EXPECT_NE(ab < other, other < ab);
}

TEST(KeyValuePairs, KeysInAnotherOrderFailTheKeyCheck) {
    const KeyValuePairs ab = pairs({{"a", "1"}, {"b", "2"}});
    const KeyValuePairs ba = pairs({{"b", "2"}, {"a", "1"}});
    for (auto compare : {+[](const KeyValuePairs& x, const KeyValuePairs& y) { return x == y; },
                         +[](const KeyValuePairs& x, const KeyValuePairs& y) { return x < y; }}) {
        try {
            compare(ab, ba);
            ADD_FAILURE() << "compared lists with different keys";
        } catch (const kvl::ErrorWithCStack& error) {
            EXPECT_NE(std::string(error.what()).find("key(i) == rhs.key(i)"), std::string::npos);
        }
    }
}

TEST(KeyValuePairs, TextForm) {
    EXPECT_EQ(pairs({}).to_string(), "{}");
    EXPECT_EQ(pairs({{"a", "1"}, {"b", "2"}}).to_string(), "{a=1, b=2}");
}

} // namespace
