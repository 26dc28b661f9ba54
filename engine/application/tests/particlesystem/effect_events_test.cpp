// Particle events on a real manager and a real interpreter: internal
// listeners spawning and dragging effects, script callbacks with their
// ScriptEvent, and the manager's script face.
#include "effect_fixture.h"
#include "../world/world_script_support.h"

#include "particlesystem/rotation_from_normal.h"

#include "korvelx/script/interpreter.h"
#include "korvelx/script/values/value_binders.h"

#include <gmock/gmock.h>

#include <cmath>

namespace {

using namespace effects_tng;
using namespace effects_tng::effect_test;
using testing::HasSubstr;
using world_test::eval;
using world_test::run;
using world_test::script_error;

// An atom "a" of `size` particles whose simulator raises `raiser` and whose
// listeners are `listeners`.
std::string raiser_effect(const std::string& raiser, const std::string& listeners, int size = 4,
                          const std::string& lifetime = "-1") {
    // Never culled: no camera sees the tests' effects.
    return R"(<effect><atom name="a" cull_policy="update_render" lifetime=")" + lifetime + R"(" min_size=")" + std::to_string(size) +
           R"(" max_size=")" + std::to_string(size) + R"(">)" +
           R"(<initializerstack><boxrandomposition min="0 0 0" max="0 0 0" relative="effect"/></initializerstack>)" +
           "<simulatorstack>" + raiser + R"(<test_state name="life"/></simulatorstack>)" +
           R"(<visualizerstack><test_reader/></visualizerstack>)" + listeners + "</atom></effect>";
}

const char* const child_effect =
    R"(<effect><atom name="c" cull_policy="update_render" lifetime="-1" min_size="1" max_size="1">)"
    R"(<initializerstack><boxrandomposition min="0 0 0" max="0 0 0" relative="effect"/></initializerstack>)"
    R"(<simulatorstack><test_state name="life"/></simulatorstack>)"
    R"(<visualizerstack><test_reader/></visualizerstack></atom></effect>)";

class EffectEventsTest : public ::testing::Test {
protected:
    EffectEventsTest() {
        manager->set_timer(&timer);
        kvl::script::bind_value_classes(L);
        manager->push(L);
        lua_setglobal(L, "effects");
        load("child", child_effect);
    }
    ~EffectEventsTest() override {
        manager->unload_effects({});
        manager->deliver_script_calls();
    }

    void load(const char* name, const std::string& xml) {
        manager->load_effect_node(parse_node(xml), kvl::idstring(name), false);
    }
    int32_t spawn(const char* name, float x = 0.0f) {
        return manager->spawn(kvl::idstring(name), {x, 0.0f, 0.0f}, kvl::GQuat(), {}, nullptr, 0.0f, false);
    }
    // The frame's errors, joined.
    std::string frame() {
        std::string joined;
        for (const std::string& error : run_frame(*manager, timer, 0.1f))
            joined += error + "\n";
        return joined;
    }
    void frames(int count) {
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(frame(), "");
    }
    // The atoms of the set made from the mold named so, in table order.
    std::vector<const Atom*> atoms_named(const char* name) {
        std::vector<const Atom*> found;
        for (const auto& atom : manager->set(0).atom_table().atoms())
            if (atom->mold->name() == kvl::idstring(name))
                found.push_back(atom.get());
        return found;
    }

    ThreadManagerScope threads;
    kvl::Timer timer;
    // The main interpreter: the one script callbacks run in.
    kvl::LuaInterpreter interpreter{0, true, true, true, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
    std::unique_ptr<EffectManager> manager = make_manager(false);
};

TEST_F(EffectEventsTest, OnceDragSpawnsOncePerSlotDragsAndFadesOnlyItsOwnAtTheEnd) {
    load("dragger", raiser_effect(R"(<test_raiser event="tick"/>)",
                                  R"(<effect_spawn_once_drag event="tick" effect="child"/>)"));
    const int32_t dragger = spawn("dragger", 100.0f);
    const int32_t bystander = spawn("child", -50.0f);
    frames(4);
    // One child per particle slot, at the particle's event place.
    std::vector<const Atom*> children = atoms_named("c");
    ASSERT_EQ(children.size(), 5u);
    std::vector<float> xs;
    for (const Atom* child : children)
        if (child->id != bystander)
            xs.push_back(child->transform.origin[0]);
    EXPECT_THAT(xs, testing::ElementsAre(100.0f, 101.0f, 102.0f, 103.0f));

    // Later events only drag them.
    Request move;
    move.kind = Request::MOVE;
    move.id = dragger;
    move.position = {200.0f, 0.0f, 0.0f, 0.0f};
    manager->post(move);
    frames(3);
    children = atoms_named("c");
    ASSERT_EQ(children.size(), 5u);
    xs.clear();
    for (const Atom* child : children)
        if (child->id != bystander) {
            xs.push_back(child->transform.origin[0]);
            EXPECT_LT(child->lifetime, 0.0f);
        }
    EXPECT_THAT(xs, testing::ElementsAre(200.0f, 201.0f, 202.0f, 203.0f));

    // The dragger goes: its four children fade (a lifetime from now on), the
    // bystander runs on endless.
    Request kill;
    kill.kind = Request::KILL;
    kill.id = dragger;
    manager->post(kill);
    frames(3);
    for (const Atom* child : atoms_named("c"))
        if (child->id == bystander)
            EXPECT_LT(child->lifetime, 0.0f);
        else
            EXPECT_GE(child->lifetime, 0.0f) << child->id;
}

TEST_F(EffectEventsTest, AnEventPastTheSlotTablesIsIgnored) {
    load("wrong", raiser_effect(R"(<test_raiser event="tick" particle="1000"/>)",
                                R"(<effect_spawn_once_drag event="tick" effect="child"/>)"
                                R"(<play_sound event="tick" cue="hiss" once_then_drag="true"/>)"));
    spawn("wrong");
    frames(4);
    EXPECT_TRUE(atoms_named("c").empty());
    EXPECT_EQ(atoms_named("a").size(), 1u);
}

TEST_F(EffectEventsTest, EventsReachOnlyListenersOfTheirNameAndUnheardOnesAreNotQueued) {
    const struct {
        const char* raised;
        const char* listened;
        bool heard;
    } cases[] = {
        {"tick", "tick", true},
        {"collision", "tick", false},
        {"tick", "collision", false},
        {"collision", "collision", true},
        {"tick", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.raised) + " heard by " + c.listened);
        manager->clear();
        const std::string listener =
            *c.listened ? std::string(R"(<effect_spawn event=")") + c.listened + R"(" effect="child"/>)" : "";
        manager->load_effect_node(
            parse_node(raiser_effect(std::string(R"(<test_raiser event=")") + c.raised + R"(" particle="0"/>)",
                                     listener)),
            kvl::idstring("raiser"), true);
        spawn("raiser");
        // The frame of the spawn has no delta yet; the next one steps, and
        // its events wait for the frame after.
        frames(2);
        EXPECT_EQ(manager->set(0).triggered_event_count() != 0, c.heard);
        frames(2);
        EXPECT_EQ(!atoms_named("c").empty(), c.heard);
    }
}

TEST_F(EffectEventsTest, ACallbackGetsAnEventThatDiesWithTheCall) {
    load("ticker", raiser_effect(R"(<test_raiser event="tick" particle="2"/>)", ""));
    const int32_t id = spawn("ticker", 10.0f);
    run(L, "calls = 0 effects:register_listener(" + std::to_string(id) +
               ", 'a', 'tick', function(e) calls = calls + 1 kept = e seen_id = e:id() seen_name = e:name() "
               "seen_x = e:position().x seen_yaw = e:rotation():yaw() alive_inside = e:alive() end)");
    frames(3);
    EXPECT_NE(eval(L, "calls"), "0");
    EXPECT_EQ(eval(L, "seen_id"), std::to_string(id));
    EXPECT_EQ(eval(L, "seen_name"), "tick");
    EXPECT_EQ(eval(L, "seen_x"), "12");
    EXPECT_EQ(eval(L, "seen_yaw"), "0");
    EXPECT_EQ(eval(L, "alive_inside"), "true");
    EXPECT_EQ(eval(L, "kept:alive()"), "false");
    EXPECT_THAT(script_error(L, "kept:id()"), HasSubstr("id"));
}

TEST_F(EffectEventsTest, ACallbackErrorIsRaisedOnceAndTheCallsAfterItStillRunOnce) {
    // Two events a step, at x 0 and x 1; the call for x 0 fails.
    load("pair", raiser_effect(R"(<test_raiser event="tick"/>)", "", 2));
    const int32_t id = spawn("pair");
    run(L, "seen = {} effects:register_listener(" + std::to_string(id) +
               ", 'a', 'tick', function(e) local x = e:position().x seen[#seen + 1] = x "
               "if x == 0 then error('boom') end end)");
    int errors = 0;
    for (int i = 0; i < 5; ++i) {
        const std::vector<std::string> raised = run_frame(*manager, timer, 0.1f);
        // One error a frame at most.
        ASSERT_LE(raised.size(), 1u);
        if (!raised.empty()) {
            EXPECT_THAT(raised[0], HasSubstr("boom"));
            ++errors;
        }
    }
    Request kill;
    kill.kind = Request::KILL;
    kill.id = id;
    manager->post(kill);
    for (int i = 0; i < 10 && manager->queued_script_calls() != 0; ++i)
        if (!frame().empty())
            ++errors;
    EXPECT_EQ(manager->queued_script_calls(), 0u);
    EXPECT_GT(errors, 1);
    // Every event's call ran exactly once: as many x 0 calls as errors, and
    // as many x 1 calls.
    int zeros = 0, ones = 0;
    const int count = std::stoi(eval(L, "#seen"));
    for (int i = 1; i <= count; ++i)
        (eval(L, "seen[" + std::to_string(i) + "]") == "0" ? zeros : ones) += 1;
    EXPECT_EQ(zeros, errors);
    EXPECT_EQ(ones, errors);
}

TEST_F(EffectEventsTest, TheScriptFaceReadsAndSetsSimulatorVariables) {
    load("plain", raiser_effect("", ""));
    const int32_t id = spawn("plain");
    run(L, "id = " + std::to_string(id));
    EXPECT_EQ(eval(L, "effects:get_initial_simulator_var_int('plain', 'a', 'life', 'count')"), "7");
    EXPECT_EQ(eval(L, "effects:get_initial_simulator_var_float('plain', 'a', 'life', 'particle_lifetime')"), "2");
    EXPECT_EQ(eval(L, "effects:get_initial_simulator_var_vector2('plain', 'a', 'life', 'pair').z"), "0");
    const struct {
        const char* code;
        const char* error;
    } failures[] = {
        {"effects:get_initial_simulator_var_int('plain', 'b', 'life', 'count')", "Did not find atom b"},
        {"effects:get_initial_simulator_var_int('plain', 'a', 'death', 'count')", "Failed finding simulator death"},
        {"effects:get_initial_simulator_var_int('plain', 'a', 'life', 'pair')",
         "Mismatching types for effect variable pair"},
        {"effects:get_initial_simulator_var_int('gone', 'a', 'life', 'count')", "gone"},
        {"effects.alive(Vector3(), 1)", "alive"},
        {"effects:spawn(5)", "spawn"},
        {"effects:move(1.5, Vector3())", "move"},
        {"effects:set_remaining_lifetime(id, 0/0)", "set_remaining_lifetime"},
    };
    for (const auto& f : failures)
        EXPECT_THAT(script_error(L, f.code), HasSubstr(f.error)) << f.code;

    run(L, "effects:set_simulator_var_vector2(id, 'a', 'life', 'pair', Vector3(1, 2, 3))");
    frames(2);
    const std::vector<const Atom*> atoms = atoms_named("a");
    ASSERT_EQ(atoms.size(), 1u);
    const auto* state = reinterpret_cast<const TestStateSimulator::State*>(atoms[0]->simulator_states.data());
    EXPECT_EQ(state->pair[0], 1.0f);
    EXPECT_EQ(state->pair[1], 2.0f);
    EXPECT_EQ(state->count, 7);
}

TEST_F(EffectEventsTest, AccessPatternQueriesListThePairsInOrder) {
    run(L, "function text(t) local out = {} for i, p in ipairs(t) do out[i] = p.access .. ' ' .. "
           "p.component end return table.concat(out, ', ') end");
    const char* const teleporter = R"(<teleporter lifetime_input="constant" particle_lifetime="1">)"
                                   R"(<box min="0 0 0" max="0 0 0" min_normal="0 0 1" max_normal="0 0 1"/>)"
                                   R"(<normal min_velocity="10" max_velocity="10"/></teleporter>)";
    // The pairs of each operator as its declaration lists them; fused and
    // reversed stacks give their members' pairs in the stack's order.
    const struct {
        const char* kind;
        std::string stack;
        const char* pairs;
    } cases[] = {
        {"simulator", "<test_silent/>", ""},
        {"simulator", "<test_plain/>", "READ_WRITE POSITION"},
        {"visualizer", R"(<test_reader reads="COLOR"/>)", "READ COLOR"},
        {"initializer", R"(<boxrandomvelocity min="0 0 0" max="1 1 1" relative="effect"/>)", "WRITE VELOCITY"},
        {"initializer",
         R"(<boxrandomposition min="0 0 0" max="1 1 1" relative="effect"/>)"
         R"(<boxrandomrotation min="0 0 0" max="1 1 1" min_rot="0" max_rot="1" relative="effect"/>)",
         "WRITE POSITION, WRITE WORLD_ROTATION"},
        {"initializer",
         R"(<boxrandomrotation min="0 0 0" max="1 1 1" min_rot="0" max_rot="1" relative="world"/>)"
         R"(<boxrandomposition min="0 0 0" max="1 1 1" relative="effect"/>)",
         "WRITE ROTATION, WRITE POSITION"},
        {"simulator", R"(<velocityintegrator channel="world"/>)", "READ VELOCITY, READ_WRITE POSITION"},
        {"simulator", R"(<velocityintegrator channel="local"/>)", "READ VELOCITY, READ_WRITE LOCAL_POSITION"},
        {"simulator", R"(<constantacceleration acceleration="0 0 -981" relative="world"/><velocityintegrator channel="world"/>)",
         "READ_WRITE VELOCITY, READ VELOCITY, READ_WRITE POSITION"},
        {"simulator", R"(<velocityintegrator channel="world"/><constantacceleration acceleration="0 0 -981" relative="world"/>)",
         "READ VELOCITY, READ_WRITE POSITION, READ_WRITE VELOCITY"},
        {"simulator", std::string(R"(<velocityintegrator channel="world"/><ager/>)") + teleporter,
         "READ VELOCITY, READ_WRITE POSITION, READ_WRITE AGE, READ_WRITE_SOME POSITION, WRITE_SOME VELOCITY, "
         "WRITE_SOME AGE"},
    };
    for (const auto& c : cases) {
        kvl::Node stack = parse_node(std::string("<") + c.kind + "stack>" + c.stack + "</" + c.kind + "stack>");
        stack.push(L);
        lua_setglobal(L, "stack");
        EXPECT_EQ(eval(L, std::string("text(effects:query_") + c.kind + "_access_pattern(stack))"), c.pairs)
            << c.stack;
    }
    EXPECT_EQ(eval(L, "#effects:query_simulator_access_pattern(Node.from_xml('<simulatorstack><test_silent/>"
                      "</simulatorstack>'))"),
              "0");
}

TEST_F(EffectEventsTest, ASpawnTurnsByItsNormalUnlessARotationIsGiven) {
    load("plain", raiser_effect("", ""));
    run(L, "effects:spawn({effect = 'plain', normal = Vector3(1, 0, 0)}) "
           "effects:spawn({effect = 'plain', normal = Vector3(1, 0, 0), rotation = Rotation(Vector3(0, 0, 1), 90)})");
    frames(2);
    const std::vector<const Atom*> atoms = atoms_named("a");
    ASSERT_EQ(atoms.size(), 2u);
    // The z axis: the normal, or, turned about z, the rotation's own.
    const float expected[2][3] = {{1, 0, 0}, {0, 0, 1}};
    for (size_t i = 0; i < 2; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(atoms[i]->transform.rotation.m[2][c], expected[i][c], 1e-6f) << i << " " << c;
}

TEST(RotationFromNormal, AxesFollowTheNormal) {
    const float r = 1.0f / std::sqrt(10.0f);
    const struct {
        kvl::Vector3 normal;
        kvl::Vector3 axes[3];
    } cases[] = {
        {{0, 0, 1}, {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}},
        {{3, 1, 0}, {{r, -3 * r, 0}, {0, 0, -10 * r}, {3, 1, 0}}},
        {{0, 0, 0}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
    };
    for (const auto& c : cases) {
        const kvl::Matrix4 rows = rotation_from_normal(c.normal);
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(rows.m[axis][0], c.axes[axis].x, 1e-6f) << axis;
            EXPECT_NEAR(rows.m[axis][1], c.axes[axis].y, 1e-6f) << axis;
            EXPECT_NEAR(rows.m[axis][2], c.axes[axis].z, 1e-6f) << axis;
        }
    }
}

} // namespace
