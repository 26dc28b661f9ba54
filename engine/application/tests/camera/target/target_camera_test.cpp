// Target cameras driven from C++ after scene objects, units and positions:
// the snap of the first update, the blends of the follow updates, the
// reference objects, what stands in for a lost target and a lost timer, and
// the debug drawing.
#include "camera/controllers/placement_controllers.h"
#include "camera/target/target_camera.h"
#include "../cameras_text.h"

#include "world/unit.h"

#include "korvelx/drawing/line_object3d.h"
#include "korvelx/korvel.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/script/values/vector3_script.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/timers/timer_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <thread>

namespace {

using kvl::Vector3;

kvl::Variant position_value(const Vector3& v) { return kvl::Variant(kvl::ScriptVector3(v)); }

void expect_camera_near(const Vector3& actual, const Vector3& expected, const std::string& what,
                        float tolerance = 1e-3f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

int count_lines(const kvl::LogCapture& capture, const char* channel, const std::string& text) {
    int count = 0;
    for (const auto& line : capture.lines())
        count += line.channel == channel && line.text.find(text) == 0;
    return count;
}

class TargetCameraTest : public ::testing::Test {
protected:
    std::unique_ptr<TargetCamera> make(const char* name) {
        return std::unique_ptr<TargetCamera>(
            static_cast<TargetCamera*>(camera_database().create(kvl::idstring(name), CameraCreationRecord{})));
    }
    // One update with the main timer moved on by step.
    static void frame(TargetCamera& camera, float step) {
        kvl::TimerManager::instance()->main().advance(step);
        camera.update();
    }
};

// A target that sits on its object and an eye 300 behind and 100 above it.
const char* const RIG_CAMERAS = R"(<cameras>
  <camera name="rig" type="target">
    <target><controller type="distance" distance="0" lerp="LERP" max_distance="MAX"/></target>
    <camera>
      <controller type="object_rotation" forward="-y" distance="300" lerp="LERP" max_distance="MAX"/>
      <controller type="height" height="100" lerp="LERP" max_distance="MAX"/>
    </camera>
  </camera>
</cameras>)";

std::string rig_cameras(const std::string& lerp, const std::string& max_distance) {
    std::string text = RIG_CAMERAS;
    for (size_t at; (at = text.find("LERP")) != std::string::npos;)
        text.replace(at, 4, lerp);
    for (size_t at; (at = text.find("MAX")) != std::string::npos;)
        text.replace(at, 3, max_distance);
    return text;
}

TEST_F(TargetCameraTest, TheFirstUpdateSnapsWithoutLerpOrLimit) {
    kvl_test::load_cameras_text(rig_cameras("0.1", "1"));
    auto camera = make("rig");
    kvl::Object3D object;
    object.set_local_position({300, 400, 50});
    object.update_world_transform();
    camera->set_target_object(kvl::Variant(&object));
    camera->set_camera_object(position_value({0, 0, 0}));
    ASSERT_TRUE(camera->cut_pending());
    frame(*camera, 1.0f / 30.0f);
    EXPECT_FALSE(camera->cut_pending());
    expect_camera_near(camera->_cv.target, {300, 400, 50}, "target");
    expect_camera_near(camera->_cv.camera, {300, 100, 150}, "camera");
    expect_camera_near(camera->_cv.up, {0, 0, 1}, "up");

    // Following, the target moves at most max_distance towards the object.
    object.set_local_position({300, 500, 50});
    object.update_world_transform();
    frame(*camera, 1.0f / 30.0f);
    expect_camera_near(camera->_cv.target, {300, 401, 50}, "followed target");
}

TEST_F(TargetCameraTest, LerpOneFollowsAsItSnaps) {
    kvl_test::load_cameras_text(rig_cameras("1", "10000000"));
    auto following = make("rig");
    auto snapping = make("rig");
    kvl::Object3D object;
    Unit unit(kvl::idstring("tank"), 1);
    for (TargetCamera* camera : {following.get(), snapping.get()}) {
        camera->set_target_object(kvl::Variant(&object));
        camera->set_camera_object(kvl::Variant(&unit));
    }
    const float half_turn = 3.1415927f;
    for (int i = 0; i < 6; ++i) {
        object.set_local_position({100.0f * i, 40.0f * i * i, 5.0f * i});
        object.set_local_rotation(kvl::GQuat::from_axis_angle({0, 0, 1}, half_turn * 0.3f * i));
        object.update_world_transform();
        unit.set_position({-50.0f * i, 10.0f, 0.0f});
        snapping->cut();
        frame(*following, 1.0f / 30.0f);
        snapping->update();
        const std::string step = "step " + std::to_string(i);
        expect_camera_near(following->_cv.camera, snapping->_cv.camera, step + " camera", 0.05f);
        expect_camera_near(following->_cv.target, snapping->_cv.target, step + " target", 0.05f);
        expect_camera_near(following->_cv.up, snapping->_cv.up, step + " up");
    }
    // 300 behind the turned object (its y axis), 100 above it.
    const Vector3 y = object.world_transform().row(1);
    expect_camera_near(following->_cv.camera, object.position() - y * 300.0f + Vector3(0, 0, 100), "rig", 0.05f);
}

TEST_F(TargetCameraTest, LerpAndMaxDistanceMoveTheirPartOfTheWay) {
    struct Case {
        const char* lerp;
        const char* max_distance;
        float dt;
        float expected_x; // of a way of 300
        const char* warning;
    };
    const Case cases[] = {
        // 0.5 per thirtieth of a second, times 30.000029: just above a half.
        {"0.5", "10000000", 1.0f / 30.0f, 150.00014f, nullptr},
        {"0.5", "10000000", 1.0f / 60.0f, 75.00007f, nullptr},
        {"0", "10000000", 1.0f / 30.0f, 0.0f, nullptr},
        {"-0.1", "10000000", 1.0f / 30.0f, -30.0f, "lerp below zero in camera interpolation"},
        // A lerp of 1 or more is not scaled by the step.
        {"2", "10000000", 1.0f / 60.0f, 600.0f, nullptr},
        {"1", "50", 1.0f / 30.0f, 50.0f, nullptr},
        {"1", "-5", 1.0f / 30.0f, -5.0f, "max_distance below zero in camera interpolation"},
        // "d" is how far the target moved: 300, so a tenth of it is 30.
        {"1", "d / 10", 1.0f / 30.0f, 30.0f, nullptr},
    };
    for (const Case& row : cases) {
        const std::string what = std::string("lerp ") + row.lerp + " max " + row.max_distance;
        kvl_test::load_cameras_text(std::string(R"(<cameras><camera name="way" type="target"><target>)"
                                                R"(<controller type="distance" distance="0" lerp=")") +
                                    row.lerp + "\" max_distance=\"" + row.max_distance +
                                    "\"/></target></camera></cameras>");
        auto camera = make("way");
        camera->set_both(position_value({0, 0, 0}));
        frame(*camera, 1.0f / 30.0f);
        camera->set_both(position_value({300, 0, 0}));
        kvl::LogCapture capture;
        frame(*camera, row.dt);
        EXPECT_NEAR(camera->_cv.target.x, row.expected_x, 3e-5f) << what;
        EXPECT_EQ(camera->_cv.target.y, 0.0f) << what;
        // The up pass evaluates the same blend: a warning comes twice.
        if (row.warning)
            EXPECT_EQ(count_lines(capture, "WRN", row.warning), 2) << what;
        else
            EXPECT_TRUE(capture.lines().empty()) << what;
    }
}

TEST_F(TargetCameraTest, PolarBlendsTakeTheShortWayRound) {
    const auto element = kvl_test::xml_from_text(R"(<controller lerp="0.5"/>)");
    ASSERT_NE(element, nullptr);
    target_camera::Blend blend;
    blend.configure(*element);
    const float to_radians = 0.017453292f;
    const auto at_degrees = [&](float degrees) {
        return Vector3(100.0f * std::cos(degrees * to_radians), 100.0f * std::sin(degrees * to_radians), 20.0f);
    };
    const Vector3 centre(0, 0, 20);
    const float dt = 1.0f / 30.0f;
    // Half-way between 170 and -170 degrees is 180, not 0.
    expect_camera_near(blend.polar(at_degrees(170), at_degrees(-170), centre, 0, dt), {-100, 0, 20}, "170 to -170",
                       0.01f);
    expect_camera_near(blend.polar(at_degrees(-170), at_degrees(170), centre, 0, dt), {-100, 0, 20}, "-170 to 170",
                       0.01f);
    // Range and elevation are interpolated straight: 100 -> 200 at 90 degrees.
    expect_camera_near(blend.polar({0, 100, 20}, {0, 200, 20}, centre, 0, dt), {0, 150, 20}, "range", 0.01f);
}

TEST_F(TargetCameraTest, ReferenceObjectsAndTheirRange) {
    kvl_test::load_cameras_text(R"(<cameras><camera name="refs" type="target"><camera>
        <controller name="far" type="distance" distance="0" ref_object="2"/>
        </camera><target>
        <controller name="near" type="distance" distance="0" ref_object="0"/>
        </target></camera></cameras>)");
    auto camera = make("refs");
    camera->set_camera_object(position_value({1, 2, 3}));
    camera->set_target_object(position_value({7, 8, 9}));
    camera->set_ref_object(0, position_value({40, 50, 60}));
    kvl::LogCapture capture;
    for (int i = 0; i < 3; ++i)
        frame(*camera, 1.0f / 30.0f);
    EXPECT_EQ(count_lines(capture, "ERR", "[TargetCamera] Ref object out of range in controller far"), 3);
    // Out of range: the own frame; in range: the reference object.
    expect_camera_near(camera->_cv.camera, {1, 2, 3}, "own frame");
    expect_camera_near(camera->_cv.target, {40, 50, 60}, "reference object");

    // A later index grows the list: index 2 exists now, the entry at 1 is nil.
    camera->set_ref_object(2, position_value({-5, -5, -5}));
    capture.clear();
    frame(*camera, 1.0f / 30.0f);
    EXPECT_EQ(count_lines(capture, "ERR", "[TargetCamera] Target has no position."), 1);
    EXPECT_EQ(count_lines(capture, "ERR", "[TargetCamera] Ref object out of range"), 0);
    expect_camera_near(camera->_cv.camera, {-5, -5, -5}, "third reference");
}

TEST_F(TargetCameraTest, AfterACutDIsMeasuredFromTheLastFollow) {
    // The target may move a tenth of how far its object moved.
    kvl_test::load_cameras_text(R"(<cameras><camera name="d" type="target"><target>
        <controller type="distance" distance="0" max_distance="d / 10"/></target></camera></cameras>)");
    auto camera = make("d");
    const auto place = [&](float x) { camera->set_target_object(position_value({x, 0, 0})); };
    place(0);
    frame(*camera, 1.0f / 30.0f); // a snap records nothing: the last reference stays (0, 0, 0)
    place(100);
    frame(*camera, 1.0f / 30.0f); // d = 100
    EXPECT_NEAR(camera->_cv.target.x, 10.0f, 1e-4f);
    camera->cut();
    place(400);
    frame(*camera, 1.0f / 30.0f);
    EXPECT_NEAR(camera->_cv.target.x, 400.0f, 1e-4f);
    place(500);
    frame(*camera, 1.0f / 30.0f); // d = 500 - 100, from the follow before the cut
    EXPECT_NEAR(camera->_cv.target.x, 440.0f, 1e-3f);
}

TEST_F(TargetCameraTest, ALostTargetKeepsItsLastTransform) {
    kvl_test::load_cameras_text(R"(<cameras><camera name="lost" type="target"><target>
        <controller type="distance" distance="0"/></target><camera>
        <controller type="distance" distance="0" track_target="false"/></camera></camera></cameras>)");
    auto camera = make("lost");
    auto object = std::make_unique<kvl::Object3D>();
    object->set_local_position({10, 20, 30});
    object->update_world_transform();
    camera->set_target_object(kvl::Variant(object.get()));
    kvl::LogCapture capture;
    frame(*camera, 1.0f / 30.0f);
    // The camera object was never set: nil, at the identity.
    EXPECT_EQ(count_lines(capture, "ERR", "[TargetCamera] Target has no position."), 1);
    expect_camera_near(camera->_cv.target, {10, 20, 30}, "target");
    expect_camera_near(camera->_cv.camera, {0, 0, 0}, "camera");
    EXPECT_TRUE(camera->target_object().has_transform());
    EXPECT_FALSE(camera->camera_object().has_transform());

    object.reset();
    EXPECT_FALSE(camera->target_object().has_transform());
    capture.clear();
    frame(*camera, 1.0f / 30.0f);
    EXPECT_EQ(count_lines(capture, "ERR", "[TargetCamera] Target has no position."), 2);
    expect_camera_near(camera->_cv.target, {10, 20, 30}, "kept target");

    // A Vector3 moves only the cached translation; a number has no position.
    camera->set_target_object(kvl::Variant(5.0f));
    EXPECT_FALSE(camera->target_object().has_transform());
}

TEST_F(TargetCameraTest, AUnitIsFollowedByItsTransform) {
    kvl_test::load_cameras_text(R"(<cameras><camera name="unit" type="target"><camera>
        <controller type="object_rotation" track_target="false" distance="100"/></camera></camera></cameras>)");
    auto camera = make("unit");
    Unit unit(kvl::idstring("tank"), 1);
    unit.set_position({1000, 0, 0});
    // A quarter turn about z: the unit's forward (y) is world -x.
    unit.set_rotation(kvl::GQuat::from_axis_angle({0, 0, 1}, 1.5707964f));
    camera->set_camera_object(kvl::Variant(&unit));
    camera->set_target_object(position_value({0, 0, 0}));
    frame(*camera, 1.0f / 30.0f);
    expect_camera_near(camera->_cv.camera, {900, 0, 0}, "in front of the unit");
}

TEST_F(TargetCameraTest, AClearedOrDestroyedTimerGivesTheMainTimersStep) {
    kvl_test::load_cameras_text(R"(<cameras><camera name="timed" type="target"><target>
        <controller type="distance" distance="0" lerp="0.5"/></target></camera></cameras>)");
    auto camera = make("timed");
    EXPECT_EQ(camera->timer(), &kvl::TimerManager::instance()->main());
    float x = 0;
    const auto step_towards = [&](float main_step) {
        x += 300.0f;
        camera->set_both(position_value({x, 0, 0}));
        const float before = camera->_cv.target.x;
        frame(*camera, main_step);
        return (camera->_cv.target.x - before) / (x - before);
    };
    camera->set_both(position_value({0, 0, 0}));
    frame(*camera, 1.0f / 30.0f);

    auto own = std::make_unique<kvl::Timer>();
    own->advance(1.0f / 60.0f);
    camera->set_timer(own.get());
    EXPECT_EQ(camera->timer(), own.get());
    EXPECT_NEAR(step_towards(1.0f / 30.0f), 0.25f, 1e-3f);

    own.reset();
    EXPECT_EQ(camera->timer(), nullptr);
    EXPECT_NEAR(step_towards(1.0f / 30.0f), 0.5f, 1e-3f);

    camera->set_timer(nullptr);
    EXPECT_NEAR(step_towards(1.0f / 60.0f), 0.25f, 1e-3f);
}

// A controller that writes down the passes that reach it.
class RecordingController : public target_camera::ClonedController<RecordingController> {
public:
    RecordingController(std::string* journal, const char* tag, bool last_angle)
        : journal(journal), tag(tag), last_angle(last_angle) {}
    Vector3 apply(const Vector3& current, float) override { return current; }
    void set_input(float x, float y, bool flag) override {
        *journal += std::string(tag) + " input " + std::to_string(static_cast<int>(x)) + "," +
                    std::to_string(static_cast<int>(y)) + (flag ? ",true; " : ",false; ");
    }
    void activate() override { *journal += std::string(tag) + " activate; "; }
    void deactivate() override { *journal += std::string(tag) + " deactivate; "; }
    bool uses_last_angle() const override { return last_angle; }

    std::string* journal;
    const char* tag;
    bool last_angle;
};

TEST_F(TargetCameraTest, InputActivationAndTheLastAngleReachEveryController) {
    kvl_test::load_cameras_text(R"(<cameras><camera name="bare" type="target"/></cameras>)");
    auto camera = make("bare");
    std::string journal;
    const auto add = [&](target_camera::ControllerSet& set, const char* tag, bool last_angle) {
        set.append(std::make_unique<RecordingController>(&journal, tag, last_angle),
                   std::make_unique<target_camera::Blend>());
    };
    add(camera->info().target, "t1", false);
    add(camera->info().camera, "c1", false);
    add(camera->info().camera, "c2", false);
    // Disabled controllers hear the passes too.
    camera->info().camera.controllers[1]->_enabled = false;

    camera->input(3, -4, true);
    camera->deactivate();
    camera->activate();
    EXPECT_EQ(journal, "c1 input 3,-4,true; c2 input 3,-4,true; t1 input 3,-4,true; "
                       "c1 deactivate; c2 deactivate; t1 deactivate; c1 activate; c2 activate; t1 activate; ");

    EXPECT_FALSE(camera->uses_last_angle());
    // A disabled controller counts; the answer is kept until the set changes.
    add(camera->info().target, "t2", true);
    camera->info().target.controllers[1]->_enabled = false;
    EXPECT_TRUE(camera->uses_last_angle());
    const TargetCameraInfo copy(camera->info());
    EXPECT_TRUE(copy.target.uses_last_angle());
    camera->info().target.clear();
    EXPECT_FALSE(camera->uses_last_angle());
}

// The vertices of the calling thread's debug lines, by colour.
int vertices_of_colour(kvl::LineObject3D& lines, uint32_t colour, bool any_colour = false) {
    int count = 0;
    for (const auto& list : lines.thread_lines())
        if (list.thread == std::this_thread::get_id())
            for (const kvl::LineVertex& vertex : list.vertices)
                count += any_colour || vertex.color == colour;
    return count;
}

TEST_F(TargetCameraTest, DebugDrawingShowsFramesResultsAndControllers) {
    kvl_test::load_cameras_text(R"(<cameras><camera name="drawn" type="target"><target>
        <controller type="distance" distance="0"/></target><camera>
        <controller type="distance" distance="300"/><controller type="height" height="50"/></camera>
        </camera></cameras>)");
    auto engine = std::make_unique<kvl::Korvel>();
    kvl::LineObject3D& lines = *kvl::Korvel::line_object(kvl::Korvel::LINES_NORMAL);
    auto camera = make("drawn");

    // Nothing is drawn while either object has no position.
    camera->set_target_object(position_value({0, 0, 0}));
    camera->debug_draw();
    EXPECT_EQ(vertices_of_colour(lines, 0, true), 0);

    camera->set_camera_object(position_value({500, 0, 0}));
    frame(*camera, 1.0f / 30.0f);
    camera->debug_draw();
    // A sphere of 20 segments and 2 rings is made of lines: two vertices a line.
    const int sphere = vertices_of_colour(lines, 0xFF336633); // the target set's distance 0 draws 0.1
    EXPECT_GT(sphere, 0);
    EXPECT_EQ(sphere % 2, 0);
    EXPECT_EQ(vertices_of_colour(lines, 0xFF00FF00), sphere + 2);
    EXPECT_EQ(vertices_of_colour(lines, 0xFFFF0000), sphere + 2);
    EXPECT_EQ(vertices_of_colour(lines, 0xFF663333), sphere); // the height controller draws nothing
    EXPECT_EQ(vertices_of_colour(lines, 0x0FFFFFFF), 0);

    // Both frames at one place: one sphere of the shared colour.
    lines.clear();
    camera->set_camera_object(position_value({0, 0, 0.05f}));
    camera->debug_draw();
    EXPECT_EQ(vertices_of_colour(lines, 0x0FFFFFFF), sphere);
    EXPECT_EQ(vertices_of_colour(lines, 0xFF00FF00), 2);
    lines.clear();
}

} // namespace
