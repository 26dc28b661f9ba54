#include "korvelx/utility/timers/timer.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace {

using kvl::ChildTimer;
using kvl::Timer;

TEST(Timer, ChildStepIsScaledClampedAndStoppedWhilePaused) {
    struct Case {
        float multiplier, max_step, min_step;
        bool paused;
        float expected;
    };
    const float none = std::numeric_limits<float>::max();
    for (const Case& c : {Case{2.0f, none, 0.0f, false, 0.2f}, Case{2.0f, 0.15f, 0.0f, false, 0.15f},
                          Case{2.0f, none, 0.0f, true, 0.0f}, Case{0.1f, none, 0.05f, false, 0.05f},
                          // Above max_step wins even when min_step is larger.
                          Case{2.0f, 0.15f, 0.5f, false, 0.15f}}) {
        Timer main;
        ChildTimer game(&main, true);
        game.set_multiplier(c.multiplier);
        game.set_max_step(c.max_step);
        game.set_min_step(c.min_step);
        if (c.paused)
            game.pause();
        main.advance(0.1f);
        EXPECT_FLOAT_EQ(game.delta(), c.expected) << c.multiplier << " " << c.max_step << " " << c.min_step;
        EXPECT_FLOAT_EQ(static_cast<float>(game.time()), c.expected);
    }
}

TEST(Timer, PausingTheParentStopsTheChildAndShowsThroughIsPaused) {
    Timer main;
    ChildTimer pausable(&main, true);
    ChildTimer game(&pausable, true);
    pausable.pause();
    main.advance(0.5f);
    EXPECT_EQ(game.time(), 0.0);
    EXPECT_TRUE(game.is_paused());
    EXPECT_FALSE(game.paused_flag());
    pausable.play();
    main.advance(0.5f);
    EXPECT_FLOAT_EQ(static_cast<float>(game.time()), 0.5f);
    EXPECT_FALSE(game.is_paused());
}

TEST(Timer, ChildWithoutParentIsNotPaused) {
    ChildTimer orphan(nullptr, true);
    EXPECT_FALSE(orphan.is_paused());
    ChildTimer detached;
    EXPECT_FALSE(detached.is_paused());
    detached.pause();
    EXPECT_TRUE(detached.is_paused());
}

TEST(Timer, AttachingFollowsTheParentsTimeAndDelta) {
    Timer main;
    main.advance(2.5f);
    ChildTimer follower(&main, true);
    EXPECT_EQ(follower.time(), 2.5);
    EXPECT_EQ(follower.delta(), 2.5f);
    ChildTimer own(&main, false);
    EXPECT_EQ(own.time(), 0.0);
    EXPECT_EQ(own.delta(), 2.5f);

    Timer other;
    follower.set_parent(&other);
    EXPECT_TRUE(main.children().size() == 1 && main.children()[0] == static_cast<kvl::ChildTimerBase*>(&own));
    EXPECT_EQ(follower.time(), 0.0);
}

TEST(Timer, ResetSetsFollowingChildrenToZero) {
    Timer main;
    ChildTimer follower(&main, true);
    ChildTimer grandchild(&follower, true);
    ChildTimer own(&main, false);
    main.advance(3.0f);
    main.reset();
    EXPECT_EQ(main.time(), 0.0);
    EXPECT_EQ(follower.time(), 0.0);
    EXPECT_EQ(grandchild.time(), 0.0);
    EXPECT_EQ(own.time(), 3.0);
}

TEST(Timer, DestroyingEitherSideLeavesNoDanglingLink) {
    auto parent = std::make_unique<Timer>();
    auto child = std::make_unique<ChildTimer>(parent.get(), true);
    {
        ChildTimer short_lived(parent.get(), true);
        EXPECT_EQ(parent->children().size(), 2u);
    }
    EXPECT_EQ(parent->children().size(), 1u);
    parent.reset();
    EXPECT_EQ(child->parent(), nullptr);
    EXPECT_FALSE(child->is_paused());
}

TEST(Timer, TypeIds) {
    Timer t;
    ChildTimer c;
    EXPECT_EQ(t.type_id(), 0xEFB47773u);
    EXPECT_EQ(c.type_id(), 0xD2533B05u);
    EXPECT_TRUE(c.is_a(0xEFB47773u));
    EXPECT_TRUE(c.is_a(0x0024AA91u));
    EXPECT_FALSE(t.is_a(0xD2533B05u));
}

} // namespace
