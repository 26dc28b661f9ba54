// The collision-keeping controllers against real bodies: where they put the
// camera is worked out by hand from the obstacles' faces.
#include "../camera_physics_fixture.h"
#include "../cameras_text.h"

#include "camera/controllers/collision_controllers.h"
#include "camera/controllers/controller_kinds.h"

#include "korvelx/script/values/vector3_script.h"
#include "korvelx/utility/xml/xml_node.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using camera_physics_test::CameraPhysicsTest;
using camera_physics_test::frame_at;
using kvl::Matrix4;
using kvl::Vector3;
using target_camera::Controller;

// How near a placed camera must come to the hand-worked position.
constexpr float collision_tolerance = 0.05f;

// One use by a camera whose target (and reference) stands at target and
// whose eye was at initial when this update began.
struct CollisionUse {
    Matrix4 frame;
    std::vector<Matrix4> refs;
    CameraVectors previous;
    Vector3 initial;

    Vector3 apply(Controller& controller, const Vector3& target, const Vector3& current, const Vector3& start) {
        frame = frame_at(target);
        initial = start;
        controller.prepare(frame, frame, refs, previous, initial);
        return controller.apply(current, 1.0f / 30.0f);
    }
};

class CollisionControllers : public CameraPhysicsTest {};

TEST_F(CollisionControllers, NonPenetrationStopsInFrontOfTheFirstObstacle) {
    // No thickness, so the cast stops on the wall's face.
    auto controller = camera_physics_test::controller_from_xml(R"(<controller type="non_penetration" sphere_cast_radius="0"/>)");
    ASSERT_NE(controller, nullptr);
    auto& kind = static_cast<target_camera::NonPenetrationController&>(*controller);
    CollisionUse use;
    // Nothing in the way: the wanted position.
    camera_physics_test::expect_vector_near(use.apply(*controller, {0, 0, 0}, {300, 0, 0}, {300, 0, 0}), {300, 0, 0}, "open", collision_tolerance);
    camera_physics_test::expect_vector_near(kind.penetration_offset, {0, 0, 0}, "open offset", collision_tolerance);
    EXPECT_EQ(kind.main_line.colour, 0xFF0000FFu);

    place("wall");
    camera_physics_test::expect_vector_near(use.apply(*controller, {0, 0, 0}, {300, 0, 0}, {300, 0, 0}), {99, 0, 0}, "wall", collision_tolerance);
    camera_physics_test::expect_vector_near(kind.penetration_offset, {-201, 0, 0}, "offset", collision_tolerance);
    camera_physics_test::expect_vector_near(kind.normal_offset, {-201, 0, 0}, "normal offset", collision_tolerance);
    EXPECT_TRUE(kind.main_line.shown);
    EXPECT_EQ(kind.main_line.colour, 0xFFFFFFFFu);
    camera_physics_test::expect_vector_near(kind.main_line.to, {100, 0, 0}, "main line", collision_tolerance);
    // Before the wall nothing changes.
    camera_physics_test::expect_vector_near(use.apply(*controller, {0, 0, 0}, {90, 0, 0}, {90, 0, 0}), {90, 0, 0}, "short of the wall", collision_tolerance);
}

TEST_F(CollisionControllers, NonPenetrationPlanarCastStopsAtTheCeiling) {
    place("ceiling");
    auto controller = camera_physics_test::controller_from_xml(R"(<controller type="non_penetration" sphere_cast_radius="0"/>)");
    auto& kind = static_cast<target_camera::NonPenetrationController&>(*controller);
    CollisionUse use;
    use.apply(*controller, {0, 0, 0}, {50, 0, 400}, {50, 0, 400});
    EXPECT_TRUE(kind.vertical_line.shown);
    EXPECT_EQ(kind.vertical_line.colour, 0xFFFFFFFFu);
    camera_physics_test::expect_vector_near(kind.vertical_line.to, {0, 0, 190}, "vertical hit", collision_tolerance);
    // The main cast starts where the vertical one stopped.
    camera_physics_test::expect_vector_near(kind.main_line.from, {0, 0, 190}, "source", collision_tolerance);

    // Without the planar cast the source stays on the reference.
    auto flat = camera_physics_test::controller_from_xml(R"(<controller type="non_penetration" planar_cast="false"/>)");
    auto& flat_kind = static_cast<target_camera::NonPenetrationController&>(*flat);
    use.apply(*flat, {0, 0, 0}, {50, 0, 400}, {50, 0, 400});
    EXPECT_FALSE(flat_kind.vertical_line.shown);
    camera_physics_test::expect_vector_near(flat_kind.main_line.from, {0, 0, 0}, "flat source", collision_tolerance);
}

// A ray-type list without "camera" sees none of the bodies; slots likewise.
TEST_F(CollisionControllers, NonPenetrationRayTypesAndSlots) {
    place("wall");
    const struct {
        const char* element;
        float x;
    } cases[] = {
        {R"(<controller type="non_penetration" sphere_cast_radius="0" ray_type_mask="camera"/>)", 99},
        {R"(<controller type="non_penetration" sphere_cast_radius="0" ray_type_mask="ground"/>)", 300},
        {R"(<controller type="non_penetration" sphere_cast_radius="0" ray_type_mask="all -body"/>)", 300},
        {R"(<controller type="non_penetration" sphere_cast_radius="0" slots="3"/>)", 99},
        {R"(<controller type="non_penetration" sphere_cast_radius="0" slots="4 7"/>)", 300},
        {R"(<controller type="non_penetration" sphere_cast_radius="0" slots=""/>)", 99},
    };
    for (const auto& c : cases) {
        auto controller = camera_physics_test::controller_from_xml(c.element);
        CollisionUse use;
        camera_physics_test::expect_vector_near(use.apply(*controller, {0, 0, 0}, {300, 0, 0}, {300, 0, 0}), {c.x, 0, 0}, c.element, collision_tolerance);
    }
}

// One case a fixture: a world of its own obstacles.
struct CollisionCase {
    const char* element;
    std::vector<const char*> obstacles;
    Vector3 camera;
    Vector3 expected;
};

class CollisionCases : public CameraPhysicsTest, public testing::WithParamInterface<CollisionCase> {};

TEST_P(CollisionCases, WhereTheCameraGoes) {
    const CollisionCase& c = GetParam();
    for (const char* obstacle : c.obstacles)
        place(obstacle);
    auto controller = camera_physics_test::controller_from_xml(c.element);
    ASSERT_NE(controller, nullptr);
    CollisionUse use;
    camera_physics_test::expect_vector_near(use.apply(*controller, {0, 0, 0}, c.camera, c.camera), c.expected, c.element, 0.5f);
}

INSTANTIATE_TEST_SUITE_P(
    ClearMovementArea, CollisionCases,
    testing::Values(
        // No hit, 60 from the target: back out to min_r.
        CollisionCase{R"(<controller type="clear_movement_area"/>)", {}, {60, 0, 0}, {100, 0, 0}},
        CollisionCase{R"(<controller type="clear_movement_area"/>)", {}, {300, 0, 0}, {300, 0, 0}},
        // The wall's face is 200 in front of the camera.
        CollisionCase{R"(<controller type="clear_movement_area" min_r="50"/>)", {"wall"}, {300, 0, 0}, {100, 0, 0}},
        // The block's face is 210 in front, but only 150 are left above min_r.
        CollisionCase{R"(<controller type="clear_movement_area"/>)", {"block"}, {250, 0, 0}, {100, 0, 0}},
        CollisionCase{R"(<controller type="clear_movement_area" min_r="0"/>)", {"block"}, {250, 0, 0}, {40, 0, 0}},
        // Listed by name or by type: never in the way.
        CollisionCase{R"(<controller type="clear_movement_area" min_r="0" ignore_units="wall block"/>)", {"block"},
                      {250, 0, 0}, {250, 0, 0}},
        CollisionCase{R"(<controller type="clear_movement_area" min_r="0" ignore_unit_types="tank crate"/>)",
                      {"block"}, {250, 0, 0}, {250, 0, 0}},
        CollisionCase{R"(<controller type="clear_movement_area" min_r="0" ignore_unit_types="tank"/>)", {"block"},
                      {250, 0, 0}, {40, 0, 0}},
        // Off the line of sight.
        CollisionCase{R"(<controller type="clear_movement_area" min_r="0"/>)", {"post"}, {250, 0, 0}, {250, 0, 0}}));

INSTANTIATE_TEST_SUITE_P(
    CollisionRepellent, CollisionCases,
    testing::Values(
        CollisionCase{R"(<controller type="collision_repellent"/>)", {}, {300, 0, 0}, {300, 0, 0}},
        // The wall lies behind the wanted position: the sweep ends first.
        CollisionCase{R"(<controller type="collision_repellent"/>)", {"wall"}, {50, 0, 0}, {50, 0, 0}},
        // 15 in front of the wall's face.
        CollisionCase{R"(<controller type="collision_repellent"/>)", {"wall"}, {300, 0, 0}, {85, 0, 0}},
        // Nearest to the wanted position first: the wall, not the block.
        CollisionCase{R"(<controller type="collision_repellent"/>)", {"wall", "block"}, {300, 0, 0}, {85, 0, 0}},
        CollisionCase{R"(<controller type="collision_repellent" ignore_units="wall"/>)", {"wall", "block"},
                      {300, 0, 0}, {25, 0, 0}},
        // The anchor raised over the block, in the reference's axes.
        CollisionCase{R"(<controller type="collision_repellent" additional_offset="0 0 100" ignore_units="wall"/>)",
                      {"wall", "block"}, {300, 0, 100}, {300, 0, 100}}));

// A camera standing on its target has no line of sight: it stays where it is.
TEST_F(CollisionControllers, ClearMovementAreaWithTheCameraOnTheTarget) {
    place("block");
    auto controller = camera_physics_test::controller_from_xml(R"(<controller type="clear_movement_area"/>)");
    CollisionUse use;
    const Vector3 on{50, -50, 20};
    const Vector3 result = use.apply(*controller, on, on, on);
    EXPECT_EQ(result.x, on.x);
    EXPECT_EQ(result.y, on.y);
    EXPECT_EQ(result.z, on.z);
}

// The camera moved sideways past the block this frame: the capsule stretched
// over the movement finds it, though the final line of sight is clear.
TEST_F(CollisionControllers, ClearMovementAreaSweepsOverTheMovement) {
    place("block");
    auto controller = camera_physics_test::controller_from_xml(R"(<controller type="clear_movement_area" min_r="0"/>)");
    auto& kind = static_cast<target_camera::ClearMovementAreaController&>(*controller);
    CollisionUse use;
    // First use: no previous position, the camera counts as still.
    camera_physics_test::expect_vector_near(use.apply(*controller, {0, 0, 0}, {100, 250, 0}, {0, 0, 0}), {100, 250, 0}, "first", 0.5f);
    EXPECT_TRUE(kind.started);
    const Vector3 moved = use.apply(*controller, {0, 0, 0}, {100, 250, 0}, {100, -250, 0});
    EXPECT_LT(moved.length(), Vector3(100, 250, 0).length() - 1.0f);
    // A deactivated camera starts afresh.
    controller->deactivate();
    EXPECT_FALSE(kind.started);
    camera_physics_test::expect_vector_near(use.apply(*controller, {0, 0, 0}, {100, 250, 0}, {100, -250, 0}), {100, 250, 0}, "afresh", 0.5f);
}

TEST_F(CollisionControllers, ParametersAndCopies) {
    lua_State* S = L;
    auto repellent = camera_physics_test::controller_from_xml(R"(<controller type="collision_repellent"/>)");
    auto& kind = static_cast<target_camera::CollisionRepellentController&>(*repellent);
    world_test::run(S, "value = 'wall\\tblock\\ncrate'");
    lua_getglobal(S, "value");
    repellent->set_parameter(kvl::idstring("ignore_units"), S, -1);
    lua_pop(S, 1);
    EXPECT_EQ(kind.ignore.units, (std::vector<std::string>{"block", "crate", "wall"}));
    lua_pushnumber(S, 12);
    repellent->set_parameter(kvl::idstring("ignore_unit_types"), S, -1);
    lua_pop(S, 1);
    EXPECT_EQ(kind.ignore.unit_types, (std::vector<std::string>{"12"}));
    const auto copy = repellent->clone();
    EXPECT_EQ(static_cast<target_camera::CollisionRepellentController&>(*copy).ignore.units, kind.ignore.units);

    auto penetration = camera_physics_test::controller_from_xml(R"(<controller type="non_penetration" indent="3" extra_cast="7"/>)");
    auto& np = static_cast<target_camera::NonPenetrationController&>(*penetration);
    EXPECT_EQ(np.indent, 3.0f);
    EXPECT_EQ(np.extra_cast, 7.0f);
    EXPECT_EQ(np.sphere_cast_radius, 5.0f);
    lua_pushnumber(S, 9);
    penetration->set_parameter(kvl::idstring("sphere_cast_radius"), S, -1);
    lua_pop(S, 1);
    EXPECT_EQ(np.sphere_cast_radius, 9.0f);
    EXPECT_TRUE(penetration->get_parameter(kvl::idstring("penetration_offset")).is_value(kvl::ScriptVector3::TYPE_ID));
    EXPECT_TRUE(penetration->get_parameter(kvl::idstring("indent")).is_nil());
}

} // namespace
