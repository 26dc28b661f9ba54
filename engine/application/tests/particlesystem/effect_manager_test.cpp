// The effect manager with its effects thread and without: loads and forced
// reloads, instance ids, particle counts from quality, switches, the time
// source, and the one-frame hand-over of the threaded set.
#include "effect_fixture.h"

#include "failure_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

namespace effects_tng::effect_test {
namespace {

using testing::HasSubstr;

const char* const ten_to_fifteen =
    R"(<effect>)"
    R"(<atom name="a" lifetime="-1" min_size="10" max_size="15">)"
    R"(<initializerstack><boxrandomposition min="0 0 0" max="1 1 1" relative="effect"/></initializerstack>)"
    R"(<simulatorstack><test_state name="life"/></simulatorstack>)"
    R"(<visualizerstack><test_reader/></visualizerstack></atom></effect>)";

class EffectManagerTest : public ::testing::TestWithParam<bool> {
protected:
    EffectManagerTest() : manager(make_manager(GetParam())) { manager->set_timer(&timer); }

    int32_t spawn(const char* name, float quality = 0.0f, bool synch = false) {
        return manager->spawn(kvl::idstring(name), {}, kvl::GQuat(), {}, nullptr, quality, synch);
    }
    void load(const char* name, const std::string& xml, bool force = false) {
        manager->load_effect_node(parse_node(xml), kvl::idstring(name), force);
    }
    // Frames, each without errors; then the effects thread is idle.
    void frames(int count, float delta = 0.1f) {
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(run_frame(*manager, timer, delta), std::vector<std::string>{});
        manager->wait_for_effects_thread();
    }
    size_t atom_count(int set) { return manager->set(set).atom_table().size(); }

    ThreadManagerScope threads;
    kvl::Timer timer;
    std::unique_ptr<EffectManager> manager;
};

TEST_P(EffectManagerTest, TheEffectsThreadExistsOnlyWhenAsked) {
    EXPECT_EQ(manager->threaded(), GetParam());
    if (GetParam()) {
        ASSERT_NE(manager->thread_id(), kvl::INVALID_THREAD_ID);
        EXPECT_EQ(kvl::ThreadManager::instance()->thread_name(manager->thread_id()), "Effects");
    } else {
        EXPECT_EQ(manager->thread_id(), kvl::INVALID_THREAD_ID);
    }
}

TEST_P(EffectManagerTest, OneDatabaseReadForTwoLoadsAndAForcedReloadReadsAgain) {
    EffectDatabase db(std::map<std::string, std::string>{{"ten", ten_to_fifteen}});
    ASSERT_TRUE(db.loaded);
    manager->load_effect(kvl::idstring("ten"), false);
    ASSERT_TRUE(manager->has_effect(kvl::idstring("ten")));
    // With the file gone only a read can fail.
    std::filesystem::remove(db.file("ten"));
    EXPECT_EQ(kvl_test::error_text([&] { manager->load_effect(kvl::idstring("ten"), false); }), "");
    EXPECT_NE(kvl_test::error_text([&] { manager->load_effect(kvl::idstring("ten"), true); }), "");
}

TEST_P(EffectManagerTest, IdsCountPerSetAndSpawnsDisabledKeepTheCounter) {
    load("ten", ten_to_fifteen);
    EXPECT_EQ(spawn("ten"), 0);
    EXPECT_EQ(spawn("ten"), 1);
    manager->set_spawns_enabled(false);
    EXPECT_EQ(spawn("ten"), -1);
    EXPECT_EQ(spawn("ten", 0.0f, true), -1);
    manager->set_spawns_enabled(true);
    EXPECT_EQ(spawn("ten"), 2);
    EXPECT_EQ(spawn("ten", 0.0f, true), 8388608);
    EXPECT_EQ(spawn("ten", 0.0f, true), 8388609);
    // A name that is not loaded spawns nothing and takes no id.
    EXPECT_EQ(spawn("nothing"), -1);
    EXPECT_EQ(spawn("ten"), 3);
    frames(2);
    EXPECT_EQ(atom_count(0), 4u);
    EXPECT_EQ(atom_count(1), 2u);
}

TEST_P(EffectManagerTest, QualityChoosesTheParticleCount) {
    load("ten", ten_to_fifteen);
    struct Case {
        float quality;
        int32_t count;
    };
    // 10 + trunc(5 q), q held to [0, 1]; NaN takes the global 0.5.
    const Case cases[] = {{0.0f, 10}, {0.5f, 12}, {1.0f, 15}, {0.99f, 14}, {2.0f, 15},
                          {-1.0f, 10}, {std::numeric_limits<float>::quiet_NaN(), 12}};
    for (const Case& c : cases)
        spawn("ten", c.quality);
    frames(2);
    ASSERT_EQ(atom_count(0), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].quality);
        EXPECT_EQ(manager->set(0).atom_table().atoms()[i]->particles->count, cases[i].count);
    }
}

TEST_P(EffectManagerTest, ACountTooLargeForMemoryIsRefused) {
    load("huge", R"(<effect><atom lifetime="-1" min_size="2147483647" max_size="2147483647">)"
                 R"(<initializerstack><boxrandomposition min="0 0 0" max="1 1 1" relative="effect"/></initializerstack>)"
                 R"(<simulatorstack><test_plain/></simulatorstack><visualizerstack><test_reader/></visualizerstack>)"
                 R"(</atom></effect>)");
    spawn("huge", 0.0f, true);
    std::string error;
    try {
        manager->update();
    } catch (const kvl::OOMException& e) {
        error = e.what();
        EXPECT_GT(e.requested_bytes(), size_t{2147483647});
    }
    EXPECT_THAT(error, HasSubstr("Out of main memory"));
    EXPECT_EQ(atom_count(1), 0u);
    // The request is gone with its failure: the next frame is clean.
    frames(2);
}

TEST_P(EffectManagerTest, RequestsRunOnlyOnTheSetsThreadAfterTheHandOver) {
    load("ten", ten_to_fifteen);
    // Without the thread the load ran this frame's threaded work already.
    frames(1);
    spawn("ten");
    manager->update();
    if (GetParam()) {
        // The spawn waits for the effects thread, which starts at the hand-over.
        EXPECT_EQ(atom_count(0), 0u);
        manager->freeze(0);
        EXPECT_EQ(atom_count(0), 0u);
        manager->begin_effects_work();
        manager->wait_for_effects_thread();
    }
    EXPECT_EQ(atom_count(0), 1u);
    // A synchronous spawn posted before the world update runs in it.
    spawn("ten", 0.0f, true);
    manager->update();
    EXPECT_EQ(atom_count(1), 1u);
}

TEST_P(EffectManagerTest, AnInstanceIsAliveFromTheSecondFrameUntilTheFrameAfterItsKill) {
    load("ten", ten_to_fifteen);
    frames(1);
    for (const bool synch : {false, true}) {
        SCOPED_TRACE(synch);
        const int32_t id = spawn("ten", 0.0f, synch);
        EXPECT_FALSE(manager->alive(id));
        frames(1);
        EXPECT_FALSE(manager->alive(id));
        frames(1);
        EXPECT_TRUE(manager->alive(id));
        Request kill;
        kill.kind = Request::KILL;
        kill.id = id;
        manager->post(kill);
        frames(1);
        EXPECT_TRUE(manager->alive(id));
        frames(1);
        EXPECT_FALSE(manager->alive(id));
    }
    EXPECT_FALSE(manager->alive(-1));
    EXPECT_FALSE(manager->alive(16777216));
}

TEST_P(EffectManagerTest, AForcedReloadDropsItsAtomsAndQueuedSpawnsOnly) {
    load("ten", ten_to_fifteen);
    load("other", ten_to_fifteen);
    spawn("ten");
    spawn("other");
    spawn("ten", 0.0f, true);
    frames(2);
    ASSERT_EQ(atom_count(0) + atom_count(1), 3u);
    spawn("ten");
    spawn("other");
    spawn("ten", 0.0f, true);
    load("ten", ten_to_fifteen, true);
    frames(2);
    EXPECT_EQ(atom_count(1), 0u);
    ASSERT_EQ(atom_count(0), 2u);
    for (const auto& atom : manager->set(0).atom_table().atoms())
        EXPECT_TRUE(manager->effect(kvl::idstring("other"))->owns(atom->mold));
    // The new definition spawns as before.
    spawn("ten");
    frames(2);
    EXPECT_EQ(atom_count(0), 3u);
}

TEST_P(EffectManagerTest, UnloadKeepsTheNamedDefinitionsAndClearsEveryInstance) {
    load("ten", ten_to_fifteen);
    load("other", ten_to_fifteen);
    spawn("ten");
    spawn("other", 0.0f, true);
    frames(2);
    manager->unload_effects({kvl::idstring("other")});
    EXPECT_EQ(atom_count(0) + atom_count(1), 0u);
    EXPECT_FALSE(manager->has_effect(kvl::idstring("ten")));
    EXPECT_TRUE(manager->has_effect(kvl::idstring("other")));
}

TEST_P(EffectManagerTest, FadeOutLengthIsAFifthHeldBetween100And5000) {
    const float cases[][2] = {{100.0f, 100.0f}, {5000.0f, 1000.0f}, {100000.0f, 5000.0f}, {0.0f, 100.0f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(manager->fade_out_length(c[0]), c[1]) << c[0];
}

TEST_P(EffectManagerTest, TheTimeSourceIsHeldWeakly) {
    auto own = std::make_unique<kvl::Timer>();
    manager->set_timer(own.get());
    own->advance(0.25f);
    manager->freeze(0);
    EXPECT_FLOAT_EQ(manager->frame_delta(), 0.25f);
    own.reset();
    EXPECT_EQ(manager->timer(), nullptr);
    manager->freeze(0);
    EXPECT_EQ(manager->frame_delta(), 0.0f);
    manager->set_timer(nullptr);
    manager->freeze(0);
    EXPECT_EQ(manager->frame_delta(), 0.0f);
}

TEST_P(EffectManagerTest, AtomsAgeByTheFrozenDeltaAndEndAfterTheirLifetime) {
    load("short", R"(<effect><atom lifetime="1" min_size="1" max_size="1">)"
                  R"(<initializerstack><boxrandomposition min="0 0 0" max="1 1 1" relative="effect"/></initializerstack>)"
                  R"(<simulatorstack><test_plain/></simulatorstack><visualizerstack><test_reader/></visualizerstack>)"
                  R"(</atom></effect>)");
    // The first frame publishes its delta at its freeze: the sets see it
    // from then on.
    frames(1, 0.4f);
    spawn("short", 0.0f, true);
    // Ages 0.4, 0.8, 1.2; the fourth update finds local time 1.2 past 1.
    frames(3, 0.4f);
    ASSERT_EQ(atom_count(1), 1u);
    EXPECT_FLOAT_EQ(manager->set(1).atom_table().atoms()[0]->age, 1.2f);
    frames(1, 0.4f);
    EXPECT_EQ(atom_count(1), 0u);
}

TEST_P(EffectManagerTest, DestructionEndsTheThreadWhetherIdleOrWorking) {
    load("ten", ten_to_fifteen);
    for (int i = 0; i < 20; ++i)
        spawn("ten");
    frames(2);
    // Working: the hand-over just happened.
    manager->update();
    manager->freeze(0);
    manager->begin_effects_work();
    manager.reset();
    // Idle.
    manager = make_manager(GetParam());
    manager.reset();
}

INSTANTIATE_TEST_SUITE_P(Threading, EffectManagerTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Thread" : "NoThread"; });

} // namespace
} // namespace effects_tng::effect_test
