// Cut scenes over real units: a three-bone rig (hips, spine, head) spawned
// twice in a World, chunk files of 2, 3 and 4 seconds whose bones carry the
// actors' key prefixes, and the scripts' "CutScene" class. Expected poses
// come from the chunks' own keys: bone j of chunk c sits at (100 c + j, 10 t, 0)
// at chunk time t.
#include "../../scene/loader_fixture.h"
#include "../../world/world_script_support.h"
#include "../animation_project.h"

#include "animation/blending/animator.h"
#include "animation/cutscene/cut_scene.h"
#include "animation/definitions/animation_manager.h"
#include "physics/physicssettings.h"
#include "scene/models/scene_model.h"
#include "world/unit.h"
#include "world/unit_database.h"
#include "world/world.h"

#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/timers/timer_manager.h"
#include "../../../../korvelx/tests/files/temp_folder.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using animation::CutScene;

const char* const cut_bone_names[] = {"hips", "spine", "head"};

// The chunk's bones, actor1_ then actor2_, each moving along y at 10 cm/s.
std::vector<animation_test::BoneKeys> cut_chunk(int c, float length) {
    std::vector<animation_test::BoneKeys> bones;
    int j = 0;
    for (const char* actor : {"actor1_", "actor2_"})
        for (const char* bone : cut_bone_names) {
            const float x = 100.0f * static_cast<float>(c) + static_cast<float>(j++);
            bones.push_back({std::string(actor) + bone,
                             {{0.0f, {x, 0, 0}}, {length, {x, 10 * length, 0}}},
                             {{0.0f, {0, 0, 0, 1}}}});
        }
    return bones;
}

kvl::Vector3 cut_expected(int c, int j, float t) {
    return {100.0f * static_cast<float>(c) + static_cast<float>(j), 10 * t, 0};
}

class CutSceneTest : public kvl_test::LoaderFixture {
protected:
    void TearDown() override {
        CutScene::delete_all();
        world.reset();
        kvl_test::LoaderFixture::TearDown();
    }

    void start() {
        kvl_test::KorvelFile rig = kvl_test::korvel_file(
            {"hips"}, {kvl_test::korvel_model("spine", 3, 1, "plain", -1, "hips"),
                       kvl_test::korvel_model("head", 3, 1, "plain", -1, "spine")});
        write_start("units/rig.korvel", kvl_test::write_korvel_file(rig));
        write_start("data/objects/rig.xml", R"(<dynamic_object><korvel file="units/rig.korvel" orientation_object="hips"/>
            <object name="hips"/><object name="spine"/><object name="head"/><animation_set name="rig"/></dynamic_object>)");
        write_start("data/anims/rig.xml", R"(<anim_def>
            <animatable_set name="rig_bones">
                <bone name="hips" root="true" alignment="true"/><bone name="spine"/><bone name="head"/>
            </animatable_set>
            <blend_set name="no_head" animatable_set="rig_bones"><blend name="hips"/><blend name="spine"/></blend_set>
            <animation_set name="rig" animatable_set="rig_bones"><anim name="walk" file="anims/walk.blb"/></animation_set>
        </anim_def>)");
        write_start("anims/walk.blb",
                    animation_test::animation_blb(
                        1.0f, {{"head", {{0.0f, {0, 0, 77}}}, {{0.0f, {0, 0, 0, 1}}}}}));
        write_start("cuts/a.blb", animation_test::animation_blb(2.0f, cut_chunk(0, 2.0f)));
        // The middle chunk is a raw image, not compressed.
        write_start("cuts/b.blb", animation_test::animation_image(3.0f, cut_chunk(1, 3.0f)));
        write_start("cuts/c.blb", animation_test::animation_blb(4.0f, cut_chunk(2, 4.0f)));
        // A later chunk that lists only the first actor's hips.
        write_start("cuts/short.blb", animation_test::animation_blb(1.0f, {cut_chunk(3, 1.0f)[0]}));
        write_start("data/settings/physics_settings.xml", R"(<physics_settings><body_templates/></physics_settings>)");
        start_game();
        application->physics_settings()->load("data\\settings\\physics_settings.xml");
        animation::AnimationManager::instance()->load_definitions("data/anims/rig.xml");
        units.write("units/rig.xml", R"(<unit slot="6" object="rig.xml"/>)");
        kvl::DiskFileSystem files(units.path());
        database.load(files, "units/");
        world = std::make_unique<World>("world\\", &database);
        L = kvl::LuaInterpreter::current()->state();
        world->push(L);
        lua_setglobal(L, "World");
        world_test::run(L, "u1 = World:spawn_unit('rig', Vector3(0, 0, 0), Rotation())");
        world_test::run(L, "u2 = World:spawn_unit('rig', Vector3(0, 0, 0), Rotation())");
        u1 = global_unit("u1");
        u2 = global_unit("u2");
        ASSERT_TRUE(u1 && u2);
    }

    Unit* global_unit(const char* name) {
        lua_getglobal(L, name);
        Unit* unit = kvl::script::reference_cast<Unit>(L, -1);
        lua_pop(L, 1);
        return unit;
    }

    CutScene* global_scene(const char* name = "scene") {
        lua_getglobal(L, name);
        CutScene* scene = kvl::script::reference_cast<CutScene>(L, -1);
        lua_pop(L, 1);
        return scene;
    }

    // One frame as the application runs it: clocks, cut scenes, then units.
    void frame(float dt) {
        kvl::ChildTimer& clock = kvl::TimerManager::instance()->game_animation();
        clock.play();
        clock.set_multiplier(1.0f);
        clock.set_min_step(0.0f);
        clock.set_max_step(std::numeric_limits<float>::max());
        kvl::TimerManager::instance()->game().advance(dt);
        kvl::TimerManager::instance()->animation_root().advance(dt);
        CutScene::update_all();
        world->update(dt);
    }

    static animation::AnimationBlender& blender(Unit* unit) { return unit->scene_model()->animator()->blender(); }

    kvl_test::TempFolder units;
    UnitDatabase database;
    std::unique_ptr<World> world;
    lua_State* L = nullptr;
    Unit* u1 = nullptr;
    Unit* u2 = nullptr;
};

TEST_F(CutSceneTest, ChunksFollowEachOtherAndSeekingFindsTheirChunk) {
    start();
    world_test::run(L, "scene = CutScene:load({'cuts/a.blb', 'cuts/b.blb', 'cuts/c.blb'})");
    CutScene* scene = global_scene();
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(scene->chunks().size(), 3u);
    EXPECT_EQ(scene->chunks()[0].start, 0.0f);
    EXPECT_EQ(scene->chunks()[1].start, 2.0f);
    EXPECT_EQ(scene->chunks()[2].start, 5.0f);
    world_test::run(L, "assert(scene:length() == 9)");
    world_test::run(L, "local p = CutScene.__properties assert(p[1] == 'length' and p[2] == 'bones')");
    struct Seek {
        float t;
        int32_t chunk;
        float chunk_time;
    };
    for (const Seek& s : {Seek{5.0f, 1, 3.0f}, Seek{5.5f, 2, 0.5f}, Seek{20.0f, 2, 15.0f}, Seek{-1.0f, 0, -1.0f},
                          Seek{2.0f, 0, 2.0f}}) {
        world_test::run(L, "scene:set_time(" + std::to_string(s.t) + ")");
        EXPECT_EQ(scene->chunk(), s.chunk) << s.t;
        EXPECT_FLOAT_EQ(scene->chunk_time(), s.chunk_time) << s.t;
        EXPECT_FLOAT_EQ(scene->time(), s.t) << s.t;
    }
    // Not playing: never at its end, whatever the time.
    world_test::run(L, "assert(not scene:at_end() and not scene:is_playing() and scene:ready())");
    // Sampling by name reads the chunk of the time; the raw image chunk too.
    world_test::run(L, "local p = scene:position('actor2_spine', 3.5) assert(p.x == 104 and p.y == 15, tostring(p))");
    world_test::run(L, "assert(scene:position('nobody', 1) == nil and scene:rotation('nobody', 1) == nil)");
    world_test::run(L, R"(local b = scene:bones() assert(#b == 6 and b[1] == 'actor1_hips' and b[6] == 'actor2_head'))");
    // A single name is one chunk.
    world_test::run(L, "one = CutScene:load('cuts/c.blb') assert(one:length() == 4)");
}

TEST_F(CutSceneTest, LoadingFailuresMakeNoCutScene) {
    start();
    world_test::run(L, R"(
        local function fails(f, text)
            local co = coroutine.create(f)
            local ok, message = coroutine.resume(co)
            assert(not ok and string.find(message, text, 1, true), tostring(message))
        end
        fails(function() return CutScene:load({}) end, "[Lua] CutScene:load argument 2 (files) needs an animation's name or a table of them, got table")
        fails(function() return CutScene:load({'nothing_here'}) end, '[Lua] CutScene:load argument 2 (files) needs animations (files .blb, .korvel or database entries) that open, got "nothing_here"')
        fails(function() return CutScene:load({'cuts/a.blb', 'cuts/missing.blb'}) end, 'that open, got "cuts/a.blb", "cuts/missing.blb"')
        fails(function() local s = CutScene:load('cuts/a.blb') s:set_time(0/0) end, 'finite')
    )");
    // Only the cut scene of the last line was made.
    int count = 0;
    kvl::InstanceList<CutScene>::for_each([&](CutScene&) { ++count; });
    EXPECT_EQ(count, 1);
}

TEST_F(CutSceneTest, PlayingDrivesEachUnitUnderItsKeyAndABlendSetLeavesABoneFree) {
    start();
    world_test::run(L, "scene = CutScene:load({'cuts/a.blb', 'cuts/b.blb', 'cuts/c.blb'})");
    world_test::run(L, "scene:play({actor1_ = u1, actor2_ = u2}, {actor2_ = 'no_head'})");
    CutScene* scene = global_scene();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(blender(u1).cutscene(), scene);
    EXPECT_EQ(blender(u2).cutscene(), scene);
    const float dt = 0.5f;
    for (int i = 0; i < 5; ++i)
        frame(dt);
    // 2.5 s: the second chunk at 0.5.
    EXPECT_FLOAT_EQ(scene->time(), 2.5f);
    const auto& pose1 = blender(u1).pose();
    const auto& pose2 = blender(u2).pose();
    for (int j = 1; j < 3; ++j) {
        ASSERT_TRUE(pose1[static_cast<size_t>(j)].changed) << j;
        animation_test::expect_near_vector(pose1[static_cast<size_t>(j)].position, cut_expected(1, j, 0.5f));
    }
    animation_test::expect_near_vector(pose2[1].position, cut_expected(1, 4, 0.5f));
    EXPECT_FALSE(pose2[2].changed) << "the blend set gives the head weight 0";

    // Paused: the clock stands, seeking still moves it and the pose follows.
    world_test::run(L, "scene:pause()");
    frame(dt);
    EXPECT_FLOAT_EQ(scene->time(), 2.5f);
    world_test::run(L, "scene:set_time(6)");
    frame(dt);
    EXPECT_FLOAT_EQ(scene->time(), 6.0f);
    animation_test::expect_near_vector(pose1[2].position, cut_expected(2, 2, 1.0f));
    world_test::run(L, "scene:unpause() scene:set_time(9.5)");
    frame(dt);
    world_test::run(L, "assert(scene:at_end() and scene:time() == 10)");

    // Stopped: the blenders are their own again; the clock keeps its value.
    world_test::run(L, "scene:stop()");
    EXPECT_EQ(blender(u1).cutscene(), nullptr);
    EXPECT_EQ(blender(u2).cutscene(), nullptr);
    EXPECT_TRUE(scene->bindings().empty());
    world_test::run(L, "assert(not scene:is_playing() and scene:time() == 10)");
    // Again: from 0, bound anew.
    world_test::run(L, "scene:play({actor1_ = u1})");
    EXPECT_EQ(scene->time(), 0.0f);
    EXPECT_EQ(blender(u1).cutscene(), scene);
    EXPECT_EQ(blender(u2).cutscene(), nullptr);
}

TEST_F(CutSceneTest, DestroyAProgramSwitchAndADyingUnitLeaveNoBlenderOnAFreedCutScene) {
    start();
    world_test::run(L, "scene = CutScene:load('cuts/a.blb') scene:play({actor1_ = u1, actor2_ = u2})");
    frame(0.5f);
    world_test::run(L, "scene:destroy() assert(not scene:alive())");
    EXPECT_EQ(blender(u1).cutscene(), nullptr);
    EXPECT_EQ(blender(u2).cutscene(), nullptr);
    // The units animate on their own: the walk holds the head at 77.
    u1->scene_model()->animator()->play(kvl::idstring("walk"), 0, 0.0f);
    frame(0.5f);
    frame(0.5f);
    EXPECT_NEAR(blender(u1).pose()[2].position.z, 77.0f, 1e-3f);

    // A unit deleted while bound takes its binding with it.
    world_test::run(L, "scene = CutScene:load('cuts/a.blb') scene:play({actor1_ = u1, actor2_ = u2})");
    CutScene* scene = global_scene();
    ASSERT_NE(scene, nullptr);
    world_test::run(L, "World:delete_unit(u2)");
    EXPECT_EQ(scene->bindings().size(), 1u);
    frame(0.5f);
    world_test::run(L, "scene:stop()");

    // The program switch deletes every cut scene.
    world_test::run(L, "scene:play({actor1_ = u1}) other = CutScene:load('cuts/b.blb')");
    application->exec_program("main", "main");
    EXPECT_EQ(kvl::InstanceList<CutScene>::head(), nullptr);
    EXPECT_EQ(blender(u1).cutscene(), nullptr);
}

TEST_F(CutSceneTest, AChunkWithFewerBonesLeavesTheOthersAsTheyWere) {
    start();
    world_test::run(L, "scene = CutScene:load({'cuts/a.blb', 'cuts/short.blb'}) scene:play({actor1_ = u1})");
    frame(0.5f);
    const auto& pose = blender(u1).pose();
    animation_test::expect_near_vector(pose[2].position, cut_expected(0, 2, 0.5f));
    world_test::run(L, "scene:set_time(2.5)");
    frame(0.0f);
    // The hips come from the short chunk; spine and head keep their last pose.
    animation_test::expect_near_vector(pose[0].position, cut_expected(3, 0, 0.5f));
    animation_test::expect_near_vector(pose[1].position, cut_expected(0, 1, 0.5f));
    animation_test::expect_near_vector(pose[2].position, cut_expected(0, 2, 0.5f));
}

} // namespace
