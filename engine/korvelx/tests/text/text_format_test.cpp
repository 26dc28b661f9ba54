#include "korvelx/utility/text/text_format.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(TextFormat, IntToString) {
    EXPECT_EQ(kvl::int_to_string(0), "0");
    EXPECT_EQ(kvl::int_to_string(7), "7");
    EXPECT_EQ(kvl::int_to_string(-42), "-42");
    EXPECT_EQ(kvl::int_to_string(INT_MAX), "2147483647");
    EXPECT_EQ(kvl::int_to_string(INT_MIN), "-2147483648");
}

TEST(TextFormat, HexText) {
    EXPECT_EQ(kvl::to_hex_string(0), "0");
    EXPECT_EQ(kvl::to_hex_string(255), "ff");
    EXPECT_EQ(kvl::to_hex_string(4096), "1000");
    EXPECT_EQ(kvl::to_hex_string(0xDEADBEEF), "deadbeef");

    const uint8_t bytes[] = {0x00, 0x0F, 0xA5, 0xFF};
    char out[9];
    out[8] = '#';
    kvl::bytes_to_hex(bytes, out, 4);
    EXPECT_EQ(std::string(out, 9), "000fa5ff#");  // no terminator written
}

TEST(TextFormat, BoolText) {
    EXPECT_STREQ(kvl::bool_text(0), "FALSE");
    EXPECT_STREQ(kvl::bool_text(1), "TRUE");
    EXPECT_STREQ(kvl::bool_text(-5), "TRUE");
}

TEST(TextFormat, ByteSizes) {
    const int64_t kGB = 1LL << 30;
    const struct {
        int64_t value, min_unit, max_unit;
        const char* text;
    } cases[] = {
        {1536, 1, 1000000000, "   1.50 KB"},
        {100, 1, 1000000000, " 100     B"},
        {0, 1, 1000000000, "   0     B"},
        {15 * 1024 + 512, 1, 1000000000, "  15.5  KB"},
        {3 * kGB, 1, 1000000000, "3072    MB"},  // GB lies above the largest unit
        {3 * kGB, 1, 2 * kGB, "   3.00 GB"},
        {-1536, 1, 1000000000, "   -1.50 KB"},
        {100, 1024, 1000000000, "   0.10 KB"},  // bytes are below the smallest unit
        {300 * 1024 + 1, 1, 1000000000, " 300    KB"},
        {12345, 1, 1000000000, "  12.1  KB"},
        {5, 1, 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kvl::format_byte_size(c.value, c.min_unit, c.max_unit), c.text) << c.value;
}

TEST(TextFormat, FixedWidthManipulator) {
    kvl::MyStringStream text;
    text << kvl::fixed_width(2, 3) << 3.14159 << "|" << kvl::fixed_width(1, -1) << 2.0 << "|" << 7;
    EXPECT_EQ(text.str(), "003.14|2.0|7");
}

TEST(TextFormat, FitToWidth) {
    const std::string ten = "0123456789";
    EXPECT_EQ(kvl::fit_to_width(ten, 8, ' ', true), "01234...");
    EXPECT_EQ(kvl::fit_to_width(ten, 2, ' ', true), "..");
    EXPECT_EQ(kvl::fit_to_width(ten, 12, '_', true), "__0123456789");
    EXPECT_EQ(kvl::fit_to_width(ten, 0, ' ', true), "");
    EXPECT_EQ(kvl::fit_to_width(ten, -3, ' ', true), "");
    EXPECT_EQ(kvl::fit_to_width(ten, 8, ' ', false), ten);
    EXPECT_EQ(kvl::fit_to_width(ten, 10, ' ', true), ten);
}

TEST(TextFormat, WildcardMatch) {
    const struct {
        const char* text;
        const char* pattern;
        bool match;
    } cases[] = {
        {"unit_box", "unit_box", true},
        {"unit_box", "unit_bo", false},
        {"unit_box", "*box", true},
        {"unit_box", "*bag", false},
        {"unit_box", "unit*", true},
        {"unit_box", "crate*", false},
        {"unit_box", "*", true},
        {"", "*", true},
        {"unit_box", "u*_*x", true},
        {"unit_box", "u**x", true},
        {"unit_box", "u*z*x", false},
        {"ab", "ab*b", true},  // the last segment may overlap the matched prefix
        {"abc", "ab*b", false},
        {"a_b_c", "*_*_*", true},
        {"a_b", "*_*_*", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kvl::wildcard_match(c.text, c.pattern), c.match) << c.text << " vs " << c.pattern;
}

TEST(TextFormat, ObjectNameClass) {
    const struct {
        const char* name;
        int cls;
    } cases[] = {
        {"c_wall", 0}, {"g_floor", 1}, {"gfx_fog", 1}, {"s_shadow", 1}, {"dm_door", 2}, {"em_fire", 3},
        {"cs_cut", 4}, {"cm_cam", 5},  {"oc_box", 6},  {"ps_pipe", 7},  {"sm_x", 8},    {"n_node", 9},
        {"n_", 9},     {"wall", 10},   {"", 10},       {"C_wall", 10},  {"gf_x", 10},   {"c", 10},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kvl::object_name_class(c.name), c.cls) << c.name;
}

} // namespace
