// The drawable block's defaults.
#include "korvelx/geometry/geometry_data.h"
#include "korvelx/scene/model_render_atom.h"

#include <gtest/gtest.h>

namespace {

TEST(GeometryData, AFreshBlockHasNothingToDraw) {
    const kvl::GeometryData data;
    EXPECT_EQ(data.atom_word, 0u);
    EXPECT_FALSE(data.settings_flag);
    EXPECT_EQ(data.owner_word, 0u);
    EXPECT_EQ(data.sort_depth, 0.0f);
    EXPECT_EQ(data.texture_key, 0u);
    EXPECT_EQ(data.primitive_kind, 0u);
    EXPECT_EQ(data.render_template, nullptr);
    EXPECT_EQ(data.parameters, nullptr);
    EXPECT_TRUE(data.geometry.empty());
    EXPECT_EQ(data.first_vertex, 0u);
    EXPECT_EQ(data.primitive_count, 0u);
    EXPECT_EQ(data.instance_key, kvl::idstring());
    EXPECT_EQ(data.last_word, 0u);
    // A render atom is the block with its index range after it.
    const kvl::RenderAtom atom;
    EXPECT_EQ(atom.primitive_count, 0u);
    EXPECT_EQ(atom.indices, nullptr);
    EXPECT_EQ(atom.first_index, 0u);
    EXPECT_EQ(atom.vertex_count, 0u);
}

} // namespace
