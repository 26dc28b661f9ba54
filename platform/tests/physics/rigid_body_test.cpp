// Actors under simulation: resting contact, kinematic pushes, force modes,
// actor flags and ignored pairs.
#include "physics_test_support.h"

namespace {

using RigidBody = physics_test::PhysicsFixture;

TEST_F(RigidBody, SphereDroppedOnABoxRestsOnItsTop) {
    box({0, 0, 0}, {2, 2, 0.5f}, 0);
    NxActor* ball = sphere({0, 0, 3}, 0.5f, 1);
    step(180);
    // Top of the box 0.5, plus the radius.
    EXPECT_NEAR(ball->getGlobalPosition().z, 1.0f, sdk->getParameter(NX_SKIN_WIDTH));
    EXPECT_NEAR(ball->getGlobalPosition().x, 0.0f, 1e-3f);
    EXPECT_LT(ball->getLinearVelocity().magnitude(), 0.05f);
}

TEST_F(RigidBody, KinematicActorPushesABox) {
    scene->setGravity({0, 0, 0});
    NxActor* pusher = box({-2, 0, 0}, {0.5f, 0.5f, 0.5f}, 1);
    pusher->raiseBodyFlag(NX_BF_KINEMATIC);
    NxActor* crate = box({0, 0, 0}, {0.5f, 0.5f, 0.5f}, 1);
    for (int frame = 1; frame <= 60; ++frame) {
        pusher->moveGlobalPosition({-2 + 0.05f * frame, 0, 0});
        step();
    }
    // The pusher went where it was sent, and the box was in its way.
    EXPECT_NEAR(pusher->getGlobalPosition().x, 1.0f, 1e-4f);
    EXPECT_GT(crate->getGlobalPosition().x, 1.0f + 0.9f);
}

TEST_F(RigidBody, ForceModesOnATwoKilogramBox) {
    scene->setGravity({0, 0, 0});
    // Forces act over every step of the next simulate, impulses once.
    const struct {
        NxForceMode mode;
        int steps;
        NxReal speed;
    } cases[] = {
        {NX_FORCE, 1, 10.0f / 2 / 60}, {NX_FORCE, 3, 3 * 10.0f / 2 / 60},    {NX_ACCELERATION, 1, 10.0f / 60},
        {NX_ACCELERATION, 3, 3 * 10.0f / 60}, {NX_IMPULSE, 1, 10.0f / 2}, {NX_IMPULSE, 3, 10.0f / 2},
        {NX_VELOCITY_CHANGE, 1, 10.0f},  {NX_VELOCITY_CHANGE, 3, 10.0f},
    };
    for (const auto& c : cases) {
        NxActor* crate = box({0, 0, 0}, {0.5f, 0.5f, 0.5f}, 2);
        crate->addForce({10, 0, 0}, c.mode);
        scene->simulate(c.steps / 60.0f);
        scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
        EXPECT_NEAR(crate->getLinearVelocity().x, c.speed, 1e-4f) << c.mode << " over " << c.steps;
        // Nothing carries over to the next simulate.
        step();
        EXPECT_NEAR(crate->getLinearVelocity().x, c.speed, 1e-4f) << c.mode << " after";
        scene->releaseActor(*crate);
    }
}

// An actor released with a push still pending takes it with it; the pushes
// of the actors that stay reach them, once.
TEST_F(RigidBody, APushPendingOnAReleasedActorGoesWithIt) {
    scene->setGravity({0, 0, 0});
    NxActor* kept = box({0, 0, 0}, {0.5f, 0.5f, 0.5f}, 2);
    NxActor* gone = box({5, 0, 0}, {0.5f, 0.5f, 0.5f}, 2);
    NxActor* later = box({10, 0, 0}, {0.5f, 0.5f, 0.5f}, 2);
    gone->addForce({10, 0, 0}, NX_IMPULSE);
    kept->addForce({10, 0, 0}, NX_IMPULSE);
    scene->releaseActor(*gone);
    later->addForce({0, 4, 0}, NX_IMPULSE);
    step();
    EXPECT_NEAR(kept->getLinearVelocity().x, 5.0f, 1e-4f);
    EXPECT_NEAR(later->getLinearVelocity().y, 2.0f, 1e-4f);
    kept->addForce({-10, 0, 0}, NX_IMPULSE);
    step();
    step();
    EXPECT_NEAR(kept->getLinearVelocity().x, 0.0f, 1e-4f);
    EXPECT_NEAR(later->getLinearVelocity().y, 2.0f, 1e-4f);
}

TEST_F(RigidBody, ForceAtAPositionTurnsTheBox) {
    scene->setGravity({0, 0, 0});
    NxActor* crate = box({0, 0, 0}, {0.5f, 0.5f, 0.5f}, 2);
    crate->addForceAtPos({0, 10, 0}, {0.5f, 0, 0}, NX_IMPULSE);
    step();
    EXPECT_NEAR(crate->getLinearVelocity().y, 5.0f, 1e-4f);
    // Torque impulse 5 about z over the box's inertia (2 kg, 1 m sides: 1/3).
    // (The default angular damping takes a little of it.)
    EXPECT_NEAR(crate->getAngularVelocity().z, 5.0f / (2.0f / 6.0f), 0.05f);
}

TEST_F(RigidBody, CollisionFlagsAndIgnoredPairs) {
    scene->setActorGroupPairFlags(0, 0, NX_NOTIFY_ON_START_TOUCH);
    struct Touches : NxUserContactReport {
        void onContactNotify(NxContactPair&, NxU32) override { ++count; }
        int count = 0;
    };
    const struct {
        const char* name;
        NxU32 actorFlag;
        bool ignorePair;
        bool passesThrough;
        bool touches;
    } cases[] = {
        {"plain", 0, false, false, true},
        {"flag 1: no collision", NX_AF_DISABLE_COLLISION, false, true, false},
        {"flag 2: touch without response", NX_AF_DISABLE_RESPONSE, false, true, true},
        {"ignored pair", 0, true, true, false},
    };
    for (const auto& c : cases) {
        Touches touches;
        NxSceneDesc desc = sceneDesc(0);
        desc.userContactReport = &touches;
        NxScene* own = sdk->createScene(desc);
        std::swap(scene, own);
        scene->setActorGroupPairFlags(0, 0, NX_NOTIFY_ON_START_TOUCH);
        NxActor* floor = box({0, 0, 0}, {2, 2, 0.5f}, 0);
        NxActor* ball = sphere({0, 0, 2}, 0.5f, 1);
        if (c.actorFlag)
            ball->raiseActorFlag(static_cast<NxActorFlag>(c.actorFlag));
        if (c.ignorePair)
            scene->setActorPairFlags(*floor, *ball, NX_IGNORE_PAIR);
        step(90);
        EXPECT_EQ(ball->getGlobalPosition().z < 0, c.passesThrough) << c.name;
        EXPECT_EQ(touches.count, c.touches ? 1 : 0) << c.name;
        std::swap(scene, own);
        sdk->releaseScene(*own);
    }
}

TEST_F(RigidBody, ContinuousCollisionStopsAFastSmallBall) {
    scene->setGravity({0, 0, 0});
    const NxVec3 origin;
    NxSimpleTriangleMesh point;
    point.numVertices = 1;
    point.pointStrideBytes = 12;
    point.points = &origin;
    NxCCDSkeleton* skeleton = sdk->createCCDSkeleton(point);
    // A thin wall, and a ball that crosses it within one step.
    box({0, 0, 0}, {0.02f, 5, 5}, 0);
    const struct {
        bool ccd;
        bool stopped;
    } cases[] = {{false, false}, {true, true}};
    for (const auto& c : cases) {
        sdk->setParameter(NX_CONTINUOUS_CD, c.ccd ? 1.0f : 0.0f);
        NxSphereShapeDesc shape;
        shape.radius = 0.05f;
        shape.ccdSkeleton = skeleton;
        NxActor* ball = actor({-1, 0, 0}, shape, 0.1f);
        ball->setLinearVelocity({300, 0, 0});
        step(2);
        EXPECT_EQ(ball->getGlobalPosition().x < 0, c.stopped) << "ccd " << c.ccd << " at " << ball->getGlobalPosition().x;
        scene->releaseActor(*ball);
    }
}

TEST_F(RigidBody, ShapesAddedAndReleasedLive) {
    scene->setGravity({0, 0, 0});
    NxActor* crate = box({0, 0, 0}, {0.5f, 0.5f, 0.5f}, 0);
    NxBoxShapeDesc extra;
    extra.dimensions = {0.5f, 0.5f, 0.5f};
    extra.localPose.t = {0, 0, 3};
    NxShape* added = crate->createShape(extra);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(crate->getNbShapes(), 2u);
    NxActor* ball = sphere({0, 0, 6}, 0.5f, 1);
    ball->setLinearVelocity({0, 0, -3});
    step(60);
    EXPECT_NEAR(ball->getGlobalPosition().z, 4.0f, 0.05f);
    crate->releaseShape(*added);
    EXPECT_EQ(crate->getNbShapes(), 1u);
    ball->setLinearVelocity({0, 0, -3});
    step(60);
    EXPECT_NEAR(ball->getGlobalPosition().z, 1.0f, 0.05f);
}

TEST_F(RigidBody, MassFromDensityAndCentreOfMassFromTheMassPose) {
    NxBoxShapeDesc shape;
    shape.dimensions = {1, 0.5f, 0.25f};
    NxActorDesc desc;
    desc.shapes.push_back(&shape);
    desc.density = 3;
    NxBodyDesc body;
    desc.body = &body;
    NxActor* fromDensity = scene->createActor(desc);
    EXPECT_NEAR(fromDensity->getMass(), 3 * 2 * 1 * 0.5f, 1e-5f);

    body.mass = 4;
    body.massLocalPose.t = {0.5f, 0, 0};
    desc.globalPose.t = {10, 0, 0};
    NxActor* given = scene->createActor(desc);
    EXPECT_FLOAT_EQ(given->getMass(), 4);
    EXPECT_NEAR(given->getCMassGlobalPosition().x, 10.5f, 1e-5f);
    EXPECT_NEAR(given->getGlobalPosition().x, 10.0f, 1e-5f);
}

// A 10 kg ball at its place on its actor, the actor at its position; the
// description gives nothing of the mass frame.
NxActor* ball_off_its_origin(NxScene& scene, NxReal radius, const NxVec3& on_actor, const NxVec3& at) {
    NxSphereShapeDesc shape;
    shape.radius = radius;
    shape.localPose.t = on_actor;
    NxActorDesc desc;
    desc.shapes.push_back(&shape);
    NxBodyDesc body;
    body.mass = 10;
    desc.body = &body;
    desc.globalPose.t = at;
    return scene.createActor(desc);
}

// Without a mass pose or inertia the shapes place the centre of mass: a ball
// of radius 0.5 m sitting 2 m along x from its actor's origin turns about
// the ball's centre, with a solid sphere's inertia 2/5 m r^2, and a ball
// dropped that way lands on a box and rests there upright instead of
// swinging about the empty origin.
TEST_F(RigidBody, ShapesPlaceTheCentreOfMassWhenNothingIsGiven) {
    box({2, 0, 0}, {2, 2, 0.5f}, 0);
    NxActor* ball = ball_off_its_origin(*scene, 0.5f, {2, 0, 0}, {0, 0, 3});
    ASSERT_NE(ball, nullptr);
    EXPECT_NEAR(ball->getCMassGlobalPosition().x, 2.0f, 1e-5f);
    EXPECT_NEAR(ball->getCMassGlobalPosition().z, 3.0f, 1e-5f);
    EXPECT_NEAR(ball->getMassSpaceInertiaTensor().y, 0.4f * 10 * 0.25f, 1e-4f);
    step(180);
    // The actor keeps its place beside the ball: top of the box 0.5, plus the radius.
    EXPECT_NEAR(ball->getGlobalPosition().x, 0.0f, 1e-3f);
    EXPECT_NEAR(ball->getGlobalPosition().z, 1.0f, sdk->getParameter(NX_SKIN_WIDTH));
    EXPECT_LT(ball->getAngularVelocity().magnitude(), 0.05f);
}

// A joint is given in the actor's frame, whatever the centre of mass: a
// ball 1 m below its actor's origin slides on a joint at that origin, along
// x with turns locked, and a spring drive takes the origin to 0.5 m; the
// ball rides 1 m below it.
TEST_F(RigidBody, AJointHoldsTheActorsOriginWhenTheCentreOfMassLiesElsewhere) {
    NxActor* ball = ball_off_its_origin(*scene, 0.2f, {0, 0, -1}, {0, 0, 5});
    ASSERT_NE(ball, nullptr);
    EXPECT_NEAR(ball->getCMassGlobalPosition().z, 4.0f, 1e-5f);
    NxD6JointDesc slide;
    slide.actor[1] = ball;
    slide.setGlobalAnchor({0, 0, 5});
    slide.setGlobalAxis({1, 0, 0});
    slide.yMotion = slide.zMotion = NX_D6JOINT_MOTION_LOCKED;
    slide.swing1Motion = slide.swing2Motion = slide.twistMotion = NX_D6JOINT_MOTION_LOCKED;
    slide.xDrive.driveType = NX_D6JOINT_DRIVE_POSITION;
    slide.xDrive.spring = 1000;
    slide.xDrive.damping = 200;
    slide.drivePosition = {0.5f, 0, 0};
    ASSERT_NE(scene->createJoint(slide), nullptr);
    step(240);
    EXPECT_NEAR(ball->getGlobalPosition().x, 0.5f, 0.03f);
    EXPECT_NEAR(ball->getGlobalPosition().z, 5.0f, 0.01f);
    EXPECT_NEAR(ball->getCMassGlobalPosition().x, ball->getGlobalPosition().x, 0.02f);
    EXPECT_NEAR(ball->getCMassGlobalPosition().z, 4.0f, 0.01f);
}

// Shapes weigh themselves: a given mass as it stands, else their density
// times the actor's over their volume.
TEST_F(RigidBody, MassFromTheShapesMassesAndDensities) {
    NxSphereShapeDesc weighed;
    weighed.radius = 0.2f;
    weighed.mass = 5;
    NxBoxShapeDesc dense;
    dense.dimensions = {1, 0.5f, 0.25f};
    dense.density = 2;
    NxActorDesc desc;
    desc.shapes = {&weighed, &dense};
    desc.density = 3;
    NxBodyDesc body;
    desc.body = &body;
    EXPECT_NEAR(scene->createActor(desc)->getMass(), 5 + 3 * 2 * (2 * 1 * 0.5f), 1e-4f);
}

TEST_F(RigidBody, WheelShapesKeepWhatIsSet) {
    NxWheelShapeDesc wheel;
    wheel.radius = 0.4f;
    NxActor* car = actor({0, 0, 5}, wheel, 100);
    NxWheelShape* shape = car->getShapes()[0]->isWheel();
    ASSERT_NE(shape, nullptr);
    NxTireFunctionDesc tire;
    tire.stiffnessFactor = 7;
    shape->setMotorTorque(11);
    shape->setBrakeTorque(12);
    shape->setSteerAngle(0.3f);
    shape->setRadius(0.45f);
    shape->setSuspensionTravel(0.2f);
    shape->setInverseWheelMass(0.5f);
    shape->setLateralTireForceFunction(tire);
    shape->setLongitudalTireForceFunction(tire);
    shape->setWheelFlags(3);
    step();
    EXPECT_EQ(shape->getMotorTorque(), 11);
    EXPECT_EQ(shape->getBrakeTorque(), 12);
    EXPECT_FLOAT_EQ(shape->getSteerAngle(), 0.3f);
    EXPECT_FLOAT_EQ(shape->getRadius(), 0.45f);
    EXPECT_FLOAT_EQ(shape->getSuspensionTravel(), 0.2f);
    EXPECT_FLOAT_EQ(shape->getInverseWheelMass(), 0.5f);
    EXPECT_EQ(shape->getLateralTireForceFunction().stiffnessFactor, 7);
    EXPECT_EQ(shape->getLongitudalTireForceFunction().stiffnessFactor, 7);
    EXPECT_EQ(shape->getWheelFlags(), 3u);
}

} // namespace
