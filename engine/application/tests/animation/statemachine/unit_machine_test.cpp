// Units and their state machine instances: the factory makes one after the
// scene model, a unit that cannot play one gets none and says so when asked
// to play, a reload replaces it, and scripts reach it from the unit.
#include "machine_world_fixture.h"

#include "animation/blending/animation_base.h"
#include "world/unit_factory.h"

#include "korvelx/utility/log.h"

namespace {

using kvl::idstring;

const char* const small_machine = R"(<state_machine name="m" timebase="seconds">
    <default state="idle"/>
    <state name="idle" type="loop"><anim name="walk"/></state>
    <state name="jump" type="once"><anim name="run"/></state>
</state_machine>)";

class UnitMachine : public machine_world_test::MachineWorld {};

TEST_F(UnitMachine, TheFactoryMakesTheInstanceOfTheTypesMachine) {
    start(small_machine);
    Unit* rig = spawn("rig");
    Unit* plain = spawn("plain");
    ASSERT_TRUE(rig && plain);
    animation::StateMachineInstance* instance = rig->state_machine_instance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->unit(), rig);
    EXPECT_EQ(instance->state_machine(), animation::AnimationManager::instance()->state_machine(idstring("m")));
    EXPECT_EQ(&instance->blender(), &rig->scene_model()->animator()->blender());
    EXPECT_EQ(instance->segment_state(0)->name(), idstring("idle"));
    EXPECT_EQ(plain->state_machine_instance(), nullptr);
    // The unit forwards its play requests.
    EXPECT_EQ(rig->play_state(idstring("jump")), idstring("jump"));
    EXPECT_EQ(instance->segment_state(0)->name(), idstring("jump"));
    EXPECT_EQ(rig->play_redirect(idstring("idle")), idstring());
}

TEST_F(UnitMachine, AUnitThatCannotPlayAMachineGetsNoInstanceAndSaysSoWhenAsked) {
    start(small_machine);
    struct Case {
        const char* type;
        const char* line;
    };
    const Case cases[] = {
        {"ghost", "[AnimationStateMachine] Unit noname's scene model must be defined before state machine.\n"},
        {"statue", "[AnimationStateMachine] Unit noname has a state machine, but the scene model has no animation "
                   "set.\n"},
    };
    for (const Case& c : cases) {
        kvl::LogCapture log;
        Unit* unit = spawn(c.type);
        ASSERT_NE(unit, nullptr) << c.type;
        EXPECT_EQ(unit->state_machine_instance(), nullptr) << c.type;
        EXPECT_TRUE(log.contains("ERR", c.line)) << c.type;
        log.clear();
        EXPECT_EQ(unit->play_state(idstring("idle")), idstring()) << c.type;
        EXPECT_EQ(unit->play_redirect(idstring("idle")), idstring()) << c.type;
        const std::vector<kvl::LogCapture::Line> lines = log.lines();
        ASSERT_EQ(lines.size(), 2u) << c.type;
        for (const auto& line : lines) {
            EXPECT_EQ(line.channel, "ERR");
            EXPECT_EQ(line.text, "[Unit] Unit noname has no animation state machine.\n");
        }
        // Frames pass over it.
        frame();
    }
}

TEST_F(UnitMachine, AReloadReplacesTheInstanceWithOneOfTheNewMachine) {
    start(small_machine);
    Unit* rig = spawn("rig");
    ASSERT_NE(rig, nullptr);
    world_test::run(L, "old = last:animation_state_machine()");
    frame();
    read_machines(R"(<state_machine name="m" timebase="seconds">
        <default state="rest"/>
        <state name="rest" type="loop"><anim name="long"/></state>
    </state_machine>)");
    UnitFactory::reload_state_machine(*rig);
    animation::StateMachineInstance* instance = rig->state_machine_instance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->state_machine(), animation::AnimationManager::instance()->state_machine(idstring("m")));
    EXPECT_EQ(instance->segment_state(0)->name(), idstring("rest"));
    // The old instance cleared the blender as it went: only the new state plays.
    const auto& playing = instance->blender().layers()[0]->_animations;
    ASSERT_EQ(playing.size(), 1u);
    EXPECT_EQ(playing[0]->animation()->name(), idstring("long"));
    EXPECT_EQ(world_test::eval(L, "old:alive()"), "false");
    EXPECT_EQ(world_test::eval(L, "last:animation_state_machine():alive()"), "true");
    frame();
    EXPECT_NEAR(instance->instances()[0]._time, 1.0f / 30.0f, 1e-6f);
}

TEST_F(UnitMachine, ScriptsReachTheInstanceFromTheUnit) {
    start(small_machine);
    ASSERT_NE(spawn("rig"), nullptr);
    world_test::run(L, "rig = last");
    ASSERT_NE(spawn("plain"), nullptr);
    EXPECT_EQ(world_test::eval(L, "rig:animation_state_machine().type_name"), "StateMachineInstance");
    EXPECT_EQ(world_test::eval(L, "rig:animation_state_machine() == rig:animation_state_machine()"), "true");
    EXPECT_EQ(world_test::eval(L, "last:animation_state_machine()"), "nil");
    // The instance goes with its unit, before the unit's scene model.
    world_test::run(L, "machine = rig:animation_state_machine() World:delete_unit(rig)");
    frame();
    EXPECT_EQ(world_test::eval(L, "machine:alive()"), "false");
}

TEST_F(UnitMachine, TheUnitsUpdateRunsTheInstanceBeforeTheAnimatorAndItsActionsAfter) {
    start(small_machine);
    Unit* rig = spawn("rig");
    ASSERT_NE(rig, nullptr);
    animation::StateMachineInstance& instance = *rig->state_machine_instance();
    animation::PlayingAnimation* walk = instance.blender().layers()[0]->_animations.front().get();
    std::vector<std::string> seen;
    // An action queued now runs after this frame's animator step, once.
    instance.queue_action([&] {
        seen.push_back("action: state " + std::to_string(instance.instances()[0]._time) + ", animation " +
                       std::to_string(walk->_time));
    });
    frame();
    frame();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "action: state " + std::to_string(1.0f / 30.0f) + ", animation " + std::to_string(1.0f / 30.0f));
    // Actions queued while actions run wait for the next frame.
    instance.queue_action([&] { instance.queue_action([&] { seen.push_back("later"); }); });
    frame();
    EXPECT_EQ(seen.size(), 1u);
    frame();
    EXPECT_EQ(seen.size(), 2u);
    // Without state machine updates the instance stands still; the animator goes on.
    rig->set_state_machine_updates(false);
    const float time = instance.instances()[0]._time;
    frame();
    EXPECT_EQ(instance.instances()[0]._time, time);
}

} // namespace
