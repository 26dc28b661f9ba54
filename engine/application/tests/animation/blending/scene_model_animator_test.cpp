// The animator of a real scene model: a three-bone rig (hips alignment and
// root, spine, head) from a korvel file, walk and run animation files, units
// spawned in a World, poses carried into the objects by their controllers.
#include "../../scene/game_world_fixture.h"
#include "../animation_project.h"

#include "animation/blending/animator.h"
#include "animation/blending/blended_controllers.h"
#include "animation/blending/weight_ramp.h"
#include "animation/definitions/animatable_set.h"
#include "animation/definitions/animation_manager.h"
#include "physics/physicssettings.h"
#include "scene/models/scene_model.h"
#include "world/unit.h"
#include "world/unit_database.h"
#include "world/unit_manager.h"
#include "world/world.h"

#include "korvelx/scene/object3d.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/timers/timer_manager.h"
#include "../../../../korvelx/tests/files/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using kvl::idstring;

constexpr float rig_quarter = 1.5707964f;

kvl::GQuat rig_about_z(float angle) { return kvl::GQuat(0.0f, 0.0f, std::sin(angle / 2), std::cos(angle / 2)); }

// Walk: 1 s, the hips 100 cm along y, the spine turning a quarter about z.
// Run: 0.5 s, the hips 150 cm along y, the spine turning back a quarter, the
// head 4 cm higher.
std::vector<animation_test::BoneKeys> rig_walk() {
    return {{"hips", {{0.0f, {0, 0, 0}}, {1.0f, {0, 100, 0}}}, {{0.0f, {0, 0, 0, 1}}, {1.0f, {0, 0, 0, 1}}}},
            {"spine", {{0.0f, {0, 0, 10}}}, {{0.0f, {0, 0, 0, 1}}, {1.0f, rig_about_z(rig_quarter)}}},
            {"head", {{0.0f, {0, 0, 20}}}, {{0.0f, {0, 0, 0, 1}}}}};
}
std::vector<animation_test::BoneKeys> rig_run() {
    return {{"hips", {{0.0f, {0, 0, 0}}, {0.5f, {0, 150, 0}}}, {{0.0f, {0, 0, 0, 1}}, {0.5f, {0, 0, 0, 1}}}},
            {"spine", {{0.0f, {0, 0, 10}}}, {{0.0f, {0, 0, 0, 1}}, {0.5f, rig_about_z(-rig_quarter)}}},
            {"head", {{0.0f, {0, 0, 24}}}, {{0.0f, {0, 0, 0, 1}}}}};
}

// The tracks evaluated straight from the keys above.
kvl::Vector3 walk_local(int bone, float t) {
    return bone == 0 ? kvl::Vector3(0, 100 * t, 0) : bone == 1 ? kvl::Vector3(0, 0, 10) : kvl::Vector3(0, 0, 20);
}
kvl::Vector3 run_local(int bone, float t) {
    return bone == 0 ? kvl::Vector3(0, 300 * t, 0) : bone == 1 ? kvl::Vector3(0, 0, 10) : kvl::Vector3(0, 0, 24);
}
kvl::GQuat walk_turn(int bone, float t) { return bone == 1 ? rig_about_z(rig_quarter * t) : kvl::GQuat(); }
kvl::GQuat run_turn(int bone, float t) { return bone == 1 ? rig_about_z(-rig_quarter * t / 0.5f) : kvl::GQuat(); }

const char* const rig_definitions = R"(<anim_def>
    <animatable_set name="rig_bones">
        <bone name="hips" root="true" alignment="true"/>
        <bone name="spine" alias="upper"/>
        <bone name="head" alias="upper"/>
    </animatable_set>
    <animation_set name="rig" animatable_set="rig_bones">
        <anim name="walk" file="anims/walk.blb"/>
        <anim name="run" file="anims/run.blb"/>
    </animation_set>
</anim_def>)";

class SceneModelAnimatorTest : public kvl_test::GameWorldFixture {
protected:
    void start() {
        kvl_test::KorvelFile rig = kvl_test::korvel_file(
            {"hips"}, {kvl_test::korvel_model("spine", 3, 1, "plain", -1, "hips"),
                       kvl_test::korvel_model("head", 3, 1, "plain", -1, "spine")});
        write_start("units/rig.korvel", kvl_test::write_korvel_file(rig));
        write_start("data/objects/rig.xml", R"(<dynamic_object><korvel file="units/rig.korvel" orientation_object="hips"/>
            <object name="hips"/><object name="spine"/><object name="head"/><animation_set name="rig"/></dynamic_object>)");
        write_start("data/objects/statue.xml",
                    R"(<dynamic_object><korvel file="units/rig.korvel" orientation_object="hips"/><object name="hips"/></dynamic_object>)");
        write_start("data/anims/rig.xml", rig_definitions);
        write_start("anims/walk.blb", animation_test::animation_blb(1.0f, rig_walk()));
        write_start("anims/run.blb", animation_test::animation_blb(0.5f, rig_run()));
        write_start("data/settings/physics_settings.xml", R"(<physics_settings><body_templates/></physics_settings>)");
        start_game();
        start_physics();
        animation::AnimationManager::instance()->load_definitions("data/anims/rig.xml");
        start_world({{"rig", R"(<unit slot="6" object="rig.xml"/>)"}, {"statue", R"(<unit slot="6" object="statue.xml"/>)"}});
    }

    // The application's frame number stands still in tests: an animation's
    // start frame is made to lie behind it.
    static void let_advance(animation::AnimationBlender& blender) {
        for (const auto& layer : blender.layers())
            for (const auto& each : layer->_animations)
                each->_frame = -1;
    }

    // Units step their animation by the "game_animation" clock; earlier
    // tests of the process may have paused or scaled it.
    static void run_animation_clock() {
        kvl::ChildTimer& clock = kvl::TimerManager::instance()->game_animation();
        clock.play();
        clock.set_multiplier(1.0f);
        clock.set_min_step(0.0f);
        clock.set_max_step(std::numeric_limits<float>::max());
    }

    void frame(float dt) {
        run_animation_clock();
        kvl::TimerManager::instance()->animation_root().advance(dt);
        GameWorldFixture::frame(dt);
    }
};

void rig_expect_vector(const kvl::Vector3& got, const kvl::Vector3& want, float tolerance, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

void rig_expect_rotation(const kvl::GQuat& got, const kvl::GQuat& want, const std::string& what) {
    EXPECT_NEAR(std::fabs(got.dot(want)), 1.0f, 1e-4f) << what;
}

TEST_F(SceneModelAnimatorTest, ARigGetsAnAnimatorAtItsSpawnTransform) {
    start();
    Unit* rig = spawn("rig", "Vector3(100, 200, 0), Rotation(Vector3(0, 0, 1), 90)");
    Unit* statue = spawn("statue", "Vector3(0, 0, 0), Rotation()");
    ASSERT_TRUE(rig && statue);
    EXPECT_EQ(statue->scene_model()->animator(), nullptr);
    animation::SceneModelAnimator* animator = rig->scene_model()->animator();
    ASSERT_NE(animator, nullptr);
    EXPECT_TRUE(animator->bound());
    EXPECT_EQ(rig->scene_model()->update_reason(), "has_animator");
    rig_expect_vector(animator->position(), {100, 200, 0}, 1e-4f, "position");
    rig_expect_rotation(animator->rotation(), rig_about_z(rig_quarter), "rotation");
    SceneModel& model = *rig->scene_model();
    for (const char* name : {"hips", "spine", "head"}) {
        kvl::Object3D* object = model.object(idstring(name));
        ASSERT_NE(object, nullptr) << name;
        ASSERT_GE(object->controllers().size(), 2u) << name;
        EXPECT_TRUE(object->controllers()[0]->is_a(animation::BlendedVector3Controller::TYPE_ID)) << name;
        EXPECT_TRUE(object->controllers()[1]->is_a(animation::BlendedRotationController::TYPE_ID)) << name;
    }
    EXPECT_EQ(animator->alignment_object(), model.object(idstring("hips")));
    rig_expect_vector(model.object(idstring("hips"))->position(), {100, 200, 0}, 1e-3f, "hips at the spawn place");
}

TEST_F(SceneModelAnimatorTest, ACrossFadeFromWalkToRunReachesTheObjects) {
    start();
    Unit* rig = spawn("rig", "Vector3(0, 0, 0), Rotation()");
    ASSERT_NE(rig, nullptr);
    SceneModel& model = *rig->scene_model();
    animation::SceneModelAnimator& animator = *model.animator();
    const float dt = 1.0f / 30.0f;
    animator.play(idstring("walk"), 0, 0.0f);
    let_advance(animator.blender());
    animator.update(dt);
    animator.stop_layer(0, 0.5f);
    animator.play(idstring("run"), 1, 0.5f);
    animation::PlayingAnimation* running = animator.blender().find_animation(2);
    ASSERT_NE(running, nullptr);
    float walk_time = dt, run_time = 0.0f, fade = 0.0f;
    // Where the run's root motion of the next frame counts from: after a
    // wrap, the start of the new cycle.
    float run_base = 0.0f;
    int wraps = 0;
    // The hips travel by the blended motion of each frame.
    kvl::Vector3 hips = walk_local(0, dt);
    kvl::Object3D* objects[3] = {model.object(idstring("hips")), model.object(idstring("spine")),
                                 model.object(idstring("head"))};
    for (kvl::Object3D* object : objects)
        ASSERT_NE(object, nullptr);
    for (int frame = 0; frame < 60; ++frame) {
        const float walk_before = walk_time;
        if (frame > 0)
            run_time += dt;
        walk_time += dt;
        fade += dt;
        animator.update(dt);
        let_advance(animator.blender());
        for (kvl::Object3D* object : objects)
            object->apply_controllers();
        const float w = fade >= 0.5f ? 1.0f : animation::smoothstep_fraction(fade / 0.5f);
        const float lower = w >= 1.0f ? 0.0f : (1 - w) * (1 - w);
        const float total = w + lower;
        // The tracks hold their last key past the end.
        const float run_at = std::min(run_time, 0.5f);
        hips += (run_local(0, run_at) - run_local(0, run_base)) * (w / total) +
                (walk_local(0, walk_time) - walk_local(0, walk_before)) * (lower / total);
        // The pose to 1e-4; the objects to the 0.01 below which the engine's
        // controller pass leaves a position alone.
        const auto& pose = animator.blender().pose();
        // The root is rebased every frame: rounding at hundreds of cm adds up,
        // within 1e-4 a frame.
        rig_expect_vector(pose[0].position, hips, 1e-4f * static_cast<float>(frame + 1), "hips " + std::to_string(frame));
        rig_expect_vector(objects[0]->local_position(), hips, 0.01f, "hips object " + std::to_string(frame));
        for (int bone : {1, 2}) {
            const std::string what = std::to_string(bone) + " at " + std::to_string(frame);
            const kvl::Vector3 want = (run_local(bone, run_at) * w + walk_local(bone, walk_time) * lower) / total;
            rig_expect_vector(pose[static_cast<size_t>(bone)].position, want, 1e-4f, what);
            rig_expect_vector(objects[bone]->local_position(), want, 0.01f, what);
            kvl::GQuat mix = run_turn(bone, run_at) * w + walk_turn(bone, walk_time) * lower;
            mix = mix * (1.0f / mix.length());
            rig_expect_rotation(pose[static_cast<size_t>(bone)].rotation, mix, what);
            rig_expect_rotation(objects[bone]->local_rotation(), mix, what);
        }
        // The run loops as a looping state would have it: a wrap moves its
        // root one cycle on, so the hips go on from where the cycle ended.
        run_base = run_at;
        if (running->_time >= 0.5f) {
            running->wrap();
            run_time -= 0.5f;
            run_base = 0.0f;
            ++wraps;
            rig_expect_vector(running->position(0), pose[0].position, 1e-2f, "wrapped " + std::to_string(frame));
        }
    }
    EXPECT_EQ(wraps, 3);
}

TEST_F(SceneModelAnimatorTest, BindingByNameAndUnknownNames) {
    start();
    Unit* rig = spawn("rig", "Vector3(0, 0, 0), Rotation()");
    ASSERT_NE(rig, nullptr);
    SceneModel& model = *rig->scene_model();
    animation::SceneModelAnimator& animator = *model.animator();
    auto bound = [&](const char* name) {
        const auto& channels = model.object(idstring(name))->controllers();
        return !channels.empty() && channels[0] != nullptr;
    };
    model.set_animations_enabled(false);
    EXPECT_FALSE(animator.bound());
    EXPECT_FALSE(bound("hips") || bound("spine") || bound("head"));
    // Unbound, the alignment object still answers with its world position.
    animator.update(0.0f);
    rig_expect_vector(animator.position(), model.object(idstring("hips"))->position(), 1e-4f, "unbound");
    model.set_animatable_enabled(idstring("upper"), true);
    EXPECT_FALSE(bound("hips"));
    EXPECT_TRUE(bound("spine") && bound("head"));
    kvl::LogCapture log;
    model.set_animatable_enabled(idstring("tail"), true);
    animator.play(idstring("swim"), 0, 0.0f);
    EXPECT_EQ(lines_of(log, "ERR"), (std::vector<std::string>{"[AnimatableSet] No bone named tail in rig_bones",
                                                               "[AnimationSet] No animation named swim in rig"}));
    EXPECT_TRUE(animator.blender().layers().empty() || animator.blender().layers()[0]->_animations.empty());
    model.set_animations_enabled(true);
    model.set_animations_enabled(true);
    EXPECT_TRUE(bound("hips"));
    EXPECT_EQ(model.object(idstring("spine"))->controllers().size(), 2u);
}

TEST_F(SceneModelAnimatorTest, TheUnitFollowsItsAnimationAndTheAnimationItsUnit) {
    start();
    Unit* rig = spawn("rig", "Vector3(0, 0, 0), Rotation()");
    ASSERT_NE(rig, nullptr);
    animation::SceneModelAnimator& animator = *rig->scene_model()->animator();
    animator.play(idstring("walk"), 0, 0.0f);
    let_advance(animator.blender());
    frame(0.1f);
    rig_expect_vector(rig->position(), {0, 10, 0}, 1e-3f, "walked");
    rig_expect_vector(rig->animation_displacement(), {0, 10, 0}, 1e-3f, "displacement");
    // Skipped frames store their steps; the next update advances by the sum.
    EXPECT_FALSE(rig->update_animation(0.1f, false));
    EXPECT_FALSE(rig->update_animation(0.15f, false));
    EXPECT_FLOAT_EQ(animator.blender().pending_time(), 0.25f);
    frame(0.05f);
    rig_expect_vector(rig->position(), {0, 40, 0}, 1e-3f, "after the skipped frames");
    // A scripted move takes the animation along: this frame's walk first,
    // then the correction to the unit's new place and heading.
    world_test::run(L, "last:warp_to(Vector3(500, 40, 0), Rotation(Vector3(0, 0, 1), 90))");
    frame(0.1f);
    rig_expect_vector(animator.position(), {500, 50, 0}, 1e-2f, "moved by script");
    rig_expect_rotation(animator.rotation(), rig_about_z(rig_quarter), "turned by script");
    // From there the walk goes along the turned y: -x.
    frame(0.1f);
    rig_expect_vector(animator.position(), {490, 50, 0}, 1e-2f, "walking on");
    rig_expect_vector(rig->position(), animator.position(), 1e-2f, "the unit with it");
}

} // namespace
