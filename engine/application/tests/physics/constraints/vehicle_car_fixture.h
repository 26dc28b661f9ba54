#pragma once
// A 100 kg chassis on four wheels over a fixed ground, on real Bullet: the
// unit "car" spawned at the origin, its description in "info" for the test
// to change, and the vehicle made from it by make() as the script global
// "car".
#include "../../scene/game_world_fixture.h"
#include "../body_models.h"

#include "physics/bodies/body.h"
#include "physics/constraints/vehicle.h"
#include "scene/models/scene_model.h"
#include "world/unit.h"

#include "platform/physics/nx_shapes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vehicle_car {

class CarFixture : public kvl_test::GameWorldFixture {
protected:
    // The chassis 200 cm long along y, its centre 80 cm up, 100 kg (a
    // shape's "mass": the body node has none); the wheels' objects at its
    // corners; a fixed ground whose mesh's top is at z 0, ending at
    // ground_end along y.
    void SetUp() override {
        GameWorldFixture::SetUp();
        body_test::BodyMesh slab = body_test::box_mesh("slab", {-50, -100, -10}, {50, 100, 10});
        slab.position = {0, 0, 80};
        std::vector<body_test::BodyMesh> meshes{slab};
        std::string objects;
        for (int i = 1; i <= 4; ++i) {
            meshes.push_back(body_test::box_mesh("w" + std::to_string(i), {-1, -1, -1}, {1, 1, 1}));
            objects += "<object name=\"w" + std::to_string(i) + "\"/>";
        }
        write_start("units/car.korvel", body_test::body_models_bytes(meshes));
        write_start("data/objects/car.xml",
                    R"(<dynamic_object><korvel file="units/car.korvel" orientation_object="slab"/><object name="slab"/>)" +
                        objects + R"(<body name="chassis"><object name="slab" collision_type="box" mass="100"/></body>
                       </dynamic_object>)");
        // The same car with its vehicle described, as a game's unit has it.
        std::string wheels;
        const char* const hardpoints[] = {"-50 80 -10", "50 80 -10", "-50 -80 -10", "50 -80 -10"};
        for (int i = 1; i <= 4; ++i)
            wheels += "<wheel object=\"w" + std::to_string(i) + "\" hardpoint=\"" + hardpoints[i - 1] + "\"/>";
        write_start("data/objects/described_car.xml",
                    R"(<dynamic_object><korvel file="units/car.korvel" orientation_object="slab"/><object name="slab"/>)" +
                        objects + R"(<body name="chassis"><object name="slab" collision_type="box" mass="100"/></body>)" +
                        R"(<vehicle name="car"><chassis body="chassis"/><wheels>)" + wheels +
                        "</wheels></vehicle></dynamic_object>");
        write_start("units/floor.korvel",
                    body_test::body_models_bytes({body_test::box_mesh("ground", {-5000, -5000, -20}, {5000, ground_end, 0})}));
        write_start("data/objects/floor.xml",
                    R"(<dynamic_object><korvel file="units/floor.korvel" orientation_object="ground"/><object name="ground"/>
                       <body name="ground" template="ground"><object name="ground" collision_type="box"/></body>
                       </dynamic_object>)");
        write_start("data/settings/physics_settings.xml",
                    R"(<physics_settings><body_templates><template name="ground" fixed="true"/></body_templates></physics_settings>)");
        start_game();
        start_physics();
        start_world({{"car", R"(<unit slot="2" object="car.xml"/>)"},
                     {"described_car", R"(<unit slot="6" object="described_car.xml"/>)"},
                     {"floor", R"(<unit slot="1" object="floor.xml"/>)"}});
        ASSERT_NE(spawn("floor"), nullptr);
        // The slab is the unit's frame: spawned 80 cm up, not half in the
        // ground (grown shapes once pushed it out just far enough for the
        // wheels' tops to clear the ground).
        unit = spawn("car", "Vector3(0, 0, 80), Rotation()");
        ASSERT_NE(unit, nullptr);
        info.chassis_body = kvl::idstring("chassis");
        const kvl::Vector3 corners[] = {{-50, 80, -10}, {50, 80, -10}, {-50, -80, -10}, {50, -80, -10}};
        for (int i = 0; i < 4; ++i) {
            WheelInfo wheel;
            wheel.object = kvl::idstring(("w" + std::to_string(i + 1)).c_str());
            wheel.hardpoint = corners[i];
            info.wheels.push_back(wheel);
        }
    }

    // The vehicle goes before the world that holds its chassis.
    void TearDown() override {
        vehicle.reset();
        GameWorldFixture::TearDown();
    }

    void make() {
        vehicle = create_vehicle(info, *unit->scene_model());
        vehicle->set_active(true);
        vehicle->push(L);
        lua_setglobal(L, "car");
    }
    void frames(int count) {
        for (int i = 0; i < count; ++i) {
            vehicle->update(1.0f / 60.0f);
            frame();
        }
    }
    NxWheelShape& shape(size_t i) { return *vehicle->wheel_shape(i); }

    float ground_end = 5000.0f;
    Unit* unit = nullptr;
    VehicleInfo info;
    std::unique_ptr<Vehicle> vehicle;
};

} // namespace vehicle_car
