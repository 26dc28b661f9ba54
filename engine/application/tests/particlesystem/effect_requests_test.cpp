// Requests on running instances through the manager, with the effects thread
// on and off: freeze scopes and their limits, set-wide kinds, fade kills,
// simulator variables, parents, and failures that reach the main thread once
// while the rest of the queue runs.
#include "effect_fixture.h"

#include "failure_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace effects_tng::effect_test {
namespace {

using testing::HasSubstr;

const char* const two_atoms =
    R"(<effect>)"
    R"(<atom name="stateful" lifetime="-1" min_size="2" max_size="2">)"
    R"(<initializerstack><boxrandomposition min="0 0 0" max="1 1 1" relative="effect"/></initializerstack>)"
    R"(<simulatorstack><test_state name="life" particle_lifetime="3"/><test_state name="other" particle_lifetime="1.5"/></simulatorstack>)"
    R"(<visualizerstack><test_reader/></visualizerstack></atom>)"
    R"(<atom name="plain" lifetime="-1" min_size="2" max_size="2">)"
    R"(<initializerstack><boxrandomposition min="0 0 0" max="1 1 1" relative="effect"/></initializerstack>)"
    R"(<simulatorstack><test_plain/></simulatorstack>)"
    R"(<visualizerstack><test_reader/></visualizerstack></atom>)"
    R"(</effect>)";

class EffectRequestsTest : public ::testing::TestWithParam<bool> {
protected:
    EffectRequestsTest() : manager(make_manager(GetParam())) {
        manager->set_timer(&timer);
        manager->load_effect_node(parse_node(two_atoms), kvl::idstring("two"), false);
        frames(1);
    }

    int32_t spawn(bool synch = false, kvl::Object3D* parent = nullptr, kvl::Vector3 position = {}) {
        return manager->spawn(kvl::idstring("two"), position, kvl::GQuat(), {}, parent, 0.0f, synch);
    }
    void frames(int count, float delta = 0.25f) {
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(run_frame(*manager, timer, delta), std::vector<std::string>{});
        manager->wait_for_effects_thread();
    }
    // Frames until no step fails; the failures, in order.
    std::vector<std::string> frames_collecting(int count) {
        std::vector<std::string> all;
        for (int i = 0; i < count; ++i)
            for (const std::string& e : run_frame(*manager, timer, 0.25f))
                all.push_back(e);
        try {
            manager->wait_for_effects_thread();
        } catch (const std::exception& e) {
            all.push_back(e.what());
        }
        return all;
    }
    void post(Request::Kind kind, int32_t id = -1, uint8_t flag = 0) {
        Request r;
        r.kind = kind;
        r.id = id;
        r.flag = flag;
        manager->post(r);
    }
    std::vector<Atom*> atoms_of(int32_t id) {
        const int set = id >= 8388608 ? 1 : 0;
        const std::vector<Atom*>* atoms = manager->set(set).atom_table().find(id);
        return atoms ? *atoms : std::vector<Atom*>{};
    }
    size_t count_with(const std::vector<std::string>& errors, const std::string& text) {
        return static_cast<size_t>(std::count_if(errors.begin(), errors.end(), [&](const std::string& e) {
            return e.find(text) != std::string::npos;
        }));
    }

    ThreadManagerScope threads;
    kvl::Timer timer;
    std::unique_ptr<EffectManager> manager;
};

TEST_P(EffectRequestsTest, NineteenScopesRestoreAllAndTheTwentiethFailsOnceWhileTheSetsGoOn) {
    const int32_t free_one = spawn();
    const int32_t frozen_before = spawn();
    const int32_t synch = spawn(true);
    frames(1);
    post(Request::SET_FROZEN, frozen_before, 1);
    for (int i = 0; i < 19; ++i)
        post(Request::PUSH_FREEZE_SCOPE);
    frames(2);
    for (int32_t id : {free_one, frozen_before, synch})
        for (Atom* atom : atoms_of(id))
            EXPECT_TRUE(atom->frozen);
    // The twentieth push in each set fails; the spawn behind it still runs.
    post(Request::PUSH_FREEZE_SCOPE);
    const int32_t later = spawn();
    const int32_t later_synch = spawn(true);
    // Each set fails once. Without the thread both fail in one world
    // update, which passes the first failure on.
    const size_t failures = GetParam() ? 2u : 1u;
    std::vector<std::string> errors = frames_collecting(2);
    EXPECT_EQ(count_with(errors, "Too many freeze scopes"), failures) << testing::PrintToString(errors);
    EXPECT_EQ(count_with(errors, "_freeze_scopes.size() < 20"), failures);
    EXPECT_EQ(errors.size(), failures);
    EXPECT_EQ(atoms_of(later).size(), 2u);
    EXPECT_EQ(atoms_of(later_synch).size(), 2u);
    // Nineteen pops undo the nineteen pushes; the twentieth finds none.
    for (int i = 0; i < 20; ++i)
        post(Request::POP_FREEZE_SCOPE);
    errors = frames_collecting(2);
    EXPECT_EQ(count_with(errors, "No freeze scopes to pop"), failures) << testing::PrintToString(errors);
    EXPECT_EQ(errors.size(), failures);
    for (Atom* atom : atoms_of(frozen_before))
        EXPECT_TRUE(atom->frozen);
    for (int32_t id : {free_one, synch, later, later_synch})
        for (Atom* atom : atoms_of(id))
            EXPECT_FALSE(atom->frozen) << id;
    // Nothing failing stays queued.
    frames(2);
    EXPECT_EQ(manager->set(0).freeze_scope_count(), 0u);
}

TEST_P(EffectRequestsTest, SetWideKindsReachBothSetsAndAKillOnlyItsOwn) {
    const int32_t a = spawn();
    const int32_t b = spawn(true);
    frames(2);
    post(Request::SET_ALL_HIDDEN, -1, 1);
    frames(1);
    for (int32_t id : {a, b})
        for (Atom* atom : atoms_of(id))
            EXPECT_TRUE(atom->hidden);
    post(Request::SET_ALL_FROZEN, -1, 1);
    post(Request::KILL, b);
    frames(1);
    for (Atom* atom : atoms_of(a))
        EXPECT_TRUE(atom->frozen);
    EXPECT_TRUE(atoms_of(b).empty());
}

TEST_P(EffectRequestsTest, ASpawnAndItsKillInOneFrameLeaveNothing) {
    for (const bool synch : {false, true}) {
        const int32_t id = spawn(synch);
        post(Request::KILL, id);
        frames(3);
        EXPECT_TRUE(atoms_of(id).empty());
        EXPECT_FALSE(manager->alive(id));
    }
}

TEST_P(EffectRequestsTest, FadeKillEndsAtomsWhenTheirLongestParticlesCouldHaveDied) {
    const int32_t id = spawn();
    frames(3);
    const std::vector<Atom*> atoms = atoms_of(id);
    ASSERT_EQ(atoms.size(), 2u);
    // Two frames after the spawn ran: age 0.5 (the first ran it at delta 0.25).
    const float age = atoms[0]->age;
    EXPECT_GT(age, 0.0f);
    post(Request::FADE_KILL, id);
    frames(1);
    // The stateful atom's longest "particle_lifetime" is 3; both blocks now -1.
    // It ran before that frame's update aged the atoms further.
    EXPECT_FLOAT_EQ(atoms[0]->lifetime, age + 3.0f);
    const std::vector<SimulatorStateDef>& defs = *atoms[0]->simulator_states.defs();
    for (const SimulatorStateDef& def : defs) {
        float value = 0.0f;
        const auto& [offset, type] = def._lookup.at(kvl::idstring("particle_lifetime"));
        ASSERT_EQ(type, VALUE_FLOAT);
        std::memcpy(&value, atoms[0]->simulator_states.data() + def.offset + offset, sizeof value);
        EXPECT_EQ(value, -1.0f);
    }
    // Without the variable the lifetime becomes the age.
    EXPECT_FLOAT_EQ(atoms[1]->lifetime, age);
}

TEST_P(EffectRequestsTest, SimulatorVariablesAndTheirFailures) {
    const int32_t id = spawn();
    frames(2);
    Request set;
    set.kind = Request::SET_SIMULATOR_VAR;
    set.id = id;
    set.atom_name = kvl::idstring("stateful");
    set.simulator_name = kvl::idstring("other");
    set.variable_name = kvl::idstring("pair");
    set.value_type = VALUE_VECTOR2;
    set.vector2_value = {1.0f, 2.0f};
    manager->post(set);
    Request all = set;
    all.kind = Request::SET_SIMULATOR_VAR_ALL;
    all.simulator_name = kvl::idstring("life");
    all.variable_name = kvl::idstring("count");
    all.value_type = VALUE_INT;
    all.int_value = 42;
    manager->post(all);
    Request missing = set;
    missing.simulator_name = kvl::idstring("nowhere");
    manager->post(missing);
    Request wrong_type = set;
    wrong_type.value_type = VALUE_FLOAT;
    manager->post(wrong_type);
    Request absent_atom = set;
    absent_atom.atom_name = kvl::idstring("absent");
    manager->post(absent_atom);
    Request quad = set;
    quad.variable_name = kvl::idstring("quad");
    quad.value_type = VALUE_VEC4;
    quad.vec4_value = {1.0f, 2.0f, 3.0f, 4.0f};
    manager->post(quad);
    const std::vector<std::string> errors = frames_collecting(2);
    // The first failure of the queue reaches the main thread; every other
    // request ran.
    ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(errors);
    EXPECT_THAT(errors[0], HasSubstr("Simulator nowhere not found in atom stateful"));
    EXPECT_THAT(errors[0], HasSubstr("sit != atom->simulator_states.end()"));

    Atom* atom = atoms_of(id)[0];
    const std::vector<SimulatorStateDef>& defs = *atom->simulator_states.defs();
    using State = TestStateSimulator::State;
    State life, other;
    std::memcpy(&life, atom->simulator_states.data() + defs[0].offset, sizeof life);
    std::memcpy(&other, atom->simulator_states.data() + defs[1].offset, sizeof other);
    EXPECT_EQ(life.count, 42);
    EXPECT_EQ(other.count, 7);
    EXPECT_EQ(other.pair[0], 1.0f);
    EXPECT_EQ(other.pair[1], 2.0f);
    EXPECT_EQ(other.quad[3], 4.0f);

    // The wrong type fails alone when it is the only one.
    manager->post(wrong_type);
    const std::vector<std::string> type_errors = frames_collecting(2);
    ASSERT_EQ(type_errors.size(), 1u);
    EXPECT_THAT(type_errors[0], HasSubstr("Mismatching types for effect variable pair"));
}

TEST_P(EffectRequestsTest, InitialSimulatorVariablesComeFromTheDefinition) {
    const void* lifetime = manager->initial_simulator_var(kvl::idstring("two"), kvl::idstring("stateful"),
                                                          kvl::idstring("other"), kvl::idstring("particle_lifetime"),
                                                          VALUE_FLOAT);
    EXPECT_EQ(*static_cast<const float*>(lifetime), 1.5f);
    const std::string unloaded = kvl_test::error_text([&] {
        manager->initial_simulator_var(kvl::idstring("gone"), kvl::idstring("stateful"), kvl::idstring("life"),
                                       kvl::idstring("count"), VALUE_INT);
    });
    EXPECT_THAT(unloaded, HasSubstr("gone"));
    EXPECT_THAT(kvl_test::error_text([&] {
                    manager->initial_simulator_var(kvl::idstring("two"), kvl::idstring("nope"), kvl::idstring("life"),
                                                   kvl::idstring("count"), VALUE_INT);
                }),
                HasSubstr("Did not find atom nope"));
    EXPECT_THAT(kvl_test::error_text([&] {
                    manager->initial_simulator_var(kvl::idstring("two"), kvl::idstring("stateful"),
                                                   kvl::idstring("nope"), kvl::idstring("count"), VALUE_INT);
                }),
                HasSubstr("Failed finding simulator nope"));
}

TEST_P(EffectRequestsTest, AParentedInstanceFollowsAndStaysWhenTheParentDies) {
    auto parent = std::make_unique<kvl::Object3D>();
    // A quarter turn about z at (100, 0, 0): local x becomes world y.
    const kvl::GQuat quarter(0.0f, 0.0f, std::sqrt(0.5f), std::sqrt(0.5f));
    parent->set_local_transform(kvl::Matrix4::from_rotation_position(quarter, {100.0f, 0.0f, 0.0f}));
    parent->update_world_transform();
    const int32_t id = spawn(false, parent.get(), {10.0f, 0.0f, 0.0f});
    frames(3);
    ASSERT_EQ(atoms_of(id).size(), 2u);
    const SpawnFrame& at = atoms_of(id)[0]->transform;
    EXPECT_NEAR(at.origin[0], 100.0f, 1e-4);
    EXPECT_NEAR(at.origin[1], 10.0f, 1e-4);
    // The atom's x axis is the parent's y.
    EXPECT_NEAR(at.rotation.m[0][1], 1.0f, 1e-5);

    parent->set_local_transform(kvl::Matrix4::from_rotation_position(quarter, {200.0f, 50.0f, 0.0f}));
    parent->update_world_transform();
    frames(3);
    EXPECT_NEAR(atoms_of(id)[1]->transform.origin[0], 200.0f, 1e-4);
    EXPECT_NEAR(atoms_of(id)[1]->transform.origin[1], 60.0f, 1e-4);

    parent.reset();
    frames(3);
    EXPECT_TRUE(manager->alive(id));
    EXPECT_NEAR(atoms_of(id)[0]->transform.origin[0], 200.0f, 1e-4);
    EXPECT_NEAR(atoms_of(id)[0]->transform.origin[1], 60.0f, 1e-4);
    EXPECT_EQ(manager->set(0).parent_link_count(), 0u);
}

TEST_P(EffectRequestsTest, MovesAndLifetimesApplyToEveryAtomOfTheInstance) {
    const int32_t id = spawn();
    frames(2);
    Request move;
    move.kind = Request::MOVE;
    move.id = id;
    move.position = {5.0f, 6.0f, 7.0f, 0.0f};
    manager->post(move);
    Request remaining;
    remaining.kind = Request::SET_REMAINING_LIFETIME;
    remaining.id = id;
    remaining.seconds = 10.0f;
    manager->post(remaining);
    frames(1);
    for (Atom* atom : atoms_of(id)) {
        EXPECT_EQ(atom->transform.origin[2], 7.0f);
        // The simulated volume grows to take the new place, 100 every way.
        ASSERT_TRUE(atom->bounds.valid());
        EXPECT_LE(atom->bounds.min.x, 5.0f - 100.0f);
        EXPECT_LE(atom->bounds.min.z, 7.0f - 100.0f);
        EXPECT_GE(atom->bounds.max.y, 6.0f + 100.0f);
        EXPECT_GE(atom->bounds.max.z, 7.0f + 100.0f);
        EXPECT_FLOAT_EQ(atom->lifetime, atom->age - 0.25f + 10.0f);
    }
    // A listener for an atom the instance lacks leaves its reference for the
    // main thread, which drops it at its next flush.
    Request listen;
    listen.kind = Request::REGISTER_LISTENER;
    listen.id = id;
    listen.atom_name = kvl::idstring("absent");
    listen.event_name = kvl::idstring("tick");
    listen.script_reference = 12;
    manager->post(listen);
    frames(2);
    EXPECT_EQ(manager->set(0).atom_table().deferred_count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Threading, EffectRequestsTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Thread" : "NoThread"; });

} // namespace
} // namespace effects_tng::effect_test
