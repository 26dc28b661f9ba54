// Vehicles on a live world: the wheel shapes a wheel describes.
#include "../unit_motion_fixture.h"

#include "physics/constraints/vehicle.h"

#include "platform/physics/nx_actor.h"

namespace {

using body_test::UnitMotionTest;

using VehicleTest = UnitMotionTest;

TEST_F(VehicleTest, WheelShapesOnTheWorldsScene) {
    PhysicsScene& scene = *world->physics_scene();
    const size_t materials_before = scene.num_materials();
    const WheelInfo standard;
    NxWheelShapeDesc a;
    a.motorTorque = 7.0f;
    standard.make_wheel_shape_desc(a);
    EXPECT_FLOAT_EQ(a.radius, 0.4f);
    EXPECT_FLOAT_EQ(a.suspensionTravel, 0.35f);
    // (35 + 40) / 35 of the spring and the damper.
    EXPECT_FLOAT_EQ(a.suspension.spring, 4500.0f);
    EXPECT_NEAR(a.suspension.damper, 1071.43f, 0.01f);
    EXPECT_FLOAT_EQ(a.suspension.targetValue, 0.0f);
    EXPECT_FLOAT_EQ(a.inverseWheelMass, 0.1f);
    EXPECT_EQ(a.wheelFlags, 5u);
    EXPECT_EQ(a.group, 0);
    EXPECT_EQ(a.groupsMask.bits0, 16u);
    EXPECT_EQ(a.groupsMask.bits1 | a.groupsMask.bits2 | a.groupsMask.bits3, 0u);
    EXPECT_EQ(a.localPose.M.getColumn(1), NxVec3(0, 0, 1));
    EXPECT_EQ(a.localPose.t, NxVec3(0, 0, 0));
    EXPECT_FLOAT_EQ(a.lateralTireForceFunction.stiffnessFactor, 1000000.0f);
    EXPECT_FLOAT_EQ(a.longitudalTireForceFunction.stiffnessFactor, 1000000.0f);
    EXPECT_FLOAT_EQ(a.motorTorque, 7.0f);

    // A wheel hanging along +x off a hardpoint.
    WheelInfo side;
    side.hardpoint = {100.0f, -50.0f, 20.0f};
    side.suspension_direction = {-1.0f, 0.0f, 0.0f};
    side.radius = 30.0f;
    side.suspension_length = 20.0f;
    side.suspension_target = 10.0f;
    side.mass = 4.0f;
    NxWheelShapeDesc b;
    side.make_wheel_shape_desc(b);
    EXPECT_EQ(b.localPose.M.getColumn(1), NxVec3(1, 0, 0));
    EXPECT_NEAR(b.localPose.t.x, 1.0f, 1e-6f);
    EXPECT_NEAR(b.localPose.t.y, -0.5f, 1e-6f);
    EXPECT_NEAR(b.localPose.t.z, 0.2f, 1e-6f);
    EXPECT_FLOAT_EQ(b.suspension.spring, 2100.0f * 2.5f);
    EXPECT_FLOAT_EQ(b.suspension.targetValue, 0.25f);
    EXPECT_FLOAT_EQ(b.inverseWheelMass, 0.25f);

    // One frictionless material for every wheel.
    EXPECT_EQ(a.materialIndex, b.materialIndex);
    EXPECT_EQ(scene.num_materials(), materials_before + 1);
    const NxMaterial* material = scene.scene()->getMaterialFromIndex(a.materialIndex);
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->desc().flags, 16u);
    EXPECT_EQ(material->desc().staticFriction, 0.0f);
    EXPECT_EQ(material->desc().dynamicFriction, 0.0f);
    EXPECT_EQ(material->desc().restitution, 0.0f);

    // The description makes a wheel on a real actor.
    NxBoxShapeDesc box;
    box.dimensions = {1.0f, 2.0f, 0.5f};
    NxActorDesc actor;
    actor.shapes = {&box, &a};
    NxBodyDesc body;
    body.mass = 100.0f;
    actor.body = &body;
    NxActor* car = scene.scene()->createActor(actor);
    ASSERT_NE(car, nullptr);
    ASSERT_EQ(car->getNbShapes(), 2u);
    NxWheelShape* wheel = car->getShapes()[1]->isWheel();
    ASSERT_NE(wheel, nullptr);
    EXPECT_FLOAT_EQ(wheel->getRadius(), 0.4f);
    EXPECT_EQ(wheel->getMaterial(), a.materialIndex);
    EXPECT_EQ(wheel->getGroupsMask().bits0, 16u);
    scene.scene()->releaseActor(*car);
}

} // namespace
