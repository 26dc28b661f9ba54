#pragma once
// Units with bodies in a world without gravity, so that velocities stay as
// set between frames.
#include "body_fixture.h"

#include "world/unit.h"

#include <memory>
#include <vector>

namespace body_test {

class UnitMotionTest : public BodyWorldTest {
protected:
    UnitMotionTest() { world->set_gravity(kvl::Vector3(0.0f, 0.0f, 0.0f)); }
    ~UnitMotionTest() override { units.clear(); }
    Unit& unit() {
        units.push_back(std::make_unique<Unit>(kvl::idstring("cart"), 3));
        return *units.back();
    }
    // An enabled dynamic body of the unit on the model.
    Body& unit_body(Unit& owner, const char* model_name, const char* body_name, ShapeType type = ShapeType::SPHERE) {
        owner.add_body(std::make_unique<Body>(world->physics_scene(), &builder(model_name, type, 10.0f),
                                              body_template(3, body_name), &model(model_name), false));
        Body& made = *owner.object_at(owner.num_bodies() - 1);
        made.set_enabled_bits(Body::ENABLE_SCRIPT, true, true);
        return made;
    }
    // Accelerations queued earlier act in a first frame; the velocities set
    // show after the second.
    void set_motion(Body& body, const kvl::Vector3& velocity, const kvl::Vector3& angular) {
        frame();
        body.set_velocity(velocity);
        body.set_angular_velocity(angular);
        frame();
    }
    std::vector<std::unique_ptr<Unit>> units;
};

inline void expect_near(const kvl::Vector3& got, const kvl::Vector3& want, float tolerance = 1e-3f) {
    EXPECT_NEAR(got.x, want.x, tolerance) << got;
    EXPECT_NEAR(got.y, want.y, tolerance) << got;
    EXPECT_NEAR(got.z, want.z, tolerance) << got;
}

} // namespace body_test
