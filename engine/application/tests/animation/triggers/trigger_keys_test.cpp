// Keys read from their "key" elements and the windows, events and
// accessors they fire in, counted at a target that records what reaches it.
#include "../animation_project.h"
#include "../statemachine/machine_xml.h"

#include "animation/data/blob_image.h"
#include "animation/triggers/trigger.h"
#include "animation/triggers/trigger_accessors.h"
#include "animation/triggers/trigger_list.h"

#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace trigger_keys_test {

using animation::TriggerList;

// The names of the actions that reached it, in order.
struct Recorder : animation::Trigger {
    Recorder() : animation::Trigger(nullptr) {}
    void fire(const animation::TriggerAction& action) override { fired.push_back(action.name.to_string()); }
    std::vector<std::string> fired;
};

kvl::Node keys_node(const std::string& xml) {
    kvl::Node node;
    kvl::parse_xml_into(node, xml);
    return node;
}

TriggerList list_of(const std::string& xml, float time_scale = 1.0f, bool relative = true) {
    animation::StateParseContext context;
    context.time_scale = time_scale;
    context.relative_times = relative;
    TriggerList list;
    list.read(keys_node(xml), context);
    return list;
}

int fired_in(const TriggerList& list, float from, float to, float length = 1.0f, bool strongest = true,
             const animation::AnimationTriggerAccessor* accessor = nullptr) {
    Recorder target;
    list.fire_window(from, to, length, &target, strongest, accessor);
    return static_cast<int>(target.fired.size());
}

TEST(TriggerKeys, TimedKeysFireOncePerTimeInsideTheirWindow) {
    struct Case {
        const char* key;
        float from, to;
        int fired;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {R"(<key name="k" at="0.5"/>)", 0.4f, 0.6f, 1},
        {R"(<key name="k" at="0.5"/>)", 0.5f, 0.5f, 0},
        {R"(<key name="k" at="0.5"/>)", 0.6f, 0.7f, 0},
        {R"(<key name="k" at="0.5"/>)", 0.5f, 0.6f, 1},
        // 0.25, 0.5 and 0.75; then 0 alone.
        {R"(<key name="k" interval="0.25"/>)", 0.1f, 0.8f, 3},
        {R"(<key name="k" interval="0.25"/>)", 0.0f, 0.25f, 1},
        {R"(<key name="k" interval="0.25"/>)", 0.3f, 0.3f, 0},
        // Loops without an end: nothing fires.
        {R"(<key name="k" interval="0"/>)", 0.0f, 1.0f, 0},
        {R"(<key name="k" interval="-0.5"/>)", 0.0f, 1.0f, 0},
        {R"(<key name="k" interval="0.25"/>)", 0.0f, inf, 0},
        {R"(<key name="k" interval="0.25"/>)", -inf, 0.5f, 0},
        // Event keys never fire in a window.
        {R"(<key name="k" at="enter"/>)", 0.0f, 1.0f, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fired_in(list_of(std::string("<keys>") + c.key + "</keys>"), c.from, c.to), c.fired)
            << c.key << " over [" << c.from << ", " << c.to << ")";
}

TEST(TriggerKeys, StrongestKeysWaitForTheStrongestAnimationAndAlwaysKeysDoNot) {
    const TriggerList list = list_of(R"(<keys>
        <key name="default" at="0.5"/><key name="strongest" at="0.5" mix="strongest"/>
        <key name="always" at="0.5" mix="always"/>
        <key name="enter_default" at="enter"/><key name="enter_always" at="enter" mix="always"/></keys>)");
    Recorder weak, strong;
    list.fire_window(0.0f, 1.0f, 1.0f, &weak, false, nullptr);
    list.fire_enter(&weak, false);
    EXPECT_EQ(weak.fired, (std::vector<std::string>{"always", "enter_always"}));
    list.fire_window(0.0f, 1.0f, 1.0f, &strong, true, nullptr);
    list.fire_enter(&strong, true);
    EXPECT_EQ(strong.fired,
              (std::vector<std::string>{"default", "strongest", "always", "enter_default", "enter_always"}));
}

TEST(TriggerKeys, EachEventFiresItsOwnKindInDocumentOrder) {
    const TriggerList list = list_of(R"(<keys>
        <key name="a" at="exit"/><key name="b" at="loop"/><key name="c" at="enter"/><key name="d" at="exit"/>
        <key name="e" at="enter_strongest"/><key name="f" at="exit_strongest"/><key name="g" at="full_blend"/>
        <key name="h" at="0.2"/></keys>)");
    Recorder target;
    list.fire_exit(&target, true);
    list.fire_loop(&target, true);
    list.fire_enter(&target, true);
    list.fire_exit_strongest(&target, true);
    list.fire_enter_strongest(&target, true);
    list.fire_full_blend(&target, true);
    EXPECT_EQ(target.fired, (std::vector<std::string>{"a", "d", "b", "c", "f", "e", "g"}));
}

TEST(TriggerKeys, AKeyWithoutATimeSaysSoAndFiresOnEnter) {
    kvl::LogCapture log;
    const TriggerList list = list_of(R"(<keys><key name="plain"/><key name="odd" at="soon"/></keys>)");
    EXPECT_EQ(statemachine_test::channel_lines(log, "ERR"),
              (std::vector<std::string>{"[Animation] Error in xml at=", "[Animation] Error in xml at=soon"}));
    Recorder target;
    list.fire_enter(&target, true);
    EXPECT_EQ(target.fired, (std::vector<std::string>{"plain", "odd"}));
}

TEST(TriggerKeys, AnAnimationTriggerKeyMustNameItsTrigger) {
    std::string message;
    try {
        list_of(R"(<keys><key name="k" at="trigger"/></keys>)");
    } catch (const kvl::ErrorWithCStack& error) {
        message = error.what();
    }
    EXPECT_NE(message.find("If anim_trigger is used as the trigger the 'trigger' parameter must also be present to "
                           "name the animation trigger."),
              std::string::npos)
        << message;
}

TEST(TriggerKeys, TheListsTimebaseDecidesHowTimesAreRead) {
    struct Case {
        const char* timebase;
        float context_scale;
        bool context_relative;
        float length;
        float from, to;
        int fired;
    };
    // at="15": frames make it 0.5 s, seconds 15 s, relative 15 cycles.
    // Windows are fractions of a 2 s cycle: [0.2, 0.3) is 0.4 s to 0.6 s.
    const Case cases[] = {
        {"frames", 1.0f, true, 2.0f, 0.2f, 0.3f, 1},
        {"seconds", 1.0f / 30.0f, true, 2.0f, 0.2f, 0.3f, 0},
        {"seconds", 1.0f / 30.0f, true, 1.0f, 14.9f, 15.1f, 1},
        {"relative", 1.0f / 30.0f, false, 2.0f, 14.9f, 15.1f, 1},
        {"relative", 1.0f / 30.0f, false, 2.0f, 7.4f, 7.6f, 0},
        // No timebase: the machine's frames, absolute.
        {"", 1.0f / 30.0f, false, 2.0f, 0.2f, 0.3f, 1},
        {"unknown", 1.0f / 30.0f, false, 2.0f, 0.2f, 0.3f, 1},
    };
    for (const Case& c : cases) {
        const std::string open = *c.timebase ? std::string("<keys timebase=\"") + c.timebase + "\">" : "<keys>";
        const TriggerList list = list_of(open + R"(<key name="k" at="15"/></keys>)", c.context_scale,
                                         c.context_relative);
        EXPECT_EQ(fired_in(list, c.from, c.to, c.length), c.fired)
            << "timebase '" << c.timebase << "' over [" << c.from << ", " << c.to << ")";
    }
    // Intervals are seconds as written, whatever the time scale.
    const TriggerList frames = list_of(R"(<keys timebase="frames"><key name="k" interval="0.5"/></keys>)");
    EXPECT_EQ(fired_in(frames, 0.1f, 0.9f, 2.0f), 3) << "0.5 s, 1 s and 1.5 s of a 2 s cycle";
}

TEST(TriggerKeys, ATemplatesKeysFireFirstAndASecondTemplateIsRefused) {
    const TriggerList base = list_of(R"(<keys><key name="base" at="enter"/></keys>)");
    const TriggerList other = list_of(R"(<keys><key name="other" at="enter"/></keys>)");
    TriggerList list;
    list.set_template(&base);
    list.read(keys_node(R"(<keys><key name="own" at="enter"/></keys>)"), animation::StateParseContext());
    Recorder target;
    list.fire_enter(&target, true);
    EXPECT_EQ(target.fired, (std::vector<std::string>{"base", "own"}));
    std::string message;
    try {
        list.set_template(&other);
    } catch (const kvl::ErrorWithCStack& error) {
        message = error.what();
    }
    EXPECT_TRUE(statemachine_test::ends_with(message, "Multiple template states")) << message;
}

TEST(TriggerKeys, ActionsReadEveryFieldWithTheirDefaults) {
    const TriggerList list = list_of(R"(<keys>
        <key name="full" at="enter" object="head" value="2.5" callback="on_hit" class_name="probe" param1="3"
             param2="x7" param4="skipped" decal="scorch" physic_effect="dust" sound="step" source="foot"
             parameter="speed" force_modifier="f" forbid_modifier="b" allow_modifier="a" set_global="g"
             set_global_soft="s" rate="0.5" test="true" set_extension="ext" extension_key="ek"
             extension_value="true" slot_mask="1 40" unblock_group="upper/arm" for_state="idle"
             clear_unblocks_for="walk"/>
        <key name="bare" class_name="ignored" param1="1"/></keys>)");
    ASSERT_EQ(list.definitions().size(), 2u);
    const animation::TriggerAction& full = list.definitions()[0]._action;
    EXPECT_EQ(full.object, kvl::idstring("head"));
    EXPECT_EQ(full.value, 2.5f);
    EXPECT_EQ(full.callback, kvl::idstring("on_hit"));
    EXPECT_EQ(full.class_name, kvl::idstring("probe"));
    ASSERT_EQ(full.params.size(), 2u) << "params stop at the first missing number";
    EXPECT_EQ(full.params[0].as_float(), 3.0f);
    EXPECT_EQ(full.params[1].as_string(), "x7");
    EXPECT_EQ(full.rate, 0.5f);
    EXPECT_EQ(full.test, 1);
    EXPECT_EQ(full.extension_value, "true");
    EXPECT_TRUE(full.slot_mask == SlotMask::from_words(1u << 1, 1u << 8));
    EXPECT_EQ(statemachine_test::texts(full.unblock_group), (std::vector<std::string>{"upper", "arm"}));
    EXPECT_EQ(full.for_state, kvl::idstring("idle"));
    const animation::TriggerAction& bare = list.definitions()[1]._action;
    EXPECT_TRUE(bare.class_name.empty()) << "read only with a callback";
    EXPECT_TRUE(bare.params.empty());
    EXPECT_TRUE(bare.slot_mask == SlotMask::all());
    EXPECT_EQ(list.definitions()[1]._mix, animation::TriggerDefinition::STRONGEST);
}

TEST(TriggerKeys, AStateThatUnblocksForItselfClearsItOnExit) {
    TriggerList list = list_of(R"(<keys><key name="u" at="enter" unblock_group="upper/arm"/></keys>)");
    list.complete_unblocks(kvl::idstring("swing"));
    ASSERT_EQ(list.definitions().size(), 2u);
    EXPECT_EQ(list.definitions()[0]._action.for_state, kvl::idstring("swing"));
    EXPECT_EQ(list.definitions()[1]._at_kind, animation::TriggerDefinition::EXIT);
    EXPECT_EQ(list.definitions()[1]._action.clear_unblocks_for, kvl::idstring("swing"));
    // A list that already clears the state gets no second clearing key.
    TriggerList cleared = list_of(R"(<keys><key name="u" at="enter" unblock_group="upper"/>
        <key name="c" at="loop" clear_unblocks_for="swing"/></keys>)");
    cleared.complete_unblocks(kvl::idstring("swing"));
    EXPECT_EQ(cleared.definitions().size(), 2u);
}

// Trigger events "hit" at 0.25 and 0.75, "step" at 0.5 of a 1 s animation.
class TriggerAccessors : public ::testing::Test {
protected:
    const std::string image = animation_test::animation_image(
        1.0f, {{"hips", {{0.0f, {0, 0, 0}}}, {{0.0f, {0, 0, 0, 1}}}}}, 0, {},
        {{0.25f, "hit"}, {0.5f, "step"}, {0.75f, "hit"}});
    const BlobImage events{image.data(), static_cast<uint32_t>(image.size()), "hits"};
};

TEST_F(TriggerAccessors, SingleSequenceAndSelectFindTheFirstTriggerInTheWindow) {
    struct Case {
        const char* what;
        const animation::AnimationTriggerAccessor* accessor;
        const char* name;
        float from, to;
        bool found;
        float time;
    };
    const animation::SingleTriggerAccessor single(&events);
    const animation::SingleTriggerAccessor none;
    // A 1 s then a 3 s run of the same events: 4 s in all.
    animation::SequenceTriggerAccessor sequence;
    sequence.add(&events, 0.0f, 1.0f);
    sequence.add(&events, 1.0f, 3.0f);
    sequence.set_total_length(4.0f);
    animation::SelectTriggerAccessor select;
    select.set(2, &events);
    animation::SelectTriggerAccessor select_other;
    select_other.set(2, &events);
    select_other.select(1);
    const Case cases[] = {
        {"single", &single, "hit", 0.0f, 1.0f, true, 0.25f},
        {"single, past the first", &single, "hit", 0.3f, 1.0f, true, 0.75f},
        {"single, end excluded", &single, "hit", 0.3f, 0.75f, false, 0.0f},
        {"single, other name", &single, "step", 0.0f, 1.0f, true, 0.5f},
        {"single, unknown", &single, "jump", 0.0f, 1.0f, false, 0.0f},
        {"no table", &none, "hit", 0.0f, 1.0f, false, 0.0f},
        // (0.25 × 3 + 1) / 4 = 0.4375; the first run's hits are 0.0625 and 0.1875.
        {"sequence, first run", &sequence, "hit", 0.0f, 1.0f, true, 0.0625f},
        {"sequence, second run", &sequence, "hit", 0.2f, 1.0f, true, 0.4375f},
        {"sequence, later", &sequence, "hit", 0.45f, 1.0f, true, 0.8125f},
        {"sequence, before the second run", &sequence, "hit", 0.2f, 0.25f, false, 0.0f},
        {"select 0 of 3 is empty", &select, "hit", 0.0f, 1.0f, false, 0.0f},
        {"select 1, empty", &select_other, "hit", 0.0f, 1.0f, false, 0.0f},
    };
    for (const Case& c : cases) {
        float time = -1.0f;
        EXPECT_EQ(c.accessor->find_trigger(c.name, c.from, c.to, time), c.found) << c.what;
        if (c.found) {
            EXPECT_FLOAT_EQ(time, c.time) << c.what;
        }
    }
    select.select(2);
    float time = -1.0f;
    EXPECT_TRUE(select.find_trigger("step", 0.0f, 1.0f, time));
    EXPECT_EQ(time, 0.5f);
    select.select(7);
    EXPECT_FALSE(select.find_trigger("step", 0.0f, 1.0f, time)) << "past the entries";
}

TEST_F(TriggerAccessors, AnimationTriggerKeysFireThroughTheAccessorInFractions) {
    const animation::SingleTriggerAccessor single(&events);
    // Seconds do not scale kind 8: the accessor works in fractions.
    const TriggerList list = list_of(R"(<keys timebase="seconds"><key name="k" at="trigger" trigger="hit"/></keys>)");
    EXPECT_EQ(fired_in(list, 0.2f, 0.3f, 4.0f, true, &single), 1);
    EXPECT_EQ(fired_in(list, 0.3f, 0.7f, 4.0f, true, &single), 0);
    EXPECT_EQ(fired_in(list, 0.2f, 0.3f, 4.0f, true, nullptr), 0) << "no accessor";
    EXPECT_EQ(fired_in(list, 0.2f, 0.3f, 4.0f, false, &single), 0) << "not the strongest";
}

} // namespace trigger_keys_test
