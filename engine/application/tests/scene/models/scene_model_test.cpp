// Scene models of units spawned from Lua on a started game with real
// physics: placement, shared object indices, animation groups through the
// unit, object lists, effect surfaces and script bodies that fall in the
// World's frame.
#include "../game_world_fixture.h"
#include "../../world/world_own_lights.h"

#include "application/application.h"
#include "physics/bodies/body.h"
#include "physics/constraints/vehicle.h"
#include "scene/models/effect_surface.h"
#include "scene/models/rope.h"
#include "scene/models/scene_model.h"
#include "scene/models/scene_model_loader_data.h"
#include "world/unit.h"
#include "world/unit_database.h"
#include "world/unit_factory.h"
#include "world/unit_manager.h"
#include "world/script_search.h"
#include "world/world.h"

#include "openal/objects/sound_object.h"
#include "openal/world/ambient_instance.h"
#include "openal/world/world.h"

#include "korvelx/geometry/index_producer.h"
#include "korvelx/materials/material.h"
#include "korvelx/materials/texture.h"
#include "korvelx/media/sound.h"
#include "korvelx/scene/light.h"
#include "korvelx/scene/model.h"
#include "korvelx/scene/camera.h"
#include "korvelx/scene/model_render_context.h"
#include "korvelx/scene/object3d.h"
#include "recording_render_device.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/maths/shared_random.h"
#include "korvelx/utility/timers/timer_manager.h"
#include "platform/physics/nx_actor.h"
#include "../../../../korvelx/tests/files/temp_folder.h"

#include <gmock/gmock.h>

#include <cmath>

namespace {

using kvl::idstring;
using kvl_test::korvel_model;
using testing::HasSubstr;
using world_test::script_error;

const char* const SCENE_MODEL_BOX = R"(<dynamic_object>
    <korvel file="units/box.korvel" orientation_object="root"/>
    <object name="root"/><object name="gfx_a"/><object name="gfx_b"/><object name="other"/>
    <animation_group name="idle" start_time="random"><anim name="gfx_a"/></animation_group>
    <animation_group name="door" playing="false"><anim name="gfx_b"/></animation_group>
    <effect_surface name="splash" effect="water" object="no_such_object"/>
</dynamic_object>)";

class SceneModelTest : public kvl_test::GameWorldFixture {
protected:
    // The context's extra entries, e.g. render templates.
    void start(const std::string& context = "") {
        kvl_test::KorvelFile box = kvl_test::korvel_file(
            {"root"}, {korvel_model("gfx_a", 6), korvel_model("gfx_b", 6), korvel_model("other", 3, 1, "plain", -1, "root")});
        write_start("units/box.korvel", kvl_test::write_korvel_file(box));
        write_start("data/objects/box.xml", SCENE_MODEL_BOX);
        write_start("data/objects/plain.xml",
                    R"(<dynamic_object><korvel file="units/box.korvel" orientation_object="root"/><object name="root"/></dynamic_object>)");
        const std::string rope =
            R"(<rope name="line" orientation_object="root" material="plain" texture_period="50" subdivision="8" radius="5"
                     near_lod_distance="100" far_lod_distance="500" put_origo_first="true"/>)";
        write_start("data/objects/roped.xml",
                    R"(<dynamic_object><korvel file="units/box.korvel" orientation_object="root" materials="rope_config"/><object name="root"/>)" +
                        rope + "</dynamic_object>");
        write_start("data/objects/bare_rope.xml",
                    R"(<dynamic_object><korvel file="units/box.korvel" orientation_object="root"/><object name="root"/>)" + rope +
                        "</dynamic_object>");
        write_start("data/objects/flat_rope.xml",
                    R"(<dynamic_object><korvel file="units/box.korvel" orientation_object="root" materials="rope_config"/>
                       <rope name="flat" orientation_object="root" material="plain" texture_period="0" subdivision="8" radius="5"/>
                       </dynamic_object>)");
        write_start("data/objects/hull.xml",
                    R"(<dynamic_object><korvel file="units/box.korvel" orientation_object="root"/>
                       <object name="root"/><object name="gfx_a"/>
                       <body name="hull" mass="10"><object name="gfx_a" collision_type="box"/></body></dynamic_object>)");
        const std::string hull = R"(<body name="hull" mass="10"><object name="gfx_a" collision_type="box"/></body>)";
        write_start("data/objects/car.xml",
                    R"(<dynamic_object><korvel file="units/box.korvel" orientation_object="root"/><object name="root"/>)" + hull +
                        R"(<vehicle name="car"><chassis body="hull" mass="500"/><wheels><wheel object="gfx_b"/></wheels></vehicle>
                           </dynamic_object>)");
        write_start("data/objects/wreck.xml",
                    R"(<dynamic_object><korvel file="units/box.korvel" orientation_object="root"/><object name="root"/>)" + hull +
                        R"(<vehicle name="wreck"><chassis body="no_such_body"/></vehicle></dynamic_object>)");
        write_start("data/objects/mapped.xml",
                    R"(<dynamic_object><korvel file="units/box.korvel" orientation_object="root"/>
                       <object name="root"/><object name="gfx_a"/><object name="gfx_b"/>
                       <map name="targets"><object name="gfx_a"/><object name="gone"/></map>
                       <occluder name="gfx_b"/><occluder name="missing"/>
                       <lod_object name="far_look"><step name="gfx_a"/></lod_object></dynamic_object>)");
        write_start("data/settings/physics_settings.xml",
                    R"(<physics_settings><body_templates><template name="ball"/></body_templates></physics_settings>)");
        write_start("materials/rope.xml", R"(<materials><material name="plain" glossiness="30"/></materials>)");
        write_start("data/objects/humming.xml",
                    R"(<dynamic_object><korvel file="units/box.korvel" orientation_object="root"/><object name="root"/>
                       <ambient source="root" cue="hum" bank="machines"/><ambient source="root" cue="missing" bank="machines"/>
                       </dynamic_object>)");
        write_start("data/objects/faced.xml",
                    R"(<dynamic_object><korvel file="units/box.korvel" orientation_object="root"/><object name="root"/>
                       <object name="gfx_a"/><object name="gfx_b"/><morph_target name="face" base="gfx_a"><expression name="rest" object="gfx_a"/>
                       <expression name="smile" object="gfx_b"/></morph_target></dynamic_object>)");
        write_start("sounds/machines.xml", R"(<soundbank><sound name="hum"><silent/></sound></soundbank>)");
        kvl_test::KorvelFile lit = kvl_test::korvel_file({"root"}, {korvel_model("gfx_a", 6)});
        lit.lights = {{"lamp", kvl::Light::SPOT}, {"cube", kvl::Light::AMBIENT_CUBE}};
        write_start("units/lit.korvel", kvl_test::write_korvel_file(lit));
        write_start("data/objects/lit.xml",
                    R"(<dynamic_object><korvel file="units/lit.korvel" orientation_object="root"/>
                       <object name="root"/><object name="gfx_a"/><object name="lamp"/><object name="cube"/></dynamic_object>)");
        start_game(kvl_test::loader_entry("material_config", "rope_config", "materials/rope.xml") +
                       kvl_test::loader_entry("soundbank", "machines", "sounds/machines.xml"),
                   context);
        start_physics();
        start_world({{"box", R"(<unit slot="5" object="box.xml"/>)"},
                     {"plain", R"(<unit slot="6" object="plain.xml"/>)"},
                     {"hull", R"(<unit slot="6" object="hull.xml"/>)"},
                     {"roped", R"(<unit slot="6" object="roped.xml"/>)"},
                     {"bare_rope", R"(<unit slot="6" object="bare_rope.xml"/>)"},
                     {"flat_rope", R"(<unit slot="6" object="flat_rope.xml"/>)"},
                     {"car", R"(<unit slot="6" object="car.xml"/>)"},
                     {"wreck", R"(<unit slot="6" object="wreck.xml"/>)"},
                     {"mapped", R"(<unit slot="6" object="mapped.xml"/>)"},
                     {"humming", R"(<unit slot="6" object="humming.xml"/>)"},
                     {"faced", R"(<unit slot="6" object="faced.xml"/>)"},
                     {"lit", R"(<unit slot="6" object="lit.xml"/>)"}});
    }
};

TEST_F(SceneModelTest, TheOrientationObjectLandsAtTheWantedPlace) {
    start();
    Unit* unit = spawn("box", "Vector3(100, 200, -300), Rotation(Vector3(0, 0, 1), 90)");
    ASSERT_NE(unit, nullptr);
    SceneModel* model = unit->scene_model();
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->root(), nullptr);
    EXPECT_EQ(model->root()->name(), idstring("root"));
    EXPECT_EQ(unit->root_object(), model->root());
    const kvl::Matrix4& world_matrix = model->root()->world_transform();
    EXPECT_FLOAT_EQ(world_matrix.m[3][0], 100.0f);
    EXPECT_FLOAT_EQ(world_matrix.m[3][1], 200.0f);
    EXPECT_FLOAT_EQ(world_matrix.m[3][2], -300.0f);
    // A quarter turn about z takes x onto y.
    EXPECT_NEAR(world_matrix.m[0][0], 0.0f, 1e-6f);
    EXPECT_NEAR(std::fabs(world_matrix.m[0][1]), 1.0f, 1e-6f);
    // The child follows its parent.
    kvl::Object3D* other = model->object(idstring("other"));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->parent(), model->root());
    EXPECT_FLOAT_EQ(other->world_transform().m[3][1], 200.0f);
}

TEST_F(SceneModelTest, AWarpMovesTheModelWithItsUnit) {
    start();
    Unit* unit = spawn("box", "Vector3(100, 200, -300), Rotation(Vector3(0, 0, 1), 90)");
    ASSERT_NE(unit, nullptr);
    SceneModel* model = unit->scene_model();
    ASSERT_NE(model, nullptr);
    kvl::Object3D* other = model->object(idstring("other"));
    ASSERT_NE(other, nullptr);
    world_test::run(L, "last:warp_to(Vector3(10, 20, 30), Rotation())");
    frame();
    for (const kvl::Object3D* object : {static_cast<const kvl::Object3D*>(model->root()), static_cast<const kvl::Object3D*>(other)}) {
        const kvl::Matrix4& m = object->world_transform();
        EXPECT_NEAR(m.m[3][0], 10.0f, 1e-4f) << object->name().c_str();
        EXPECT_NEAR(m.m[3][1], 20.0f, 1e-4f) << object->name().c_str();
        EXPECT_NEAR(m.m[3][2], 30.0f, 1e-4f) << object->name().c_str();
        EXPECT_NEAR(m.m[0][0], 1.0f, 1e-5f) << "turned back";
    }
    EXPECT_NEAR(unit->transform().translation().y, 20.0f, 1e-4f);
}

TEST_F(SceneModelTest, ModelsOfOneDescriptionShareObjectIndices) {
    start();
    Unit* first = spawn("box");
    Unit* second = spawn("box");
    ASSERT_TRUE(first && second);
    for (const char* name : {"root", "gfx_a", "gfx_b", "other"}) {
        const int32_t index = first->scene_model()->object_index(idstring(name));
        EXPECT_GE(index, 0) << name;
        EXPECT_EQ(second->scene_model()->object_index(idstring(name)), index) << name;
        EXPECT_NE(first->scene_model()->object(idstring(name)), second->scene_model()->object(idstring(name)));
        ASSERT_NE(second->scene_model()->object(idstring(name)), nullptr) << name;
        EXPECT_EQ(second->scene_model()->object(idstring(name))->name(), idstring(name));
    }
    EXPECT_EQ(first->scene_model()->object_index(idstring("missing")), -1);
}

// A rope's name is numbered after the korvel objects the first time it is
// met; the next model of the description finds its own rope at that index.
TEST_F(SceneModelTest, LaterNamesKeepTheirIndexAcrossModels) {
    start();
    Unit* first = spawn("roped");
    Unit* second = spawn("roped");
    ASSERT_TRUE(first && second);
    const int32_t index = first->scene_model()->object_index(idstring("line"));
    // After the cloned objects' numbers.
    EXPECT_EQ(first->scene_model()->object_index(idstring("root")), 0);
    EXPECT_GT(index, 0);
    EXPECT_EQ(second->scene_model()->object_index(idstring("line")), index);
    for (Unit* unit : {first, second}) {
        SceneModel& model = *unit->scene_model();
        ASSERT_EQ(model.enabled_ropes().size(), 1u);
        EXPECT_EQ(model.object(idstring("line")), model.enabled_ropes().front());
        ASSERT_GT(model.objects().size(), size_t(index));
        EXPECT_EQ(model.objects()[size_t(index)], model.enabled_ropes().front());
    }
    EXPECT_NE(first->scene_model()->object(idstring("line")), second->scene_model()->object(idstring("line")));
}

TEST_F(SceneModelTest, ANaNPositionIsAnInvalidPlacement) {
    start();
    EXPECT_THAT(script_error(L, "World:spawn_unit('box', Vector3(0, 0/0, 0), Rotation())"),
                HasSubstr("Invalid placement"));
    EXPECT_EQ(world->unit_manager().num_units(), 0u);
}

TEST_F(SceneModelTest, ARandomGroupStartsAtTheFirstDraw) {
    start();
    kvl::set_random_state(0);
    Unit* unit = spawn("box");
    ASSERT_NE(unit, nullptr);
    SceneModel& model = *unit->scene_model();
    // The korvel models have no controllers: a length of 0 gives time 0.
    EXPECT_FLOAT_EQ(model.anim_length(idstring("idle")), 0.0f);
    EXPECT_EQ(kvl::random_state(), 1013904223u);
    EXPECT_FLOAT_EQ(model.anim_time(idstring("idle")), 0.0f);
}

TEST_F(SceneModelTest, AnEffectSurfaceEntryGivesADefaultSurface) {
    start();
    Unit* unit = spawn("box");
    ASSERT_NE(unit, nullptr);
    ASSERT_EQ(unit->scene_model()->effect_surfaces().size(), 1u);
    EffectSurface* surface = unit->scene_model()->effect_surfaces().front();
    EXPECT_TRUE(surface->is_a(EffectSurface::TYPE_ID));
    EXPECT_TRUE(surface->is_a(0xEB246A34));
    EXPECT_TRUE(surface->is_a(0x0024AA91));
    EXPECT_FALSE(surface->is_a(kvl::Animatable::TYPE_ID));
    world_test::run(L, "surfaces = last:get_objects_by_type('effect_surface')");
    EXPECT_EQ(world_test::eval(L, "#surfaces"), "1");
    EXPECT_EQ(world_test::eval(L, "surfaces[1]:variation(1, 2, 3)"), "none");
    EXPECT_EQ(world_test::eval(L, "surfaces[1]:set_spawnrate()"), "none");
    world->delete_unit(unit);
    EXPECT_EQ(world_test::eval(L, "surfaces[1]:alive()"), "false");
}

TEST_F(SceneModelTest, ObjectListsForScripts) {
    start();
    ASSERT_NE(spawn("box"), nullptr);
    EXPECT_EQ(world_test::eval(L, "#last:get_objects('*')"), "4");
    EXPECT_EQ(world_test::eval(L, "#last:get_objects('gfx_a')"), "1");
    EXPECT_EQ(world_test::eval(L, "last:get_objects('gfx_a')[1]:name()"), "gfx_a");
    EXPECT_EQ(world_test::eval(L, "#last:get_objects('gfx_*')"), "2");
    EXPECT_EQ(world_test::eval(L, "#last:get_objects_by_type('model')"), "3");
    kvl::LogCapture log;
    EXPECT_EQ(world_test::eval(L, "#last:get_objects_by_type('teapot')"), "0");
    EXPECT_THAT(lines_of(log, "ERR"),
                testing::Contains("[SceneModel::script_objects_by_type] Unknown type: teapot"));
}

// The animation table of a disabled and re-enabled model.
TEST_F(SceneModelTest, AnimationGroupsThroughTheUnit) {
    start();
    Unit* unit = spawn("box");
    ASSERT_NE(unit, nullptr);
    SceneModel& model = *unit->scene_model();
    const idstring door("door");
    auto& ramps = const_cast<std::map<idstring, SceneModel::AnimationGroupState>&>(model.animations());
    // A length of its own, as a controller of 10 s would give.
    ramps.at(door).length = 10.0f;

    // Paused stays paused.
    unit->set_enabled(false);
    unit->set_enabled(true);
    EXPECT_FALSE(model.anim_is_playing(door));
    EXPECT_FLOAT_EQ(model.anim_time(door), 0.0f);

    // play_to resumes as a plain play from where it was.
    model.anim_play_to(door, 8.0f, 2.0f);
    frame(1.0f);
    EXPECT_FLOAT_EQ(model.anim_time(door), 2.0f);
    unit->set_enabled(false);
    frame(1.0f);
    EXPECT_FLOAT_EQ(model.anim_time(door), 2.0f);
    unit->set_enabled(true);
    EXPECT_FALSE(model.anim_is_playing_to(door));
    EXPECT_FLOAT_EQ(model.anim_playing_speed(door), 2.0f);
    frame(1.0f);
    EXPECT_FLOAT_EQ(model.anim_time(door), 4.0f);

    // A loop resumes the same way: no more wrapping.
    model.anim_play_loop(door, 0.0f, 5.0f, 1.0f);
    frame(2.0f);
    EXPECT_FLOAT_EQ(model.anim_time(door), 1.0f);
    unit->set_enabled(false);
    unit->set_enabled(true);
    frame(6.0f);
    EXPECT_FLOAT_EQ(model.anim_time(door), 7.0f);

    // Stop, then time 0; a target behind stops there.
    model.anim_stop(door);
    EXPECT_FLOAT_EQ(model.anim_time(door), 0.0f);
    EXPECT_FALSE(model.anim_is_playing(door));
    model.anim_set_time(door, 5.0f);
    model.anim_play_to(door, 3.0f, 1.0f);
    EXPECT_FLOAT_EQ(model.anim_time(door), 3.0f);
    EXPECT_FALSE(model.anim_is_playing(door));

    // Length 0 never plays.
    model.anim_play(idstring("idle"), 1.0f);
    EXPECT_FALSE(model.anim_is_playing(idstring("idle")));

    // Unknown groups log once per call.
    kvl::LogCapture log;
    EXPECT_FLOAT_EQ(model.anim_time(idstring("nope")), 0.0f);
    EXPECT_EQ(lines_of(log, "WRN"),
              std::vector<std::string>{"[SceneModel] Could not find animation with name nope in box.xml"});
}

TEST_F(SceneModelTest, SetEnabledWithTheSameValueTouchesNothing) {
    start();
    Unit* unit = spawn("plain");
    ASSERT_NE(unit, nullptr);
    world_test::run(L, "last:add_body('b', 'ball', Vector3(0, 0, 1000), Rotation(), 'sphere', 10)");
    ps3_name_collision::Body* body = unit->body(idstring("b"));
    ASSERT_NE(body, nullptr);
    const uint32_t bits = body->enable_bits();
    unit->scene_model()->set_enabled(true);
    EXPECT_EQ(body->enable_bits(), bits);
    unit->scene_model()->set_enabled(false);
    EXPECT_EQ(body->enable_bits() & ps3_name_collision::Body::ENABLE_SCENE, 0u);
    unit->scene_model()->set_enabled(false);
    unit->scene_model()->set_enabled(true);
    EXPECT_EQ(body->enable_bits(), bits);
}

TEST_F(SceneModelTest, AScriptBodyFallsInTheWorldFrame) {
    start();
    Unit* unit = spawn("plain");
    ASSERT_NE(unit, nullptr);
    world_test::run(L, "last:add_body('ball', 'ball', Vector3(0, 0, 1000), Rotation(), 'sphere', 10)");
    EXPECT_EQ(world_test::eval(L, "last:num_bodies()"), "1");
    ps3_name_collision::Body* body = unit->body(idstring("ball"));
    ASSERT_NE(body, nullptr);
    ASSERT_NE(body->actor(), nullptr);
    kvl::Object3D* object = body->object();
    for (int i = 0; i < 30; ++i)
        frame();
    // Half a second of the world's gravity (down z): the object follows the actor.
    EXPECT_LT(object->world_transform().m[3][2], 1000.0f - 50.0f);
    EXPECT_NEAR(object->world_transform().m[3][2], body->position().z, 0.01f);
    EXPECT_THAT(script_error(L, "last:add_body('x', 'no_template', Vector3(), Rotation(), 'sphere', 10)"),
                HasSubstr("no_template"));
}

// A body from the description, on the clone of its object, steps with the
// World's frame as a script body does.
TEST_F(SceneModelTest, ADescribedBodyFallsInTheWorldFrame) {
    start();
    Unit* unit = spawn("hull", "Vector3(0, 0, 1000), Rotation()");
    ASSERT_NE(unit, nullptr);
    ASSERT_EQ(unit->num_bodies(), 1u);
    ps3_name_collision::Body* body = unit->body(idstring("hull"));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->unit(), unit);
    EXPECT_EQ(body->object(), unit->scene_model()->object(idstring("gfx_a")));
    ASSERT_NE(body->actor(), nullptr);
    for (int i = 0; i < 30; ++i)
        frame();
    EXPECT_LT(body->object()->world_transform().m[3][2], 1000.0f - 50.0f);
    EXPECT_NEAR(body->object()->world_transform().m[3][2], body->position().z, 0.01f);
}

TEST_F(SceneModelTest, ARopeFromItsDescription) {
    start();
    ASSERT_NE(spawn("roped"), nullptr);
    world_test::run(L, "rope = last:get_objects('line')[1]");
    EXPECT_EQ(world_test::eval(L, "rope:name()"), "line");
    Unit* unit = spawn("roped");
    ASSERT_NE(unit, nullptr);
    ASSERT_EQ(unit->scene_model()->enabled_ropes().size(), 1u);
    EXPECT_EQ(unit->scene_model()->update_reason(), "has_enabled_rope");
    // Origin first, then one point straight above.
    world_test::run(L, "rope:set_control_points({Vector3(0, 100, 0)})");
    lua_getglobal(L, "rope");
    Rope* rope = kvl::script::reference_cast<Rope>(L, -1);
    lua_pop(L, 1);
    ASSERT_NE(rope, nullptr);
    EXPECT_TRUE(rope->geometry_dirty());
    ASSERT_EQ(rope->write_input().control_points.size(), 2u);
    EXPECT_FLOAT_EQ(rope->write_input().control_points[1].y, 100.0f);
    // Close to the camera: every side.
    EXPECT_EQ(rope->write_input().sides, 8);
    EXPECT_EQ(rope->bounds().state, 6);
    rope->update_geometry();
    const RopeMesh mesh = rope->mesh();
    EXPECT_EQ(mesh.positions.size(), 18u);
    EXPECT_EQ(mesh.indices.size(), 48u);
    kvl::LogCapture log;
    world_test::run(L, "rope:debug_draw_toggle() rope:debug_draw_toggle()");
    EXPECT_EQ(lines_of(log, "INF"),
              (std::vector<std::string>{"[Rope] debug lines enabled", "[Rope] debug lines disabled"}));
}

TEST_F(SceneModelTest, RopesWithoutTheirMaterialOrPeriodAreLeftOut) {
    start();
    kvl::LogCapture log;
    Unit* bare = spawn("bare_rope");
    ASSERT_NE(bare, nullptr);
    EXPECT_TRUE(bare->scene_model()->enabled_ropes().empty());
    Unit* flat = spawn("flat_rope");
    ASSERT_NE(flat, nullptr);
    EXPECT_TRUE(flat->scene_model()->enabled_ropes().empty());
    const std::vector<std::string> errors = lines_of(log, "ERR");
    EXPECT_THAT(errors, testing::Contains("[SceneModelLoader] No material plain for the rope line in bare_rope.xml"));
    EXPECT_THAT(errors, testing::Contains(HasSubstr("[SceneModelLoader] Rope flat in flat_rope.xml")));
}

TEST_F(SceneModelTest, TheUnitAnswersWhereAGroupPlaysTo) {
    start();
    Unit* unit = spawn("box");
    ASSERT_NE(unit, nullptr);
    auto& ramps = const_cast<std::map<idstring, SceneModel::AnimationGroupState>&>(unit->scene_model()->animations());
    ramps.at(idstring("door")).length = 10.0f;
    world_test::run(L, "last:anim_play_to('door', 8, 2)");
    EXPECT_EQ(world_test::eval(L, "last:anim_is_playing_to('door')"), "true");
    EXPECT_EQ(world_test::eval(L, "last:anim_playing_to('door')"), "8");
    EXPECT_EQ(world_test::eval(L, "last:anim_playing_speed('door')"), "2");
    world_test::run(L, "last:anim_play('door')");
    EXPECT_EQ(world_test::eval(L, "last:anim_is_playing_to('door')"), "false");
    EXPECT_EQ(world_test::eval(L, "last:anim_playing_speed('door')"), "1");
    EXPECT_EQ(world_test::eval(L, "last:anim_playing_speed('nope')"), "0");
    EXPECT_EQ(world_test::eval(L, "last:anim_playing_to('nope')"), "0");
}

// The description's vehicle sits on the model's chassis body, is on once
// the spawn has given the chassis its actor, and goes off and on with the
// model.
TEST_F(SceneModelTest, ADescribedVehicleRidesItsChassis) {
    start();
    Unit* unit = spawn("car");
    ASSERT_NE(unit, nullptr);
    SceneModel& model = *unit->scene_model();
    Vehicle* vehicle = model.vehicle();
    ASSERT_NE(vehicle, nullptr);
    EXPECT_EQ(vehicle->chassis(), model.body(idstring("hull")));
    ASSERT_EQ(vehicle->num_wheels(), 1u);
    EXPECT_EQ(vehicle->wheel_object(0), model.object(idstring("gfx_b")));
    EXPECT_TRUE(model.awake());
    EXPECT_EQ(model.update_reason(), "has_vehicle");
    // Spawned, its chassis has an actor: the vehicle is on.
    EXPECT_TRUE(vehicle->active());
    model.set_enabled(false);
    EXPECT_FALSE(vehicle->active());
    model.set_enabled(true);
    EXPECT_TRUE(vehicle->active());
    ASSERT_NE(vehicle->chassis()->actor(), nullptr);
    EXPECT_FLOAT_EQ(vehicle->chassis()->actor()->getMass(), 500.0f);
    model.set_enabled(false);
    EXPECT_FALSE(vehicle->active());

    EXPECT_THAT(script_error(L, "World:spawn_unit('wreck', Vector3(), Rotation())"),
                HasSubstr("[Vehicle] Could not find chassis body."));
}

// Scripts reach a unit's vehicle through the unit; a unit without one
// answers nil.
TEST_F(SceneModelTest, TheUnitHandsScriptsItsVehicle) {
    start();
    Unit* car = spawn("car");
    ASSERT_NE(car, nullptr);
    Vehicle* vehicle = car->scene_model()->vehicle();
    ASSERT_NE(vehicle, nullptr);
    world_test::run(L, "car = last:vehicle()");
    lua_getglobal(L, "car");
    EXPECT_EQ(kvl::script::reference_cast<Vehicle>(L, -1), vehicle);
    lua_pop(L, 1);
    EXPECT_EQ(world_test::eval(L, "type(car)"), "userdata");
    world_test::run(L, "car:turn(0.25) car:gear_ratio(3)");
    EXPECT_FLOAT_EQ(vehicle->turn(), 0.25f);
    EXPECT_FLOAT_EQ(vehicle->gear_ratio(), 3.0f);
    EXPECT_EQ(world_test::eval(L, "rawequal(last:vehicle(), car)"), "true") << "one reference per vehicle";

    ASSERT_NE(spawn("box"), nullptr);
    EXPECT_EQ(world_test::eval(L, "last:vehicle() == nil"), "true");
    ASSERT_NE(spawn("hull"), nullptr);
    EXPECT_EQ(world_test::eval(L, "last:vehicle() == nil"), "true") << "a body is no vehicle";
}

// Search-map entries are registered while the model is enabled; occluders
// and LOD objects that cannot be made are logged and skipped.
TEST_F(SceneModelTest, SearchMapsOccludersAndLodObjects) {
    start();
    kvl::LogCapture log;
    Unit* unit = spawn("mapped", "Vector3(5, 6, 7), Rotation()");
    ASSERT_NE(unit, nullptr);
    SceneModel& model = *unit->scene_model();
    const std::vector<std::string> errors = lines_of(log, "ERR");
    EXPECT_THAT(errors, testing::Contains("[SceneModel] Could not find occluder missing in scene model: mapped.xml"));
    // The LOD object's renderable stands for its step.
    EXPECT_THAT(errors, testing::Not(testing::Contains(HasSubstr("far_look"))));
    ASSERT_EQ(model.occluder_sources().size(), 1u);
    EXPECT_EQ(model.occluder_sources().front(), model.object(idstring("gfx_b")));

    SearchMap* targets = application->script_search()->find_search_map(idstring("targets"));
    ASSERT_NE(targets, nullptr);
    EXPECT_EQ(targets->size(), 2u);
    ASSERT_EQ(model.search_map_entries().size(), 2u);
    const SceneModel::SearchMapEntry& first = model.search_map_entries().front();
    EXPECT_EQ(first.object, model.object(idstring("gfx_a")));
    EXPECT_EQ(model.search_map_entries().back().object, nullptr);
    const SearchMapObject* registered = targets->find(first.index);
    ASSERT_NE(registered, nullptr);
    EXPECT_EQ(registered->unit.get(), unit);
    EXPECT_FLOAT_EQ(registered->position.x, 5.0f);

    unit->set_enabled(false);
    EXPECT_EQ(targets->size(), 0u);
    EXPECT_EQ(model.search_map_entries().front().index, -1);
    unit->set_enabled(true);
    EXPECT_EQ(targets->size(), 2u);
    world->delete_unit(unit);
    EXPECT_EQ(targets->size(), 0u);
}

// A described ambient sound plays from its object while the model is
// enabled and goes with the model; one the banks lack is logged and left out.
TEST_F(SceneModelTest, AmbientSoundsPlayWhileTheModelIsEnabled) {
    start();
    world_test::run(L, "Sound:add_soundbank('machines')");
    ASSERT_EQ(world_test::eval(L, "#Sound:soundbanks()"), "1");
    kvl::LogCapture log;
    Unit* unit = spawn("humming", "Vector3(10, 20, 30), Rotation()");
    ASSERT_NE(unit, nullptr);
    EXPECT_THAT(lines_of(log, "ERR"), testing::Contains("[SceneModel] Could not make ambient sound missing machines"));
    const std::vector<SceneModel::AmbientSound>& sounds = unit->scene_model()->ambient_sounds();
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0].bank, idstring("machines"));
    EXPECT_EQ(sounds[0].cue, idstring("hum"));
    kvl::Sound* hum = sounds[0].sound.get();
    const openal::World& sound_world = *application->sound_world();
    const auto playing = [&sound_world, hum] {
        int entries = 0;
        for (const auto& entry : sound_world.ambient_entries())
            entries += static_cast<kvl::Sound*>(entry->sound_object()) == hum;
        return entries;
    };
    EXPECT_EQ(playing(), 1);
    frame();
    EXPECT_TRUE(hum->is_positioned());
    EXPECT_NEAR(hum->transform().translation().y, 20.0f, 1e-4f) << "heard from the root";

    unit->set_enabled(false);
    EXPECT_EQ(playing(), 0);
    unit->set_enabled(true);
    EXPECT_EQ(playing(), 1);
    world->delete_unit(unit);
    EXPECT_TRUE(sound_world.ambient_entries().empty());
}

// A unit's morph target takes the script's pairs; a name the unit's
// description does not give raises, naming the target.
TEST_F(SceneModelTest, AUnitsMorphTargetTakesExpressionsAndAnUnknownOneRaises) {
    start();
    ASSERT_NE(spawn("box"), nullptr);
    EXPECT_THAT(script_error(L, "last:set_morph_target_expressions('face', 'smile', 0.5)"),
                HasSubstr("Could not find morph target interface for: face"));
    Unit* unit = spawn("faced");
    ASSERT_NE(unit, nullptr);
    MorphTarget* face = unit->scene_model()->morph_target(idstring("face"));
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->weights(), (std::vector<float>{1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(script_error(L, "last:set_morph_target_expressions('face', 'smile', 0.5, 'rest', 0.5)"), "");
    EXPECT_EQ(face->weights(), (std::vector<float>{0.5f, 0.5f, 0.0f}));
    EXPECT_EQ(static_cast<kvl::Model*>(unit->scene_model()->object(idstring("gfx_a")))->atoms().front().geometry.at(1),
              face->expression_geometry(idstring("smile")));
    EXPECT_THAT(script_error(L, "last:set_morph_target_expressions('frown', 'smile', 0.5)"),
                HasSubstr("Could not find morph target interface for: frown"));
}

// A model's lights light the World while it is enabled: an ambient cube in
// the ambient-cube set, any other kind in the general one, each change counted.
TEST_F(SceneModelTest, ItsLightsJoinTheWorldsSetsWhileItIsEnabled) {
    start();
    const uint32_t changes_before = world->light_changes();
    Unit* first = spawn("lit");
    Unit* second = spawn("lit");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const auto own_light = [](Unit* unit, const char* name) -> kvl::Light* {
        for (kvl::Light* light : unit->scene_model()->lights())
            if (light->name() == idstring(name))
                return light;
        return nullptr;
    };
    kvl::Light* lamp = own_light(first, "lamp");
    kvl::Light* cube = own_light(first, "cube");
    ASSERT_NE(lamp, nullptr);
    ASSERT_NE(cube, nullptr);
    kvl::Light* other_lamp = own_light(second, "lamp");
    kvl::Light* other_cube = own_light(second, "cube");
    ASSERT_NE(other_lamp, lamp) << "each model lights with its own clones";
    EXPECT_EQ(world_test::own_lights(*world), (std::vector<kvl::Light*>{lamp, other_lamp}));
    EXPECT_EQ(world->ambient_cube_lights().lights(), (std::vector<kvl::Light*>{cube, other_cube}));
    EXPECT_EQ(world->light_changes(), changes_before + 4);

    first->set_enabled(false);
    EXPECT_EQ(world_test::own_lights(*world), std::vector<kvl::Light*>{other_lamp});
    EXPECT_EQ(world->ambient_cube_lights().lights(), std::vector<kvl::Light*>{other_cube});
    first->set_enabled(true);
    EXPECT_EQ(world_test::own_lights(*world), (std::vector<kvl::Light*>{other_lamp, lamp}));
    EXPECT_EQ(world->light_changes(), changes_before + 8);

    // A disabled model's lights are already out when it goes.
    second->set_enabled(false);
    world->delete_unit(second);
    world->delete_unit(first);
    EXPECT_TRUE(world_test::own_lights(*world).empty());
    EXPECT_TRUE(world->ambient_cube_lights().lights().empty());
    EXPECT_EQ(world->light_changes(), changes_before + 12);
}

TEST_F(SceneModelTest, ARopeTooLongForItsIndicesDrawsWhatFits) {
    start();
    Unit* unit = spawn("roped");
    ASSERT_NE(unit, nullptr);
    Rope* rope = unit->scene_model()->enabled_ropes().front();
    // The origin first, then 5,000 points 10 apart straight up: 3,641 fit.
    world_test::run(L, "local p = {} for i = 1, 5000 do p[i] = Vector3(0, i * 10, 0) end "
                       "last:get_objects('line')[1]:set_control_points(p)");
    ASSERT_EQ(rope->write_input().control_points.size(), 5001u);
    kvl::LogCapture log;
    rope->update_geometry();
    EXPECT_EQ(lines_of(log, "ERR"),
              std::vector<std::string>{"[Rope] line: too many points for 16-bit indices, the first that fit are drawn"});
    EXPECT_EQ(rope->mesh().positions.size(), 3640u * 18u);
}

// The render side builds the tube when it draws a rope whose points changed
// and hands it to the device as one indexed batch; the camera depth it
// measures picks the sides of the next set of points.
TEST_F(SceneModelTest, ARopeIsDrawnAsOneBatch) {
    write_start("data/shaders/templates.xml", R"(<korvel_render_system><render_templates>
        <render_template name="VertexColor"><technique name="default"><method name="lit"/></technique></render_template>
        </render_templates></korvel_render_system>)");
    start(R"(<default_win32_render_templates file="data/shaders/templates.xml"/>)");
    Unit* unit = spawn("roped");
    ASSERT_NE(unit, nullptr);
    Rope* rope = unit->scene_model()->enabled_ropes().front();
    world_test::run(L, "last:get_objects('line')[1]:set_control_points({Vector3(0, 100, 0)})");
    kvl_test::RecordingRenderDevice device;
    rope->render(device);
    EXPECT_FALSE(rope->geometry_dirty());
    ASSERT_EQ(device.submissions.size(), 1u);
    const kvl::RenderAtom& batch = device.submissions[0].atom;
    EXPECT_TRUE(device.submissions[0].indexed);
    EXPECT_EQ(batch.primitive_kind, 3u);
    EXPECT_EQ(batch.vertex_count, 18u);
    EXPECT_EQ(batch.primitive_count, 16u);
    ASSERT_EQ(batch.geometry.size(), 1u);
    ASSERT_NE(batch.indices, nullptr);

    // What the device reads: 16 floats a vertex. The first side's two
    // vertices lie at the radius along z, at either end of the segment,
    // with u 0 and 2 (100 long, period 50).
    kvl::ChannelList channels;
    uint32_t vertices = 0;
    batch.geometry[0]->describe(channels, vertices);
    ASSERT_EQ(vertices, 18u);
    ASSERT_EQ(channels.size(), 6u);
    std::vector<float> data(18 * 16);
    batch.geometry[0]->produce(data.data(), 0, 18);
    const std::vector<float> first(data.begin(), data.begin() + 3);
    const std::vector<float> second(data.begin() + 16, data.begin() + 19);
    EXPECT_THAT(first, testing::Pointwise(testing::FloatNear(1e-4f), std::vector<float>{0, 0, 5}));
    EXPECT_THAT(second, testing::Pointwise(testing::FloatNear(1e-4f), std::vector<float>{0, 100, 5}));
    EXPECT_FLOAT_EQ(data[12], 0.0f);
    EXPECT_FLOAT_EQ(data[16 + 12], 2.0f);
    EXPECT_FLOAT_EQ(data[16 + 14], 2.0f) << "the second set repeats the first";
    uint32_t kind = 0, count = 0;
    batch.indices->describe(kind, count);
    ASSERT_EQ(count, 48u);
    std::vector<uint16_t> indices(48);
    batch.indices->produce(indices.data(), 0, 48);
    EXPECT_EQ(std::vector<uint16_t>(indices.begin(), indices.begin() + 6), (std::vector<uint16_t>{0, 2, 1, 1, 2, 3}));

    // Unchanged points: the same mesh drawn again without a rebuild.
    const uint32_t version = batch.indices->version();
    device.submissions.clear();
    rope->render(device);
    ASSERT_EQ(device.submissions.size(), 1u);
    EXPECT_EQ(device.submissions[0].atom.indices->version(), version);

    // Seen from 1000 along the view axis, beyond the far LOD distance and
    // the bounds: the next points get 3 sides.
    kvl::Camera camera;
    camera.apply_controllers();
    const kvl::Matrix4& view = camera.render_view();
    ASSERT_FLOAT_EQ(view.m[3][2], 0.0f) << "the camera stands at the origin";
    const kvl::Vector3 far_away(view.m[0][2] * 1000.0f, view.m[1][2] * 1000.0f, view.m[2][2] * 1000.0f);
    unit->warp_to(far_away, kvl::GQuat());
    frame();
    kvl::ModelRenderContext& context = kvl::model_render_context();
    const kvl::ModelRenderContext saved = context;
    context.camera = &camera;
    rope->render(device);
    context = saved;
    EXPECT_NEAR(rope->read_input().camera_depth, 1000.0f, 0.01f);
    rope->set_control_points({far_away + kvl::Vector3(0.0f, 100.0f, 0.0f)});
    EXPECT_EQ(rope->write_input().sides, 3);
}

// A unit taken out of the world leaves its model detached, to be drawn by
// whoever took it; a model still in the world refuses a direct draw.
TEST_F(SceneModelTest, ATakenOutUnitsModelIsDetached) {
    start();
    Unit* kept = spawn("box");
    Unit* taken = spawn("box");
    ASSERT_TRUE(kept && taken);
    kvl_test::RecordingRenderDevice device;
    try {
        kept->scene_model()->render(device);
        ADD_FAILURE() << "a model in the world was drawn directly";
    } catch (const std::exception& error) {
        EXPECT_THAT(error.what(), HasSubstr("SceneModel::render should never get called if it's not detached."));
    }
    world->unit_manager().detach_unit(taken);
    std::unique_ptr<Unit> owned(taken);
    EXPECT_TRUE(taken->scene_model()->detached());
    EXPECT_FALSE(kept->scene_model()->detached());
    taken->scene_model()->render(device);
}

// Each texture of the model's models once, whichever model and channel use it.
TEST_F(SceneModelTest, UsedTexturesAreListedOnce) {
    start();
    Unit* unit = spawn("box");
    ASSERT_NE(unit, nullptr);
    SceneModel& model = *unit->scene_model();
    auto* gfx_a = static_cast<kvl::Model*>(model.object(idstring("gfx_a")));
    auto* gfx_b = static_cast<kvl::Model*>(model.object(idstring("gfx_b")));
    ASSERT_TRUE(gfx_a && gfx_b);
    ASSERT_FALSE(gfx_a->materials().empty());
    ASSERT_FALSE(gfx_b->materials().empty());
    kvl::SimpleTexture rock, moss;
    rock.set_name(idstring("rock"));
    rock.set_category(idstring("world"));
    moss.set_name(idstring("moss"));
    moss.set_category(idstring("detail"));
    kvl::Material* a = gfx_a->materials().front();
    kvl::Material* b = gfx_b->materials().front();
    a->set_texture_in(0, &rock);
    b->set_texture_in(1, &rock);
    b->set_texture_in(2, &moss);
    std::vector<kvl::Texture*> used;
    model.used_textures(used);
    const bool rock_first = &rock < static_cast<kvl::Texture*>(&moss);
    const std::vector<kvl::Texture*> expected =
        rock_first ? std::vector<kvl::Texture*>{&rock, &moss} : std::vector<kvl::Texture*>{&moss, &rock};
    EXPECT_EQ(used, expected);
    EXPECT_EQ(world_test::eval(L, "table.concat(last:used_texture_names(), ',')"),
              rock_first ? "rock,moss" : "moss,rock");
    EXPECT_EQ(world_test::eval(L, "table.concat(last:used_texture_categories(), ',')"),
              rock_first ? "world,detail" : "detail,world");
    for (kvl::Material* material : {a, b})
        for (uint32_t channel = 0; channel < 3; ++channel)
            material->set_texture_in(channel, nullptr);
}

} // namespace
