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

} // namespace vehicle_model_test
