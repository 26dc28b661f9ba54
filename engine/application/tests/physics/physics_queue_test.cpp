// The command queue: at once while no step runs, stored and run in order at
// the fetch otherwise.
#include "physics_fixture.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <cmath>
#include <limits>

namespace {

using physics_test::PhysicsStack;

class PhysicsQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        stack.start();
        ball = stack.sphere({0, 0, 10}, 0.5f, 2.0f);
    }
    // A whole frame of one step: deferred from simulate to the fetch.
    void step() {
        stack.scene->update(1.0f / 60.0f);
        stack.scene->simulate();
    }

    PhysicsStack stack;
    PhysicsQueue& queue = PhysicsQueue::instance();
    NxActor* ball = nullptr;
};

TEST_F(PhysicsQueueTest, ImmediateForceActsAtTheNextStep) {
    ASSERT_TRUE(queue.immediate());
    queue.add_force(ball, NxVec3(0, 0, 60), NX_VELOCITY_CHANGE, true);
    EXPECT_EQ(queue.num_items(), 0u);
    step();
    EXPECT_NEAR(ball->getLinearVelocity().z, 60.0f - 9.81f / 60.0f, 1e-3f);
}

TEST_F(PhysicsQueueTest, DeferredItemsRunInOrderAtTheFetch) {
    queue.set_immediate(false);
    queue.add_force(ball, NxVec3(0, 0, 60), NX_VELOCITY_CHANGE, true);
    queue.set_global_position(ball, NxVec3(1, 0, 10));
    queue.set_global_position(ball, NxVec3(2, 0, 10));
    EXPECT_EQ(queue.num_items(), 3u);
    EXPECT_FLOAT_EQ(ball->getLinearVelocity().z, 0.0f);
    EXPECT_FLOAT_EQ(ball->getGlobalPosition().x, 0.0f);
    stack.scene->fetch_results();
    EXPECT_TRUE(queue.immediate());
    EXPECT_EQ(queue.num_items(), 0u);
    // The second position wins.
    EXPECT_FLOAT_EQ(ball->getGlobalPosition().x, 2.0f);
    step();
    EXPECT_NEAR(ball->getLinearVelocity().z, 60.0f - 9.81f / 60.0f, 1e-3f);
}

TEST_F(PhysicsQueueTest, BadForceThrowsInBothModes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (bool immediate : {true, false}) {
        queue.set_immediate(immediate);
        for (const NxVec3& force : {NxVec3(nan, 0, 0), NxVec3(0, 0, inf), NxVec3(0, -inf, 0)}) {
            try {
                queue.add_force(ball, force, NX_FORCE, true);
                FAIL() << "a force that is not finite";
            } catch (const kvl::ErrorWithCStack& error) {
                const std::string text = error.what();
                EXPECT_NE(text.find("engine/application/source/physics/physics"), std::string::npos) << text;
                EXPECT_NE(text.find("kvl::nice(v) bad force"), std::string::npos) << text;
            }
        }
        EXPECT_EQ(queue.num_items(), 0u);
    }
    queue.set_immediate(true);
}

TEST_F(PhysicsQueueTest, UnknownKindsThrowAndUnmadeKindsRun) {
    for (int kind : {0, 50, -1}) {
        PhysicsQueue::Item item;
        item.kind = kind;
        try {
            item.execute();
            FAIL() << kind;
        } catch (const kvl::ErrorWithCStack& error) {
            EXPECT_NE(std::string(error.what()).find("false Unknown item in physics queue " + std::to_string(kind)),
                      std::string::npos)
                << error.what();
        }
    }
    // 13 and 14: kinematic moves, reached at the step's end.
    ball->raiseBodyFlag(NX_BF_KINEMATIC);
    PhysicsQueue::Item move;
    move.kind = 13;
    move.actor = ball;
    move.vector_a = NxVec3(3, 0, 10);
    PhysicsQueue::Item turn;
    turn.kind = 14;
    turn.actor = ball;
    turn.quaternion = NxQuat(0, 0, std::sin(0.5f), std::cos(0.5f));
    queue.push(move);
    queue.push(turn);
    step();
    EXPECT_NEAR(ball->getGlobalPosition().x, 3.0f, 1e-4f);
    EXPECT_NEAR(ball->getGlobalOrientationQuat().z, std::sin(0.5f), 1e-4f);

    // 25 is the capsule radius again.
    NxCapsuleShapeDesc capsule;
    capsule.radius = 0.2f;
    capsule.height = 1.0f;
    NxActor* rod = stack.actor({5, 0, 10}, capsule, 1.0f);
    PhysicsQueue::Item radius;
    radius.kind = 25;
    radius.shape = rod->getShapes()[0];
    radius.float_a = 0.7f;
    queue.push(radius);
    EXPECT_FLOAT_EQ(rod->getShapes()[0]->isCapsule()->getRadius(), 0.7f);
}

// An item added while the stored ones run: the library's complaint about a
// bad item reaches the log, whose line sink queues one more.
namespace queue_during_run {
NxActor* target = nullptr;
int added = 0;
void add_on_complaint(const std::string&, const std::string& line) {
    if (added == 0 && line.find("not kinematic") != std::string::npos) {
        ++added;
        PhysicsQueue::instance().set_global_position(target, NxVec3(5, 0, 30));
    }
}
} // namespace queue_during_run

TEST_F(PhysicsQueueTest, ItemsAddedDuringARunRunLast) {
    NxActor* other = stack.sphere({5, 0, 10}, 0.5f, 1.0f);
    queue_during_run::target = other;
    queue_during_run::added = 0;
    queue.set_immediate(false);
    queue.move_global_pose(ball, NxMat34()); // the ball is not kinematic: a complaint
    queue.set_global_position(other, NxVec3(5, 0, 20));
    kvl::set_console_line_sink(&queue_during_run::add_on_complaint);
    stack.scene->fetch_results();
    kvl::set_console_line_sink(nullptr);
    EXPECT_EQ(queue_during_run::added, 1);
    // The added item ran in the same pass, after the one queued before it.
    EXPECT_FLOAT_EQ(other->getGlobalPosition().z, 30.0f);
    EXPECT_EQ(queue.num_items(), 0u);
    EXPECT_TRUE(queue.immediate());
}

TEST_F(PhysicsQueueTest, JointDescriptionsAreTheQueuesOwnCopies) {
    NxActor* anchor = stack.box({0, 0, 20}, {0.5f, 0.5f, 0.5f});
    NxD6JointDesc desc;
    desc.actor[0] = anchor;
    desc.actor[1] = ball;
    NxJoint* joint = stack.scene->scene()->createJoint(desc);
    ASSERT_NE(joint, nullptr);
    queue.set_immediate(false);
    {
        NxD6JointDesc changed = desc;
        changed.maxForce = 123.0f;
        queue.load_joint_description(joint, changed);
    } // the caller's description is gone before the run
    stack.scene->fetch_results();
    NxD6JointDesc now;
    joint->saveToDesc(now);
    EXPECT_FLOAT_EQ(now.maxForce, 123.0f);
}

} // namespace
