// The world's effect manager in a started application: the world update runs
// the synchronous set, the frame freezes the effects after "render" and
// hands the threaded set over after the render hand-over; the game timer is
// the time source.
#include "../application/application_fixture.h"
#include "effect_fixture.h"

#include "world/world.h"

#include "korvelx/utility/timers/timer_manager.h"

#include <gtest/gtest.h>

#include <string>

namespace effects_tng::effect_test {
namespace {

using EffectsInTheGame = kvl_test::ApplicationFixture;

TEST_F(EffectsInTheGame, TheFrameRunsBothSetsOnTheGameTimer) {
    start_idle_game();
    World* world = application->world();
    ASSERT_NE(world, nullptr);
    EffectManager& effects = world->effect_manager();
    EXPECT_EQ(effects.timer(), &kvl::TimerManager::instance()->game());
    effects.set_operator_creators(test_creators());
    effects.load_effect_node(parse_node("<effect>" + atom_xml(R"(lifetime="-1" min_size="3" max_size="3")") +
                                        "</effect>"),
                             kvl::idstring("sparks"), false);
    const int32_t threaded = effects.spawn(kvl::idstring("sparks"), {}, kvl::GQuat(), {}, nullptr, 0.0f, false);
    const int32_t synch = effects.spawn(kvl::idstring("sparks"), {}, kvl::GQuat(), {}, nullptr, 0.0f, true);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(application->run_frame());
    EXPECT_TRUE(effects.alive(threaded));
    EXPECT_TRUE(effects.alive(synch));
    effects.wait_for_effects_thread();
    ASSERT_EQ(effects.set(0).atom_table().size(), 1u);
    // The atoms aged by the game timer's deltas of the frozen frames.
    EXPECT_GT(effects.set(0).atom_table().atoms()[0]->age, 0.0f);
    EXPECT_GT(effects.set(1).atom_table().atoms()[0]->age, 0.0f);
    EXPECT_GT(effects.frame_delta(), 0.0f);

    // Unloading the world's content takes the effects with it.
    world->unload();
    EXPECT_FALSE(effects.has_effect(kvl::idstring("sparks")));
    EXPECT_EQ(effects.set(0).atom_table().size() + effects.set(1).atom_table().size(), 0u);
}

} // namespace
} // namespace effects_tng::effect_test
