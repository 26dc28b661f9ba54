// A unit's velocity and angular velocity come from its bodies.
#include "../unit_motion_fixture.h"

namespace {

using body_test::expect_near;
using body_test::UnitMotionTest;

TEST_F(UnitMotionTest, VelocityOfTheRootBodyAngularVelocityOfTheFirst) {
    Unit& cart = unit();
    body_test::Body& first = unit_body(cart, "slab", "deck");
    body_test::Body& root = unit_body(cart, "cube", "hull");
    cart.set_root_object(&model("cube"));
    set_motion(first, {0.0f, 50.0f, 0.0f}, {0.0f, 0.0f, 2.0f});
    set_motion(root, {100.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f});
    expect_near(cart.velocity(), {100.0f, 0.0f, 0.0f});
    expect_near(cart.angular_velocity(), {0.0f, 0.0f, 2.0f});

    // No body on the root object: no velocity; the first body still turns.
    cart.set_root_object(&model("post"));
    EXPECT_EQ(cart.velocity(), kvl::Vector3());
    expect_near(cart.angular_velocity(), {0.0f, 0.0f, 2.0f});
}

TEST_F(UnitMotionTest, NoBodiesNoMotion) {
    Unit& bare = unit();
    bare.set_root_object(&model("cube"));
    EXPECT_EQ(bare.velocity(), kvl::Vector3());
    EXPECT_EQ(bare.angular_velocity(), kvl::Vector3());
}

} // namespace
