// Animation events of a looping state counted over many cycles: each event
// fires once each time the play passes it, whatever the speed and the frame
// step, also in the frame that wraps and in frames that pass several ends.
// "steps" (1 s) has the trigger "step" at 0.1, 0.5 and 0.99 of its cycle;
// its animation key "foot" calls back at every one. The state's own key
// "half" sits at 0.5 s.
#include "unit_trigger_fixture.h"

#include "animation/statemachine/state_instance.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace cycle_events_test {

using kvl::idstring;

const char* const steps_machine = R"xml(<state_machine name="m" timebase="seconds">
    <segment name="base"/>
    <default state="stepping"/>
    <state name="stepping" type="loop" segment="base"><anim name="steps"/>
        <keys><key name="half" at="0.5" callback="seen"/></keys>
    </state>
</state_machine>)xml";

const float step_times[] = {0.1f, 0.5f, 0.99f};

struct EventCase {
    float speed;
    float frames_per_second;
};

std::ostream& operator<<(std::ostream& out, const EventCase& c) {
    return out << "speed " << c.speed << ", 1/" << c.frames_per_second << " s";
}

// How many of the points k + at (k = 0, 1, ...) lie in [0, phase).
int crossings(float at, double phase) { return phase > at ? static_cast<int>(std::floor(phase - at)) + 1 : 0; }

class CycleKeys : public unit_trigger_test::UnitTriggers {};

class CycleEvents : public unit_trigger_test::UnitTriggers, public ::testing::WithParamInterface<EventCase> {};

TEST_P(CycleEvents, EachEventFiresOncePerCrossing) {
    const EventCase& c = GetParam();
    write_start("anims/steps.blb", animation_test::animation_blb(1.0f, machine_world_test::rig_keys(1.0f), 0, {},
                                                                 {{0.1f, "step"}, {0.5f, "step"}, {0.99f, "step"}}));
    extra_anims = R"(<anim name="steps" file="anims/steps.blb">
        <keys><key name="foot" at="trigger" trigger="step" callback="seen"/></keys></anim>)";
    animation::StateMachineInstance& instance = keyed_rig(steps_machine);
    instance.set_speed("stepping", c.speed);
    const double dt = 1.0 / c.frames_per_second;
    const double per_frame = c.speed * dt;
    // The state started as the rig was spawned: every frame moves it, the
    // last one ending ten cycles on or a little later, clear of every event.
    int frames = static_cast<int>(std::ceil(10.0 / per_frame));
    const auto near_an_event = [&](double phase) {
        const double in_cycle = phase - std::floor(phase);
        return std::any_of(std::begin(step_times), std::end(step_times), [&](float at) {
            return std::fabs(in_cycle - at) < 0.02 || std::fabs(in_cycle - at - 1.0) < 0.02 ||
                   std::fabs(in_cycle - at + 1.0) < 0.02;
        });
    };
    while (near_an_event(frames * per_frame))
        ++frames;
    for (int i = 0; i < frames; ++i)
        frame(static_cast<float>(dt));
    const double phase = frames * per_frame;
    ASSERT_NEAR(instance.instances()[0]._time, phase, 1e-3 * phase) << "the state's clock";

    int expected_feet = 0;
    for (float at : step_times)
        expected_feet += crossings(at, phase);
    const std::vector<std::string> seen = calls();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "foot"), expected_feet) << "over " << phase << " cycles";
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "half"), crossings(0.5f, phase));
}

INSTANTIATE_TEST_SUITE_P(SpeedsAndSteps, CycleEvents,
                         ::testing::Values(EventCase{0.5f, 60}, EventCase{1, 60}, EventCase{3.7f, 60},
                                           EventCase{37, 60}, EventCase{0.5f, 7}, EventCase{1, 7},
                                           EventCase{3.7f, 7}, EventCase{37, 7}));

TEST_F(CycleKeys, AnEventInTheFrameThatWrapsFires) {
    // Frames of 0.03 s: the event at 0.995 of each cycle lies in the frame
    // that also passes the cycle's end.
    write_start("anims/steps.blb", animation_test::animation_blb(1.0f, machine_world_test::rig_keys(1.0f), 0, {},
                                                                 {{0.995f, "step"}}));
    extra_anims = R"(<anim name="steps" file="anims/steps.blb">
        <keys><key name="foot" at="trigger" trigger="step" callback="seen"/></keys></anim>)";
    keyed_rig(steps_machine);
    frame(0.03f);
    std::vector<int> frames_of_feet;
    for (int i = 1; i <= 99; ++i) {
        const size_t before = calls().size();
        frame(0.03f);
        for (size_t k = before; k < calls().size(); ++k)
            if (calls()[k] == "foot")
                frames_of_feet.push_back(i);
    }
    // The rig's state started as it was spawned, so the first frame moves it
    // too and frame i covers [0.03 i, 0.03 (i + 1)): the event's crossings
    // at 0.995, 1.995 and 2.995 s fall in frames 33, 66 and 99, each of
    // which also wraps.
    EXPECT_EQ(frames_of_feet, (std::vector<int>{33, 66, 99}));
}

TEST_F(CycleKeys, ANegativeSpeedRunsALoopBackToItsFirstKeyAndHoldsThere) {
    // "nod" lifts the spine from 10 cm at 0 s to 30 cm at 1 s.
    using machine_world_test::rig_keys;
    std::vector<animation_test::BoneKeys> keys = rig_keys(1.0f);
    keys[1].positions = {{0.0f, {0, 0, 10}}, {1.0f, {0, 0, 30}}};
    write_start("anims/nod.blb", animation_test::animation_blb(1.0f, keys));
    extra_anims = R"(<anim name="nod" file="anims/nod.blb"/>)";
    animation::StateMachineInstance& instance = keyed_rig(R"xml(<state_machine name="m" timebase="seconds">
        <segment name="base"/>
        <default state="nodding"/>
        <state name="nodding" type="loop" segment="base"><anim name="nod"/>
            <keys><key name="round" at="loop" callback="seen"/><key name="tick" at="0.5" callback="seen"/></keys>
        </state>
    </state_machine>)xml");
    const auto spine = [&] { return instance.blender().pose()[1].position.z; };
    const auto count = [&](const char* name) {
        const std::vector<std::string> seen = calls();
        return std::count(seen.begin(), seen.end(), name);
    };
    // Spawned a frame before, the state moves from the first frame on.
    const float dt = 1.0f / 30.0f;
    for (int i = 0; i < 18; ++i)
        frame(dt);
    EXPECT_NEAR(instance.instances()[0]._phase, 0.6f, 1e-4f);
    EXPECT_NEAR(spine(), 22.0f, 1e-2f);
    EXPECT_EQ(count("tick"), 1);

    // Backwards: the pose goes back along the keys, the key behind is not
    // fired again, and past the start nothing wraps: the phase runs on
    // below 0 and the pose holds at the first key.
    instance.set_speed("nodding", -1.0f);
    for (int i = 0; i < 9; ++i)
        frame(dt);
    EXPECT_NEAR(instance.instances()[0]._phase, 0.3f, 1e-4f);
    EXPECT_NEAR(spine(), 16.0f, 1e-2f);
    for (int i = 0; i < 60; ++i)
        frame(dt);
    EXPECT_NEAR(instance.instances()[0]._phase, -1.7f, 1e-4f);
    EXPECT_NEAR(spine(), 10.0f, 1e-3f);
    EXPECT_EQ(count("tick"), 1);
    EXPECT_EQ(count("round"), 0);

    // Forwards again, the stretch below 0 is climbed back first.
    instance.set_speed("nodding", 1.0f);
    for (int i = 0; i < 45; ++i)
        frame(dt);
    EXPECT_NEAR(instance.instances()[0]._phase, -0.2f, 1e-4f);
    EXPECT_NEAR(spine(), 10.0f, 1e-3f);
    for (int i = 0; i < 21; ++i)
        frame(dt);
    EXPECT_NEAR(instance.instances()[0]._phase, 0.5f, 1e-4f);
    EXPECT_NEAR(spine(), 20.0f, 1e-2f);
    EXPECT_EQ(count("round"), 0);
}

} // namespace cycle_events_test
