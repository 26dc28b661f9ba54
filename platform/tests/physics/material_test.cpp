// Materials meet averaged; the frictionless flag wins. Shape radii change live,
// and actors leaving the scene's bounds stop.
#include "physics_test_support.h"

namespace {

using Materials = physics_test::PhysicsFixture;

TEST_F(Materials, FrictionIsTheAverageOfBothAndFlagSixteenRemovesIt) {
    const struct {
        NxReal floor, box;
        NxU32 flags;
        NxReal friction;
    } cases[] = {{0.0f, 1.0f, 0, 0.5f}, {0.5f, 0.5f, 0, 0.5f}, {0.2f, 0.2f, 0, 0.2f}, {1.0f, 1.0f, NX_MF_DISABLE_FRICTION, 0}};
    for (const auto& c : cases) {
        NxMaterialDesc floorMaterial, boxMaterial;
        floorMaterial.dynamicFriction = floorMaterial.staticFriction = c.floor;
        boxMaterial.dynamicFriction = boxMaterial.staticFriction = c.box;
        boxMaterial.flags = c.flags;
        NxBoxShapeDesc floorShape, boxShape;
        floorShape.dimensions = {50, 50, 0.5f};
        floorShape.materialIndex = scene->createMaterial(floorMaterial)->getMaterialIndex();
        boxShape.dimensions = {0.25f, 0.25f, 0.25f};
        boxShape.materialIndex = scene->createMaterial(boxMaterial)->getMaterialIndex();
        NxActor* floor = actor({0, 0, 0}, floorShape, 0);
        NxActor* slider = actor({0, 0, 0.75f}, boxShape, 1);
        step(10);
        slider->setLinearVelocity({5, 0, 0});
        step(30);
        // Half a second of sliding: v = 5 - mu g t.
        EXPECT_NEAR(slider->getLinearVelocity().x, 5 - c.friction * 9.81f * 0.5f, 0.3f) << c.floor << " " << c.box;
        scene->releaseActor(*slider);
        scene->releaseActor(*floor);
    }
}

TEST_F(Materials, MaterialsAreNumberedAndTheDefaultStays) {
    EXPECT_EQ(scene->getNbMaterials(), 1u);
    NxMaterial* a = scene->createMaterial(NxMaterialDesc());
    NxMaterial* b = scene->createMaterial(NxMaterialDesc());
    EXPECT_EQ(a->getMaterialIndex(), 1);
    EXPECT_EQ(b->getMaterialIndex(), 2);
    scene->releaseMaterial(*a);
    EXPECT_EQ(scene->getMaterialFromIndex(1), nullptr);
    EXPECT_EQ(scene->createMaterial(NxMaterialDesc())->getMaterialIndex(), 1);
    scene->releaseMaterial(*scene->getMaterialFromIndex(0));
    EXPECT_NE(scene->getMaterialFromIndex(0), nullptr);
}

TEST_F(Materials, RadiiChangeLive) {
    scene->setGravity({0, 0, 0});
    NxActor* ball = sphere({0, 0, 0}, 0.5f, 1);
    NxCapsuleShapeDesc capsuleShape;
    capsuleShape.radius = 0.5f;
    capsuleShape.height = 2;
    NxActor* capsule = actor({5, 0, 0}, capsuleShape, 1);
    struct Nearest : NxUserRaycastReport {
        bool onHit(const NxRaycastHit& hit) override {
            distance = hit.distance;
            return false;
        }
        NxReal distance = -1;
    };
    auto down = [&](NxReal x) {
        Nearest nearest;
        scene->raycastAllShapes(NxRay({x, 0, 10}, {0, 0, -1}), nearest, NX_ALL_SHAPES);
        return nearest.distance;
    };
    auto across = [&](NxReal x) {
        Nearest nearest;
        scene->raycastAllShapes(NxRay({x, -10, 0}, {0, 1, 0}), nearest, NX_ALL_SHAPES);
        return nearest.distance;
    };
    EXPECT_NEAR(down(0), 9.5f, 1e-3f);
    // The capsule runs along its local y axis: 1 + 0.5 from its centre.
    EXPECT_NEAR(across(5), 10 - 1.5f, 1e-3f);
    ball->getShapes()[0]->isSphere()->setRadius(1.5f);
    capsule->getShapes()[0]->isCapsule()->setRadius(0.8f);
    EXPECT_NEAR(down(0), 8.5f, 1e-3f);
    EXPECT_NEAR(across(5), 10 - 1.8f, 1e-3f);
    EXPECT_FLOAT_EQ(capsule->getShapes()[0]->isCapsule()->getRadius(), 0.8f);
    step();
    EXPECT_NEAR(down(0), 8.5f, 1e-3f);
}

TEST_F(Materials, ActorLeavingTheSceneBoundsStops) {
    NxBounds3 bounds;
    bounds.set({-10, -10, -10}, {10, 10, 10});
    NxSceneDesc desc = sceneDesc(0);
    desc.maxBounds = &bounds;
    sdk->releaseScene(*scene);
    scene = sdk->createScene(desc);
    NxActor* ball = sphere({0, 0, 0}, 0.5f, 1);
    step(120);
    const NxReal stoppedAt = ball->getGlobalPosition().z;
    EXPECT_LT(stoppedAt, -10.0f);
    EXPECT_GT(stoppedAt, -11.0f);
    step(30);
    EXPECT_EQ(ball->getGlobalPosition().z, stoppedAt);
    EXPECT_TRUE(output.saw("bounds"));
}

} // namespace
