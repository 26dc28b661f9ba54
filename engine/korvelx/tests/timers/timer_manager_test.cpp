#include "korvelx/utility/console/console_server.h"
#include "korvelx/utility/timers/ramped_value.h"
#include "korvelx/utility/timers/timer_manager.h"
#include "../threads/log_capture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using kvl::ChildTimer;
using kvl::TimerManager;

class TimerManagerTest : public ::testing::Test {
protected:
    std::unique_ptr<TimerManager> manager{new TimerManager()};
};

TEST_F(TimerManagerTest, IsTheSingletonAndBuildsTheTree) {
    EXPECT_EQ(TimerManager::instance(), manager.get());
    EXPECT_EQ(manager->game().parent(), &manager->pausable());
    EXPECT_EQ(manager->pausable().parent(), &manager->main());
    EXPECT_EQ(manager->game_animation().parent(), &manager->animation_root());
    manager->main().advance(0.1f);
    EXPECT_FLOAT_EQ(static_cast<float>(manager->game().time()), 0.1f);
    EXPECT_EQ(manager->wall().time(), 0.0);
}

TEST_F(TimerManagerTest, UpdateMovesOnlyTheWallClocksAndCountsFrames) {
    manager->update();
    manager->update();
    EXPECT_EQ(manager->frame_count(), 2);
    EXPECT_GT(manager->wall().time(), 0.0);
    EXPECT_EQ(manager->wall().time(), manager->wall_running().time());
    EXPECT_EQ(manager->main().time(), 0.0);
    EXPECT_EQ(manager->game().time(), 0.0);
    EXPECT_GT(manager->now(), 0.0f);
}

TEST_F(TimerManagerTest, LookupByName) {
    // The message has no line end of its own: text an earlier test left
    // pending on the channel goes out first, so the message starts its line.
    kvl::log_err.flush();
    kvl_test::LogLines log;
    EXPECT_EQ(manager->timer("game"), &manager->game());
    EXPECT_EQ(manager->timer("pausable"), &manager->pausable());
    EXPECT_EQ(manager->timer("game_animation"), &manager->game_animation());
    EXPECT_EQ(manager->timer("wall"), nullptr);
    kvl::log_err.flush();
    EXPECT_GE(log.find("ERR [TimerManager] No such timer wall"), 0);
}

TEST_F(TimerManagerTest, MakeTimerTwiceReturnsTheSameReinitialisedTimer) {
    manager->main().advance(1.25f);
    ChildTimer* first = manager->make_timer("cutscene", &manager->main());
    EXPECT_EQ(manager->timer("cutscene"), first);
    EXPECT_EQ(first->time(), 1.25);
    first->set_multiplier(3.0f);
    first->pause();
    ChildTimer attached(first, true);
    manager->main().advance(0.5f);

    ChildTimer* second = manager->make_timer("cutscene", &manager->main());
    EXPECT_EQ(second, first);
    EXPECT_EQ(second->time(), static_cast<double>(static_cast<float>(manager->main().time())));
    EXPECT_EQ(second->delta(), manager->main().delta());
    EXPECT_EQ(second->multiplier(), 1.0f);
    EXPECT_FALSE(second->paused_flag());
    EXPECT_EQ(manager->main().children().size(), 2u); // pausable and cutscene, once
    // A fresh timer has no children: the one attached before is detached, not dangling.
    EXPECT_EQ(attached.parent(), nullptr);
    EXPECT_TRUE(second->children().empty());
}

TEST_F(TimerManagerTest, NamedTimerWithoutParentIsNotPaused) {
    ChildTimer* loose = manager->make_timer("loose", nullptr);
    EXPECT_FALSE(loose->is_paused());
    EXPECT_EQ(loose->time(), 0.0);
}

TEST_F(TimerManagerTest, RampDownEndsAtZeroBelowTheFloorAndIsErasedNextUpdate) {
    kvl::Timer clock;
    ChildTimer& game = manager->game();
    manager->ramp_multiplier(&game, 0.0f, 1.0f, &clock);
    float previous = game.multiplier();
    int frames = 0;
    while (game.multiplier() != 0.0f && frames < 100) {
        clock.advance(0.1f);
        manager->update_ramps();
        ++frames;
        EXPECT_LT(game.multiplier(), previous);
        previous = game.multiplier();
        if (previous != 0.0f) {
            EXPECT_GE(previous, 0.03f);
        }
    }
    EXPECT_EQ(game.multiplier(), 0.0f);
    EXPECT_EQ(manager->ramps().size(), 1u);
    manager->update_ramps();
    EXPECT_TRUE(manager->ramps().empty());
}

TEST_F(TimerManagerTest, RampFirstStepMovesByTheFractionOfTheDistanceLeft) {
    kvl::Timer clock;
    ChildTimer& game = manager->game();
    manager->ramp_multiplier(&game, 0.0f, 1.0f, &clock);
    clock.advance(0.25f);
    manager->update_ramps();
    EXPECT_FLOAT_EQ(game.multiplier(), 0.75f);
    clock.advance(0.25f);
    manager->update_ramps();
    EXPECT_FLOAT_EQ(game.multiplier(), 0.75f - 0.75f * (0.25f / 0.75f));
}

TEST_F(TimerManagerTest, RampUpHoldsTheFloorFirst) {
    kvl::Timer clock;
    ChildTimer& game = manager->game();
    game.set_multiplier(0.0f);
    manager->ramp_multiplier(&game, 1.0f, 10.0f, &clock);
    clock.advance(0.1f);
    manager->update_ramps();
    EXPECT_FLOAT_EQ(game.multiplier(), 0.03f);
    // Other timers have no floor.
    ChildTimer& pausable = manager->pausable();
    pausable.set_multiplier(0.0f);
    manager->ramp_multiplier(&pausable, 1.0f, 10.0f, &clock);
    manager->update_ramps();
    EXPECT_FLOAT_EQ(pausable.multiplier(), 0.01f);
}

TEST_F(TimerManagerTest, RampLongerStepThanDurationSetsTheTargetAtOnce) {
    kvl::Timer clock;
    manager->ramp_multiplier(&manager->pausable(), 0.5f, 0.2f, &clock);
    clock.advance(0.3f);
    manager->update_ramps();
    EXPECT_EQ(manager->pausable().multiplier(), 0.5f);
}

TEST_F(TimerManagerTest, RampIsRemovedWithItsTargetOrClock) {
    auto clock = std::make_unique<kvl::Timer>();
    auto target = std::make_unique<ChildTimer>(&manager->main(), true);
    manager->ramp_multiplier(target.get(), 0.0f, 1.0f, clock.get());
    manager->ramp_multiplier(&manager->game(), 0.0f, 1.0f, clock.get());
    EXPECT_EQ(manager->ramps().size(), 2u);
    target.reset();
    EXPECT_EQ(manager->ramps().size(), 1u);
    clock.reset();
    EXPECT_TRUE(manager->ramps().empty());
    manager->update_ramps(); // nothing left to touch a dead timer
    EXPECT_EQ(manager->ramp_multiplier(nullptr, 1.0f, 1.0f, &manager->wall()), nullptr);
}

TEST_F(TimerManagerTest, JumpOfOneHour) {
    manager->game().set_multiplier(2.0f);
    manager->jump(1.0f);
    for (kvl::Timer* t : {&manager->wall(), &manager->wall_running(), &manager->main()}) {
        EXPECT_NEAR(t->time(), 3600.0333, 1e-4);
        EXPECT_FLOAT_EQ(t->delta(), 1.0f / 30.0f);
    }
    EXPECT_NEAR(manager->pausable().time(), 3600.0333, 1e-4);
    EXPECT_NEAR(manager->game().time(), 7200.0667, 1e-3);
}

TEST_F(TimerManagerTest, ResetOfARoot) {
    manager->main().advance(4.0f);
    manager->main().reset();
    EXPECT_EQ(manager->main().time(), 0.0);
    EXPECT_EQ(manager->pausable().time(), 0.0);
    EXPECT_EQ(manager->game().time(), 0.0);
}

TEST_F(TimerManagerTest, LingerWithoutConsoleOnlyFlushes) {
    ASSERT_EQ(kvl::ConsoleServer::instance(), nullptr);
    kvl::flush_logs_and_linger();
    EXPECT_EQ(manager->frame_count(), 0);
}

TEST_F(TimerManagerTest, LingerWithConsoleWaitsTwoSecondsOfWallTime) {
    kvl::ConsoleServerOptions options;
    options.port = 0;
    kvl::ConsoleServer console(0.0f, false, options);
    kvl::flush_logs_and_linger();
    EXPECT_GE(static_cast<float>(manager->wall().time()), 2.0f);
}

TEST(RampedValue, GlobalClocksRunWithGameTime) {
    std::unique_ptr<TimerManager> manager(new TimerManager());
    kvl::make_global_timer();
    const kvl::RampedValue game = kvl::global_game_clock();
    manager->main().advance(1.5f);
    EXPECT_FLOAT_EQ(game.value(), 1.5f);
    manager->animation_root().advance(0.5f);
    EXPECT_FLOAT_EQ(kvl::global_game_animation_clock().value(), 0.5f);
}

TEST(RampedValue, StopsAtTargetWrapsAndOutlivesItsClock) {
    auto clock = std::make_unique<kvl::Timer>();
    kvl::RampedValue v;
    v.clock.set(clock.get());
    v.start_value = 1.0f;
    v.speed = 2.0f;
    clock->advance(1.0f);
    EXPECT_FLOAT_EQ(v.value(), 3.0f);
    v.has_target = true;
    v.target = 2.0f;
    EXPECT_FLOAT_EQ(v.value(), 2.0f);
    v.has_target = false;
    v.wrap = true;
    v.wrap_min = 0.0f;
    v.wrap_max = 2.5f;
    EXPECT_FLOAT_EQ(v.value(), 0.5f);
    v.stopped = true;
    EXPECT_FLOAT_EQ(v.value(), 1.0f);
    v.stopped = false;
    clock.reset();
    EXPECT_FLOAT_EQ(v.value(), 1.0f);
}

} // namespace
