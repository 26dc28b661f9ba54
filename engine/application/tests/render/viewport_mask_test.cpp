#include "render/viewport_mask.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ViewportMask, OnlyADefaultPartSetsTheFirstBit) {
    struct Case {
        const char* text;
        uint32_t mask;
    };
    const Case cases[] = {
        {"default", 1}, {"a|default|b", 1}, {"a|b", 0},         {"", 0},
        {"|default", 1}, {"default|", 1},    {"Default", 0},     {"defaults|a", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(viewport_mask_from_string(c.text), c.mask) << '"' << c.text << '"';
}

} // namespace
