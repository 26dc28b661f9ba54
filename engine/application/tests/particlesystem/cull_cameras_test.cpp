// Culling cameras: the point and box tests against frusta, distance limits
// and occluders, the box test checked against a brute-force oracle on random
// boxes and occluders, and the hand-over of rendered and script cameras
// from frame to frame.
#include "effect_fixture.h"
#include "../world/world_script_support.h"

#include "particlesystem/cull_cameras.h"

#include "korvelx/scene/camera.h"
#include "korvelx/script/interpreter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace effects_tng::effect_test {
namespace {

constexpr float BIG = 3.4028235e38f;
const Vec4 no_near{0.0f, 0.0f, 0.0f, 0.0f};
const Vec4 no_far{BIG, BIG, BIG, BIG};

Vec4 v4(float x, float y, float z) { return {x, y, z, 0.0f}; }

// A frustum that is the box centre ± half on every axis, normals inward.
kvl::Frustum box_frustum(const kvl::Vector3& centre, float half) {
    kvl::Frustum f;
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side < 2; ++side) {
            kvl::FrustumPlane& plane = f[static_cast<size_t>(axis * 2 + side)];
            float n[3] = {0.0f, 0.0f, 0.0f};
            n[axis] = side == 0 ? 1.0f : -1.0f;
            float p[3] = {centre.x, centre.y, centre.z};
            p[axis] += side == 0 ? -half : half;
            plane.normal = kvl::Vector3(n[0], n[1], n[2]);
            plane.point = kvl::Vector3(p[0], p[1], p[2]);
        }
    return f;
}

CullCamera camera_at(const kvl::Vector3& position, float half, std::vector<kvl::OcclusionVolume> occluders = {}) {
    CullCamera camera = cull_camera_of(box_frustum(position, half), position, nullptr);
    camera.occluders = std::move(occluders);
    return camera;
}

// The slab x ≥ from (and the four other planes far away) hides what lies in it.
kvl::OcclusionVolume slab_beyond_x(float from) {
    kvl::OcclusionVolume v;
    v.planes[0] = {kvl::Vector3(-1.0f, 0.0f, 0.0f), -from};
    for (int i = 1; i < 5; ++i)
        v.planes[i] = {kvl::Vector3(0.0f, 0.0f, 1.0f), 1e6f};
    return v;
}

ParticleBounds box(float x0, float y0, float z0, float x1, float y1, float z1) {
    ParticleBounds b;
    b.grow(v4(x0, y0, z0));
    b.grow(v4(x1, y1, z1));
    return b;
}

TEST(CullCameras, NoCameraCullsEverything) {
    CullCameraList none;
    EXPECT_TRUE(none.is_point_culled(v4(0, 0, 0), no_near, no_far));
    EXPECT_TRUE(none.is_box_culled(box(-1, -1, -1, 1, 1, 1), no_near, no_far));
}

TEST(CullCameras, PointTestsInTheListsOrder) {
    struct Case {
        const char* what;
        Vec4 point;
        float far_limit;
        bool occluded_first;
        bool culled;
    };
    const Case cases[] = {
        {"inside", v4(10, 0, 0), BIG, false, false},
        {"exactly on the frustum's +x plane", v4(100, 0, 0), BIG, false, false},
        {"just outside both frusta", v4(0, 0, 100.5f), BIG, false, true},
        // The second camera (at 1000, 0, 0) is near the point, but the first
        // camera's far limit ends the search.
        {"past the first camera's far limit", v4(1000, 0, 0), 500.0f * 500.0f, false, true},
        {"in the second camera's frustum", v4(1000, 0, 0), BIG, false, false},
        {"behind the first camera's occluder, seen by the second", v4(1000, 0, 0), BIG, true, false},
        {"behind the first camera's occluder only", v4(50, 0, 0), BIG, true, true},
    };
    for (const Case& c : cases) {
        CullCameraList list;
        std::vector<kvl::OcclusionVolume> occluders;
        if (c.occluded_first)
            occluders.push_back(slab_beyond_x(20.0f));
        // First camera sees [-100, 100]³ from the origin; the second [900, 1100] x [-100, 100]².
        list.add(camera_at(kvl::Vector3(0, 0, 0), 100.0f, occluders));
        CullCamera second = camera_at(kvl::Vector3(1000, 0, 0), 100.0f);
        list.add(second);
        const Vec4 far_limit{c.far_limit, c.far_limit, c.far_limit, c.far_limit};
        EXPECT_EQ(list.is_point_culled(c.point, no_near, far_limit), c.culled) << c.what;
    }
    // A near limit culls what is too close.
    CullCameraList one;
    one.add(camera_at(kvl::Vector3(0, 0, 0), 100.0f));
    EXPECT_TRUE(one.is_point_culled(v4(3, 4, 0), {26, 26, 26, 26}, no_far)) << "25 below 26";
    EXPECT_FALSE(one.is_point_culled(v4(3, 4, 0), {25, 25, 25, 25}, no_far)) << "25 not below 25";
}

// What a box test must answer, from the geometry directly: for each camera
// the nearest point of the box (the camera clamped into it) and the farthest
// of the two named corners decide the limits; a camera sees the box unless
// one frustum plane has all eight corners outside or an occluder has all
// eight corners on or behind its five planes.
bool oracle_box_culled(const std::vector<CullCamera>& cameras, const ParticleBounds& b, float near_limit,
                       float far_limit) {
    const float lo[3] = {b.min.x, b.min.y, b.min.z}, hi[3] = {b.max.x, b.max.y, b.max.z};
    for (const CullCamera& cam : cameras) {
        const float c[3] = {cam.position.x, cam.position.y, cam.position.z};
        double nearest = 0, d_min = 0, d_max = 0;
        for (int i = 0; i < 3; ++i) {
            const double q = std::clamp(c[i], lo[i], hi[i]);
            nearest += (q - c[i]) * (q - c[i]);
            d_min += double(lo[i] - c[i]) * (lo[i] - c[i]);
            d_max += double(hi[i] - c[i]) * (hi[i] - c[i]);
        }
        if (std::max(d_min, d_max) < near_limit || nearest > far_limit)
            return true;
    }
    for (const CullCamera& cam : cameras) {
        std::vector<kvl::Vector3> corners;
        for (int k = 0; k < 8; ++k)
            corners.emplace_back(k & 1 ? hi[0] : lo[0], k & 2 ? hi[1] : lo[1], k & 4 ? hi[2] : lo[2]);
        bool out = false;
        for (const kvl::FrustumPlane& p : cam.frustum)
            out = out || std::all_of(corners.begin(), corners.end(), [&](const kvl::Vector3& q) {
                      return kvl::dot(q - p.point, p.normal) < 0.0f;
                  });
        if (out)
            continue;
        bool hidden = false;
        for (const kvl::OcclusionVolume& v : cam.occluders)
            hidden = hidden || std::all_of(corners.begin(), corners.end(), [&](const kvl::Vector3& q) {
                         return std::all_of(std::begin(v.planes), std::end(v.planes),
                                            [&](const auto& p) { return kvl::dot(q, p.normal) - p.distance <= 0.0f; });
                     });
        if (!hidden)
            return false;
    }
    return true;
}

TEST(CullCameras, BoxTestMatchesBruteForceOnRandomBoxesAndOccluders) {
    std::mt19937 random(173);
    std::uniform_real_distribution<float> coordinate(-300.0f, 300.0f);
    std::uniform_real_distribution<float> extent(0.0f, 80.0f);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    int culled = 0, visible = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        std::vector<CullCamera> cameras;
        const int camera_count = static_cast<int>(random() % 4);
        for (int c = 0; c < camera_count; ++c) {
            std::vector<kvl::OcclusionVolume> occluders;
            const int occluder_count = static_cast<int>(random() % 4);
            for (int o = 0; o < occluder_count; ++o) {
                kvl::OcclusionVolume v;
                for (auto& plane : v.planes) {
                    kvl::Vector3 n(unit(random), unit(random), unit(random));
                    n = n * (1.0f / std::max(n.length(), 1e-3f));
                    plane = {n, coordinate(random) * 0.5f};
                }
                // Half of them a slab that hides plenty.
                if (random() % 2)
                    v = slab_beyond_x(coordinate(random));
                occluders.push_back(v);
            }
            cameras.push_back(camera_at(kvl::Vector3(coordinate(random), coordinate(random), coordinate(random)),
                                        150.0f + extent(random), occluders));
        }
        const float x = coordinate(random), y = coordinate(random), z = coordinate(random);
        const ParticleBounds b = box(x, y, z, x + extent(random), y + extent(random), z + extent(random));
        const float near_limit = random() % 3 == 0 ? extent(random) * extent(random) : 0.0f;
        const float far_limit = random() % 3 == 0 ? 200.0f * 200.0f : BIG;
        CullCameraList list;
        for (const CullCamera& c : cameras)
            list.add(c);
        const bool expected = oracle_box_culled(cameras, b, near_limit, far_limit);
        ASSERT_EQ(list.is_box_culled(b, {near_limit, near_limit, near_limit, near_limit},
                                     {far_limit, far_limit, far_limit, far_limit}),
                  expected)
            << "trial " << trial;
        (expected ? culled : visible) += 1;
    }
    // Both answers were exercised plenty.
    EXPECT_GT(culled, 300);
    EXPECT_GT(visible, 300);
}

TEST(CullCameras, AScriptCameraCountsInTheNextFrameOnly) {
    kvl::LuaInterpreter interpreter{0, true, true, true, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
    auto manager = make_manager(false);
    manager->push(L);
    lua_setglobal(L, "effects");
    auto camera = std::make_unique<kvl::Camera>();
    camera->set_position(kvl::Vector3(0.0f, -10.0f, 0.0f));
    camera->update_world_transform();
    camera->apply_controllers();
    camera->push(L);
    lua_setglobal(L, "camera");
    world_test::run(L, "effects:add_camera(camera)");
    // Recorded as it stood at the call.
    camera->set_position(kvl::Vector3(0.0f, 50.0f, 0.0f));
    camera->update_world_transform();
    EXPECT_EQ(manager->cull_cameras().size(), 0u) << "pending until the freeze";
    manager->freeze(0);
    ASSERT_EQ(manager->cull_cameras().size(), 1u);
    const CullCamera& recorded = manager->cull_cameras().cameras()[0];
    EXPECT_FLOAT_EQ(recorded.position.y, -10.0f);
    EXPECT_TRUE(recorded.occluders.empty());
    // A point 20 ahead of it is seen; one behind it is not.
    EXPECT_FALSE(manager->cull_cameras().is_point_culled(v4(0, 10, 0), no_near, no_far));
    EXPECT_TRUE(manager->cull_cameras().is_point_culled(v4(0, -30, 0), no_near, no_far));
    manager->freeze(0);
    EXPECT_EQ(manager->cull_cameras().size(), 0u) << "not added again";
    // Anything but a live camera is refused by name.
    camera.reset();
    for (const char* call : {"effects:add_camera(camera)", "effects:add_camera(effects)", "effects:add_camera()"})
        EXPECT_THAT(world_test::script_error(L, call), testing::HasSubstr("add_camera")) << call;
    EXPECT_EQ(manager->cull_cameras().size(), 0u);
    manager->freeze(0);
    EXPECT_EQ(manager->cull_cameras().size(), 0u);
}

TEST(CullCameras, ARenderedCameraCountsAfterTheNextFreezeUntilTheOneAfter) {
    auto manager = make_manager(false);
    manager->recording_cameras().add(camera_at(kvl::Vector3(0, 0, 0), 100.0f));
    EXPECT_EQ(manager->cull_cameras().size(), 0u);
    manager->freeze(0);
    EXPECT_EQ(manager->cull_cameras().size(), 1u);
    manager->freeze(0);
    EXPECT_EQ(manager->cull_cameras().size(), 0u);
}

} // namespace
} // namespace effects_tng::effect_test
