// The lights deferred shading draws: farthest first with directional lights
// before all, the shadow light, dark and disabled lights, lights outside the
// frustum and lights inside an occlusion volume left out; and the cull mode
// and depth test of an omni light's sphere and a spot light's cone.
#include "texgen/deferred_light_collection.h"

#include "korvelx/render/render_state_freezer.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/scene/camera.h"
#include "korvelx/scene/light.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <memory>

namespace {
namespace texgen_deferred_lights_test {

class DeferredLightsTest : public ::testing::Test {
protected:
    void SetUp() override {
        camera.set_near_range(10.0f);
        camera.set_far_range(10000.0f);
        camera.apply_controllers();
    }
    // A light of the kind at the position, shining along the direction (its z axis).
    kvl::Light* light(uint32_t kind, const kvl::Vector3& position, float range = 50.0f,
                      const kvl::Vector3& direction = {0.0f, 0.0f, -1.0f}) {
        auto made = std::make_unique<kvl::Light>();
        made->set_kind(kind);
        made->set_far_range(range);
        const kvl::Vector3 side = std::fabs(direction.z) > 0.9f ? kvl::Vector3{1.0f, 0.0f, 0.0f}
                                                                : kvl::Vector3{0.0f, 0.0f, 1.0f};
        const kvl::Vector3 x = kvl::normalized(kvl::cross(side, direction));
        kvl::Matrix4 world = kvl::Matrix4::identity();
        world.set_row(0, x);
        world.set_row(1, kvl::cross(direction, x));
        world.set_row(2, direction);
        world.set_row(3, position);
        made->set_world_transform(world);
        made->update_world_transform();
        made->update_shader_values();
        lights.push_back(std::move(made));
        return lights.back().get();
    }
    std::vector<kvl::Light*> all() const {
        std::vector<kvl::Light*> list;
        for (const auto& each : lights)
            list.push_back(each.get());
        return list;
    }

    kvl::RenderingEnvironment environment{false};
    kvl::RenderStateFreezer freezer{false};
    // The camera at the origin looking along +y.
    kvl::Camera camera;
    std::vector<std::unique_ptr<kvl::Light>> lights;
};

TEST_F(DeferredLightsTest, FarthestFirstDirectionalBeforeAllAndTheLeftOutNeverListed) {
    kvl::Light* near_omni = light(kvl::Light::OMNI, {0.0f, 100.0f, 0.0f});
    kvl::Light* far_omni = light(kvl::Light::OMNI, {0.0f, 200.0f, 0.0f});
    kvl::Light* sun = light(kvl::Light::DIRECTIONAL, {0.0f, 0.0f, 0.0f});
    kvl::Light* shadow = light(kvl::Light::OMNI, {0.0f, 300.0f, 0.0f});
    kvl::Light* dark = light(kvl::Light::OMNI, {0.0f, 400.0f, 0.0f});
    dark->set_multiplier(0.0f);
    dark->update_shader_values();
    kvl::Light* disabled = light(kvl::Light::OMNI, {0.0f, 500.0f, 0.0f});
    disabled->set_enabled(false);
    disabled->update_shader_values();
    kvl::Light* behind = light(kvl::Light::OMNI, {0.0f, -500.0f, 0.0f});
    kvl::Light* hidden = light(kvl::Light::OMNI, {0.0f, 2000.0f, 0.0f});
    // A spot over the scene pointing down, its cone reaching 300 below.
    kvl::Light* spot = light(kvl::Light::SPOT, {30.0f, 150.0f, 20.0f}, 300.0f);

    // A box around the hidden light, well larger than its sphere.
    kvl::OcclusionVolume box;
    box.planes[0] = {{-1.0f, 0.0f, 0.0f}, 500.0f};
    box.planes[1] = {{1.0f, 0.0f, 0.0f}, 500.0f};
    box.planes[2] = {{0.0f, -1.0f, 0.0f}, -1500.0f};
    box.planes[3] = {{0.0f, 1.0f, 0.0f}, 2500.0f};
    box.planes[4] = {{0.0f, 0.0f, -1.0f}, 500.0f};
    const std::vector<kvl::OcclusionVolume> occluders{box};

    std::vector<tg::DeferredLight> drawn;
    tg::collect_deferred_lights(all(), camera, &occluders, shadow, drawn);
    ASSERT_EQ(drawn.size(), 4u);
    EXPECT_EQ(drawn[0].light, sun);
    EXPECT_EQ(drawn[0].key, FLT_MAX);
    EXPECT_EQ(drawn[1].light, far_omni);
    EXPECT_FLOAT_EQ(drawn[1].key, 40000.0f);
    EXPECT_EQ(drawn[2].light, spot);
    EXPECT_FLOAT_EQ(drawn[2].key, 30.0f * 30.0f + 150.0f * 150.0f + 20.0f * 20.0f);
    EXPECT_EQ(drawn[3].light, near_omni);
    EXPECT_FLOAT_EQ(drawn[3].key, 10000.0f);
    for (const tg::DeferredLight& entry : drawn)
        for (kvl::Light* left_out : {shadow, dark, disabled, behind, hidden})
            EXPECT_NE(entry.light, left_out);

    // Without the occluders the hidden light comes back, first of the omni lights.
    tg::collect_deferred_lights(all(), camera, nullptr, shadow, drawn);
    ASSERT_EQ(drawn.size(), 5u);
    EXPECT_EQ(drawn[1].light, hidden);
}

TEST_F(DeferredLightsTest, AVolumeTheViewerMayBeInsideIsDrawnFromInsideWithGreaterEqual) {
    struct Case {
        kvl::Vector3 position;
        float range;
        uint32_t cull_mode, depth_test;
    };
    // The near plane is y = 10; the sphere reaches 1.074 r + 20 from its centre.
    const Case cases[] = {{{0.0f, 0.0f, 0.0f}, 50.0f, 3, 7},
                          {{0.0f, 83.0f, 0.0f}, 50.0f, 3, 7},
                          {{0.0f, 84.0f, 0.0f}, 50.0f, 2, 4},
                          {{0.0f, 1000.0f, 0.0f}, 100.0f, 2, 4}};
    for (const Case& c : cases) {
        const tg::LightVolumeStates states = tg::omni_volume_states(*light(kvl::Light::OMNI, c.position, c.range), camera);
        EXPECT_EQ(states.cull_mode, c.cull_mode) << c.position.y;
        EXPECT_EQ(states.depth_test, c.depth_test) << c.position.y;
    }
    // A cone far ahead pointing away is drawn from outside; one whose apex is behind the near plane from inside.
    const tg::LightVolumeStates ahead =
        tg::spot_volume_states(*light(kvl::Light::SPOT, {0.0f, 1000.0f, 0.0f}, 200.0f, {0.0f, -1.0f, 0.0f}), camera);
    EXPECT_EQ(ahead.cull_mode, 2u);
    EXPECT_EQ(ahead.depth_test, 4u);
    const tg::LightVolumeStates around =
        tg::spot_volume_states(*light(kvl::Light::SPOT, {0.0f, 5.0f, 0.0f}, 200.0f, {0.0f, -1.0f, 0.0f}), camera);
    EXPECT_EQ(around.cull_mode, 3u);
    EXPECT_EQ(around.depth_test, 7u);
}

} // namespace texgen_deferred_lights_test
} // namespace
