#include "culling/culling_manager.h"

#include "korvelx/render/render_state_freezer.h"
#include "korvelx/scene/light.h"
#include "korvelx/scene/light_set.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using culling_manager::LightBox;

// A light at a place with a range, switched and coloured as asked.
std::unique_ptr<kvl::Light> light_at(float x, float y, float z, float range, bool enabled, bool black) {
    auto light = std::make_unique<kvl::Light>();
    kvl::Matrix4 world = kvl::Matrix4::identity();
    world.set_row(3, kvl::Vector3{x, y, z});
    light->set_world_transform(world);
    light->update_world_transform();
    light->set_far_range(range);
    light->set_color(black ? kvl::Vector3{0, 0, 0} : kvl::Vector3{1, 0.5f, 0.25f});
    light->set_enabled(enabled);
    return light;
}

struct LightCase {
    const char* name;
    bool enabled;
    bool black;
    bool dynamic_box;
    bool static_box;
};

class CullingLightBoxesTest : public ::testing::TestWithParam<bool> {
protected:
    kvl::RenderStateFreezer freezer{GetParam()};
    CullingManager manager;
    kvl::LightSet dynamic_set, static_set;
};

INSTANTIATE_TEST_SUITE_P(Culling, CullingLightBoxesTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Threaded" : "Unthreaded"; });

TEST_P(CullingLightBoxesTest, WhichLightsGetBoxes) {
    const LightCase cases[] = {
        {"enabled and coloured", true, false, true, true},
        {"disabled", false, false, false, false},
        {"enabled and black", true, true, false, true},
        {"disabled and black", false, true, false, false},
    };
    for (const LightCase& c : cases) {
        auto light = light_at(1, 2, 3, 10, c.enabled, c.black);
        kvl::LightSet dynamic_lights, static_lights;
        dynamic_lights.add_light(light.get());
        static_lights.add_light(light.get());
        CullingManager fresh;
        fresh.rebuild_bounds(dynamic_lights, static_lights);
        const culling_manager::LightBoxState& state = fresh.main_light_state();
        EXPECT_EQ(state.dynamic_boxes.size(), c.dynamic_box ? 1u : 0u) << c.name;
        ASSERT_EQ(state.static_boxes.size(), c.static_box ? 1u : 0u) << c.name;
        if (c.static_box) {
            const LightBox& box = state.static_boxes[0];
            EXPECT_EQ(box.light, light.get());
            EXPECT_FLOAT_EQ(box.box.max[0], 11.0f);
            EXPECT_FLOAT_EQ(box.box.max[2], 13.0f);
            EXPECT_FLOAT_EQ(box.box.min[1], -8.0f);
            EXPECT_EQ(state.static_stamp, static_lights.version());
        }
    }
}

TEST_P(CullingLightBoxesTest, StaticBoxesWaitForANewVersion) {
    auto a = light_at(0, 0, 0, 5, true, false);
    auto b = light_at(100, 0, 0, 5, true, false);
    // A new scene's static set is still at version 0: no static boxes.
    manager.rebuild_bounds(dynamic_set, static_set);
    EXPECT_TRUE(manager.main_light_state().static_boxes.empty());
    EXPECT_EQ(manager.main_light_state().static_stamp, 0);

    static_set.add_light(a.get());
    manager.rebuild_bounds(dynamic_set, static_set);
    ASSERT_EQ(manager.main_light_state().static_boxes.size(), 1u);

    // Moved and recoloured, but the set's version is the same: the box stays.
    a->set_far_range(50);
    manager.rebuild_bounds(dynamic_set, static_set);
    EXPECT_FLOAT_EQ(manager.main_light_state().static_boxes[0].box.max[0], 5.0f);

    static_set.add_light(b.get());
    dynamic_set.add_light(b.get());
    manager.rebuild_bounds(dynamic_set, static_set);
    ASSERT_EQ(manager.main_light_state().static_boxes.size(), 2u);
    EXPECT_FLOAT_EQ(manager.main_light_state().static_boxes[0].box.max[0], 50.0f);
    EXPECT_EQ(manager.main_light_state().dynamic_boxes.size(), 1u);
}

TEST_P(CullingLightBoxesTest, QueriesReadTheCopyOfTheLastFreeze) {
    const bool threaded = GetParam();
    std::vector<std::unique_ptr<kvl::Light>> lights;
    for (int i = 0; i < 3; ++i) {
        lights.push_back(light_at(static_cast<float>(30 - 10 * i), 0, 0, 4, true, false));
        static_set.add_light(lights.back().get());
    }
    manager.rebuild_bounds(dynamic_set, static_set);
    const culling_manager::LightBoxState& current = manager.current_light_state();
    if (threaded) {
        EXPECT_TRUE(current.static_boxes.empty()) << "the render copy changes only at the freeze";
        EXPECT_EQ(manager.incremental_pruner().light_count(), 0u);
        freezer.freeze(true);
    }
    ASSERT_EQ(current.static_boxes.size(), 3u);
    EXPECT_EQ(current.static_stamp, static_set.version());

    // The light side is sorted from the very boxes the queries read: a light
    // box after the first, pairs index into current.static_boxes.
    const culling_manager::IncrementalBoxPruner& pruner = manager.incremental_pruner();
    EXPECT_EQ(pruner.lights(), current.static_boxes.data());
    EXPECT_EQ(pruner.light_count(), 3u);
    std::vector<kvl::SphereBoundsEntry> objects;
    objects.emplace_back(PruningBox{{11, 1, 1}, {9, -1, -1}}, nullptr);
    manager.incremental_pruner().set_objects(objects);
    std::vector<culling_manager::Pair> pairs;
    ASSERT_TRUE(manager.incremental_pruner().run(pairs));
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(current.static_boxes[pairs[0].second].light, lights[2].get());

    // A later rebuild on the main side leaves the render copy and the light
    // side alone until the next freeze.
    static_set.remove_light(lights[0].get());
    manager.rebuild_bounds(dynamic_set, static_set);
    if (threaded) {
        EXPECT_EQ(current.static_boxes.size(), 3u);
        EXPECT_EQ(manager.incremental_pruner().light_count(), 3u);
        freezer.freeze(true);
    }
    EXPECT_EQ(current.static_boxes.size(), 2u);
    EXPECT_EQ(manager.incremental_pruner().lights(), current.static_boxes.data());
    EXPECT_EQ(manager.incremental_pruner().light_count(), 2u);
}

} // namespace
