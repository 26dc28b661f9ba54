// The director's blends, update callback, shakes and script methods on a
// program's interpreter, with two fixed cameras whose views are set by their
// engine cameras.
#include "camera_script_fixture.h"

#include "camera/camera_bob.h"
#include "camera/target/target_camera.h"

#include "application/application.h"

#include "korvelx/drawing/line_object3d.h"
#include "korvelx/korvel.h"
#include "korvelx/utility/maths/gquat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

namespace {

using kvl::Vector3;
using kvl_test::expect_view_near;

constexpr float PI = std::numbers::pi_v<float>;

const char* const SHAKES = R"(<shakes>
  <shake name="side" cx="10"/>
  <shake name="instant" cx="10" attack="0" sustain="0" decay="0"/>
</shakes>)";

class CameraDirectorBlends : public kvl_test::CameraScriptFixture {
protected:
    void SetUp() override {
        CameraScriptFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        kvl_test::load_cameras_text("<cameras><camera name=\"fixed\" type=\"target\"/></cameras>");
        CameraShakeManager::instance().parse(*kvl_test::xml_from_text(SHAKES));
        other = std::make_unique<kvl::Camera>();
        set_global("cam2", other.get());
        // cam at the origin looking along +x, cam2 at (0, 0, 100) looking along -x.
        place(*camera, {0, 0, 0}, -PI / 2);
        place(*other, {0, 0, 100}, PI / 2);
        ASSERT_EQ(run("a = director:make_camera(cam, 'fixed') b = director:make_camera(cam2, 'fixed') "
                      "director:set_camera(a) return b ~= nil"),
                  "true");
        a = controller("a");
        b = controller("b");
    }
    void TearDown() override {
        other.reset();
        CameraScriptFixture::TearDown();
    }
    static void place(kvl::Camera& object, const Vector3& position, float heading) {
        object.set_local_position(position);
        object.set_local_rotation(kvl::GQuat::from_axis_angle({0.0f, 0.0f, 1.0f}, heading));
        object.update_world_transform();
    }
    CameraController* controller(const char* name) {
        lua_State* L = application->interpreter()->state();
        lua_getglobal(L, name);
        auto* found = kvl::script::reference_cast<CameraController>(L, -1);
        lua_pop(L, 1);
        return found;
    }
    // The weight of the controller's entry; -1 when it has none.
    float weight_of(const CameraController* c) const {
        for (const CameraBlend& blend : director->blends())
            if (blend.controller == c)
                return blend.weight;
        return -1.0f;
    }
    // The engine camera the director writes: the current camera's.
    kvl::Camera& written() { return *director->bound_camera(); }

    std::unique_ptr<kvl::Camera> other;
    CameraController* a = nullptr;
    CameraController* b = nullptr;
};

TEST_F(CameraDirectorBlends, ATransitionOfZeroSwitchesAtOnce) {
    run("director:transition_to_camera(b, 0)");
    EXPECT_EQ(weight_of(b), 1.0f);
    EXPECT_EQ(weight_of(a), 0.0f);
    frame(1.0f / 30.0f);
    EXPECT_EQ(director->blends().size(), 1u);
    expect_view_near(other->position(), {0, 0, 100});
    expect_view_near(other->world_transform().row(1), {-1, 0, 0});
}

TEST_F(CameraDirectorBlends, ASlowerRequestKeepsTheFadeAFasterOneRestartsIt) {
    run("director:transition_to_camera(b, 1.0)");
    frame(0.5f);
    EXPECT_NEAR(weight_of(b), 0.5f, 1e-5f);
    // Halfway: eyes halfway, and the view half turned.
    expect_view_near(other->position(), {0, 0, 50});

    run("director:transition_to_camera(b, 2.0)");
    frame(0.25f);
    EXPECT_NEAR(weight_of(b), 0.75f, 1e-5f);
    EXPECT_NEAR(weight_of(a), 0.25f, 1e-5f);

    // 0.25 s are left: 0.5 s is slower still.
    run("director:transition_to_camera(b, 0.5)");
    frame(0.125f);
    EXPECT_NEAR(weight_of(b), 0.875f, 1e-5f);
    run("director:transition_to_camera(b, 0.1)");
    frame(0.05f);
    // From 0.875 to 1 over 0.1 s: half way after 0.05 s.
    EXPECT_NEAR(weight_of(b), 0.9375f, 1e-5f);
    EXPECT_NEAR(weight_of(a), 0.0625f, 1e-5f);
    frame(0.05f);
    EXPECT_EQ(weight_of(b), 1.0f);
    EXPECT_EQ(weight_of(a), -1.0f);
}

TEST_F(CameraDirectorBlends, ANewDirectorShowsTheFirstTransitionAtOnce) {
    run("director:release_camera() director:transition_to_camera(b, 3)");
    frame(0.1f);
    expect_view_near(other->position(), {0, 0, 100});
    expect_view_near(other->world_transform().row(1), {-1, 0, 0});
}

TEST_F(CameraDirectorBlends, OppositeViewsTurnTowardsDecreasingHeading) {
    run("director:transition_to_camera(b, 1.0)");
    // Heading 0 to π: the blend runs from 2π down to π.
    const struct {
        float step;
        float heading;
    } frames[] = {{0.25f, 2.0f * PI - 0.25f * PI}, {0.25f, 2.0f * PI - 0.5f * PI}, {0.25f, 2.0f * PI - 0.75f * PI}};
    for (const auto& f : frames) {
        frame(f.step);
        expect_view_near(other->world_transform().row(1), {std::cos(f.heading), std::sin(f.heading), 0.0f},
                         std::to_string(f.heading));
    }
}

// Half a blend between views looking along +x and -x: the turn flag picks
// the way round and keeps the way it went.
TEST(DirectorView, HalfTurnsFollowTheirFlag) {
    CameraVectors from, to;
    to.target = {-1.0f, 0.0f, 0.0f};
    const struct {
        bool flag;
        Vector3 direction;
    } cases[] = {{false, {0.0f, -1.0f, 0.0f}}, {true, {0.0f, 1.0f, 0.0f}}};
    for (const auto& c : cases) {
        bool look = c.flag, up = false;
        const CameraVectors mid = director_view::interpolate(from, to, 0.5f, look, up);
        expect_view_near(mid.target - mid.camera, c.direction, c.flag ? "set" : "clear");
        EXPECT_EQ(look, c.flag);
        expect_view_near(mid.up, {0.0f, 0.0f, 1.0f});
    }
}

// The shake's offsets along right, forward and up, then its turns.
TEST(DirectorView, ShakesMoveAlongAndTurnAboutTheViewsAxes) {
    CameraVectors view;
    view.camera = {0.0f, 0.0f, 0.0f};
    view.target = {0.0f, 100.0f, 0.0f};
    view.up = {0.0f, 0.3f, 2.0f};
    // Forward +y, up +z, right +x.
    const struct {
        ShakeOffset shake;
        Vector3 camera, target, up;
    } cases[] = {
        {{1, 2, 3, 0, 0, 0}, {1, 2, 3}, {1, 102, 3}, {0, 0, 1}},
        // Spin a quarter turn about up: forward to -x.
        {{0, 0, 0, PI / 2, 0, 0}, {0, 0, 0}, {-100, 0, 0}, {0, 0, 1}},
        // Tilt a quarter turn about right: forward up, up backwards.
        {{0, 0, 0, 0, PI / 2, 0}, {0, 0, 0}, {0, 0, 100}, {0, -1, 0}},
        // Roll a quarter turn about forward: up to +x.
        {{0, 0, 0, 0, 0, PI / 2}, {0, 0, 0}, {0, 100, 0}, {1, 0, 0}},
    };
    for (const auto& c : cases) {
        const CameraVectors shaken = director_view::apply_shake(view, c.shake);
        expect_view_near(shaken.camera, c.camera, "camera", 1e-3f);
        expect_view_near(shaken.target, c.target, "target", 1e-3f);
        expect_view_near(shaken.up, c.up, "up", 1e-3f);
    }
}

TEST_F(CameraDirectorBlends, StillFramesWriteNothingAndHoldTheShakes) {
    ASSERT_EQ(run("return director:shaker():play('instant')"), "1");
    place(*camera, {5, 5, 5}, 0.0f);
    frame(0.0f);
    expect_view_near(camera->position(), {5, 5, 5});
    EXPECT_EQ(director->shaker().playing().size(), 1u);
    frame(1.0f / 30.0f);
    EXPECT_TRUE(director->shaker().playing().empty());
    expect_view_near(camera->position(), {0, 0, 0});
}

TEST_F(CameraDirectorBlends, ShakesMoveTheWrittenView) {
    // Looking along +x with z up, right is -y.
    run("director:shaker():play('side', 0.5)");
    frame(1.0f / 30.0f);
    expect_view_near(camera->position(), {0, -5, 0});
    expect_view_near(camera->world_transform().row(1), {1, 0, 0});
}

TEST_F(CameraDirectorBlends, TheUpdateCallbackReplacesTheView) {
    run("seen = nil director:set_update_callback(function(c, t, u) seen = c "
        "director:update_callback_set_camera_vectors(Vector3(1, 2, 3), Vector3(1, 3, 3), Vector3(0, 0, 1)) end)");
    // Set outside the callback: overwritten before the callback runs.
    run("director:update_callback_set_camera_vectors(Vector3(9, 9, 9), Vector3(9, 9, 0), Vector3(0, 0, 1))");
    frame(1.0f / 30.0f);
    expect_view_near(camera->position(), {1, 2, 3});
    expect_view_near(camera->world_transform().row(1), {0, 1, 0});
    // The callback saw the blended view, the fixed camera's.
    EXPECT_EQ(run("return seen:length() < 0.001"), "true");

    // Anything but a function clears the callback.
    for (const char* value : {"5", "nil", "'text'"}) {
        run("director:set_update_callback(function() end)");
        ASSERT_TRUE(director->has_update_callback());
        EXPECT_EQ(run(std::string("director:remove_update_callback(") + value + ") return 1"), "1");
        EXPECT_FALSE(director->has_update_callback()) << value;
    }
    EXPECT_NO_THROW(frame(1.0f / 30.0f));
    expect_view_near(camera->position(), {0, 0, 0});
    expect_view_near(camera->world_transform().row(1), {1, 0, 0});
}

TEST_F(CameraDirectorBlends, PositionAsCutAndInput) {
    run("director:position_as(cam2)");
    frame(1.0f / 30.0f);
    expect_view_near(camera->position(), {0, 0, 100});
    expect_view_near(camera->world_transform().row(1), {-1, 0, 0});

    auto* target = static_cast<TargetCamera*>(a);
    EXPECT_FALSE(target->cut_pending());
    run("director:cut()");
    EXPECT_TRUE(target->cut_pending());
    EXPECT_EQ(run("director:input(1, 0, false) return director:camera() == a"), "true");
}

TEST_F(CameraDirectorBlends, TheShakerFromScripts) {
    struct Case {
        const char* lua;
        const char* expected;
    };
    const Case cases[] = {
        {"s = director:shaker() return s:play('side')", "1"},
        {"return s:play('nowhere')", "-1"},
        // An explicit nil is an argument: amplitude 0.
        {"return s:play('side', nil)", "2"},
        {"return s:get_parameter(2, 'amplitude')", "0"},
        {"return s:get_parameter(1, 'frequency')", "1"},
        {"return s:is_playing(1)", "true"},
        {"return s:timer() == TimerManager:main()", "true"},
        {"s:set_timer(nil) return s:timer() == TimerManager:main()", "true"},
        {"return s.__properties[1] .. ' ' .. s.__property_writers[1]", "timer set_timer"},
        {"s:stop_all() return s:is_playing(1)", "false"},
        {"return s.type_name", "CameraShakeMixer"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.lua), c.expected) << c.lua;
}

// The yellow vertices this thread drew.
std::vector<Vector3> director_box_vertices(kvl::LineObject3D& lines) {
    std::vector<Vector3> found;
    for (const auto& list : lines.thread_lines())
        if (list.thread == std::this_thread::get_id())
            for (const kvl::LineVertex& vertex : list.vertices)
                if (vertex.color == 0xFFFFFF00)
                    found.push_back({vertex.x, vertex.y, vertex.z});
    return found;
}

bool director_box_has(const std::vector<Vector3>& vertices, const Vector3& v) {
    for (const Vector3& p : vertices)
        if ((p - v).length() < 1e-3f)
            return true;
    return false;
}

TEST_F(CameraDirectorBlends, DebugDrawingBoxesTheWrittenCamera) {
    kvl::LineObject3D* lines = kvl::Korvel::line_object(kvl::Korvel::LINES_NORMAL);
    ASSERT_NE(lines, nullptr);
    lines->clear();
    frame(1.0f / 30.0f);
    director->debug_draw();
    EXPECT_TRUE(director_box_vertices(*lines).empty());

    for (const char* flag : {"show_camera", "show_camera_controller"}) {
        bool* shown = application->debug_flag(kvl::idstring(flag));
        *shown = true;
        director->debug_draw();
        *shown = false;
        const std::vector<Vector3> drawn = director_box_vertices(*lines);
        lines->clear();
        // Twelve edges and the line to the target, two vertices each.
        EXPECT_EQ(drawn.size(), 26u) << flag;
        // Looking along +x with z up: right is -y.
        EXPECT_TRUE(director_box_has(drawn, {25, -10, 10})) << flag;
        EXPECT_TRUE(director_box_has(drawn, {-25, 15, -15})) << flag;
        EXPECT_TRUE(director_box_has(drawn, {1, 0, 0})) << flag;
    }
}

TEST_F(CameraDirectorBlends, NilOrDeadObjectsAreScriptErrorsNamingTheMethod) {
    for (const char* call : {"director:set_camera(nil)", "director:transition_to_camera(nil, 1)",
                             "director:position_as(nil)", "director:transition_to_camera(cam, 1)"}) {
        const std::string result = run(call);
        EXPECT_EQ(result.rfind("error: ", 0), 0u) << call;
        const std::string method = std::string(call).substr(9, std::string(call).find('(') - 9);
        EXPECT_NE(result.find(method), std::string::npos) << result;
    }
    other.reset();
    EXPECT_EQ(run("director:position_as(cam2)").rfind("error: ", 0), 0u);
}

} // namespace
