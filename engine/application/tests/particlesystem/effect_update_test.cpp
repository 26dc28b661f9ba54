// One effect set update through whole frames (update, freeze, effects
// work): step lengths against the lifetime, start times, preroll, culling
// policies with and without cameras, what a paused or switched-off update
// still does, and every contract check of the operators reaching the main
// thread, on the synchronous set and on the effects thread.
#include "frame_operators.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/timers/timer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace effects_tng::effect_test {
namespace {

using testing::HasSubstr;

class EffectUpdate : public ::testing::Test {
protected:
    void make(bool threaded) {
        EffectManager::Options options;
        options.threaded = threaded;
        options.creators = frame_creators();
        manager = std::make_unique<EffectManager>(options);
        manager->set_timer(&timer);
    }
    void SetUp() override { make(false); }
    void TearDown() override {
        if (manager)
            manager->wait_for_effects_thread();
        manager.reset();
    }

    int32_t spawn(const std::string& atoms, bool synch = true, const char* name = "fx") {
        manager->load_effect_node(parse_node("<effect>" + atoms + "</effect>"), kvl::idstring(name), true);
        return manager->spawn(kvl::idstring(name), kvl::Vector3(0, 10, 0), kvl::GQuat(), {}, nullptr, 1.0f, synch);
    }
    std::vector<std::string> frame(float delta) { return run_frame(*manager, timer, delta); }
    // The synchronous set's atoms.
    const AtomTable& atoms() { return manager->set(1).atom_table(); }
    const Atom& atom() { return *atoms().atoms().at(0); }
    // Whether the synchronous set holds the instance now (alive answers
    // what the previous update recorded).
    bool present(int32_t id) { return atoms().find(id) != nullptr; }
    // Billboards the synchronous set's first group drew last (after the freeze).
    uint32_t drawn() {
        const auto& groups = manager->set(1).billboard_groups().groups();
        if (groups.empty() || groups[0]->render_stream().channels().empty())
            return 0;
        return groups[0]->render_stream().channels()[0].count;
    }
    // A camera at the origin seeing everything within 10 metres, for the next frame.
    void camera_everywhere() {
        CullCamera camera;
        for (int i = 0; i < 6; ++i) {
            const float sign = i % 2 ? -1.0f : 1.0f;
            kvl::Vector3 n(0, 0, 0);
            (i / 2 == 0 ? n.x : i / 2 == 1 ? n.y : n.z) = sign;
            camera.frustum[static_cast<size_t>(i)] = {n * -1000.0f, n};
        }
        manager->recording_cameras().add(camera);
    }

    kvl::Timer timer;
    std::unique_ptr<EffectManager> manager;
};

TEST_F(EffectUpdate, TheLastStepEndsOnTheLifetimeAndTheAtomDiesAfterIt) {
    spawn(frame_atom(R"(lifetime="1" min_size="1" max_size="1" cull_policy="update_render")"));
    // The first frame spawns with the delta 0 of no freeze yet.
    EXPECT_TRUE(frame(0.4f).empty());
    ASSERT_EQ(atoms().size(), 1u);
    EXPECT_EQ(steps_of(atom()).count, 0);
    for (int update = 1; update <= 3; ++update) {
        EXPECT_TRUE(frame(0.4f).empty());
        ASSERT_EQ(atoms().size(), 1u) << "update " << update;
    }
    const TestStepsSimulator::State& steps = steps_of(atom());
    ASSERT_EQ(steps.count, 3);
    EXPECT_FLOAT_EQ(steps.steps[0], 0.4f);
    EXPECT_FLOAT_EQ(steps.steps[1], 0.4f);
    EXPECT_NEAR(steps.steps[2], 0.2f, 1e-6f);
    EXPECT_FLOAT_EQ(steps.times[0], 0.0f);
    EXPECT_FLOAT_EQ(steps.times[1], 0.4f);
    EXPECT_NEAR(steps.times[2], 0.8f, 1e-6f);
    EXPECT_TRUE(frame(0.4f).empty());
    EXPECT_EQ(atoms().size(), 0u) << "dead at the fourth update";
}

TEST_F(EffectUpdate, AnAtomWaitsForItsStartTimeAliveButNeitherSimulatedNorDrawn) {
    const int32_t id = spawn(frame_atom(R"(lifetime="-1" start_time="2" min_size="1" max_size="1" )"
                                        R"(cull_policy="update_render")"));
    frame(0.5f);
    float age = 0.0f;
    // Ages 0.5, 1.0, 1.5, 2.0 before their updates: below the start time until the fourth.
    for (int update = 1; update <= 4; ++update) {
        EXPECT_TRUE(frame(0.5f).empty());
        age += 0.5f;
        EXPECT_TRUE(manager->alive(id)) << "update " << update;
        EXPECT_EQ(steps_of(atom()).count, 0) << "update " << update;
        EXPECT_EQ(drawn(), 0u) << "update " << update;
        EXPECT_FLOAT_EQ(atom().age, age);
    }
    EXPECT_TRUE(frame(0.5f).empty());
    EXPECT_EQ(steps_of(atom()).count, 1);
    EXPECT_EQ(drawn(), 1u);
}

TEST_F(EffectUpdate, APrerollRunsFifteenthsOfASecondInTheInitializingUpdate) {
    spawn(frame_atom(R"(lifetime="-1" preroll="0.5" min_size="1" max_size="1" cull_policy="update_render")"));
    frame(0.1f);
    EXPECT_TRUE(frame(0.1f).empty());
    const TestStepsSimulator::State& steps = steps_of(atom());
    // 0.5 s in steps of 1/15 s: 7.5, so eight.
    ASSERT_EQ(steps.count, 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_FLOAT_EQ(steps.steps[i], 1.0f / 15.0f);
        EXPECT_NEAR(steps.times[i], 0.1f + static_cast<float>(i) / 15.0f, 1e-5f);
    }
    EXPECT_TRUE(frame(0.1f).empty());
    EXPECT_EQ(steps_of(atom()).count, 9) << "then one step a frame";
}

TEST_F(EffectUpdate, APausedOrSwitchedOffUpdateStillCollectsAndDraws) {
    const int32_t id = spawn(frame_atom(R"(lifetime="-1" min_size="3" max_size="3" cull_policy="update_render")"));
    frame(0.1f);
    frame(0.1f);
    ASSERT_EQ(steps_of(atom()).count, 1);
    EXPECT_EQ(drawn(), 3u);
    for (const bool paused : {true, false}) {
        manager->set_update_enabled(paused);
        const float delta = paused ? 0.0f : 0.1f;
        // An update runs with the delta the freeze before it published.
        frame(delta);
        const int32_t steps = steps_of(atom()).count;
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(frame(delta).empty());
        EXPECT_EQ(steps_of(atom()).count, steps) << (paused ? "delta 0" : "updates off");
        EXPECT_TRUE(manager->alive(id));
        EXPECT_EQ(drawn(), 3u) << "still prepared for drawing";
        // A killed instance still goes.
        const int32_t other = spawn(frame_atom(R"(lifetime="-1" min_size="1" max_size="1")"), true, "other");
        frame(delta);
        EXPECT_TRUE(present(other));
        Request kill;
        kill.kind = Request::KILL;
        kill.id = other;
        manager->post(kill);
        frame(delta);
        EXPECT_FALSE(present(other));
    }
}

TEST_F(EffectUpdate, CullPoliciesWithoutACamera) {
    // Frames of 0.25 s; no camera culls every tested atom.
    const int32_t killed = spawn(
        frame_atom(R"(lifetime="-1" min_size="1" max_size="1" cull_policy="kill" cull_gracetime="1")"), true, "a");
    const int32_t never = spawn(frame_atom(R"(lifetime="-1" min_size="1" max_size="1" cull_policy="update_render")"),
                                true, "b");
    const int32_t frozen = spawn(
        frame_atom(R"(lifetime="-1" min_size="1" max_size="1" cull_policy="freeze" cull_gracetime="0.5")"), true, "c");
    frame(0.25f);
    // Update 1 initializes; updates 2 to 5 count 1 s of culling; the sixth kills.
    for (int update = 1; update <= 5; ++update) {
        EXPECT_TRUE(frame(0.25f).empty());
        EXPECT_TRUE(present(killed)) << "update " << update;
    }
    EXPECT_TRUE(frame(0.25f).empty());
    EXPECT_FALSE(present(killed)) << "the first update after 1 s of culling";
    EXPECT_TRUE(present(never));
    EXPECT_TRUE(present(frozen));
    const Atom* never_atom = atoms().find(never)->at(0);
    const Atom* frozen_atom = atoms().find(frozen)->at(0);
    EXPECT_EQ(steps_of(*never_atom).count, 6) << "never tested, simulated every update";
    EXPECT_FALSE(never_atom->culled);
    // Frozen after 0.5 s of culling: updates 1 (initializing), 2 and 3 simulated.
    EXPECT_EQ(steps_of(*frozen_atom).count, 3);
    EXPECT_TRUE(frozen_atom->culled);
    EXPECT_EQ(drawn(), 1u) << "only the never culled atom is drawn";

    // With a camera that sees it, the frozen atom runs and draws again the frame after.
    camera_everywhere();
    frame(0.25f);
    camera_everywhere();
    EXPECT_TRUE(frame(0.25f).empty());
    EXPECT_FALSE(frozen_atom->culled);
    EXPECT_EQ(steps_of(*frozen_atom).count, 4);
    EXPECT_EQ(drawn(), 2u);
}

TEST_F(EffectUpdate, ASpawnCulledKillDiesBeforeItStarts) {
    const int32_t id = spawn(frame_atom(R"(lifetime="-1" min_size="1" max_size="1" spawn_cull_policy="kill")"));
    frame(0.1f);
    EXPECT_TRUE(present(id));
    frame(0.1f);
    EXPECT_FALSE(present(id));
}

struct ContractCase {
    const char* what;
    std::string simulator;
    std::string visualizer;
    std::string initializer;
    const char* text;
};

// The manager goes in TearDown, before the thread manager it needs.
class EffectContract : public EffectUpdate, public ::testing::WithParamInterface<bool> {
protected:
    ThreadManagerScope threads;
};

TEST_P(EffectContract, EachBrokenRuleReachesTheMainThread) {
    const bool threaded = GetParam();
    make(threaded);
    const ContractCase cases[] = {
        {"initializer cursor", "<test_steps/>", "<test_billboard/>", "<test_bad_init/>",
         "Programmer error, initializer not referencing channels correctly"},
        {"simulator cursor", R"(<test_steps fault="channel"/>)", "<test_billboard/>", "",
         "Programmer error; simulator has declared an access pattern it did not follow"},
        {"simulator state", R"(<test_steps fault="state"/>)", "<test_billboard/>", "",
         "Programmer error; simulator does not reference state blocks as it should"},
        {"bounds", R"(<test_steps fault="bounds"/>)", "<test_billboard/>", "",
         "Simulator did not produce bounding volume in update"},
        {"visualizer cursor", "<test_steps/>", R"(<test_billboard fault="cursor"/>)", "",
         "Visualizer declared an access pattern it did not follow"},
        {"billboard ranges", "<test_steps/>", R"(<test_billboard fault="billboards"/>)", "",
         "Visualizer prepped billboard ranges for render it did not respect"},
        {"light ranges", "<test_steps/>", R"(<test_billboard fault="lights"/>)", "",
         "Visualizer prepped light ranges for render it did not respect"},
        {"written past the reservation", "<test_steps/>", R"(<test_billboard fault="overwrite"/>)", "",
         "Billboard range written count outside what was reserved"},
    };
    for (const ContractCase& c : cases) {
        spawn(frame_atom(R"(lifetime="-1" min_size="2" max_size="2" cull_policy="update_render")", "0 0 0",
                         c.simulator, c.visualizer, c.initializer),
              !threaded, c.what);
        std::vector<std::string> errors;
        for (int i = 0; i < 4 && errors.empty(); ++i)
            errors = frame(0.1f);
        ASSERT_EQ(errors.size(), 1u) << c.what;
        EXPECT_THAT(errors[0], HasSubstr(c.text)) << c.what;
        // The effects thread may have failed again since.
        try {
            manager->wait_for_effects_thread();
        } catch (const kvl::ErrorWithCStack& error) {
            EXPECT_THAT(error.what(), HasSubstr(c.text)) << c.what;
        }
        // The next frames run without the broken instance's error again
        // once its definition is gone.
        manager->unload_effects({});
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(frame(0.1f).empty()) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Threading, EffectContract, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "EffectsThread" : "MainThread"; });

} // namespace
} // namespace effects_tng::effect_test
