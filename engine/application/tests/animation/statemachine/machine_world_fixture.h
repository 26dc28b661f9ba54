#pragma once
// A started game with a World whose unit types play state machines: a
// three-bone rig (hips, spine, head) with the animations "walk" (1 s),
// "run" (0.5 s), "long" (2 s) and "zero" (0 s), and 1 s animations with
// beats: "beat_main" (x at 0.5, y at 0.2, z at 0.5), "beat_x2" (x at 0.2),
// "beat_x3" (x at 0.3); units made by the unit factory; frames of
// 1/30 s that advance the application's frame number as the game does.
#include "../../scene/loader_fixture.h"
#include "../../world/world_script_support.h"
#include "../animation_project.h"

#include "animation/blending/animation_blender.h"
#include "animation/blending/animator.h"
#include "animation/definitions/animation_manager.h"
#include "animation/statemachine/state_machine_instance.h"
#include "physics/physicssettings.h"
#include "scene/models/scene_model.h"
#include "world/unit.h"
#include "world/unit_database.h"
#include "world/world.h"

#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/timers/timer_manager.h"
#include "../../../../korvelx/tests/files/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace machine_world_test {

constexpr float frame_step = 1.0f / 30.0f;

inline std::vector<animation_test::BoneKeys> rig_keys(float length) {
    return {{"hips", {{0.0f, {0, 0, 0}}, {length, {0, 100, 0}}}, {{0.0f, {0, 0, 0, 1}}, {length, {0, 0, 0, 1}}}},
            {"spine", {{0.0f, {0, 0, 10}}}, {{0.0f, {0, 0, 0, 1}}}},
            {"head", {{0.0f, {0, 0, 20}}}, {{0.0f, {0, 0, 0, 1}}}}};
}

class MachineWorld : public kvl_test::LoaderFixture {
protected:
    void TearDown() override {
        world.reset();
        kvl_test::LoaderFixture::TearDown();
    }

    // The machines are the children of a "state_machines" element.
    void start(const std::string& machines) {
        kvl_test::KorvelFile rig = kvl_test::korvel_file(
            {"hips"}, {kvl_test::korvel_model("spine", 3, 1, "plain", -1, "hips"),
                       kvl_test::korvel_model("head", 3, 1, "plain", -1, "spine")});
        write_start("units/rig.korvel", kvl_test::write_korvel_file(rig));
        write_start("data/objects/rig.xml", R"(<dynamic_object><korvel file="units/rig.korvel" orientation_object="hips"/>
            <object name="hips"/><object name="spine"/><object name="head"/><animation_set name="rig"/></dynamic_object>)");
        write_start("data/objects/statue.xml",
                    R"(<dynamic_object><korvel file="units/rig.korvel" orientation_object="hips"/><object name="hips"/></dynamic_object>)");
        write_start("data/anims/rig.xml", R"(<anim_def>
            <animatable_set name="rig_bones">
                <bone name="hips" root="true" alignment="true"/>
                <bone name="spine" alias="upper"/>
                <bone name="head" alias="upper"/>
            </animatable_set>
            <blend_set name="upper" animatable_set="rig_bones"><blend name="spine" weight="1"/></blend_set>
            <animation_set name="rig" animatable_set="rig_bones">
                <anim name="walk" file="anims/walk.blb"/>
                <anim name="run" file="anims/run.blb"/>
                <anim name="long" file="anims/long.blb"/>
                <anim name="zero" file="anims/zero.blb"/>
                <anim name="beat_main" file="anims/beat_main.blb"/>
                <anim name="beat_x2" file="anims/beat_x2.blb"/>
                <anim name="beat_x3" file="anims/beat_x3.blb"/>)" + extra_anims + R"(
            </animation_set>
        </anim_def>)");
        write_start("anims/walk.blb", animation_test::animation_blb(1.0f, rig_keys(1.0f)));
        write_start("anims/run.blb", animation_test::animation_blb(0.5f, rig_keys(0.5f)));
        write_start("anims/long.blb", animation_test::animation_blb(2.0f, rig_keys(2.0f)));
        write_start("anims/zero.blb", animation_test::animation_blb(0.0f, rig_keys(0.0f)));
        write_start("anims/beat_main.blb", animation_test::animation_blb(1.0f, rig_keys(1.0f), 0,
                                                                         {{0.2f, "y"}, {0.5f, "x"}, {0.5f, "z"}}));
        write_start("anims/beat_x2.blb", animation_test::animation_blb(1.0f, rig_keys(1.0f), 0, {{0.2f, "x"}}));
        write_start("anims/beat_x3.blb", animation_test::animation_blb(1.0f, rig_keys(1.0f), 0, {{0.3f, "x"}}));
        write_start("anims/raw_a.blb", animation_test::animation_blb(1.0f, rig_keys(1.0f)));
        write_start("anims/raw_b.blb", animation_test::animation_blb(1.0f, rig_keys(1.0f)));
        write_start("data/settings/physics_settings.xml", R"(<physics_settings><body_templates/></physics_settings>)");
        start_game();
        application->physics_settings()->load("data\\settings\\physics_settings.xml");
        animation::AnimationManager::instance()->load_definitions("data/anims/rig.xml");
        read_machines(machines);
        units.write("units/rig.xml", R"(<unit slot="6" object="rig.xml" state_machine="m"/>)");
        units.write("units/plain.xml", R"(<unit slot="6" object="rig.xml"/>)");
        units.write("units/statue.xml", R"(<unit slot="6" object="statue.xml" state_machine="m"/>)");
        units.write("units/ghost.xml", R"(<unit slot="6" state_machine="m"/>)");
        kvl::DiskFileSystem files(units.path());
        database.load(files, "units/");
        world = std::make_unique<World>("world\\", &database);
        L = kvl::LuaInterpreter::current()->state();
        world->push(L);
        lua_setglobal(L, "World");
    }

    static void read_machines(const std::string& machines) {
        kvl::Node node;
        kvl::parse_xml_into(node, "<state_machines>" + machines + "</state_machines>");
        animation::AnimationManager::instance()->read_state_machines(node);
    }

    Unit* spawn(const std::string& type) {
        world_test::run(L, "last = World:spawn_unit('" + type + "', Vector3(0, 0, 0), Rotation())");
        lua_getglobal(L, "last");
        Unit* unit = kvl::script::reference_cast<Unit>(L, -1);
        lua_pop(L, 1);
        return unit;
    }

    // A factory-made rig's state machine instance.
    animation::StateMachineInstance& spawn_rig() {
        Unit* unit = spawn("rig");
        animation::StateMachineInstance* instance = unit ? unit->state_machine_instance() : nullptr;
        if (instance == nullptr)
            throw std::runtime_error("the rig has no state machine instance");
        return *instance;
    }

    // One game frame: the frame number goes on, then the world steps by dt.
    void frame(float dt = frame_step) {
        kvl::ChildTimer& clock = kvl::TimerManager::instance()->game_animation();
        clock.play();
        clock.set_multiplier(1.0f);
        clock.set_min_step(0.0f);
        clock.set_max_step(std::numeric_limits<float>::max());
        application->advance_frame_count();
        kvl::TimerManager::instance()->game().advance(dt);
        kvl::TimerManager::instance()->animation_root().advance(dt);
        world->update(dt);
    }

    // The names a state's collect_animations lists, in order.
    std::vector<std::string> collected(const animation::State& state) const {
        const int top = lua_gettop(L);
        const int table = state.collect_animations(0, L);
        std::vector<std::string> names;
        for (int i = 1; i <= static_cast<int>(lua_objlen(L, table)); ++i) {
            lua_rawgeti(L, table, i);
            names.push_back(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
        lua_settop(L, top);
        return names;
    }

    // The strings of the script table in the global of that name, in order.
    std::vector<std::string> global_strings(const char* name) const {
        std::vector<std::string> out;
        lua_getglobal(L, name);
        for (int i = 1; i <= static_cast<int>(lua_objlen(L, -1)); ++i) {
            lua_rawgeti(L, -1, i);
            out.push_back(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        return out;
    }

    // One line per segment: "name phase time weight", "-" for an idle
    // segment, the weight being the segment's blender layer's.
    static std::string trace(const animation::StateMachineInstance& instance) {
        std::string out;
        const auto& layers = instance.blender().layers();
        for (size_t i = 0; i < instance.states().size(); ++i) {
            const animation::State* state = instance.states()[i];
            const float weight = i < layers.size() ? layers[i]->_ramp._weight : 0.0f;
            char line[160];
            if (state == nullptr)
                std::snprintf(line, sizeof line, "%s- w=%.3f", i ? " | " : "", weight);
            else
                std::snprintf(line, sizeof line, "%s%s p=%.4f t=%.4f w=%.3f", i ? " | " : "", state->name().c_str(),
                              instance.instances()[i]._phase, instance.instances()[i]._time, weight);
            out += line;
        }
        return out;
    }

    // More "anim" entries of the rig's animation set, set before start.
    std::string extra_anims;
    kvl_test::TempFolder units;
    UnitDatabase database;
    std::unique_ptr<World> world;
    lua_State* L = nullptr;
};

} // namespace machine_world_test
