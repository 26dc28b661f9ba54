// A unit simulated elsewhere following its samples: velocity and its decay,
// the rotation weight after each sample, and the mover left and taken back
// when the unit drifts from the samples.
#include "network/units/position_synchronizer.h"
#include "world/unit.h"

#include "korvelx/utility/timers/timer_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace position_synchronizer_test {

const kvl::GQuat identity(0.0f, 0.0f, 0.0f, 1.0f);
constexpr float step = 1.0f / 60.0f;

// A mover, active while enabled; whether it may take the unit back is the
// test's choice.
class TestMover : public PositionSyncMover {
public:
    bool active() const override { return on; }
    bool enabled() const override { return on; }
    void set_enabled(bool enabled) override { on = enabled; }
    bool may_activate() override { return allowed; }
    bool on = true;
    bool allowed = true;
};

class PositionSynchronizerTest : public ::testing::Test {
protected:
    PositionSynchronizerTest() : game(kvl::TimerManager::instance()->game()), start_time(game.time()) {}
    ~PositionSynchronizerTest() override {
        game.advance(0.0f);
        game.sync(static_cast<float>(start_time));
    }
    // A frame of game time, then the synchronizer's update.
    void frame(UnitPositionSynchronizer& synchronizer) {
        game.advance(step);
        synchronizer.update(step);
    }

    kvl::ChildTimer& game;
    double start_time;
    Unit unit{kvl::idstring("walker"), 0, 7};
};

TEST_F(PositionSynchronizerTest, TwoSamplesGiveAVelocityThatDecaysBetweenSamples) {
    CharacterPositionSynchronizer synchronizer(unit, false);
    EXPECT_TRUE(synchronizer.is_finished()) << "no sample yet";
    synchronizer.receive(kvl::Vector3(0.0f, 0.0f, 0.0f), identity, 10.0f);
    EXPECT_EQ(synchronizer.velocity().length(), 0.0f);
    synchronizer.receive(kvl::Vector3(100.0f, 0.0f, 0.0f), identity, 10.5f);
    EXPECT_FLOAT_EQ(synchronizer.velocity().x, 200.0f);
    // The same time stamp again, and an older one, are dropped.
    synchronizer.receive(kvl::Vector3(900.0f, 0.0f, 0.0f), identity, 10.5f);
    synchronizer.receive(kvl::Vector3(900.0f, 0.0f, 0.0f), identity, 10.2f);
    EXPECT_FLOAT_EQ(synchronizer.velocity().x, 200.0f);
    for (int i = 0; i < 60; ++i)
        synchronizer.update(step);
    // 200 × e^-1.5
    EXPECT_NEAR(synchronizer.velocity().x, 44.626f, 0.05f);
    EXPECT_FALSE(synchronizer.is_finished()) << "still moving, 60 updates after its sample";
}

TEST_F(PositionSynchronizerTest, TheUnitBlendsAFifthOfTheWayEachFrameWithoutAMover) {
    CharacterPositionSynchronizer synchronizer(unit, false);
    synchronizer.receive(kvl::Vector3(100.0f, 0.0f, 0.0f), identity, 1.0f);
    synchronizer.update(step);
    EXPECT_FLOAT_EQ(unit.position().x, 20.0f);
    synchronizer.update(step);
    EXPECT_FLOAT_EQ(unit.position().x, 36.0f);
}

TEST_F(PositionSynchronizerTest, TheRotationWeightGrowsByAFifthUpToOne) {
    CharacterPositionSynchronizer synchronizer(unit, true);
    const float expected[] = {0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 1.0f, 1.0f};
    const kvl::GQuat turned(0.0f, 0.0f, std::sin(0.5f), std::cos(0.5f));
    synchronizer.receive(kvl::Vector3(), turned, 1.0f);
    for (float weight : expected) {
        synchronizer.update(step);
        EXPECT_FLOAT_EQ(synchronizer.rotation_weight(), weight);
    }
    // From the fifth update on the unit takes the sample's rotation.
    EXPECT_NEAR(unit.rotation().z, turned.z, 1e-5f);
    EXPECT_NEAR(unit.rotation().w, turned.w, 1e-5f);
    // A new sample starts the weight over.
    synchronizer.receive(kvl::Vector3(), identity, 2.0f);
    synchronizer.update(step);
    EXPECT_FLOAT_EQ(synchronizer.rotation_weight(), 0.2f);
}

// The unit's own place is held apart from the samples (as a mover stuck on
// a wall would), 90 units away: after 1.5 s the mover is left, and once the
// unit comes within 30 units it is taken back.
TEST_F(PositionSynchronizerTest, ADriftAboveEightyLeavesTheMoverAfterASecondAndAHalf) {
    auto mover = std::make_unique<TestMover>();
    TestMover& held = *mover;
    CharacterPositionSynchronizer synchronizer(unit, false, std::move(mover));
    const kvl::Vector3 sample(90.0f, 0.0f, 0.0f);
    float seconds = 0.0f;
    float sample_time = 1.0f;
    while (held.on && seconds < 3.0f) {
        // The stuck unit, and fresh samples where the other machine has it.
        unit.set_position(kvl::Vector3());
        sample_time += step;
        synchronizer.receive(sample, identity, sample_time);
        frame(synchronizer);
        seconds += step;
        if (held.on) {
            EXPECT_TRUE(synchronizer.drifting()) << seconds;
        }
    }
    EXPECT_FALSE(held.on);
    EXPECT_NEAR(seconds, 1.5f, 2.5f * step);
    EXPECT_FALSE(synchronizer.drifting());

    // Blending brings it in; not taken back while the mover refuses.
    held.allowed = false;
    for (int i = 0; i < 40; ++i)
        frame(synchronizer);
    EXPECT_LT((unit.position() - sample).length(), 30.0f);
    EXPECT_FALSE(held.on);
    held.allowed = true;
    frame(synchronizer);
    EXPECT_TRUE(held.on);
}

TEST_F(PositionSynchronizerTest, ADriftThatNarrowsBelowEightyEnds) {
    auto mover = std::make_unique<TestMover>();
    TestMover& held = *mover;
    CharacterPositionSynchronizer synchronizer(unit, false, std::move(mover));
    synchronizer.receive(kvl::Vector3(90.0f, 0.0f, 0.0f), identity, 1.0f);
    unit.set_position(kvl::Vector3());
    frame(synchronizer);
    EXPECT_TRUE(synchronizer.drifting());
    // The samples come towards the unit: the segment narrows to 70.
    synchronizer.receive(kvl::Vector3(70.0f, 0.0f, 0.0f), identity, 1.1f);
    unit.set_position(kvl::Vector3(-20.0f, 0.0f, 0.0f));
    frame(synchronizer);
    EXPECT_FALSE(synchronizer.drifting());
    EXPECT_TRUE(held.on);
}

} // namespace position_synchronizer_test
