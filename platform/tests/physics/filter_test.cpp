// Which shapes meet: the physics scene's group table and its groups-mask
// filter (OR, OR, SWAP_AND with the constants at zero, true passes).
#include "physics_test_support.h"

namespace {

class CollisionFilter : public physics_test::PhysicsFixture {
protected:
    // A dynamic box falls onto a static one: does it stop there?
    bool stopsOnFloor(NxShapeDesc& floorShape, NxShapeDesc& fallingShape) {
        NxActor* floor = actor({0, 0, 0}, floorShape, 0);
        NxActor* falling = actor({0, 0, 1.5f}, fallingShape, 1);
        step(60);
        const bool stopped = falling->getGlobalPosition().z > 0.5f;
        scene->releaseActor(*falling);
        scene->releaseActor(*floor);
        return stopped;
    }
};

TEST_F(CollisionFilter, GroupTableOfThePhysicsScene) {
    // Minor bodies (1) do not meet one another, nor do the shapes of group 2;
    // parked (4) and disabled (5) shapes meet nothing of groups 0 to 5.
    scene->setGroupCollisionFlag(1, 1, false);
    scene->setGroupCollisionFlag(2, 2, false);
    for (NxCollisionGroup g = 0; g <= 5; ++g) {
        scene->setGroupCollisionFlag(4, g, false);
        scene->setGroupCollisionFlag(5, g, false);
    }
    const struct {
        NxCollisionGroup a, b;
        bool meet;
    } cases[] = {{0, 0, true}, {0, 1, true}, {1, 0, true}, {1, 1, false}, {2, 2, false}, {1, 2, true},
                 {0, 4, false}, {4, 0, false}, {4, 4, false}, {5, 3, false}, {3, 5, false}, {0, 6, true},
                 {6, 4, true}, {3, 3, true}};
    for (const auto& c : cases) {
        NxBoxShapeDesc floor, falling;
        floor.dimensions = {2, 2, 0.5f};
        falling.dimensions = {0.5f, 0.5f, 0.5f};
        floor.group = c.a;
        falling.group = c.b;
        EXPECT_EQ(stopsOnFloor(floor, falling), c.meet) << c.a << " with " << c.b;
    }
}

TEST_F(CollisionFilter, GroupsMaskTable) {
    scene->setFilterOps(NX_FILTEROP_OR, NX_FILTEROP_OR, NX_FILTEROP_SWAP_AND);
    scene->setFilterBool(true);
    scene->setFilterConstant0(NxGroupsMask());
    scene->setFilterConstant1(NxGroupsMask());
    // Two shapes meet when the first two words of one share a bit with the
    // last two of the other, either way round.
    const struct {
        NxGroupsMask a, b;
        bool meet;
    } cases[] = {
        {{1, 0, 0, 0}, {0, 0, 1, 0}, true},   {{0, 0, 1, 0}, {1, 0, 0, 0}, true},
        {{0, 4, 0, 0}, {0, 0, 0, 4}, true},   {{0, 0, 0, 8}, {0, 8, 0, 0}, true},
        {{1, 0, 0, 0}, {1, 0, 0, 0}, false},  {{1, 0, 0, 0}, {0, 0, 2, 0}, false},
        {{1, 0, 0, 0}, {0, 0, 0, 1}, false},  {{0, 0, 1, 1}, {0, 0, 1, 1}, false},
        {{0, 0, 0, 0}, {0, 0, 0, 0}, false},  {{3, 0, 0, 0}, {0, 0, 6, 0}, true},
    };
    for (const auto& c : cases) {
        NxBoxShapeDesc floor, falling;
        floor.dimensions = {2, 2, 0.5f};
        falling.dimensions = {0.5f, 0.5f, 0.5f};
        floor.groupsMask = c.a;
        falling.groupsMask = c.b;
        EXPECT_EQ(stopsOnFloor(floor, falling), c.meet)
            << c.a.bits0 << "," << c.a.bits1 << "," << c.a.bits2 << "," << c.a.bits3 << " with " << c.b.bits0 << ","
            << c.b.bits1 << "," << c.b.bits2 << "," << c.b.bits3;
    }
}

TEST_F(CollisionFilter, ChildrenOfOneActorAreFilteredOneByOne) {
    scene->setGroupCollisionFlag(0, 3, false);
    // The floor: one child in group 3 (which the ball passes) at the top, one in
    // group 0 below it.
    NxBoxShapeDesc upper, lower;
    upper.dimensions = lower.dimensions = {2, 2, 0.25f};
    upper.group = 3;
    upper.localPose.t = {0, 0, 0};
    lower.localPose.t = {0, 0, -2};
    NxActorDesc desc;
    desc.shapes = {&upper, &lower};
    scene->createActor(desc);
    NxActor* ball = sphere({0, 0, 2}, 0.5f, 1);
    step(120);
    EXPECT_NEAR(ball->getGlobalPosition().z, -2 + 0.25f + 0.5f, 0.03f);
}

TEST_F(CollisionFilter, MaskChangeTakesEffectAtTheNextStep) {
    scene->setFilterOps(NX_FILTEROP_OR, NX_FILTEROP_OR, NX_FILTEROP_SWAP_AND);
    scene->setFilterBool(true);
    NxBoxShapeDesc floorShape;
    floorShape.dimensions = {2, 2, 0.5f};
    floorShape.groupsMask = {1, 0, 1, 0};
    NxActor* floor = actor({0, 0, 0}, floorShape, 0);
    NxSphereShapeDesc ballShape;
    ballShape.radius = 0.5f;
    ballShape.groupsMask = {1, 0, 1, 0};
    NxActor* ball = actor({0, 0, 2}, ballShape, 1);
    step(90);
    ASSERT_NEAR(ball->getGlobalPosition().z, 1.0f, 0.03f);
    floor->getShapes()[0]->setGroupsMask({2, 0, 2, 0});
    ball->wakeUp();
    step(60);
    EXPECT_LT(ball->getGlobalPosition().z, 0.0f);
}

// A ball at rest on a floor, both of group 0 and with zero masks, under
// OR, OR, AND with false passing (shapes meet unless their masks share a
// bit): moving the floor to a group the table keeps from 0, or giving both
// shapes a shared mask bit, drops the ball through at the next steps.
TEST_F(CollisionFilter, GroupOrMaskGivenAfterCreationPartsTheShapes) {
    scene->setFilterOps(NX_FILTEROP_OR, NX_FILTEROP_OR, NX_FILTEROP_AND);
    scene->setFilterBool(false);
    scene->setGroupCollisionFlag(0, 6, false);
    const struct {
        const char* change;
        NxCollisionGroup floorGroup;
        NxGroupsMask mask;
    } cases[] = {{"floor to group 6", 6, {}}, {"both masks bit 1", 0, {1, 0, 0, 0}}};
    for (const auto& c : cases) {
        NxBoxShapeDesc floorShape;
        floorShape.dimensions = {2, 2, 0.5f};
        NxActor* floor = actor({0, 0, 0}, floorShape, 0);
        NxActor* ball = sphere({0, 0, 2}, 0.5f, 1);
        step(90);
        ASSERT_NEAR(ball->getGlobalPosition().z, 1.0f, 0.03f) << c.change;
        NxShape& floorOnly = *floor->getShapes()[0];
        if (c.floorGroup != 0)
            floorOnly.setGroup(c.floorGroup);
        if (c.mask.bits0 != 0) {
            floorOnly.setGroupsMask(c.mask);
            ball->getShapes()[0]->setGroupsMask(c.mask);
        }
        ball->wakeUp();
        step(60);
        EXPECT_LT(ball->getGlobalPosition().z, 0.0f) << c.change;
        scene->releaseActor(*ball);
        scene->releaseActor(*floor);
    }
}

// Turning a group pair off in the scene's table parts a pair already at rest
// on each other: the contacts they had go with it.
TEST_F(CollisionFilter, GroupPairTurnedOffPartsShapesAlreadyTouching) {
    NxBoxShapeDesc floorShape;
    floorShape.dimensions = {2, 2, 0.5f};
    floorShape.group = 2;
    actor({0, 0, 0}, floorShape, 0);
    NxSphereShapeDesc ballShape;
    ballShape.radius = 0.5f;
    ballShape.group = 3;
    NxActor* ball = actor({0, 0, 2}, ballShape, 1);
    step(90);
    ASSERT_NEAR(ball->getGlobalPosition().z, 1.0f, 0.03f);
    scene->setGroupCollisionFlag(2, 3, false);
    ball->wakeUp();
    step(60);
    EXPECT_LT(ball->getGlobalPosition().z, 0.0f);
}

} // namespace
