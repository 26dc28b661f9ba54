// The started application loads the animation lists its context names,
// by either parser, gives scripts the manager, and deletes the manager and
// then the cache at shut-down.
#include "animation/data/animation_cache.h"
#include "animation/definitions/animation_manager.h"

#include "../../application/application_fixture.h"
#include "../animation_project.h"

#include "korvelx/utility/log.h"

#include <gtest/gtest.h>

namespace {

class AnimationStartUp : public kvl_test::ApplicationFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(AnimationStartUp, LoadsTheContextsListsAndDeletesThemLast) {
    const bool new_parser = GetParam();
    write_context(std::string(R"(<script base="data/lib" exec="main"/><scene_config file="data/settings/scenes.xml"/>
        <animations def="data/anims" state_machine="data/machines.xml" use_new_parser=")") +
                  (new_parser ? "true" : "false") + "\"/>");
    write_start("data/settings/scenes.xml", "<scenes><world layer_setup=\"world\"/></scenes>");
    write_project_database();
    write_start("data/anims/a.xml", R"(<anim_def><animatable_set name="hero_bones"><b name="hips" alignment="true"/>
        </animatable_set><animation_set name="hero" animatable_set="hero_bones">
        <anim name="walk" file="anims/walk.blb"/></animation_set></anim_def>)");
    // Read as definitions by the configuration parser only: its root is not "anim_def".
    write_start("data/anims/b.xml", R"(<definitions><animatable_set name="other_bones">
        <b name="tail" alignment="true"/></animatable_set></definitions>)");
    write_start("data/machines.xml", R"(<state_machines><character name="hero" file="data/hero_machine.xml"/>
        <bogus/></state_machines>)");
    write_start("anims/walk.blb", animation_test::animation_blb(
                                      1.5f, {{"hips", {{0.0f, {0, 0, 0}}}, {{0.0f, {0, 0, 0, 1}}}}}));
    write_program("main", "function init() end function update() end function render() end");
    kvl::LogCapture log;
    ASSERT_TRUE(start_application());
    application->exec_program("main", "main");

    EXPECT_TRUE(log.contains("INF", "[AnimationManager] Loading state machines... "));
    EXPECT_TRUE(log.contains("ERR", "[AnimationManager] Unknown tag bogus in state machine file."));
    EXPECT_EQ(animation::AnimationManager::instance()->state_machine_files().at(kvl::idstring("hero")),
              "data/hero_machine.xml");
    EXPECT_EQ(run("return AnimationManager:animation_set('hero'):animation_total_duration('walk')"), "1.5");
    EXPECT_EQ(run("return #AnimationManager:animatable_set_bones('other_bones')"), new_parser ? "1" : "0");
    EXPECT_EQ(run("return AnimationManager:animation_set('nobody')"), "nil");

    ASSERT_NE(kvl::Singleton<animation::AnimationCache>::instance(), nullptr);
    application.reset();
    EXPECT_EQ(kvl::Singleton<animation::AnimationManager>::instance(), nullptr);
    EXPECT_EQ(kvl::Singleton<animation::AnimationCache>::instance(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Parsers, AnimationStartUp, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "New" : "Compiled"; });

class AnimationlessGame : public kvl_test::ApplicationFixture {};

TEST_F(AnimationlessGame, StartsWithoutAnimationManagerLines) {
    kvl::LogCapture log;
    start_idle_game();
    for (const auto& line : log.lines())
        EXPECT_EQ(line.text.find("[AnimationManager]"), std::string::npos) << line.text;
    EXPECT_EQ(run("return AnimationManager:animation_set('hero')"), "nil");
}

} // namespace
