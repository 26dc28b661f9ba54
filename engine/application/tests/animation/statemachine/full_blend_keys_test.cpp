// A single state's full-blend keys on a factory-made rig: they fire once per
// play, in the first update that finds the state's animation at full
// weight, and their callbacks run after the unit's animation pass.
#include "machine_world_fixture.h"

namespace full_blend_keys_test {

using kvl::idstring;

const char* const full_blend_machine = R"xml(<state_machine name="m" timebase="seconds">
    <segment name="base"/>
    <default state="idle"/>
    <state name="idle" type="loop" segment="base"><anim name="walk"/>
        <keys><key name="idle_full" at="full_blend" callback="seen"/></keys>
    </state>
    <state name="swing" type="loop" segment="base"><anim name="run"/><from name="idle" blend="0.2"/>
        <keys><key name="swing_full" at="full_blend" callback="seen"/></keys>
    </state>
</state_machine>)xml";

class FullBlendKeys : public machine_world_test::MachineWorld {
protected:
    // "seen" appends the key's name to the global list "calls".
    animation::StateMachineInstance& rig() {
        start(full_blend_machine);
        world_test::run(L, R"(calls = {}
            callbacks = { seen = function(self, unit, name) calls[#calls + 1] = tostring(name) end })");
        animation::StateMachineInstance& instance = spawn_rig();
        lua_getglobal(L, "callbacks");
        instance.set_callback_object(kvl::ScriptRef(L, -1));
        lua_pop(L, 1);
        return instance;
    }

    std::vector<std::string> calls() const { return global_strings("calls"); }

    // The frame, from the next one on, after which the calls first number n.
    int frames_until(size_t n, int limit) {
        for (int k = 1; k <= limit; ++k) {
            frame();
            if (calls().size() >= n)
                return k;
        }
        return -1;
    }
};

TEST_F(FullBlendKeys, FireOncePerPlayInTheFirstUpdateAtFullWeight) {
    animation::StateMachineInstance& instance = rig();
    EXPECT_TRUE(calls().empty());
    // Started without a blend, idle is at full weight in its first update.
    EXPECT_EQ(frames_until(1, 5), 1);
    // Not again while it plays, across its wraps.
    for (int k = 0; k < 40; ++k)
        frame();
    EXPECT_EQ(calls(), std::vector<std::string>{"idle_full"});

    // swing blends in over 0.2 s, six frames; the update after the last
    // of them sees full weight.
    ASSERT_EQ(instance.play(idstring("swing")), idstring("swing"));
    const int k = frames_until(2, 20);
    EXPECT_GE(k, 7);
    EXPECT_LE(k, 8);
    for (int i = 0; i < 60; ++i)
        frame();
    EXPECT_EQ(calls(), (std::vector<std::string>{"idle_full", "swing_full"}));

    // A new play fires them again.
    ASSERT_EQ(instance.play(idstring("idle")), idstring("idle"));
    EXPECT_EQ(frames_until(3, 5), 1);
    EXPECT_EQ(calls(), (std::vector<std::string>{"idle_full", "swing_full", "idle_full"}));
}

} // namespace full_blend_keys_test
