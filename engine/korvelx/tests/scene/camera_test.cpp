#include "korvelx/render/render_state_freezer.h"
#include "korvelx/scene/camera.h"
#include "korvelx/controllers/const_controllers.h"
#include "korvelx/drawing/line_object3d.h"
#include "korvelx/objects/object_factory.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/utility/log.h"

#include "../maths/maths_expect.h"
#include "failure_text.h"
#include "object_file.h"

#include "lauxlib.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>

namespace {

using kvl::Camera;
using kvl::GQuat;
using kvl::Matrix4;
using kvl::Vector3;
using kvl_test::near;

constexpr float pi = std::numbers::pi_v<float>;

// A camera at the position, turned by the rotation, updated once.
Camera& place(Camera& camera, const Vector3& position, const GQuat& rotation = {0, 0, 0, 1}) {
    camera.set_world_transform(Matrix4::from_rotation_position(rotation, position));
    camera.apply_controllers();
    return camera;
}

size_t err_lines_with(const kvl::LogCapture& capture, const std::string& text) {
    size_t count = 0;
    for (const auto& line : capture.lines())
        count += line.channel == "ERR" && line.text.find(text) != std::string::npos;
    return count;
}

TEST(CameraProjection, PerspectiveMatricesFollowTheSettings) {
    struct Case {
        float fov, aspect, width, near_range, far_range;
        float m00, m11, m22, m32;
    } cases[] = {
        {pi / 2, 1.0f, 1.0f, 10, 1000, 1.0f, 1.0f, 1000.0f / 990.0f, -10000.0f / 990.0f},
        // The defaults.
        {pi / 4, 4.0f / 3.0f, 1.0f, 10, 1000, 2.4142134f, 3.2189515f, 1.0101010f, -10.101010f},
        // The width multiplier narrows x only.
        {pi / 2, 1.0f, 2.0f, 1, 3, 0.5f, 1.0f, 1.5f, -1.5f},
    };
    for (const Case& c : cases) {
        Camera camera;
        camera.set_fov_radians(c.fov);
        camera.set_aspect_ratio(c.aspect);
        camera.set_width_multiplier(c.width);
        camera.set_near_range(c.near_range);
        camera.set_far_range(c.far_range);
        camera.apply_controllers();
        Matrix4 expected;
        expected.m[0][0] = c.m00;
        expected.m[1][1] = c.m11;
        expected.m[2][2] = c.m22;
        expected.m[2][3] = 1.0f;
        expected.m[3][2] = c.m32;
        EXPECT_TRUE(near(camera.projection_matrix(), expected, 1e-5f)) << c.fov << " " << c.width;
    }
}

TEST(CameraProjection, SettersStoreAndTheMatricesFollowAtTheNextUpdate) {
    Camera camera;
    camera.apply_controllers();
    const Matrix4 before = camera.projection_matrix();
    const kvl::Frustum frustum = camera.frustum();
    camera.set_fov(90);
    EXPECT_NEAR(camera.fov(), 90.0f, 1e-4f);
    EXPECT_TRUE(near(camera.projection_matrix(), before, 0.0f));
    EXPECT_TRUE(near(camera.frustum()[2].normal, frustum[2].normal, 0.0f));
    camera.apply_controllers();
    EXPECT_NEAR(camera.projection_matrix().m[0][0], 1.0f, 1e-6f);
    EXPECT_NEAR(camera.frustum()[2].normal.x, -std::sqrt(0.5f), 1e-6f);
}

TEST(CameraProjection, OrthographicChosenFirstIsFiniteAndPerspectiveSwitchesBack) {
    Camera camera;
    camera.set_projection_type("orthographic");
    camera.apply_controllers();
    // The unit screen from construction.
    EXPECT_EQ(camera.projection_matrix().m[0][0], 1.0f);
    EXPECT_EQ(camera.projection_matrix().m[1][1], 1.0f);
    EXPECT_EQ(camera.projection_matrix().m[3][3], 1.0f);

    camera.set_orthographic_screen(-4, 4, -2, 6);
    camera.apply_controllers();
    EXPECT_FLOAT_EQ(camera.projection_matrix().m[0][0], 0.25f);
    EXPECT_FLOAT_EQ(camera.projection_matrix().m[1][1], 0.25f);
    EXPECT_FLOAT_EQ(camera.projection_matrix().m[3][1], -0.5f);
    // The screen's bottom and top lie on the camera's z axis.
    EXPECT_TRUE(camera.is_point_in_view({3.9f, 500, 5.9f}));
    EXPECT_FALSE(camera.is_point_in_view({0, 500, 6.1f}));
    EXPECT_FALSE(camera.is_point_in_view({-4.1f, 500, 0}));

    camera.set_projection_type("perspective");
    EXPECT_EQ(camera.projection_matrix().m[3][3], 1.0f) << "nothing changes before the update";
    camera.apply_controllers();
    EXPECT_EQ(camera.projection_matrix().m[3][3], 0.0f);
    EXPECT_EQ(camera.projection_matrix().m[2][3], 1.0f);
}

TEST(CameraProjection, UnknownTypeIsLoggedAndChangesNothing) {
    kvl::LogCapture capture;
    Camera camera;
    camera.set_projection_type("orthographic");
    camera.set_projection_type("fisheye");
    EXPECT_EQ(camera.projection_type(), Camera::ORTHOGRAPHIC);
    EXPECT_EQ(err_lines_with(capture, "[Camera] Unknown projection type: fisheye"), 1u);
}

TEST(CameraProjection, DegenerateSettingsKeepThePreviousProductsWithOneLine) {
    struct Case {
        const char* what;
        void (*spoil)(Camera&);
    } cases[] = {
        {"near equal to far", [](Camera& c) { c.set_near_range(c.far_range()); }},
        {"opening of zero", [](Camera& c) { c.set_fov_radians(0.0f); }},
        {"orthographic, near equal to far",
         [](Camera& c) {
             c.set_projection_type("orthographic");
             c.set_near_range(c.far_range());
         }},
    };
    for (const Case& c : cases) {
        kvl::LogCapture capture;
        Camera camera;
        place(camera, {1, 2, 3});
        const Matrix4 projection = camera.projection_matrix();
        const kvl::Frustum frustum = camera.frustum();
        c.spoil(camera);
        camera.apply_controllers();
        camera.apply_controllers();
        EXPECT_TRUE(near(camera.projection_matrix(), projection, 0.0f)) << c.what;
        for (int i = 0; i < 6; ++i) {
            EXPECT_TRUE(near(camera.frustum()[i].point, frustum[i].point, 0.0f)) << c.what;
            EXPECT_TRUE(near(camera.frustum()[i].normal, frustum[i].normal, 0.0f)) << c.what;
        }
        EXPECT_EQ(err_lines_with(capture, "[Camera]"), 1u) << c.what;
    }
}

TEST(CameraFrustum, PointsAlongTheViewAxisAgainstNearAndFar) {
    Camera camera;
    camera.apply_controllers();
    EXPECT_FALSE(camera.is_point_in_view({0, 5, 0}));
    EXPECT_TRUE(camera.is_point_in_view({0, 500, 0}));
    EXPECT_FALSE(camera.is_point_in_view({0, 1001, 0}));
}

TEST(CameraFrustum, APointOnAPlaneAndASphereTouchingFromOutsideAreInView) {
    Camera camera;
    camera.apply_controllers();
    // The near plane passes through (0, 10, 0) facing +y.
    EXPECT_TRUE(camera.is_point_in_view({0, 10, 0}));
    EXPECT_FALSE(camera.is_point_in_view({0, 9.999f, 0}));
    EXPECT_TRUE(camera.is_sphere_in_view({0, 8, 0}, 2.0f)) << "distance exactly minus the radius";
    EXPECT_FALSE(camera.is_sphere_in_view({0, 7.9f, 0}, 2.0f));
}

TEST(CameraFrustum, PlanesFollowTheWorldTransform) {
    Camera camera;
    place(camera, {100, 0, 0}, GQuat::from_axis_angle(kvl::normalized({0.2f, 0.1f, 1}), 1.3f));
    const Vector3 forward = camera.world_transform().row(1);
    EXPECT_TRUE(camera.is_point_in_view(camera.position() + forward * 500));
    EXPECT_FALSE(camera.is_point_in_view(camera.position() + forward * 5));
    EXPECT_FALSE(camera.is_point_in_view(camera.position() - forward * 500));
    EXPECT_TRUE(near(camera.frustum()[0].point, camera.position() + forward * 10, 1e-3f));
    EXPECT_TRUE(near(camera.frustum()[0].normal, forward, 1e-6f));
}

TEST(CameraFrustum, SphereCrossingASidePlaneByItsRadiusIsInView) {
    Camera camera;
    camera.apply_controllers();
    const kvl::FrustumPlane& side = camera.frustum()[2];
    // One unit outside the plane, well between near and far.
    const Vector3 on_plane(std::tan(pi / 8) * 100.0f, 100, 0);
    const Vector3 outside = on_plane - side.normal * 1.0f;
    EXPECT_FALSE(camera.is_point_in_view(outside));
    EXPECT_TRUE(camera.is_sphere_in_view(outside, 2.0f));
    EXPECT_FALSE(camera.is_sphere_in_view(outside, 0.5f));
}

TEST(CameraFrustum, ThreePlanesMeetAtTheFrustumCorner) {
    Camera camera;
    place(camera, {3, -7, 2}, GQuat::from_axis_angle(kvl::normalized({1, 1, 1}), 0.7f));
    const kvl::Frustum& f = camera.frustum();
    const Vector3 corner = Camera::plane_intersection(f[1], f[2], f[4]);
    for (int plane : {1, 2, 4})
        EXPECT_NEAR(dot(f[plane].normal, corner - f[plane].point), 0.0f, 1e-2f) << plane;
    // The far corner lies at the far range along the view.
    EXPECT_NEAR(dot(camera.world_transform().row(1), corner - camera.position()), 1000.0f, 0.05f);
}

TEST(CameraFrustum, DebugDrawingDrawsTheTwelveEdgesIntoALineObject) {
    kvl::LineObject3D lines;
    Camera camera;
    camera.debug_draw_frustum(lines, {1, 0, 0});
    EXPECT_TRUE(lines.thread_lines().empty() || lines.thread_lines()[0].vertices.empty())
        << "no corners before the first update";

    place(camera, {10, 20, 30}, GQuat::from_axis_angle(kvl::normalized({0.3f, -0.2f, 1}), 1.1f));
    camera.debug_draw_frustum(lines, {1, 0.5f, 0});
    const auto threads = lines.thread_lines();
    ASSERT_EQ(threads.size(), 1u);
    const std::vector<kvl::LineVertex>& v = threads[0].vertices;
    ASSERT_EQ(v.size(), 24u);
    const Vector3 forward = camera.world_transform().row(1);
    int near_ends = 0, far_ends = 0;
    for (const kvl::LineVertex& end : v) {
        EXPECT_EQ(end.color, 0xFFFF7F00u);
        const Vector3 p(end.x, end.y, end.z);
        // Every end is a corner: on three planes and inside the other three.
        int on = 0;
        for (const kvl::FrustumPlane& plane : camera.frustum()) {
            const float d = dot(plane.normal, p - plane.point);
            EXPECT_GT(d, -0.05f);
            on += std::fabs(d) < 0.05f;
        }
        EXPECT_EQ(on, 3);
        const float depth = dot(forward, p - camera.position());
        near_ends += std::fabs(depth - 10.0f) < 1e-3f;
        far_ends += std::fabs(depth - 1000.0f) < 0.05f;
    }
    // Each corner ends three edges.
    EXPECT_EQ(near_ends, 12);
    EXPECT_EQ(far_ends, 12);
    for (size_t i = 0; i < v.size(); i += 2)
        EXPECT_GT(Vector3(v[i].x - v[i + 1].x, v[i].y - v[i + 1].y, v[i].z - v[i + 1].z).length(), 1.0f);
}

TEST(CameraSegments, ClippedPlaneByPlaneWithAMargin) {
    Camera camera;
    camera.apply_controllers();
    struct Case {
        const char* what;
        Vector3 a, b;
        float margin;
        bool in_view;
    } cases[] = {
        {"through the middle", {0, 0, 0}, {0, 2000, 0}, 0, true},
        {"wholly beyond far", {-500, 1100, 0}, {500, 1200, 0}, 0, false},
        // Crosses the side planes, yet lies wholly behind the near plane.
        {"across the view behind near", {-500, 5, 0}, {500, 5, 0}, 0, false},
        {"behind near but within the margin", {-500, 5, 0}, {500, 5, 0}, 6, true},
        {"outside one side only", {-900, 500, 0}, {-900, 600, 0}, 0, false},
        {"crosses the bottom plane", {0, 500, -400}, {0, 500, 0}, 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(camera.is_segment_in_view(c.a, c.b, c.margin), c.in_view) << c.what;
    // With near 0 the apex lies on every plane but the far one: a segment from
    // above the view down to it ends exactly on the last plane and lies
    // otherwise behind it.
    Camera apex;
    apex.set_near_range(0);
    apex.apply_controllers();
    EXPECT_EQ(dot(apex.frustum()[5].normal, Vector3() - apex.frustum()[5].point), 0.0f);
    EXPECT_FALSE(apex.is_segment_in_view({0, 100, 500}, {0, 0, 0}, 0));
    EXPECT_TRUE(apex.is_segment_in_view({0, 100, 500}, {0, 100, 0}, 0));
}

TEST(CameraScreen, WorldAndScreenMapBothWays) {
    Camera camera;
    place(camera, {10, 20, 30}, GQuat::from_axis_angle(kvl::normalized({0.3f, -0.2f, 1}), 1.1f));
    const Vector3 right = camera.world_transform().row(0);
    const Vector3 forward = camera.world_transform().row(1);
    const Vector3 up = camera.world_transform().row(2);
    // Ahead on the axis: the centre of the screen at its distance.
    EXPECT_TRUE(near(camera.world_to_screen(camera.position() + forward * 250), {0, 0, 250}, 1e-3f));
    EXPECT_TRUE(near(camera.screen_to_world({0, 0, 250}), camera.position() + forward * 250, 1e-3f));
    // Up in the world is up on the screen, whose y grows downwards.
    EXPECT_LT(camera.world_to_screen(camera.position() + forward * 250 + up * 10).y, 0.0f);
    EXPECT_GT(camera.world_to_screen(camera.position() + forward * 250 + right * 10).x, 0.0f);
    const Vector3 point = camera.position() + forward * 300 + up * 12 - right * 7;
    EXPECT_TRUE(near(camera.screen_to_world(camera.world_to_screen(point)), point, 2e-3f));
    // In the camera's own plane the perspective has no screen position.
    EXPECT_TRUE(near(camera.world_to_screen(camera.position() + right * 5 + up * 3), {0, 0, 0}, 1e-4f));
}

TEST(CameraScreen, OrthographicMapsTheScreenRectangle) {
    Camera camera;
    camera.set_projection_type("orthographic");
    camera.set_orthographic_screen(-50, 50, -30, 30);
    place(camera, {10, 20, 30}, GQuat::from_axis_angle(kvl::normalized({0.3f, -0.2f, 1}), 1.1f));
    const Vector3 right = camera.world_transform().row(0);
    const Vector3 forward = camera.world_transform().row(1);
    const Vector3 up = camera.world_transform().row(2);
    // The screen's right edge and top edge at any depth.
    EXPECT_TRUE(near(camera.world_to_screen(camera.position() + forward * 250 + right * 50), {1, 0, 250}, 1e-4f));
    EXPECT_TRUE(near(camera.world_to_screen(camera.position() + forward * 90 + up * 30), {0, -1, 90}, 1e-4f));
    // Back from the screen: the point across the view, at the near range
    // behind the camera.
    const Vector3 back = camera.screen_to_world({0.5f, -0.5f, 400});
    EXPECT_TRUE(near(back, camera.position() + right * 25 + up * 15 - forward * 10, 1e-3f));
}

TEST(CameraControllers, FloatChannelsDriveTheirValuesAndOthersAreIgnored) {
    kvl::ConstFloatController fov, far_range, near_range, distance;
    fov.value = pi / 2;
    far_range.value = 300;
    near_range.value = 3;
    distance.value = 42;
    kvl::ConstVector3Controller not_a_float;
    Camera camera;
    camera.set_controllers({nullptr, nullptr, &fov, &far_range, &near_range, &distance});
    camera.apply_controllers();
    EXPECT_FLOAT_EQ(camera.fov(), 90.0f);
    EXPECT_EQ(camera.far_range(), 300.0f);
    EXPECT_EQ(camera.near_range(), 3.0f);
    EXPECT_EQ(camera.target_distance(), 42.0f);
    EXPECT_FLOAT_EQ(camera.projection_matrix().m[1][1], 4.0f / 3.0f);

    Camera other;
    other.set_controllers({nullptr, nullptr, &not_a_float});
    other.apply_controllers();
    EXPECT_FLOAT_EQ(other.fov_radians(), pi / 4);
}

TEST(CameraRenderSide, ThreadedRenderingReadsTheCopyTakenAtFreeze) {
    kvl::RenderStateFreezer freezer(true);
    Camera camera;
    camera.set_far_range(2000);
    camera.apply_controllers();
    EXPECT_EQ(camera.render_settings().far_range, 1000.0f);
    EXPECT_EQ(camera.render_view().m[3][3], 0.0f) << "no copy taken yet";
    freezer.freeze(false);
    EXPECT_EQ(camera.render_settings().far_range, 2000.0f);
    EXPECT_TRUE(near(camera.render_projection(), camera.projection_matrix(), 0.0f));
    EXPECT_TRUE(near(camera.render_frustum()[1].point, {0, 2000, 0}, 0.0f));

    // Settings that give no finite products keep the copy as it was too.
    const Matrix4 projection = camera.render_projection();
    camera.set_near_range(2000);
    camera.apply_controllers();
    freezer.freeze(false);
    EXPECT_EQ(camera.render_settings().near_range, 2000.0f) << "the settings are copied as they stand";
    EXPECT_TRUE(near(camera.render_projection(), projection, 0.0f));
    EXPECT_TRUE(near(camera.render_frustum()[1].point, {0, 2000, 0}, 0.0f));
}

TEST(CameraRenderSide, ACopyKeepsTheOrthographicScreenAndReadsItsOwnCopy) {
    kvl::RenderStateFreezer freezer(true);
    Camera camera;
    camera.set_projection_type("orthographic");
    camera.apply_controllers();
    freezer.freeze(false);
    std::unique_ptr<Camera> copy(dynamic_cast<Camera*>(camera.clone()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->orthographic_screen(), (std::array<float, 4>{-1, -1, 1, 1}));
    EXPECT_EQ(copy->projection_type(), Camera::ORTHOGRAPHIC);
    EXPECT_TRUE(near(copy->render_projection(), camera.render_projection(), 0.0f));
    EXPECT_NE(&copy->render_projection(), &camera.render_projection());
    copy->set_far_range(50);
    copy->apply_controllers();
    freezer.freeze(false);
    EXPECT_EQ(copy->render_settings().far_range, 50.0f);
    EXPECT_EQ(camera.render_settings().far_range, 1000.0f);
}

TEST(CameraRenderSide, WithoutThreadingTheRenderSideReadsTheLiveFields) {
    Camera live;
    live.set_far_range(2000);
    EXPECT_EQ(live.render_settings().far_range, 2000.0f);
}

TEST(CameraFovScale, DegreesOutsideRadiansInside) {
    Camera camera;
    camera.set_fov(90);
    EXPECT_NEAR(camera.fov(), 90.0f, 1e-4f);
    EXPECT_NEAR(camera.fov_radians(), pi / 2, 1e-6f);
}

// The old rotation calls convert between the axis conventions and invert each other.
TEST(CameraDeprecatedRotation, GettersInvertTheirSetters) {
    Camera parent;
    place(parent, {1, 2, 3}, GQuat::from_axis_angle({0, 1, 0}, 0.4f));
    Camera camera;
    camera.link(&parent);
    const GQuat q = GQuat::from_axis_angle(kvl::normalized({1, 2, -0.5f}), 0.8f);
    camera.set_local_position({5, 0, 0});
    camera.deprecated_set_local_rotation(q);
    EXPECT_TRUE(near(camera.local_transform().translation(), {5, 0, 0}, 0.0f));
    GQuat back = camera.deprecated_local_rotation();
    EXPECT_TRUE(near(back.dot(q) < 0 ? -back : back, q, 1e-5f));
    // The camera's forward is the old convention's -z.
    EXPECT_TRUE(near(camera.local_transform().row(1), -q.to_matrix().row(2), 1e-5f));

    camera.deprecated_set_rotation(q);
    camera.update_world_transform();
    back = camera.deprecated_rotation();
    EXPECT_TRUE(near(back.dot(q) < 0 ? -back : back, q, 1e-4f));
    EXPECT_TRUE(
        near(camera.world_transform().translation(), parent.world_transform().transform_point({5, 0, 0}), 1e-4f));
}

Camera* g_lua_camera = nullptr;

int camera_test_old_rotation(lua_State*) {
    g_lua_camera->deprecated_local_rotation();
    g_lua_camera->deprecated_rotation();
    g_lua_camera->deprecated_set_local_rotation({0, 0, 0, 1});
    g_lua_camera->deprecated_set_rotation({0, 0, 0, 1});
    return 0;
}

// Each message comes once per process, with the stack of the chunk that
// called: so the calls are made in a fresh process.
TEST(CameraDeprecatedRotationDeathTest, MessageAndScriptStackOnceWhenUsedTwice) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            kvl::LuaInterpreter interpreter(0, true, false, true, kvl::LUA_ALLOCATOR_LUA_HEAP);
            lua_State* L = interpreter.state();
            Camera camera;
            g_lua_camera = &camera;
            lua_register(L, "old_rotation", camera_test_old_rotation);
            kvl::LogCapture capture;
            const int status =
                luaL_dostring(L, "function turn_the_camera() old_rotation() end\nturn_the_camera()\nturn_the_camera()");
            const size_t local = err_lines_with(capture, "[Camera] Deprecated script call local_rotation() used on a "
                                                         "camera. Use new_local_rotation() instead.");
            const size_t rotation = err_lines_with(capture, "[Camera] Deprecated script call rotation() used on a "
                                                            "camera. Use new_rotation() instead.");
            const size_t set_local = err_lines_with(capture, "[Camera] Deprecated script call set_local_rotation() "
                                                             "used on a camera. Use new_set_local_rotation() instead.");
            const size_t set = err_lines_with(capture, "[Camera] Deprecated script call set_rotation() used on a "
                                                       "camera. Use new_set_rotation() instead.");
            // The script stack follows each message.
            const size_t stack = err_lines_with(capture, "old_rotation() =[C]");
            if (status != 0 || local != 1 || rotation != 1 || set_local != 1 || set != 1 || stack != 4) {
                if (status != 0)
                    std::fprintf(stderr, "lua: %s\n", lua_tostring(L, -1));
                for (const auto& line : capture.lines())
                    std::fprintf(stderr, "%s: %s\n", line.channel.c_str(), line.text.c_str());
                std::exit(1);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

struct CameraFiles : ::testing::Test {
    CameraFiles() { factory.register_type(Camera::TYPE_ID, &kvl::create_persistent<Camera>); }
    kvl::ObjectFactory factory;
};

TEST_F(CameraFiles, RecordIsTheNodeRecordAndFiveFloatsAndRoundTrips) {
    Camera camera;
    camera.set_name("eye");
    camera.set_fov_radians(1.25f);
    camera.set_target_distance(77);
    camera.set_near_range(0.5f);
    camera.set_far_range(4000);
    camera.set_aspect_ratio(1.6f);
    camera.set_local_position({4, 5, 6});
    kvl::Object3D node;
    node.set_name("eye");
    node.set_local_position({4, 5, 6});
    kvl::CloneMapping ids;
    const std::string record = kvl::test::record_of(camera, ids);
    ASSERT_EQ(record.size(), kvl::test::record_of(node, ids).size() + 20);
    float tail[5];
    std::memcpy(tail, record.data() + record.size() - 20, 20);
    EXPECT_EQ(tail[0], 1.25f);
    EXPECT_EQ(tail[1], 77.0f);
    EXPECT_EQ(tail[2], 0.5f);
    EXPECT_EQ(tail[3], 4000.0f);
    EXPECT_EQ(tail[4], 1.6f);

    const std::string file = kvl::test::write_object_file({{&camera, 9}});
    const auto loaded = kvl::test::read_object_file(file);
    ASSERT_EQ(loaded.size(), 1u);
    auto* read = dynamic_cast<Camera*>(loaded[0].get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(kvl::test::rewrite_object_file(loaded, {9}), file);
    // The loaded camera has its matrices.
    EXPECT_NEAR(read->projection_matrix().m[2][2], 4000.0f / 3999.5f, 1e-6f);
    EXPECT_TRUE(near(read->frustum()[0].point, {4, 5.5f, 6}, 1e-5f));
}

TEST_F(CameraFiles, TruncatedRecordsFail) {
    Camera camera;
    const std::string file = kvl::test::write_object_file({{&camera, 1}});
    for (size_t cut : {1u, 4u, 19u}) {
        std::string damaged = file.substr(0, file.size() - cut);
        // The record size still claims the whole record.
        EXPECT_NE(kvl_test::failure_of([&] { kvl::test::read_object_file(damaged); }), "no failure") << cut;
        // A record window shorter than the camera's fields.
        std::string short_window = damaged;
        const uint32_t size = static_cast<uint32_t>(file.size() - 16 - cut);
        std::memcpy(short_window.data() + 12, &size, 4);
        EXPECT_NE(kvl_test::failure_of([&] { kvl::test::read_object_file(short_window); }), "no failure") << cut;
    }
}

} // namespace
