// The damp action's targets on a unit with a real body: the velocity asked
// for, the angular acceleration, and the limited acceleration handed over.
#include "../unit_motion_fixture.h"

#include "physics/physiceffects/damp_actions.h"

namespace {

using body_test::Body;
using body_test::expect_near;
using body_test::frame_step;
using body_test::UnitMotionTest;

class DampTargetsTest : public UnitMotionTest {
protected:
    // A unit at (0, 100, 0) whose root body moves at (50, 0, 0).
    DampTargetsTest() : cart(unit()), hull(unit_body(cart, "cube", "hull")) {
        cart.set_root_object(&model("cube"));
        cart.set_position({0.0f, 100.0f, 0.0f});
        set_motion(hull, {50.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
    }
    Unit& cart;
    Body& hull;
};

TEST_F(DampTargetsTest, LinearTargets) {
    struct Case {
        const char* what;
        std::optional<kvl::Vector3> line, plane;
        kvl::Vector3 unit_at;
        kvl::Vector3 wanted;
    } const cases[] = {
        // Pulled onto the x axis within 2 s, keeping its speed along it.
        {"line", kvl::Vector3(1, 0, 0), {}, {0, 100, 0}, {50, -50, 0}},
        // Already in the plane z = 0: it keeps its velocity within it.
        {"plane", {}, kvl::Vector3(0, 0, 1), {0, 100, 0}, {50, 0, 0}},
        {"line before plane", kvl::Vector3(1, 0, 0), kvl::Vector3(0, 0, 1), {0, 100, 0}, {50, -50, 0}},
        {"everywhere", {}, {}, {0, 100, 0}, {0, -50, 0}},
        {"at the target", {}, {}, {0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PhysicsEffects::DampActionInstance damp;
        damp.line = c.line;
        damp.plane = c.plane;
        cart.set_position(c.unit_at);
        expect_near(damp.linear_target(cart, {0.0f, 0.0f, 0.0f}, 2.0f), c.wanted);
        // Undo the acceleration handed over.
        set_motion(hull, {50.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
    }
}

// The wanted velocity is reached over half the time: (50, -50, 0) from
// (50, 0, 0) in 1 s is 100 cm/s² along -y, for one step.
TEST_F(DampTargetsTest, TheWantedVelocityIsReachedOverHalfTheTime) {
    PhysicsEffects::DampActionInstance damp;
    damp.line = kvl::Vector3(1, 0, 0);
    damp.linear_target(cart, {0.0f, 0.0f, 0.0f}, 2.0f);
    frame();
    expect_near(hull.velocity(), {50.0f, -100.0f * frame_step, 0.0f}, 1e-2f);
}

TEST_F(DampTargetsTest, AngularTargets) {
    set_motion(hull, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 2.0f});
    PhysicsEffects::DampActionInstance damp;
    expect_near(damp.angular_target(cart, {0.0f, 0.0f, 2.0f}, 0.5f), {0.0f, 0.0f, 0.0f});
    expect_near(damp.angular_target(cart, {0.0f, 0.0f, 4.0f}, 0.5f), {0.0f, 0.0f, 4.0f});
}

TEST_F(DampTargetsTest, LimitedAccelerations) {
    struct Case {
        float maximum;
        kvl::Vector3 applied;
    } const cases[] = {{100.0f, {60.0f, 80.0f, 0.0f}}, {1000.0f, {300.0f, 400.0f, 0.0f}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maximum);
        set_motion(hull, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
        PhysicsEffects::accelerate_unit_limited(cart, {300.0f, 400.0f, 0.0f}, c.maximum, false, {});
        frame();
        expect_near(hull.velocity(), c.applied * frame_step, 1e-2f);
    }
}

// Off the centre of mass the at-position form turns the body; the plain
// form never does.
TEST_F(DampTargetsTest, TheFlagChoosesTheAtPositionForm) {
    for (const bool at_position : {false, true}) {
        SCOPED_TRACE(at_position);
        set_motion(hull, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
        const kvl::Vector3 side = hull.center_of_mass_position() + kvl::Vector3(10.0f, 0.0f, 0.0f);
        PhysicsEffects::accelerate_unit_limited(cart, {0.0f, 100.0f, 0.0f}, 1000.0f, at_position, side);
        frame();
        EXPECT_NEAR(hull.velocity().y, 100.0f * frame_step, 1e-2f);
        // About z, pushed along y 10 cm off the centre.
        if (at_position)
            EXPECT_GT(hull.angular_velocity().z, 1e-2f);
        else
            EXPECT_LT(hull.angular_velocity().length(), 1e-5f);
    }
}

} // namespace
