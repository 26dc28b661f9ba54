// The billboard visualizer of fluids, configured from its element: the vertex
// channels each billboard type declares, in order; blend modes, sizes and
// flags; the errors; and the groups that alike configurations share.
#include "fluid_fixture.h"

#include "particlesystem/billboard_groups.h"
#include "particlesystem/physx/fluid_visualizer.h"

#include "korvelx/drawing/billboard_producer.h"
#include "korvelx/utility/error.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using fluid_test::fluid_node;
using Channels = std::vector<std::pair<int32_t, int32_t>>;

// The channels every type declares first: position, size, the two texture
// corners, the pivot, the colour and the intensity.
Channels leading_channels() {
    return {{3, 40}, {2, 41}, {2, 42}, {2, 43}, {2, 48}, {5, 5}, {1, 6}};
}

Channels with(Channels channels, const Channels& tail) {
    channels.insert(channels.end(), tail.begin(), tail.end());
    return channels;
}

TEST(FluidVisualizerTest, EachBillboardTypeDeclaresItsChannelsInOrder) {
    struct TypeCase {
        const char* type;
        int32_t code;
        bool oriented;
        Channels channels;
    };
    const TypeCase cases[] = {
        {"camera_facing", 0, false, with(leading_channels(), {{1, 44}})},
        {"axialz_locked", 1, true, with(leading_channels(), {{3, 2}, {1, 44}})},
        // The producer turns these two by the billboard normal.
        {"normal_locked", 2, true, with(leading_channels(), {{3, 47}, {1, 44}})},
        {"normal_facing", 3, true, with(leading_channels(), {{3, 47}, {1, 44}})},
        {"screen_aligned", 4, false, with(leading_channels(), {{1, 44}})},
        {"rotation_aligned", 5, true, with(leading_channels(), {{3, 2}, {3, 45}, {3, 46}})},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.type);
        effects_tng::BillboardGroups groups;
        BillboardFluidVisualizer visualizer;
        visualizer.configure(groups, fluid_node(std::string("<billboardvisualizer billboard_type=\"") + c.type + "\"/>"));
        EXPECT_EQ(visualizer.config().billboard_type, c.code);
        EXPECT_EQ(visualizer.oriented(), c.oriented);
        EXPECT_EQ(visualizer.rotation_aligned(), c.code == 5);
        EXPECT_EQ(visualizer.config().channels, c.channels);
        ASSERT_EQ(groups.groups().size(), 1u);
        EXPECT_EQ(visualizer.group(), groups.groups()[0]);
    }
}

TEST(FluidVisualizerTest, DefaultsAndWhatTheElementSets) {
    effects_tng::BillboardGroups groups;
    BillboardFluidVisualizer plain;
    plain.configure(groups, fluid_node("<billboardvisualizer/>"));
    EXPECT_EQ(plain.config().blend_mode, 0);
    EXPECT_EQ(plain.config().billboard_type, 0);
    EXPECT_EQ(plain.config().render_template, kvl::idstring("VertexColorTextured"));
    EXPECT_FLOAT_EQ(plain.size().x, 1.0f);
    EXPECT_FLOAT_EQ(plain.size().y, 1.0f);
    EXPECT_FALSE(plain.per_particle_size());
    EXPECT_FALSE(plain.invisible_until_rested());
    // No rendering environment: the intensity is 1.
    EXPECT_FLOAT_EQ(plain.hdr_scale(), 1.0f);

    const std::pair<const char*, int32_t> blends[] = {
        {"normal", 0}, {"premultiplied", 1}, {"add", 2}, {"add_no_alpha", 3}};
    for (const auto& [name, code] : blends) {
        BillboardFluidVisualizer visualizer;
        visualizer.configure(groups, fluid_node(std::string("<billboardvisualizer blend_mode=\"") + name +
                                                "\" size=\"4 7\" per_particle_size=\"true\" "
                                                "invisible_until_rested=\"true\" render_template=\"Glow\"/>"));
        EXPECT_EQ(visualizer.config().blend_mode, code) << name;
        EXPECT_FLOAT_EQ(visualizer.size().x, 4.0f);
        EXPECT_FLOAT_EQ(visualizer.size().y, 7.0f);
        EXPECT_TRUE(visualizer.per_particle_size());
        EXPECT_TRUE(visualizer.invisible_until_rested());
        EXPECT_EQ(visualizer.config().render_template, kvl::idstring("Glow"));
    }
}

TEST(FluidVisualizerTest, UnknownModesAndBadSizesAreErrors) {
    const std::pair<const char*, const char*> cases[] = {
        {"<billboardvisualizer blend_mode=\"glow\"/>", "Unrecognized blend mode glow"},
        {"<billboardvisualizer billboard_type=\"sideways\"/>", "Unrecongized billboard type sideways"},
        {"<billboardvisualizer size=\"nan 2\"/>", "Parameter size is not a finite number"},
        {"<billboardvisualizer size=\"wide\"/>", "Parameter size is not a finite number"},
    };
    for (const auto& [xml, message] : cases) {
        SCOPED_TRACE(xml);
        effects_tng::BillboardGroups groups;
        {
            BillboardFluidVisualizer visualizer;
            try {
                visualizer.configure(groups, fluid_node(xml));
                ADD_FAILURE() << "no error";
            } catch (const kvl::ErrorWithCStack& error) {
                EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
            }
        }
        // A failed configuration holds no group.
        EXPECT_TRUE(groups.groups().empty());
    }
}

// Alike configurations share one group until the last of them goes.
TEST(FluidVisualizerTest, AlikeVisualizersShareAGroupUntilTheLastGoes) {
    effects_tng::BillboardGroups groups;
    auto first = std::make_unique<BillboardFluidVisualizer>();
    auto second = std::make_unique<BillboardFluidVisualizer>();
    BillboardFluidVisualizer other;
    first->configure(groups, fluid_node("<billboardvisualizer size=\"3\"/>"));
    second->configure(groups, fluid_node("<billboardvisualizer size=\"9\"/>"));
    other.configure(groups, fluid_node("<billboardvisualizer blend_mode=\"add\"/>"));
    ASSERT_EQ(groups.groups().size(), 2u);
    EXPECT_EQ(first->group(), second->group());
    EXPECT_NE(first->group(), other.group());
    EXPECT_EQ(first->group()->reference_count(), 2);
    first.reset();
    ASSERT_EQ(groups.groups().size(), 2u);
    EXPECT_EQ(second->group()->reference_count(), 1);
    second.reset();
    ASSERT_EQ(groups.groups().size(), 1u);
    EXPECT_EQ(groups.groups()[0], other.group());
}

} // namespace
