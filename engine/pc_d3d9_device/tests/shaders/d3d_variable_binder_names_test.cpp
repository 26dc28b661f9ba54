// The name rules of the variable binder that need no device: cutting trailing digits and
// the process-wide table of built-in names.
#include "pc_d3d9_device/shaders/d3d_variable_binder.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using kvl::wd3d::D3DVariableBinder;
using kvl::wd3d::split_trailing_index;

TEST(SplitTrailingIndex, CutsTheDigitsAtTheEnd) {
    struct Case {
        const char* name;
        const char* remaining;
        int32_t index;
    };
    const Case cases[] = {
        {"light_pos3", "light_pos", 3},
        {"light_pos", "light_pos", -1},
        {"diffuse_texture2", "diffuse_texture", 2},
        {"shadow12map", "shadow12map", -1}, // only the digits at the very end
        {"layer_10", "layer_", 10},
        {"mask010", "mask", 8}, // read as "%i" reads them: a leading 0 is octal
        {"", "", -1},
        {"huge99999999999999999999", "huge", INT32_MAX},
    };
    for (const Case& c : cases) {
        std::string name = c.name;
        EXPECT_EQ(split_trailing_index(name), c.index) << c.name;
        EXPECT_EQ(name, c.remaining) << c.name;
    }
}

TEST(SplitTrailingIndex, ANameOfDigitsOnlyIsOutOfRange) {
    std::string name = "42";
    try {
        split_trailing_index(name);
        ADD_FAILURE() << "no error";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "invalid string position");
    }
}

TEST(BuiltinVariables, FixedNamesThenFourPerTextureChannel) {
    const D3DVariableBinder::BuiltinVariables& table = D3DVariableBinder::builtin_variables();
    EXPECT_EQ(table.size(), 37u + 4u * 4u);
    struct Row {
        const char* name;
        intptr_t parameter;
    };
    const Row rows[] = {
        {"view_proj_matrix", 0},          {"camera_far_range", 0},           {"light_type", 0},
        {"global_shadow_projection", 0},  {"diffuse_texture_so", 0},         {"bump_normal_texture_texel_offset", 1},
        {"self_illumination_texture_size", 2}, {"opacity_texture_mip_levels", 3},
    };
    for (const Row& row : rows) {
        auto found = table.find(row.name);
        ASSERT_NE(found, table.end()) << row.name;
        EXPECT_NE(found->second.first, nullptr) << row.name;
        EXPECT_EQ(found->second.second, row.parameter) << row.name;
    }
    // The channels' sampler names are not built-in: they bind through the channel rule.
    EXPECT_EQ(table.count("diffuse_texture"), 0u);
    // One function serves a row for every channel.
    EXPECT_EQ(table.at("diffuse_texture_size").first, table.at("opacity_texture_size").first);
}

} // namespace
