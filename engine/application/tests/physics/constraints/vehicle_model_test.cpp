// A vehicle made for a unit's scene model: its chassis body and wheel
// objects found by name, and the hooks that order its update.
#include "../../scene/game_world_fixture.h"
#include "../body_models.h"

#include "physics/bodies/body.h"
#include "physics/constraints/vehicle.h"
#include "scene/models/scene_model.h"
#include "world/unit.h"

#include "korvelx/scene/object3d.h"
#include "korvelx/utility/error.h"

#include "platform/physics/nx_actor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vehicle_model_test {

class VehicleModelTest : public kvl_test::GameWorldFixture {
protected:
    // A deck and a hull body, and a post without one.
    SceneModel& car() {
        body_test::BodyMesh cube = body_test::box_mesh("cube", {-10, -10, -10}, {10, 10, 10});
        cube.position = {0, 0, 100};
        body_test::BodyMesh post = body_test::box_mesh("post", {-1, -1, -1}, {1, 1, 1});
        post.position = {0, 0, 200};
        write_start("units/car.korvel",
                    body_test::body_models_bytes({body_test::box_mesh("slab", {-50, -50, -5}, {50, 50, 5}), cube, post}));
        write_start("data/objects/car.xml",
                    R"(<dynamic_object><korvel file="units/car.korvel" orientation_object="slab"/>
                       <object name="slab"/><object name="cube"/><object name="post"/>
                       <body name="deck" mass="10"><object name="slab" collision_type="box"/></body>
                       <body name="hull" mass="10"><object name="cube" collision_type="box"/></body>
                       </dynamic_object>)");
        write_start("data/settings/physics_settings.xml",
                    R"(<physics_settings><body_templates><template name="ball"/></body_templates></physics_settings>)");
        start_game();
        start_physics();
        start_world({{"car", R"(<unit slot="6" object="car.xml"/>)"}});
        Unit* unit = spawn("car");
        EXPECT_NE(unit, nullptr);
        return *unit->scene_model();
    }
};

class OtherVehicleInfo : public VehicleInfoInterface {
public:
    uint32_t type_id() const override { return 0x12345678; }
};

TEST_F(VehicleModelTest, OnlyVehicleInfoMakesAVehicle) {
    SceneModel& model = car();
    try {
        create_vehicle(OtherVehicleInfo(), model);
        ADD_FAILURE() << "made";
    } catch (const kvl::ErrorWithCStack& e) {
        const std::string text = e.what();
        EXPECT_EQ(text.rfind("engine/application/source/physics/vehicle:", 0), 0u) << text;
        EXPECT_NE(text.find(" (unsigned int)info.type_id() == VehicleInfo::TYPE_ID"), std::string::npos) << text;
    }
    VehicleInfo info;
    info.chassis_body = kvl::idstring("chassis");
    try {
        create_vehicle(info, model);
        ADD_FAILURE() << "made";
    } catch (const kvl::ErrorWithCStack& e) {
        EXPECT_NE(std::string(e.what()).find("_body [Vehicle] Could not find chassis body."), std::string::npos)
            << e.what();
    }
}

TEST_F(VehicleModelTest, AVehicleFindsItsPartsAndOrdersItsUpdate) {
    SceneModel& model = car();
    kvl::Object3D* cube = model.object(kvl::idstring("cube"));
    kvl::Object3D* post = model.object(kvl::idstring("post"));
    ASSERT_NE(cube, nullptr);
    ASSERT_NE(post, nullptr);
    VehicleInfo info;
    info.chassis_body = kvl::idstring("hull");
    info.wheels.resize(4);
    info.wheels[0].object = kvl::idstring("post");
    info.wheels[1].object = kvl::idstring("hubcap");
    info.wheels[3].object = kvl::idstring("cube");

    kvl::LogCapture log;
    const std::unique_ptr<Vehicle> vehicle = create_vehicle(info, model);
    EXPECT_TRUE(log.contains("ERR", "[Vehicle] Could not find wheel object hubcap"));
    ASSERT_NE(vehicle->chassis(), nullptr);
    EXPECT_EQ(vehicle->chassis()->body_name(), kvl::idstring("hull"));
    EXPECT_EQ(vehicle->chassis()->object(), cube);
    ASSERT_EQ(vehicle->num_wheels(), 4u);
    EXPECT_EQ(vehicle->wheel_object(0), post);
    EXPECT_EQ(vehicle->wheel_object(1), nullptr);
    EXPECT_EQ(vehicle->wheel_object(2), nullptr);
    // The description is the vehicle's own copy.
    info.wheels.clear();
    EXPECT_EQ(vehicle->info().wheels.size(), 4u);

    std::vector<kvl::Animatable*> inputs;
    vehicle->collect_inputs(inputs);
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0], PhysicsDummyAnimatable::instance());
    EXPECT_EQ(inputs[1], cube);
    std::vector<kvl::Object3D*> driven;
    vehicle->collect_driven(driven);
    EXPECT_EQ(driven, (std::vector<kvl::Object3D*>{post, cube}));

    EXPECT_EQ(vehicle->flight_time(), 0.0f);
    EXPECT_EQ(vehicle->ground_time(), 100000.0f);
    EXPECT_EQ(vehicle->gear_ratio(), 9.0f);
}

// Activation gives the chassis actor the description's mass, scaled inertia,
// moved centre of mass and one wheel shape per wheel; deactivation takes
// all but the mass back.
TEST_F(VehicleModelTest, ActivationFitsTheChassisAndDeactivationUndoesIt) {
    SceneModel& model = car();
    VehicleInfo info;
    info.chassis_body = kvl::idstring("hull");
    info.chassis_mass = 40.0f;
    info.inertia_multiplier = {2.0f, 3.0f, 4.0f};
    info.center_of_mass_offset = {0.0f, 0.0f, -10.0f};
    info.wheels.resize(2);
    info.wheels[1].hardpoint = {50.0f, 0.0f, 0.0f};
    const std::unique_ptr<Vehicle> vehicle = create_vehicle(info, model);
    NxActor* actor = vehicle->chassis()->actor();
    ASSERT_NE(actor, nullptr);
    const NxU32 shapes = actor->getNbShapes();
    const NxVec3 centre = actor->getCMassLocalPose().t;

    vehicle->set_active(true);
    EXPECT_TRUE(vehicle->active());
    EXPECT_FLOAT_EQ(actor->getMass(), 40.0f);
    const NxVec3 inertia = actor->getMassSpaceInertiaTensor();
    EXPECT_NEAR(actor->getCMassLocalPose().t.z, centre.z - 0.1f, 1e-5f);
    ASSERT_EQ(actor->getNbShapes(), shapes + 2);
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_NE(vehicle->wheel_shape(i), nullptr) << i;
        EXPECT_EQ(std::string(vehicle->wheel_shape(i)->getName()), "wheel " + std::to_string(i + 1));
        EXPECT_FLOAT_EQ(vehicle->wheel_shape(i)->getRadius(), 0.4f);
        EXPECT_FLOAT_EQ(vehicle->contact_distance(i), 75.0f);
    }
    EXPECT_NEAR(vehicle->wheel_shape(1)->getLocalPose().t.x, 0.5f, 1e-6f);
    vehicle->set_active(true);
    EXPECT_EQ(actor->getNbShapes(), shapes + 2);

    vehicle->set_active(false);
    EXPECT_FALSE(vehicle->active());
    EXPECT_EQ(actor->getNbShapes(), shapes);
    EXPECT_EQ(vehicle->wheel_shape(0), nullptr);
    EXPECT_FLOAT_EQ(actor->getMass(), 40.0f);
    // The inertia of the heavier body, scaled while the vehicle was active.
    const NxVec3 heavy = actor->getMassSpaceInertiaTensor();
    EXPECT_NEAR(inertia.x, heavy.x * 2.0f, 1e-3f * heavy.x);
    EXPECT_NEAR(inertia.y, heavy.y * 3.0f, 1e-3f * heavy.y);
    EXPECT_NEAR(inertia.z, heavy.z * 4.0f, 1e-3f * heavy.z);
    EXPECT_NEAR(actor->getCMassLocalPose().t.z, centre.z, 1e-5f);
}

} // namespace vehicle_model_test
