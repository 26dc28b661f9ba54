// The "Light" and "Camera" script classes on a program's interpreter: what the
// setters store, when the derived products follow, and the frustum drawing.
#include "application_fixture.h"

#include "korvelx/scene/camera.h"
#include "korvelx/controllers/const_controllers.h"
#include "korvelx/scene/light.h"
#include "korvelx/drawing/line_object3d.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/utility/log.h"

#include "lauxlib.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kvl::Camera;
using kvl::Light;

class LightCameraScriptTest : public kvl_test::ApplicationFixture {
protected:
    void SetUp() override {
        ApplicationFixture::SetUp();
        start_idle_game();
        ASSERT_FALSE(HasFatalFailure());
    }
    void set_global(const char* name, kvl::ScriptReferenceBase* object) {
        lua_State* L = application->interpreter()->state();
        object->push(L);
        lua_setfield(L, LUA_GLOBALSINDEX, name);
    }
    static size_t err_lines_with(const kvl::LogCapture& capture, const std::string& text) {
        size_t count = 0;
        for (const auto& line : capture.lines())
            count += line.channel == "ERR" && line.text.find(text) != std::string::npos;
        return count;
    }
};

TEST_F(LightCameraScriptTest, LightRowsStoreWhatTheyName) {
    Light light;
    set_global("light", &light);
    struct Case {
        const char* chunk;
        const char* result;
    } cases[] = {
        {"light:set_properties('spot|shadow_caster') light:set_properties('omni|specular') "
         "return light:properties()",
         "omni|specular|shadow_caster"},
        {"light:set_spot_angle_start(45) return math.floor(light:spot_angle_start() + 0.5)", "45"},
        {"light:set_color(Vector3(0.5, 0.25, 1)) light:set_enable(false) "
         "local c, f = light:color(), light:final_color() return c.x .. ' ' .. c.z .. ' ' .. f.x + f.y + f.z",
         "0.5 1 0"},
        {"light:set_ambient_cube_side(1, Vector3(0.5, 0.25, 1)) return light:ambient_cube_side(1).y", "0.25"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.chunk), c.result) << c.chunk;
    // A side outside 0 to 5 raises instead of writing past the cube.
    EXPECT_NE(run("light:set_ambient_cube_side(-1, Vector3(1, 1, 1))").find("error"), std::string::npos);
    EXPECT_EQ(light.kind(), Light::OMNI);
    EXPECT_EQ(light.flags(), 0x2u | 0x4u | 0x8u);
    EXPECT_EQ(light.values().spot_angle_start, 0.7853982f);
    EXPECT_EQ(light.values().enabled, 0.0f);
    EXPECT_EQ(light.derived().total_intensity, 0.0f);
    EXPECT_EQ(light.ambient_cube()[1][3], 1.0f);
}

TEST_F(LightCameraScriptTest, AScriptColourOutlastsTheColourChannel) {
    kvl::ConstVector3Controller color;
    color.value = {1, 0, 0};
    kvl::ConstFloatController multiplier, range;
    multiplier.value = 2;
    range.value = 50;
    Light light;
    light.set_controllers({nullptr, nullptr, &color, &multiplier, &range});
    set_global("light", &light);
    run("light:set_color(Vector3(0, 0, 1))");
    light.apply_controllers();
    EXPECT_EQ(run("local c = light:color() return c.x .. ' ' .. c.z"), "0 1");
    EXPECT_EQ(run("return light:final_color().z .. ' ' .. light:multiplier() .. ' ' .. light:far_range()"), "2 2 50");
}

TEST_F(LightCameraScriptTest, CameraSettersStoreAndTheMatricesFollowAtTheUpdate) {
    Camera camera;
    camera.apply_controllers();
    set_global("camera", &camera);
    const kvl::Matrix4 before = camera.projection_matrix();
    EXPECT_EQ(run("camera:set_fov(90) return math.floor(camera:fov() + 0.5)"), "90");
    EXPECT_EQ(camera.projection_matrix().m[0][0], before.m[0][0]);
    camera.apply_controllers();
    EXPECT_NEAR(camera.projection_matrix().m[0][0], 1.0f, 1e-6f);

    // A point in the camera's own plane has no place on the screen.
    EXPECT_EQ(run("local s = camera:world_to_screen(Vector3(5, 0, 3)) return s.x .. ' ' .. s.y .. ' ' .. s.z"),
              "0 0 0");
    EXPECT_EQ(run("return tostring(camera:is_point_in_view(Vector3(0, 10, 0)))"), "true");
    EXPECT_EQ(run("return tostring(camera:is_sphere_in_view(Vector3(0, 8, 0), 2))"), "true");
    EXPECT_EQ(run("return tostring(camera:is_sphere_in_view(Vector3(0, 7, 0), 2))"), "false");
}

TEST_F(LightCameraScriptTest, ScriptSettersCannotSpoilTheMatrices) {
    Camera camera;
    camera.apply_controllers();
    set_global("camera", &camera);
    const kvl::Matrix4 projection = camera.projection_matrix();
    kvl::LogCapture capture;
    run("camera:set_near_range(camera:far_range())");
    camera.apply_controllers();
    camera.apply_controllers();
    EXPECT_EQ(camera.projection_matrix().m[2][2], projection.m[2][2]);
    EXPECT_EQ(camera.projection_matrix().m[3][2], projection.m[3][2]);
    EXPECT_EQ(err_lines_with(capture, "[Camera] Invalid projection settings"), 1u);

    run("camera:set_near_range(10)");
    camera.apply_controllers();
    run("camera:set_fov(0)");
    camera.apply_controllers();
    EXPECT_EQ(camera.projection_matrix().m[0][0], projection.m[0][0]);
    EXPECT_EQ(err_lines_with(capture, "[Camera] Invalid projection settings"), 2u);

    // Orthographic before any screen is set: the screen (-1, -1, 1, 1).
    run("camera:set_fov(45) camera:set_projection_type('fisheye') camera:set_projection_type('orthographic')");
    EXPECT_EQ(err_lines_with(capture, "[Camera] Unknown projection type: fisheye"), 1u);
    camera.apply_controllers();
    EXPECT_EQ(camera.projection_type(), Camera::ORTHOGRAPHIC);
    EXPECT_EQ(camera.projection_matrix().m[0][0], 1.0f);
    EXPECT_EQ(camera.projection_matrix().m[3][0], 0.0f);
    run("camera:set_orthographic_screen(-4, 4, -2, 6)");
    camera.apply_controllers();
    EXPECT_EQ(camera.projection_matrix().m[0][0], 0.25f);
    EXPECT_EQ(camera.projection_matrix().m[3][1], -0.5f);
}

TEST_F(LightCameraScriptTest, TheFrustumIsDrawnIntoTheSharedLineObject) {
    Camera camera;
    camera.apply_controllers();
    set_global("camera", &camera);
    // Without the engine's line object the call draws nothing and raises nothing.
    EXPECT_EQ(run("camera:debug_draw_frustum(0, 1, 0) return 'drawn'"), "drawn");

    // Red, green and blue as three numbers; alpha is 1.
    const struct {
        const char* call;
        uint32_t color;
    } cases[] = {
        {"camera:debug_draw_frustum(0, 1, 0)", 0xFF00FF00u},
        {"camera:debug_draw_frustum(1, 0.5, 0)", 0xFFFF7F00u},
        {"camera:debug_draw_frustum(0, 0, 1)", 0xFF0000FFu},
    };
    for (const auto& c : cases) {
        kvl::LineObject3D lines;
        Camera::set_debug_lines(&lines);
        EXPECT_EQ(run(std::string(c.call) + " return 'drawn'"), "drawn") << c.call;
        Camera::set_debug_lines(nullptr);
        const auto threads = lines.thread_lines();
        ASSERT_EQ(threads.size(), 1u) << c.call;
        ASSERT_EQ(threads[0].vertices.size(), 24u) << c.call;
        for (const kvl::LineVertex& end : threads[0].vertices)
            EXPECT_EQ(end.color, c.color) << c.call;
    }
}

} // namespace
