#include "korvelx/config/typed_value.h"
#include "korvelx/script/binding/variant.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kvl::Variant;

TEST(TypedValue, ParsesTextsOfEachKind) {
    const struct {
        std::string text;
        int kind;
        Variant expected;
    } cases[] = {
        {"true", 0, Variant(true)},
        {"false", 0, Variant(false)},
        {"0", 0, Variant(0.0f)},
        {"0.0", 0, Variant(std::string("0.0"))},
        {"word", 0, Variant(std::string("word"))},
        {"12abc", 0, Variant(12.0f)},
        {"-2.5", 0, Variant(-2.5f)},
        {"True", 1, Variant(false)},
        {"true", 1, Variant(true)},
        {"42.9", 2, Variant(int32_t{42})},
        {"x", 2, Variant(int32_t{0})},
        {"1.5", 3, Variant(1.5f)},
        {"1.5", 4, Variant(std::string("1.5"))},
        {"1.5", 5, Variant()},
        {"1.5", -1, Variant()},
    };
    for (const auto& c : cases) {
        Variant out(std::string("old"));
        kvl::parse_typed_value(out, c.text, c.kind);
        EXPECT_TRUE(out == c.expected) << c.text << " as kind " << c.kind;
    }
}

TEST(TypedValue, ChoosesTheKindByTypeName) {
    const struct {
        const char* type;
        Variant expected;
    } cases[] = {
        {"bool", Variant(false)},      {"boolean", Variant(false)},           {"int", Variant(int32_t{7})},
        {"integer", Variant(int32_t{7})}, {"float", Variant(7.5f)},           {"number", Variant(7.5f)},
        {"string", Variant(std::string("7.5"))}, {"vector", Variant(7.5f)},
    };
    for (const auto& c : cases) {
        Variant out;
        kvl::parse_typed_value_by_type(out, "7.5", c.type);
        EXPECT_TRUE(out == c.expected) << c.type;
    }
}

} // namespace
