// The occlusion manager: merge passes and their log lines, box faces, the
// render copy under threading, selection for a camera and the script class.
#include "korvelx/drawing/occlusion_manager.h"

#include "korvelx/scene/camera.h"
#include "korvelx/render/render_state_freezer.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/maths/oobb.h"

#include "../script/script_test_support.h"
#include "occluder_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using kvl::Matrix4;
using kvl::OcclusionManager;
using kvl::Occluder;
using kvl::Vector3;

using kvl_test::occluder_frame;

// The quad [x, x + w] by [y, y + h] in the plane z = 0, facing +z.
Occluder flat(float x, float y, float w = 1, float h = 1) { return kvl_test::flat_occluder(x, y, w, h); }

// A unit quad hinged on the edge x = 1 of flat(0, 0), turned up so that its
// normal leans 0.2 towards -x.
Occluder hinged() {
    const float s = 0.2f, c = std::sqrt(1 - s * s);
    const Vector3 along{c, 0, s}, normal{-s, 0, c};
    return kvl::make_occluder_quad(occluder_frame(along, normal, {0, -1, 0}, Vector3{1, 0.5f, 0} + along * 0.5f),
                                   {0.5f, 0, 0.5f});
}

std::vector<std::string> inf_lines(const kvl::LogCapture& capture) {
    std::vector<std::string> lines;
    for (const auto& line : capture.lines())
        if (line.channel == "INF") {
            std::string text = line.text;
            while (!text.empty() && text.back() == '\n')
                text.pop_back();
            lines.push_back(text);
        }
    return lines;
}

float occlusion_test_area(const Occluder& q) {
    return (q.corners[1] - q.corners[0]).length() * (q.corners[3] - q.corners[0]).length();
}

// The direction the corners turn about.
Vector3 occlusion_test_turn(const Occluder& q) {
    return kvl::normalized_or_zero(kvl::cross(q.corners[1] - q.corners[0], q.corners[3] - q.corners[0]));
}

void expect_near_vector(const Vector3& actual, const Vector3& expected, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-4f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-4f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-4f) << what;
}

TEST(OcclusionManagerMerge, PassesJoinNeighboursAndWriteOneLineEach) {
    const struct Case {
        const char* name;
        std::vector<Occluder> quads;
        float threshold;
        int32_t steps;
        std::vector<std::string> lines;
        // Centres of the quads left, in order.
        std::vector<Vector3> centres;
        float first_area;
    } cases[] = {
        {"an edge shared",
         {flat(0, 0), flat(1, 0)},
         0.01f,
         1,
         {"Number of occluders before merge: 2", "Number of occluders after merge (step: 0): 1"},
         {{1, 0.5f, 0}},
         2},
        {"normals 0.2 apart on a shared edge",
         {flat(0, 0), hinged()},
         0.01f,
         3,
         {"Number of occluders before merge: 2", "Number of occluders after merge (step: 0): 2",
          "Number of occluders after merge (step: 1): 2", "Number of occluders after merge (step: 2): 2"},
         {{0.5f, 0.5f, 0}, hinged().centre},
         1},
        {"one corner shared",
         {flat(0, 0), flat(1, 1)},
         0.01f,
         1,
         {"Number of occluders before merge: 2", "Number of occluders after merge (step: 0): 2"},
         {{0.5f, 0.5f, 0}, {1.5f, 1.5f, 0}},
         1},
        {"one quad", {flat(3, 4)}, 0.01f, 2,
         {"Number of occluders before merge: 1", "Number of occluders after merge (step: 0): 1",
          "Number of occluders after merge (step: 1): 1"},
         {{3.5f, 4.5f, 0}},
         1},
        // Listed out of order, with corners matched within 1: the first pass
        // leaves two halves, the second joins them.
        {"a row of four",
         {flat(0, 0, 2), flat(3, 0, 2), flat(2, 0), flat(5, 0)},
         1.0f,
         3,
         {"Number of occluders before merge: 4", "Number of occluders after merge (step: 0): 2",
          "Number of occluders after merge (step: 1): 1", "Number of occluders after merge (step: 2): 1"},
         {{3, 0.5f, 0}},
         6},
        {"no steps", {flat(0, 0), flat(1, 0)}, 0.01f, 0, {"Number of occluders before merge: 2"},
         {{0.5f, 0.5f, 0}, {1.5f, 0.5f, 0}},
         1},
        {"negative steps act as none", {flat(0, 0), flat(1, 0)}, 0.01f, -3, {"Number of occluders before merge: 2"},
         {{0.5f, 0.5f, 0}, {1.5f, 0.5f, 0}},
         1},
    };
    for (const Case& c : cases) {
        OcclusionManager manager;
        manager.set_merge_threshold(c.threshold);
        for (const Occluder& q : c.quads)
            manager.add_occluder(q);
        kvl::LogCapture capture;
        manager.merge_occluders(c.steps);
        EXPECT_EQ(inf_lines(capture), c.lines) << c.name;
        ASSERT_EQ(manager.occluders().size(), c.centres.size()) << c.name;
        for (size_t i = 0; i < c.centres.size(); ++i)
            expect_near_vector(manager.occluders()[i].centre, c.centres[i], std::string(c.name) + " centre");
        EXPECT_NEAR(occlusion_test_area(manager.occluders()[0]), c.first_area, 1e-4f) << c.name;
        // Merged quads keep their winding: the corners still turn about the normal.
        for (const Occluder& q : manager.occluders())
            expect_near_vector(occlusion_test_turn(q), q.normal, std::string(c.name) + " winding");
    }
}

// A box turned a quarter about z and moved off the origin.
kvl::OOBB turned_box(const Vector3& half) {
    const float r = std::sqrt(0.5f);
    return kvl::OOBB(Matrix4::from_rotation_position({0, 0, r, r}, {10, 20, 30}), half);
}

TEST(OcclusionManagerBoxes, FacesLargerThanTheMinimumAreAddedFacingOut) {
    const struct Case {
        Vector3 half;
        float min_size;
        size_t faces;
    } cases[] = {
        {{150, 25, 150}, 100, 2}, // the two 300 by 300 faces only
        {{100, 100, 100}, 100, 6},
        {{50, 50, 50}, 100, 0}, // sides equal to the minimum are not enough
        {{60, 55, 80}, 100, 6},
        {{60, 55, 80}, 115, 2},
    };
    for (const Case& c : cases) {
        OcclusionManager manager;
        manager.set_min_occluder_size(c.min_size);
        const kvl::OOBB box = turned_box(c.half);
        manager.add_box(box);
        ASSERT_EQ(manager.occluders().size(), c.faces) << c.half.x << " " << c.min_size;
        for (const Occluder& q : manager.occluders()) {
            const Vector3 out = q.centre - box.centre();
            EXPECT_NEAR(q.normal.length(), 1.0f, 1e-5f);
            EXPECT_NEAR(kvl::dot(q.normal, out), out.length(), 1e-3f) << "the normal points away from the box";
            expect_near_vector(occlusion_test_turn(q), q.normal, "winding");
            EXPECT_GT((q.corners[1] - q.corners[0]).length(), c.min_size);
            EXPECT_GT((q.corners[3] - q.corners[0]).length(), c.min_size);
            EXPECT_EQ(q.screen_area, 0.0f);
        }
    }
}

// A camera at the origin looking along +y with the default settings.
kvl::Camera& occlusion_test_place(kvl::Camera& camera) {
    camera.set_world_transform(Matrix4::from_rotation_position({0, 0, 0, 1}, {0, 0, 0}));
    camera.apply_controllers();
    return camera;
}

// A flat box 500 ahead whose -y face looks at the camera; its +y face looks away.
kvl::OOBB occlusion_test_wall(float x) {
    return kvl::OOBB(Matrix4::from_rotation_position({0, 0, 0, 1}, {x, 500, 0}), {100, 1, 100});
}

TEST(OcclusionManagerSelection, AtMostMaxOccluderTestsFacingTheCamera) {
    kvl::Camera camera;
    occlusion_test_place(camera);
    const struct Case {
        int32_t tests;
        size_t volumes;
    } cases[] = {{5, 2}, {1, 1}, {0, 0}, {-1, 0}};
    for (const Case& c : cases) {
        OcclusionManager manager;
        manager.add_box(occlusion_test_wall(-120));
        manager.add_box(occlusion_test_wall(120));
        ASSERT_EQ(manager.occluders().size(), 4u);
        manager.set_max_occluder_tests(c.tests);
        std::vector<kvl::OcclusionVolume> volumes(3);
        manager.select_occluders(camera, volumes);
        EXPECT_EQ(volumes.size(), c.volumes) << c.tests;
        for (const kvl::OcclusionVolume& v : volumes)
            EXPECT_NEAR(v.planes[0].normal.y, -1.0f, 1e-5f) << "only faces towards the eye";
    }
}

TEST(OcclusionManagerRenderSide, ThreadedCopyChangesAtTheFreeze) {
    kvl::RenderStateFreezer freezer(true);
    kvl::Camera camera;
    occlusion_test_place(camera);
    OcclusionManager manager;
    std::vector<kvl::OcclusionVolume> volumes;

    manager.add_box(occlusion_test_wall(0));
    EXPECT_EQ(manager.occluders().size(), 2u);
    EXPECT_TRUE(manager.render_occluders().empty());
    freezer.freeze(false);
    ASSERT_EQ(manager.render_occluders().size(), 2u);
    manager.select_occluders(camera, volumes);
    EXPECT_EQ(volumes.size(), 1u) << "selection reads the copy";

    manager.add_occluder(flat(0, 0));
    manager.add_occluder(flat(1, 0));
    manager.set_merge_threshold(0.01f);
    manager.merge_occluders(1);
    EXPECT_EQ(manager.occluders().size(), 3u);
    EXPECT_EQ(manager.render_occluders().size(), 2u);
    freezer.freeze(false);
    EXPECT_EQ(manager.render_occluders().size(), 3u);

    manager.clear();
    EXPECT_TRUE(manager.occluders().empty());
    EXPECT_EQ(manager.render_occluders().size(), 3u);
    freezer.freeze(false);
    EXPECT_TRUE(manager.render_occluders().empty());
    manager.select_occluders(camera, volumes);
    EXPECT_TRUE(volumes.empty());
}

TEST(OcclusionManagerRenderSide, WithoutThreadingTheRenderSideIsTheList) {
    OcclusionManager manager;
    manager.add_occluder(flat(0, 0));
    EXPECT_EQ(&manager.render_occluders(), &manager.occluders());
}

TEST(OcclusionManagerScript, SettersAndGettersAndMerge) {
    kvl::LuaInterpreter interpreter{0, true, true, true, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
    OcclusionManager manager;
    manager.push(L);
    lua_setglobal(L, "om");
    const struct Case {
        const char* getter;
        const char* setter;
        const char* before;
        const char* value;
    } cases[] = {
        {"merge_threshold", "set_merge_threshold", "50", "0.25"},
        {"min_occluder_size", "set_min_occluder_size", "100", "12.5"},
        {"max_occluder_tests", "set_max_occluder_tests", "5", "7"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kvl::script_test::eval(L, std::string("om:") + c.getter + "()"), c.before) << c.getter;
        kvl::script_test::run(L, std::string("om:") + c.setter + "(" + c.value + ")");
        EXPECT_EQ(kvl::script_test::eval(L, std::string("om:") + c.getter + "()"), c.value) << c.getter;
    }
    EXPECT_EQ(manager.merge_threshold(), 0.25f);
    EXPECT_EQ(manager.min_occluder_size(), 12.5f);
    EXPECT_EQ(manager.max_occluder_tests(), 7);
    EXPECT_EQ(kvl::script_test::eval(L, "om.type_name"), "OcclusionManager");
    EXPECT_TRUE(manager.is_a(OcclusionManager::TYPE_ID));
    EXPECT_TRUE(manager.is_a(0x0024AA91));

    manager.set_merge_threshold(0.01f);
    manager.add_occluder(flat(0, 0));
    manager.add_occluder(flat(1, 0));
    kvl::LogCapture capture;
    kvl::script_test::run(L, "om:merge_occluders(1)");
    EXPECT_EQ(manager.occluders().size(), 1u);
    EXPECT_EQ(inf_lines(capture).size(), 2u);
}

} // namespace
