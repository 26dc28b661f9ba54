// What the scene tells its callbacks: first touches, sleep and wake, broken joints.
#include "physics_test_support.h"

namespace {

struct Touches : NxUserContactReport {
    void onContactNotify(NxContactPair& pair, NxU32 events) override {
        pairs.push_back(pair);
        this->events.push_back(events);
    }
    std::vector<NxContactPair> pairs;
    std::vector<NxU32> events;
};

struct Notices : NxUserNotify {
    bool onJointBreak(NxReal, NxJoint& joint) override {
        broken.push_back(&joint);
        return false;
    }
    void onWake(NxActor** actors, NxU32 count) override { woke.insert(woke.end(), actors, actors + count); }
    void onSleep(NxActor** actors, NxU32 count) override { slept.insert(slept.end(), actors, actors + count); }
    std::vector<NxJoint*> broken;
    std::vector<NxActor*> woke, slept;
};

class SceneNotices : public physics_test::PhysicsFixture {
protected:
    void SetUp() override {
        PhysicsFixture::SetUp();
        NxSceneDesc desc = sceneDesc(0);
        desc.userContactReport = &touches;
        desc.userNotify = &notices;
        sdk->releaseScene(*scene);
        scene = sdk->createScene(desc);
    }
    Touches touches;
    Notices notices;
};

TEST_F(SceneNotices, StartTouchOncePerPairWithItsFirstPoint) {
    scene->setActorGroupPairFlags(0, 1, NX_NOTIFY_ON_START_TOUCH);
    NxActor* floor = box({0, 0, 0}, {3, 3, 0.5f}, 0);
    floor->setGroup(1);
    NxActor* a = sphere({-1, 0, 1.5f}, 0.5f, 1);
    NxActor* b = sphere({1, 0, 2.5f}, 0.5f, 1);
    // Group 2 has no notify flags with the floor's group.
    NxActor* quiet = sphere({0, 1.5f, 1.5f}, 0.5f, 1);
    quiet->setGroup(2);
    step(180);
    ASSERT_EQ(touches.pairs.size(), 2u);
    std::set<NxActor*> seen;
    for (size_t i = 0; i < touches.pairs.size(); ++i) {
        const NxContactPair& pair = touches.pairs[i];
        EXPECT_EQ(touches.events[i], NxU32(NX_NOTIFY_ON_START_TOUCH));
        NxActor* ball = pair.actors[0] == floor ? pair.actors[1] : pair.actors[0];
        seen.insert(ball);
        EXPECT_TRUE(pair.actors[0] == floor || pair.actors[1] == floor);
        EXPECT_EQ(pair.shapes[pair.actors[0] == floor ? 0 : 1], floor->getShapes()[0]);
        EXPECT_EQ(pair.shapes[pair.actors[0] == floor ? 1 : 0], ball->getShapes()[0]);
        ASSERT_TRUE(pair.hasPoint);
        // The point lies on the floor's top under the ball, the normal along z,
        // pointing from the second actor to the first.
        EXPECT_NEAR(pair.point.z, 0.5f, 0.03f);
        EXPECT_NEAR(pair.point.x, ball->getGlobalPosition().x, 0.03f);
        EXPECT_NEAR(std::fabs(pair.normal.z), 1.0f, 1e-3f);
        EXPECT_GT(pair.normal.dot(pair.actors[0]->getGlobalPosition() - pair.actors[1]->getGlobalPosition()), 0);
    }
    EXPECT_EQ(seen, (std::set<NxActor*>{a, b}));
}

TEST_F(SceneNotices, RestingBodySleepsAndAForceWakesIt) {
    box({0, 0, 0}, {3, 3, 0.5f}, 0);
    NxActor* ball = sphere({0, 0, 1.0f}, 0.5f, 1);
    int frames = 0;
    while (!ball->isSleeping() && frames < 600) {
        step();
        ++frames;
    }
    ASSERT_TRUE(ball->isSleeping()) << "after " << frames << " frames";
    EXPECT_EQ(notices.slept, std::vector<NxActor*>{ball});
    EXPECT_TRUE(notices.woke.empty());
    // Without waking, a sleeping actor takes no force.
    ball->addForce({100, 0, 0}, NX_IMPULSE, false);
    step();
    EXPECT_TRUE(ball->isSleeping());
    ball->addForce({1, 0, 0}, NX_IMPULSE);
    EXPECT_FALSE(ball->isSleeping());
    step();
    EXPECT_EQ(notices.woke, std::vector<NxActor*>{ball});
    EXPECT_GT(ball->getLinearVelocity().x, 0.5f);
}

TEST_F(SceneNotices, WeakJointBreaksStrongOneHolds) {
    const struct {
        NxReal maxForce;
        bool breaks;
    } cases[] = {{5.0f, true}, {1000.0f, false}};
    for (const auto& c : cases) {
        notices.broken.clear();
        // A 2 kg box hangs from the world on a locked joint: 19.6 N on it.
        NxActor* weight = box({0, 0, 5}, {0.25f, 0.25f, 0.25f}, 2);
        NxD6JointDesc desc;
        desc.actor[0] = nullptr;
        desc.actor[1] = weight;
        desc.xMotion = desc.yMotion = desc.zMotion = NX_D6JOINT_MOTION_LOCKED;
        desc.swing1Motion = desc.swing2Motion = desc.twistMotion = NX_D6JOINT_MOTION_LOCKED;
        desc.setGlobalAnchor({0, 0, 5.25f});
        desc.maxForce = c.maxForce;
        desc.maxTorque = c.maxForce;
        int tag = 7;
        desc.userData = &tag;
        NxJoint* joint = scene->createJoint(desc);
        ASSERT_NE(joint, nullptr);
        EXPECT_EQ(joint->userData, &tag);
        step(60);
        if (c.breaks) {
            EXPECT_EQ(notices.broken, std::vector<NxJoint*>{joint});
            EXPECT_EQ(joint->getState(), NX_JS_BROKEN);
            EXPECT_LT(weight->getGlobalPosition().z, 4.0f);
        } else {
            EXPECT_TRUE(notices.broken.empty());
            EXPECT_EQ(joint->getState(), NX_JS_SIMULATING);
            EXPECT_NEAR(weight->getGlobalPosition().z, 5.0f, 0.02f);
        }
        scene->releaseJoint(*joint);
        scene->releaseActor(*weight);
    }
}

TEST_F(SceneNotices, JointReloadFreesAnAxis) {
    NxActor* weight = box({0, 0, 5}, {0.25f, 0.25f, 0.25f}, 2);
    NxD6JointDesc desc;
    desc.actor[1] = weight;
    desc.xMotion = desc.yMotion = desc.zMotion = NX_D6JOINT_MOTION_LOCKED;
    desc.setGlobalAnchor({0, 0, 5});
    NxJoint* joint = scene->createJoint(desc);
    step(30);
    EXPECT_NEAR(weight->getGlobalPosition().z, 5.0f, 0.02f);
    // Free along the world's z axis (the joint's x axis turned onto it).
    desc.setGlobalAxis({0, 0, 1});
    desc.xMotion = NX_D6JOINT_MOTION_FREE;
    joint->loadFromDesc(desc);
    step(30);
    EXPECT_LT(weight->getGlobalPosition().z, 4.0f);
    EXPECT_NEAR(weight->getGlobalPosition().x, 0.0f, 0.02f);
}

} // namespace
