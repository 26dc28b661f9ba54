// A scene's culling manager filled through its groups, as the scene's frame
// and its synchronisation point run.
#include "culling/culling_manager.h"
#include "scene/scene_manager.h"

#include "korvelx/geometry/bounding_volume.h"
#include "korvelx/render/render_state_freezer.h"
#include "korvelx/scene/light.h"
#include "korvelx/scene/model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

namespace {

using culling_manager::CullableObject;
using culling_manager::Group;
using ps3_name_collision::SceneManager;

// (object, lit): what a set's list says of its entries, in a fixed order.
using Filed = std::vector<std::tuple<const kvl::RenderableObject3D*, bool>>;

Filed filed(const std::vector<CullableObject>& entries) {
    Filed result;
    for (const CullableObject& entry : entries)
        result.emplace_back(entry.object, entry.lit);
    std::sort(result.begin(), result.end());
    return result;
}

class SceneCullingTest : public ::testing::TestWithParam<bool> {
protected:
    bool threaded() const { return GetParam(); }

    kvl::RenderStateFreezer freezer{GetParam()};
    std::unique_ptr<SceneManager> scene = std::make_unique<SceneManager>("\\data\\scenes\\");
};

INSTANTIATE_TEST_SUITE_P(Culling, SceneCullingTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Threaded" : "Unthreaded"; });

TEST_P(SceneCullingTest, ThousandModelsReachTheSetsAtTheSynchronisationPoint) {
    CullingManager& manager = scene->culling_manager();
    std::vector<std::unique_ptr<kvl::Model>> models;
    Filed primary, shadows;
    // Model i: lit when i % 3 == 0, casting shadows when i % 4 == 0, hidden
    // when i % 5 == 0; the first 900 go to the default group, the rest to
    // an owner group, which files only its owner.
    auto owner = std::make_unique<kvl::Model>();
    std::unique_ptr<Group> owned(manager.create_group(owner.get(), 1, true, nullptr, nullptr));
    primary.emplace_back(owner.get(), false);
    shadows.emplace_back(owner.get(), false);
    for (int i = 0; i < 1000; ++i) {
        auto model = std::make_unique<kvl::Model>();
        model->set_flags((i % 3 == 0 ? 8u : 0u) | (i % 4 == 0 ? 1u : 0u));
        kvl::BoundingVolume volume;
        volume.min = {-1, -1, -1};
        volume.max = {1, 1, 1};
        volume.flags = kvl::BoundingVolume::BOX_VALID;
        model->set_bounding_volume(volume);
        model->set_visibility(i % 5 != 0);
        models.push_back(std::move(model));
    }
    freezer.freeze(true);
    const size_t entries_before = manager.default_set().channel(1).primary.size();

    for (int i = 0; i < 1000; ++i) {
        kvl::Model* model = models[static_cast<size_t>(i)].get();
        if (i < 900) {
            ASSERT_TRUE(scene->default_culling_group().add_object(model));
            if (i % 5 != 0) {
                primary.emplace_back(model, i % 3 == 0);
                if (i % 4 == 0)
                    shadows.emplace_back(model, false);
            }
        } else {
            ASSERT_TRUE(owned->add_object(model));
        }
    }
    std::sort(primary.begin(), primary.end());
    std::sort(shadows.begin(), shadows.end());

    if (threaded()) {
        EXPECT_EQ(manager.default_set().channel(1).primary.size(), entries_before)
            << "the render thread's sets change only at the synchronisation point";
        EXPECT_EQ(manager.object_interface().commands().size(), 720u + 180u);
        freezer.freeze(true);
    }
    EXPECT_TRUE(manager.object_interface().commands().empty());
    EXPECT_EQ(filed(manager.default_set().channel(1).primary), primary);
    EXPECT_EQ(filed(manager.default_set().channel(1).shadow_casters), shadows);

    // Unloading the scene empties the sets and makes a new default group;
    // the models are no longer told to anyone.
    scene->unload();
    freezer.freeze(true);
    EXPECT_TRUE(manager.default_set().channels().empty() || manager.default_set().channel(1).primary.empty());
    EXPECT_TRUE(scene->default_culling_group().visible_members().empty());
    EXPECT_EQ(owned->manager(), nullptr);
    owned.reset();
    for (const auto& model : models)
        EXPECT_TRUE(model->subscribers().empty());
}

TEST_P(SceneCullingTest, UpdateRebuildsTheLightBoxes) {
    kvl::Light* light = scene->create_light("omni");
    ASSERT_NE(light, nullptr);
    light->set_far_range(7);
    scene->update();
    const culling_manager::LightBoxState& boxes = scene->culling_manager().main_light_state();
    ASSERT_EQ(boxes.dynamic_boxes.size(), 1u);
    EXPECT_EQ(boxes.dynamic_boxes[0].light, light);
    EXPECT_FLOAT_EQ(boxes.dynamic_boxes[0].box.max[0], light->position().x + 7.0f);
}

} // namespace
