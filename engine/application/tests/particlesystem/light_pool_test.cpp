// The light pool of each effect set: lit particles fill requests that the
// freeze copies into the first lights while the rest are switched off; the
// pool's lights, once attached to a world, sit in its light set behind the
// world's own lights and rejoin it when the world unloads; its size comes from the application context.
#include "../application/application_fixture.h"
#include "frame_operators.h"

#include "particlesystem/light_pool.h"
#include "world/world.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/timers/timer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace effects_tng::effect_test {
namespace {

using testing::HasSubstr;

TEST(LightPool, RequestsStopAtTheLightCountAndApplyClampsTheRest) {
    LightPool pool(10);
    ASSERT_EQ(pool.size(), 10u);
    for (size_t i = 0; i < pool.size(); ++i)
        EXPECT_FALSE(pool.light(i).enabled()) << i;
    for (int i = 0; i < 10; ++i) {
        LightRequest* request = pool.take_request();
        ASSERT_NE(request, nullptr) << i;
        request->position[0] = static_cast<float>(i);
    }
    EXPECT_EQ(pool.take_request(), nullptr);
    EXPECT_EQ(pool.take_request(), nullptr);
    pool.apply();
    EXPECT_EQ(pool.in_use(), 0);
    for (size_t i = 0; i < pool.size(); ++i) {
        EXPECT_TRUE(pool.light(i).enabled()) << i;
        EXPECT_FLOAT_EQ(pool.light(i).world_transform().translation().x, static_cast<float>(i));
    }
    // Without a world the pool only frees its slots.
    ASSERT_NE(pool.take_request(), nullptr);
    pool.reset();
    EXPECT_EQ(pool.in_use(), 0);
}

TEST(LightPool, ThreeLitParticlesLightTheFirstThreeThenNoneTheFrameAfter) {
    EffectManager::Options options;
    options.threaded = false;
    options.creators = frame_creators();
    EffectManager manager(options);
    kvl::Timer timer;
    manager.set_timer(&timer);
    LightPool& pool = manager.set(1).light_pool();
    ASSERT_EQ(pool.size(), 10u) << "no context: ten";
    manager.load_effect_node(
        parse_node("<effect>" +
                   frame_atom(R"(lifetime="-1" min_size="3" max_size="3" cull_policy="update_render")", "0 0 0",
                              "<test_steps/>", R"(<test_light multiplier="2" far="800"/>)") +
                   "</effect>"),
        kvl::idstring("lamps"), false);
    const int32_t id =
        manager.spawn(kvl::idstring("lamps"), kvl::Vector3(1, 2, 3), kvl::GQuat(), {}, nullptr, 1.0f, true);
    run_frame(manager, timer, 0.1f);
    EXPECT_TRUE(run_frame(manager, timer, 0.1f).empty());
    for (size_t i = 0; i < pool.size(); ++i) {
        const kvl::Light& light = pool.light(i);
        if (i < 3) {
            EXPECT_TRUE(light.enabled()) << i;
            // Each particle's light where the particle is (the effect's origin).
            const kvl::Vector3 at = light.world_transform().translation();
            EXPECT_FLOAT_EQ(at.x, 1.0f);
            EXPECT_FLOAT_EQ(at.y, 2.0f);
            EXPECT_FLOAT_EQ(at.z, 3.0f);
            EXPECT_FLOAT_EQ(light.multiplier(), 2.0f);
            EXPECT_FLOAT_EQ(light.far_range(), 800.0f);
            // The rest of the request is the default light description.
            EXPECT_FLOAT_EQ(light.near_range(), 0.0f);
            EXPECT_NEAR(light.spot_angle_end(), 70.0f, 1e-4f);
        } else {
            EXPECT_FALSE(light.enabled()) << i;
        }
    }
    Request kill;
    kill.kind = Request::KILL;
    kill.id = id;
    manager.post(kill);
    EXPECT_TRUE(run_frame(manager, timer, 0.1f).empty());
    for (size_t i = 0; i < pool.size(); ++i)
        EXPECT_FALSE(pool.light(i).enabled()) << i;
}

using LightPoolInTheWorld = kvl_test::ApplicationFixture;

TEST_F(LightPoolInTheWorld, ThePoolsLightsSitInTheWorldsLightSetAndRejoinAfterAnUnload) {
    write_context(R"(<effect_light_pool size="4"/><script base="data/lib" exec="main"/>)"
                  R"(<scene_config file="data/settings/scenes.xml"/>)");
    write_start("data/settings/scenes.xml", "<scenes><world layer_setup=\"world\"/></scenes>");
    write_project_database();
    write_program("main", "function init() end function update() end function render() end");
    ASSERT_TRUE(start_application());
    application->exec_program("main", "main");
    World* world = application->world();
    ASSERT_NE(world, nullptr);
    EffectManager& effects = world->effect_manager();
    ASSERT_EQ(effects.set(0).light_pool().size(), 4u);
    auto count_pool_lights = [&] {
        size_t found = 0;
        for (int s = 0; s < 2; ++s)
            for (size_t i = 0; i < 4; ++i) {
                const auto& lights = world->lights().lights();
                found += static_cast<size_t>(
                    std::count(lights.begin(), lights.end(), &effects.set(s).light_pool().light(i)));
            }
        return found;
    };
    EXPECT_EQ(count_pool_lights(), 8u);
    world->unload();
    EXPECT_EQ(count_pool_lights(), 8u) << "once each, again";
    // A light of the world's own stands ahead of them, also after the unload.
    kvl::Light lamp;
    world->add_light(&lamp);
    EXPECT_EQ(world->lights().lights().front(), &lamp);
    world->remove_light(&lamp);
    EXPECT_EQ(count_pool_lights(), 8u);
}

} // namespace
} // namespace effects_tng::effect_test
