// Body and unit searches in the query world: volumes checked against a
// brute-force walk with the test's own geometry, the two candidate paths,
// the collectors' chains and the per-body overlaps.
#include "../query_fixture.h"

#include "physics/queries/body_finder.h"
#include "physics/queries/body_overlaps.h"
#include "physics/queries/overlap_query.h"
#include "physics/queries/query_collectors.h"

#include "korvelx/scene/camera.h"
#include "korvelx/script/binding/reference_cast.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using kvl::Vector3;
using query_test::Body;
using query_test::QueryWorldTest;
using testing::HasSubstr;
using world_test::eval;
using world_test::run;

std::string vec(const Vector3& v) {
    return "Vector3(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

class BodyFinderTest : public QueryWorldTest {
protected:
    // The units of the Lua array the chunk answers, in order.
    std::vector<Unit*> units_of(const std::string& code) {
        run(L, "answer = " + code);
        std::vector<Unit*> units;
        lua_getglobal(L, "answer");
        const int n = static_cast<int>(lua_objlen(L, -1));
        for (int i = 1; i <= n; ++i) {
            lua_rawgeti(L, -1, i);
            units.push_back(kvl::script::reference_cast<Unit>(L, -1));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        return units;
    }
    // Crates (slot 3) scattered through a 2000 cm cube by a fixed sequence.
    std::vector<Unit*> scatter(int count) {
        uint32_t state = 12345;
        auto draw = [&] {
            state = state * 1664525u + 1013904223u;
            return static_cast<float>(state) * 2.3283064e-10f * 2000.0f - 1000.0f;
        };
        std::vector<Unit*> made;
        for (int i = 0; i < count; ++i) {
            const Vector3 at(draw(), draw(), draw());
            run(L, "last = World:spawn_unit('crate', " + vec(at) + ", Rotation())");
            lua_getglobal(L, "last");
            made.push_back(kvl::script::reference_cast<Unit>(L, -1));
            lua_pop(L, 1);
        }
        return made;
    }
    std::vector<Unit*> slot_units(int slot) { return manager().slot_units(slot); }
};

float segment_distance(const Vector3& p, const Vector3& a, const Vector3& b) {
    const Vector3 ab = b - a;
    float t = kvl::dot(p - a, ab) / kvl::dot(ab, ab);
    t = std::clamp(t, 0.0f, 1.0f);
    return (p - (a + ab * t)).length();
}

// Volumes by quick search (unit positions) against the test's own geometry.
TEST_F(BodyFinderTest, QuickSearchesAgreeWithBruteForce) {
    scatter(300);
    const Vector3 a(-300, 100, -200), b(400, -200, 300);
    const Vector3 axis = kvl::normalized(b - a);
    const float length = (b - a).length();
    const Vector3 r1 = kvl::normalized(Vector3(1, 1, 0)), r2 = kvl::normalized(Vector3(-1, 1, 0)), r3(0, 0, 1);
    const Vector3 centre(100, -50, 20);
    const struct {
        std::string arguments;
        std::function<bool(const Vector3&)> inside;
    } cases[] = {
        {"'sphere', " + vec(a) + ", 600", [&](const Vector3& p) { return (p - a).length() <= 600.0f; }},
        {"'capsule', " + vec(a) + ", " + vec(b) + ", 250",
         [&](const Vector3& p) { return segment_distance(p, a, b) <= 250.0f; }},
        {"'cylinder', " + vec(a) + ", " + vec(b) + ", 250",
         [&](const Vector3& p) {
             const float f = kvl::dot(p - a, axis);
             return f > 0.0f && f < length && (p - a - axis * f).length() < 250.0f;
         }},
        // The cone: within the half angle atan(r / length) of the axis, short of the base.
        {"'cone', " + vec(a) + ", " + vec(b) + ", 600",
         [&](const Vector3& p) {
             const float f = kvl::dot(p - a, axis);
             return f > 0.0f && f < length && (p - a - axis * f).length() / f < 600.0f / length;
         }},
        {"'obb', " + vec(centre) + ", " + vec(r1 * 300.0f) + ", " + vec(r2 * 150.0f) + ", " + vec(r3 * 500.0f),
         [&](const Vector3& p) {
             const Vector3 d = p - centre;
             return std::fabs(kvl::dot(d, r1)) <= 300.0f && std::fabs(kvl::dot(d, r2)) <= 150.0f &&
                    std::fabs(kvl::dot(d, r3)) <= 500.0f;
         }},
        {"'aabb', Vector3(-500, -200, -300), Vector3(200, 700, 100)",
         [&](const Vector3& p) {
             return p.x >= -500 && p.x <= 200 && p.y >= -200 && p.y <= 700 && p.z >= -300 && p.z <= 100;
         }},
        {"'all'", [](const Vector3&) { return true; }},
    };
    for (const auto& c : cases) {
        const std::vector<Unit*> found = units_of("World:find_units_quick(" + c.arguments + ", 3)");
        std::set<Unit*> expected;
        for (Unit* unit : slot_units(3))
            if (c.inside(unit->position()))
                expected.insert(unit);
        EXPECT_EQ(std::set<Unit*>(found.begin(), found.end()), expected) << c.arguments;
        EXPECT_EQ(found.size(), expected.size()) << c.arguments;
        EXPECT_GT(expected.size(), 3u) << c.arguments;
    }
}

// A pyramid: inside when the ray from the apex through the point meets the
// far rectangle no nearer than the point.
TEST_F(BodyFinderTest, FrustumAgreesWithBruteForce) {
    scatter(300);
    const Vector3 apex(-900, 0, 0);
    const std::array<Vector3, 4> corners = {Vector3(800, -500, -400), Vector3(800, 500, -400),
                                            Vector3(800, -500, 400), Vector3(800, 500, 400)};
    BodyFinder finder;
    finder.set_frustum(apex, corners);
    std::vector<Unit*> found;
    kvl::VectorCollector<Unit*> into(found);
    finder.find_units_quick(into);
    std::set<Unit*> expected;
    for (Unit* unit : slot_units(3)) {
        const Vector3 d = unit->position() - apex;
        if (d.x <= 0.0f)
            continue;
        const Vector3 q = apex + d * ((800.0f - apex.x) / d.x);
        if (unit->position().x <= 800.0f && q.y >= -500 && q.y <= 500 && q.z >= -400 && q.z <= 400)
            expected.insert(unit);
    }
    std::set<Unit*> found_crates;
    for (Unit* unit : found)
        if (unit->slot() == 3)
            found_crates.insert(unit);
    EXPECT_EQ(found_crates, expected);
    EXPECT_GT(expected.size(), 10u);
}

// A camera's screen rectangle: inside when the camera's own projection puts
// the point within the rectangle, in front of the eye and, where the case
// gives one, no deeper than the far depth. The eye is the apex (both screen
// points at depth 0).
TEST_F(BodyFinderTest, CameraFrustumAgreesWithTheCamerasProjection) {
    scatter(300);
    kvl::Camera camera;
    camera.set_fov(60.0f);
    camera.set_aspect_ratio(1.5f);
    camera.set_local_position({0.0f, -1500.0f, 0.0f});
    camera.update_world_transform();
    camera.apply_controllers();
    const Vector3 eye = camera.world_transform().row(3), forward = camera.world_transform().row(1);
    const struct {
        Vector3 a, b;
        float depth;
        bool far_limit;
    } cases[] = {
        // Lopsided: the far rectangle lies beyond every crate.
        {{-0.2f, -0.5f, 0.0f}, {0.6f, 0.3f, 0.0f}, 5000.0f, false},
        // Centred: the far plane faces the camera at 2000 cm, across the crates.
        {{-0.5f, -0.5f, 0.0f}, {0.5f, 0.5f, 0.0f}, 2000.0f, true},
    };
    for (const auto& c : cases) {
        BodyFinder finder;
        finder.set_camera_frustum(camera, c.a, c.b, c.depth);
        std::vector<Unit*> found;
        kvl::VectorCollector<Unit*> into(found);
        finder.find_units_quick(into);
        std::set<Unit*> expected;
        for (Unit* unit : slot_units(3)) {
            const float ahead = kvl::dot(unit->position() - eye, forward);
            const Vector3 screen = camera.world_to_screen(unit->position());
            if (ahead > 0.0f && (!c.far_limit || ahead <= c.depth) && screen.x >= c.a.x && screen.x <= c.b.x &&
                screen.y >= c.a.y && screen.y <= c.b.y)
                expected.insert(unit);
        }
        std::set<Unit*> found_crates;
        for (Unit* unit : found)
            if (unit->slot() == 3)
                found_crates.insert(unit);
        EXPECT_EQ(found_crates, expected) << c.depth;
        EXPECT_GT(expected.size(), 10u) << c.depth;
    }
}

// Per body: the bodies' object positions with half their largest extent.
TEST_F(BodyFinderTest, FindUnitsSearchesEverySlotNearestFirst) {
    const std::vector<Unit*> all = units_of("World:find_units('sphere', Vector3(0, 0, 0), 600)");
    ASSERT_EQ(all.size(), 5u);
    // floor (200 away), glass (300), ball and rod (500), wall (500).
    EXPECT_EQ(eval(L, "answer[1] == floor and answer[2] == glass"), "true");
    EXPECT_EQ(units_of("World:find_units('sphere', Vector3(0, 0, 0), 600, 7, 40)").size(), 2u);
    EXPECT_EQ(units_of("World:find_units('sphere', Vector3(0, 0, 0), 250)").size(), 1u);
    EXPECT_EQ(eval(L, "answer[1] == floor"), "true");
    // An unknown word finds nothing; the unit named first is left out.
    EXPECT_EQ(units_of("World:find_units('blob', Vector3(0, 0, 0), 600)").size(), 0u);
    EXPECT_EQ(units_of("World:find_bodies('blob', Vector3(0, 0, 0), 600)").size(), 0u);
    EXPECT_EQ(units_of("World:find_units(floor, 'sphere', Vector3(0, 0, 0), 600)").size(), 4u);
    EXPECT_EQ(eval(L, "answer[1] == glass"), "true");
    EXPECT_EQ(units_of("floor:find_units('sphere', Vector3(0, 0, 0), 600)").size(), 4u);
    EXPECT_EQ(units_of("floor:find_units_quick('sphere', Vector3(0, 0, 0), 600)").size(), 4u);
    EXPECT_EQ(units_of("World:find_units('force_physics', 'sphere', Vector3(0, 0, 0), 600)").size(), 5u);
    EXPECT_EQ(units_of("World:find_units('force_physics', 'intersect', 'sphere', Vector3(0, 0, 0), 600)").size(), 5u);
}

// Exact shape tests through the physics scene: a sphere that reaches into
// the wall's box but not to its centre.
TEST_F(BodyFinderTest, IntersectTestsTheShapes) {
    BodyFinder finder;
    finder.set_sphere({450, 0, 0}, 45.0f);
    std::vector<Body*> found;
    kvl::VectorCollector<Body*> into(found);
    finder.find_bodies(into);
    EXPECT_TRUE(found.empty());
    finder._intersect = true;
    finder.find_bodies(into);
    EXPECT_EQ(found, std::vector<Body*>{wall});
    // The same through the unit lists.
    found.clear();
    finder._force_slot = true;
    finder.find_bodies(into);
    EXPECT_EQ(found, std::vector<Body*>{wall});
    // A capsule beside the rod's, 5 cm apart: missed; 5 cm into it: met.
    for (float gap : {5.0f, -5.0f}) {
        BodyFinder capsule;
        capsule._intersect = true;
        capsule.set_capsule({20.0f + gap, -500, -100}, {20.0f + gap, -500, 100}, 10.0f);
        found.clear();
        capsule.find_bodies(into);
        EXPECT_EQ(found, gap < 0.0f ? std::vector<Body*>{rod} : std::vector<Body*>{}) << gap;
    }
}

// Two bodies of one unit in the sphere: the unit once.
TEST_F(BodyFinderTest, ForcePhysicsAnswersEachUnitOnce) {
    Unit* tank = ball->unit();
    tank->add_body(std::make_unique<Body>(world->physics_scene(), &builder("rod", ShapeType::CAPSULE),
                                          template_of("second"), &models->model("rod"), false));
    tank->object_at(1)->set_enabled_bits(Body::ENABLE_SCRIPT, true, true);
    const std::vector<Unit*> found = units_of("World:find_units('force_physics', 'sphere', Vector3(0, 0, 0), 520, 12)");
    EXPECT_EQ(found, std::vector<Unit*>{tank});

    std::vector<Unit*> passed;
    kvl::VectorCollector<Unit*> into(passed);
    BodyFinder finder;
    finder.set_sphere({0, 0, 0}, 1000.0f);
    UnitsFromBodiesCollector units(&into, finder);
    for (Body* body : {ball, tank->object_at(1), ball, wall})
        units.collect(body);
    EXPECT_EQ(passed, (std::vector<Unit*>{tank, wall->unit()}));
}

// A unit without bodies: the quick test sees its position, the per-body
// test has no body to test.
TEST_F(BodyFinderTest, QuickFindsUnitsWithoutActors) {
    run(L, "bare = World:spawn_unit('crate', Vector3(1000, 1000, 0), Rotation())");
    EXPECT_EQ(units_of("World:find_units_quick('sphere', Vector3(1000, 1000, 0), 50)").size(), 1u);
    EXPECT_EQ(eval(L, "answer[1] == bare"), "true");
    EXPECT_EQ(units_of("World:find_units('sphere', Vector3(1000, 1000, 0), 50)").size(), 0u);
}

struct CountingCollector : kvl::Collector<Unit*> {
    void collect(Unit*& unit) override { items.push_back(unit); }
    void end_of_query(bool flag) override {
        ++ends;
        last_flag = flag;
    }
    std::vector<Unit*> items;
    int ends = 0;
    bool last_flag = true;
};

TEST_F(BodyFinderTest, EmptySortStillEndsTheQuery) {
    CountingCollector counting;
    const Vector3 point(0, 0, 0);
    {
        SortCollector<Unit*> sort(&counting, &point);
        sort.end_of_query(true);
    }
    EXPECT_EQ(counting.ends, 1);
    EXPECT_FALSE(counting.last_flag);
    EXPECT_TRUE(counting.items.empty());
    // A search that finds nothing ends once as well; a volume of kind none
    // queries nothing and ends nothing.
    BodyFinder finder;
    finder.set_sphere({5000, 5000, 5000}, 10.0f);
    finder.find_units_sorted(counting);
    EXPECT_EQ(counting.ends, 2);
    BodyFinder none;
    none.find_units_sorted(counting);
    EXPECT_EQ(counting.ends, 2);
}

TEST(QueryCollectors, UniqueFilterPassesEachItemOnce) {
    std::vector<int> out;
    kvl::VectorCollector<int> into(out);
    UniqueFilter<int> unique(&into);
    for (int item : {3, 1, 3, 2, 1, 1, 4, 3})
        unique.collect(item);
    EXPECT_EQ(out, (std::vector<int>{3, 1, 2, 4}));
}

// A phantom body in the wall: bodies and phantoms come apart.
TEST_F(BodyFinderTest, OverlapsKeepBodiesAndPhantomsApart) {
    Unit* marker = glass->unit();
    marker->add_body(std::make_unique<Body>(world->physics_scene(), &builder("wall", ShapeType::BOX),
                                            template_of("sensor"), &models->model("wall"), true));
    Body* phantom = marker->object_at(1);
    phantom->set_enabled_bits(Body::ENABLE_SCRIPT, true, true);
    ASSERT_NE(phantom->actor(), nullptr);

    std::vector<Body*> bodies;
    kvl::VectorCollector<Body*> into(bodies);
    overlapping_bodies(*wall, SlotMask::all(), into);
    EXPECT_EQ(bodies, std::vector<Body*>{wall});
    bodies.clear();
    overlapping_phantoms(*wall, SlotMask::all(), into);
    EXPECT_EQ(bodies, std::vector<Body*>{phantom});
    bodies.clear();
    overlapping_phantoms(*wall, SlotMask(3), into);
    EXPECT_TRUE(bodies.empty());
    std::vector<Unit*> units;
    kvl::VectorCollector<Unit*> units_into(units);
    overlapping_units(*wall, SlotMask::all(), units_into);
    EXPECT_EQ(units, std::vector<Unit*>{wall->unit()});

    // Phantoms at a point, without those of a unit.
    run(L, "phantoms = World:find_phantoms(Vector3(500, 0, 0))");
    std::vector<Body*> at_point;
    kvl::VectorCollector<Body*> point_into(at_point);
    BodyFinder finder;
    finder.find_bodies_at_point({500, 0, 0}, point_into);
    EXPECT_EQ(at_point, std::vector<Body*>{phantom});
    at_point.clear();
    IgnorePhantomUnitCollector skip(&point_into, marker);
    finder.find_bodies_at_point({500, 0, 0}, skip);
    EXPECT_TRUE(at_point.empty());
}

TEST_F(BodyFinderTest, OverlapQueryTestsTheShapesItAccepts) {
    OverlapQuery unset;
    try {
        unset.run();
        FAIL() << "an unset query ran";
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_THAT(error.what(), HasSubstr("Incorrect query shape type."));
    }
    OverlapQuery sphere;
    sphere._kind = OVERLAP_SPHERE;
    sphere._point = {400, 0, 0};
    sphere._radius = 95.0f;
    std::vector<NxShape*> shapes;
    EXPECT_TRUE(sphere.run(&shapes));
    EXPECT_EQ(shapes.size(), 2u);
    sphere._radius = 85.0f;
    shapes.clear();
    EXPECT_FALSE(sphere.run(&shapes));
    sphere._radius = 95.0f;
    sphere._ignore_units = {wall->unit(), glass->unit()};
    EXPECT_FALSE(sphere.run());

    OverlapQuery box;
    box._kind = OVERLAP_OBB;
    box._rotation = {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)};
    box._centre = {0, -500, 0};
    box._extents = {25, 25, 25};
    EXPECT_TRUE(box.run());
    box._centre = {0, -500, 90};
    EXPECT_FALSE(box.run());

    OverlapQuery aabb;
    aabb._kind = OVERLAP_AABB;
    aabb._box_min = {-100, 420, -10};
    aabb._box_max = {100, 460, 10};
    EXPECT_TRUE(aabb.run());
    OverlapQuery capsule;
    capsule._kind = OVERLAP_CAPSULE;
    capsule._point = {0, 0, -300};
    capsule._second = {0, 0, 0};
    capsule._radius = 5.0f;
    shapes.clear();
    EXPECT_TRUE(capsule.run(&shapes));
    EXPECT_EQ(shapes.size(), 1u);
}

} // namespace
