// Scripts driving a factory-made unit's state machine through the classes
// "StateMachineInstance", "StateMachine" and "State": each check is a Lua
// assert, so a failing one names its line.
#include "machine_world_fixture.h"
#include "machine_xml.h"

#include "korvelx/utility/log.h"

#include <exception>
#include <string>

namespace instance_script_test {

const char* const script_machine = R"xml(<state_machine name="m" timebase="seconds">
    <segment name="base"/>
    <segment name="upper" parent="base"/>
    <global name="g" value="1"/>
    <global name="h" value="0"/>
    <default state="idle"/>
    <state name="idle" type="loop" segment="base"><anim name="walk"/>
        <param name="w" value="0"/><param name="v" value="0"/>
        <to name="dash" redirect="run"/>
        <to name="hop" beat="wait"><beat_redirect on="x" redirect="run"/></to>
    </state>
    <state name="run" type="loop" segment="base"><anim name="run"/></state>
    <state name="wave" type="once" segment="upper"><anim name="long"/></state>
    <state name="ground/slow/stand" type="loop" segment="base"><anim name="walk"/></state>
    <state name="fast/sprint" type="loop" segment="base"><anim name="run"/></state>
</state_machine>)xml";

class InstanceScript : public machine_world_test::MachineWorld {
protected:
    void SetUp() override {
        machine_world_test::MachineWorld::SetUp();
        start(script_machine);
        spawn_rig();
        world_test::run(L, "sm = last:animation_state_machine()");
    }

    // The text of the error the chunk raises, or "" when it raises none.
    std::string script_error(const std::string& chunk) {
        try {
            world_test::run(L, chunk);
        } catch (const std::exception& error) {
            return error.what();
        }
        return "";
    }
};

TEST_F(InstanceScript, PlaysRedirectsAndSegmentsByName) {
    world_test::run(L, R"(
        assert(sm:segment_state("base") == "idle")
        assert(sm:is_playing("idle") and not sm:is_playing("run"))
        assert(sm:play_redirect("dash") == "run")
        assert(sm:segment_state("base") == "run")
        assert(sm:segment_state_object("base"):name() == "run")
        assert(sm:segment_state("upper") == "")
        assert(sm:segment_state_object("upper") == nil)
        assert(sm:play("wave") == "wave")
        assert(sm:segment_state("upper") == "wave")
        assert(sm:segment_muted("upper") == false)
        sm:stop_segment("upper")
        assert(sm:segment_state("upper") == "")
        assert(sm:play_raw("walk", { type = "loop" }) == "walk")
        assert(sm:segment_state("base") == "walk")
        assert(sm:state_name_to_index("run") >= 0)
        assert(sm:index_to_state_name(sm:state_name_to_index("run")) == "run")
        assert(sm:state_name_to_index("nothing") == -1)
        sm:set_enabled(false)
        assert(sm:enabled() == false)
        assert(sm:play("idle") == "")
        sm:set_enabled(true)
        assert(sm:enabled() == true)
        assert(sm:play("idle") == "idle"))");
    frame();
    world_test::run(L, R"(
        assert(sm:segment_real_time("base") >= 0)
        assert(sm:segment_relative_time("base") >= 0))");
}

TEST_F(InstanceScript, VarargPairsSoftFormsAndFiniteNumbers) {
    world_test::run(L, R"(
        sm:set_global("g", 4, "h", 2, "lone")
        assert(sm:get_global("g") == 4 and sm:get_global("h") == 2)
        sm:set_global_soft("g", 2, 0.5)
        assert(sm:get_global("g") == 3, sm:get_global("g"))
        sm:set_global_soft(0.5, "g", 1)
        assert(sm:get_global("g") == 2, sm:get_global("g"))
        sm:set_parameter("idle", "w", 1, "v")
        assert(sm:get_parameter("idle", "w") == 1)
        assert(sm:get_parameter("idle", "v") == 0)
        sm:set_parameter_soft("idle", 0.25, "w", 5)
        assert(sm:get_parameter("idle", "w") == 2)
        sm:set_parameter_soft("idle", "w", 0, 0.5)
        assert(sm:get_parameter("idle", "w") == 1)
        sm:set_speed("idle", 2)
        assert(sm:get_speed("idle") == 2)
        assert(sm:get_speed("idle") == 2))");
    for (const char* call : {"sm:set_speed('idle', 0 / 0)", "sm:set_global('g', math.huge)",
                             "sm:set_global_soft('g', 1, 0 / 0)", "sm:set_parameter('idle', 'w', -math.huge)",
                             "sm:set_animation_time_all_segments(0 / 0)"})
        EXPECT_NE(script_error(call).find("needs finite numbers"), std::string::npos) << call;
    world_test::run(L, R"(
        assert(sm:get_global("g") == 2 and sm:get_speed("idle") == 2))");
}

TEST_F(InstanceScript, GroupsPropertiesAndTheReadOnlyClasses) {
    world_test::run(L, R"(
        assert(sm:state_in_group("ground/slow/stand", "ground"))
        assert(sm:state_in_group("ground/slow/stand", "ground/slow"))
        assert(not sm:state_in_group("ground/slow/stand", "ground/fast"))
        assert(not sm:state_in_group("fast/sprint", "fast/more"))
        assert(not sm:state_in_group("idle", "ground"))
        assert(table.concat(sm.__properties, ",") == "enabled,config,enabled_modifiers,root_blending")
        assert(table.concat(sm.__property_writers, ",") == "set_enabled,set_root_blending")
        local before = sm:root_blending()
        assert(before == true or before == false)
        sm:set_root_blending(not before)
        assert(sm:root_blending() == not before)
        assert(type(sm:enabled_modifiers()) == "table" and #sm:enabled_modifiers() == 0)
        local machine = sm:state_machine()
        assert(machine == sm:config())
        assert(machine:name() == "m")
        assert(table.concat(machine.__properties, ",") ==
               "name,template_states,states,segments,global_names")
        local names = {}
        for i, state in ipairs(machine:states()) do names[i] = state:name() end
        assert(table.concat(names, ",") == "fast/sprint,ground/slow/stand,idle,run,wave", table.concat(names, ","))
        assert(table.concat(machine:segments(), ",") == "base,upper")
        assert(machine:segment_id("upper") == 1 and machine:segment_id("nowhere") == -1)
        assert(table.concat(machine:global_names(), ",") == "g,h")
        assert(machine:state("nothing") == nil)
        local idle = machine:state("idle")
        assert(idle:type() == "loop")
        local targets = {}
        for _, name in ipairs(idle:transition_names()) do targets[name] = true end
        assert(targets.dash and targets.hop, table.concat(idle:transition_names(), ","))
        assert(table.concat(idle:transition_redirects("dash"), ",") == "run")
        assert(#idle:transition_redirects("hop") == 0)
        assert(table.concat(idle:animations(), ",") == "walk"))");
    const std::string message = script_error("sm:state_in_group('nothing', 'move')");
    EXPECT_NE(message.find("State not found 'nothing' in machine 'm'"), std::string::npos) << message;
}

} // namespace instance_script_test
