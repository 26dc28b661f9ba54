// The script pop controllers, made and called from Lua in a world of real
// bodies.
#include "camera_physics_fixture.h"

#include "camera/camera_tools_pop.h"

#include "korvelx/script/binding/reference_cast.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class CameraToolsPop : public camera_physics_test::CameraPhysicsTest {
protected:
    CameraToolsPop() {
        cameratools::SmoothPopController::bind(L);
        cameratools::SmootherPopController::bind(L);
        cameratools::FastSmootherPopController::bind(L);
        world_test::run(L, "smooth = SmoothPopController() smoother = SmootherPopController() "
               "fast = FastSmootherPopController() "
               "centre = Vector3(0, 0, 0) far = Vector3(300, 0, 0)");
    }
    float number(const std::string& code) { return std::stof(world_test::eval(L, code)); }
};

TEST_F(CameraToolsPop, ConstructorsAndEquality) {
    EXPECT_EQ(world_test::eval(L, "smooth.type_name"), "SmoothPopController");
    EXPECT_EQ(world_test::eval(L, "smoother.type_name"), "SmootherPopController");
    EXPECT_EQ(world_test::eval(L, "fast.type_name"), "FastSmootherPopController");
    // The arguments of the call are ignored.
    EXPECT_EQ(world_test::eval(L, "SmoothPopController(1, 'x').type_name"), "SmoothPopController");
    const struct {
        const char* comparison;
        const char* answer;
    } cases[] = {
        {"smooth == smooth", "true"},     {"fast == fast", "true"},         {"smooth == 1", "false"},
        {"smooth == 'smooth'", "false"},  {"smooth == nil", "false"},       {"smooth == smoother", "false"},
        {"smoother == fast", "false"},    {"fast == smooth", "false"},
        {"smooth == SmoothPopController()", "false"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(world_test::eval(L, c.comparison), c.answer) << c.comparison;
}

TEST_F(CameraToolsPop, NothingInTheWay) {
    EXPECT_EQ(world_test::eval(L, "smooth:wanted_position(centre, far) == far"), "true");
    EXPECT_EQ(world_test::eval(L, "smoother:wanted_position(centre, far) == far"), "true");
    EXPECT_EQ(world_test::eval(L, "fast:wanted_position(centre, far)"), "1");
    // A centre on the position: nothing to shorten.
    EXPECT_EQ(world_test::eval(L, "fast:wanted_position(far, far)"), "1");
    place("wall");
    EXPECT_EQ(world_test::eval(L, "fast:wanted_position(far, far)"), "1");
    EXPECT_EQ(world_test::eval(L, "fast:wanted_position(Vector3(110, 0, 0), Vector3(110, 0, 0.00001))"), "1");
}

TEST_F(CameraToolsPop, WallsPullTheCameraIn) {
    place("wall");
    // The default min_r holds the smooth pop at 100.
    EXPECT_NEAR(number("smooth:wanted_position(centre, far).x"), 100.0f, 0.5f);
    world_test::run(L, "smooth:set_parameter('min_r', 10)");
    EXPECT_NEAR(number("smooth:wanted_position(centre, far).x"), 84.0f, 0.5f);
    // Right on the line of sight: where the near-radius sphere stops.
    EXPECT_NEAR(number("smoother:wanted_position(centre, far).x"), 90.0f, 0.5f);
    // The wall fills the smooth radius at the wall: the fraction of the
    // distance to it, 300 * f = 100 less near_radius's sphere.
    const float fraction = number("fast:wanted_position(centre, far)");
    EXPECT_GT(fraction, 0.0f);
    EXPECT_LT(fraction, 100.0f / 300.0f);
}

// An obstacle grazing the smooth radius moves the camera in a little, the
// nearer the line the more.
TEST_F(CameraToolsPop, GrazingObstaclesEaseTheCameraIn) {
    place("post");
    // The post's face nearest the lines lies at y = 90: 15 and 12 away.
    world_test::run(L, "centre = Vector3(0, 75, 0) far = Vector3(600, 75, 0)");
    const float loose = number("smoother:wanted_position(centre, far).x");
    world_test::run(L, "centre = Vector3(0, 78, 0) far = Vector3(600, 78, 0)");
    const float tight = number("smoother:wanted_position(centre, far).x");
    EXPECT_LT(loose, 600.0f);
    EXPECT_GT(loose, 290.0f);
    EXPECT_LT(tight, loose);
    const float fast_loose = number("fast:wanted_position(Vector3(0, 75, 0), Vector3(600, 75, 0))");
    const float fast_tight = number("fast:wanted_position(Vector3(0, 78, 0), Vector3(600, 78, 0))");
    EXPECT_LT(fast_loose, 1.0f);
    EXPECT_LT(fast_tight, fast_loose);
}

// Precision at least the radius interval: any hit gives 0. A precision of 0
// or less still ends.
TEST_F(CameraToolsPop, FastSmootherPrecision) {
    place("wall");
    for (const char* precision : {"10", "25"}) {
        world_test::run(L, std::string("fast:set_parameter('precision', ") + precision + ")");
        EXPECT_EQ(world_test::eval(L, "fast:wanted_position(centre, far)"), "0") << precision;
    }
    for (const char* precision : {"0", "-1", "'text'"}) {
        world_test::run(L, std::string("fast:set_parameter('precision', ") + precision + ")");
        const float fraction = number("fast:wanted_position(centre, far)");
        EXPECT_GT(fraction, 0.0f) << precision;
        EXPECT_LT(fraction, 100.0f / 300.0f) << precision;
    }
    world_test::run(L, "fast:set_parameter('cull', false) fast:set_parameter('precision', 2)");
    EXPECT_LT(number("fast:wanted_position(centre, far)"), 100.0f / 300.0f);
}

TEST_F(CameraToolsPop, IgnoredUnitsAndDeletedOnes) {
    place("wall");
    place("block");
    world_test::run(L, "fast:set_parameter('ignore_units', {wall, block, 7}) "
           "smoother:set_parameter('ignore_units', {wall, block})");
    lua_getglobal(L, "fast");
    auto* fast = kvl::script::reference_cast<cameratools::FastSmootherPopController>(L, -1);
    lua_pop(L, 1);
    ASSERT_NE(fast, nullptr);
    EXPECT_EQ(fast->ignored.size(), 3u);
    EXPECT_EQ(world_test::eval(L, "fast:wanted_position(centre, far)"), "1");
    // The empty handle went at the first cast.
    EXPECT_EQ(fast->ignored.size(), 2u);
    EXPECT_EQ(world_test::eval(L, "smoother:wanted_position(centre, far) == far"), "true");
    world_test::run(L, "World:delete_unit(block)");
    EXPECT_EQ(fast->ignored.size(), 2u);
    const float fraction = number("fast:wanted_position(centre, far)");
    EXPECT_EQ(fast->ignored.size(), 1u);
    // The wall is still ignored and the block is gone: nothing is hit.
    EXPECT_EQ(fraction, 1.0f);
}

TEST_F(CameraToolsPop, WrongArgumentsAreScriptErrors) {
    const char* calls[] = {
        "SmoothPopController.wanted_position(1, centre, far)",
        "SmootherPopController.wanted_position(nil, centre, far)",
        "FastSmootherPopController.set_parameter('x', 'precision', 1)",
        "smooth.wanted_position(fast, centre, far)",
        "smooth:wanted_position(1, far)",
        "fast:wanted_position(centre)",
    };
    for (const char* call : calls)
        EXPECT_FALSE(world_test::script_error(L, call).empty()) << call;
    EXPECT_NE(world_test::script_error(L, "smoother.set_parameter(smooth, 'near_radius', 1)").find("SmootherPopController"),
              std::string::npos);
}

} // namespace
