// Script ray casts against the query world of known shapes: answers checked
// against the shapes' own geometry.
#include "../query_fixture.h"

#include "physics/queries/raycast_query.h"

#include "korvelx/utility/threads/weak_pointer.h"

#include <gmock/gmock.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using query_test::QueryWorldTest;
using testing::HasSubstr;
using world_test::eval;
using world_test::run;

class RaycastTest : public QueryWorldTest {
protected:
    float number(const std::string& code) { return std::stof(eval(L, code)); }
};

// Along +x at height 0: the glass passes the ray, the wall stops it.
TEST_F(RaycastTest, PositionalRayStopsAtTheWall) {
    run(L, "hit = World:raycast(Vector3(0, 0, 0), Vector3(1000, 0, 0))");
    EXPECT_NEAR(number("hit.distance"), 490.0f, 0.01f);
    EXPECT_NEAR(number("hit.position.x"), 490.0f, 0.01f);
    EXPECT_NEAR(number("hit.hit_position.x"), 490.0f, 0.01f);
    EXPECT_NEAR(number("hit.normal.x"), -1.0f, 1e-4f);
    EXPECT_NEAR(number("hit.ray.x"), 1.0f, 1e-6f);
    EXPECT_EQ(eval(L, "hit.unit == wall"), "true");
    EXPECT_EQ(eval(L, "hit.hit_segment"), "nil");
    // Short of the wall nothing blocks.
    EXPECT_EQ(eval(L, "World:raycast(Vector3(0, 0, 0), Vector3(480, 0, 0))"), "nil");
}

// The sphere: a ray at height 30 meets it where x² + 30² = 50².
TEST_F(RaycastTest, RayMeetsTheSphereOnItsSurface) {
    run(L, "hit = World:raycast(Vector3(-1000, 500, 30), Vector3(1000, 500, 30))");
    EXPECT_NEAR(number("hit.position.x"), -40.0f, 0.05f);
    EXPECT_NEAR(number("hit.normal.x"), -0.8f, 1e-3f);
    EXPECT_NEAR(number("hit.normal.z"), 0.6f, 1e-3f);
    EXPECT_EQ(eval(L, "hit.unit == ball"), "true");
}

TEST_F(RaycastTest, KeywordsSelectSlotsUnitsAndRayTypes) {
    const struct {
        const char* arguments;
        const char* answer; // the unit hit, or nil
    } cases[] = {
        // A key straight after "slot_mask": every slot.
        {"'slot_mask', 'ray', a, b", "wall"},
        {"'slot_mask', 3, 'ray', a, b", "wall"},
        {"'slot_mask', 7, 12, 'ray', a, b", "nil"},
        {"'ray', a, b, 'ignore_unit', wall", "nil"},
        {"'ray', a, b, 'ignore_unit', {glass, wall}", "nil"},
        {"'ray', a, b, 'target_unit', ball", "nil"},
        {"'ray', a, b, 'target_unit', wall", "wall"},
        // "accelerated" takes no value: "ray" is the next key.
        {"'accelerated', 'ray', a, b", "wall"},
        {"'ray', down, floor_point", "floor"},
        {"'ray_type', '+ground', 'ray', down, floor_point", "floor"},
        {"'ray_type', 'all', 'ray', down, floor_point", "floor"},
        // Minus only: the include mask stays empty.
        {"'ray_type', '-ground', 'ray', a, b", "nil"},
        {"'ray_type', '+ground', 'ray', a, b", "nil"},
        {"'ray_type', 'ground -ground', 'ray', down, floor_point", "nil"},
    };
    run(L, "a = Vector3(0, 0, 0) b = Vector3(1000, 0, 0) down = Vector3(0, 0, 0) floor_point = Vector3(0, 0, -500)");
    for (const auto& c : cases) {
        run(L, std::string("hit = World:raycast(") + c.arguments + ")");
        const std::string expected = std::string(c.answer) == "nil" ? "nil" : "true";
        EXPECT_EQ(eval(L, std::string("hit and hit.unit == ") + c.answer), expected) << c.arguments;
    }
}

TEST_F(RaycastTest, PositionalTailTakesRayTypesThenSlots) {
    EXPECT_EQ(eval(L, "World:raycast(Vector3(0, 0, 0), Vector3(0, 0, -500), 'ground').unit == floor"), "true");
    EXPECT_EQ(eval(L, "World:raycast(Vector3(0, 0, 0), Vector3(1000, 0, 0), 'ground')"), "nil");
    EXPECT_EQ(eval(L, "World:raycast(Vector3(0, 0, 0), Vector3(1000, 0, 0), 7)"), "nil");
    EXPECT_EQ(eval(L, "World:raycast(Vector3(0, 0, 0), Vector3(1000, 0, 0), 7, 3).unit == wall"), "true");
}

// The passed callback sees the glass, with the wall as "final".
TEST_F(RaycastTest, PassedHitsReachTheCallbackWithTheFinalHit) {
    run(L, "seen = {} hit = World:raycast(Vector3(0, 0, 0), Vector3(1000, 0, 0), function(h) seen[#seen + 1] = h end)");
    EXPECT_EQ(eval(L, "#seen"), "1");
    EXPECT_NEAR(number("seen[1].distance"), 290.0f, 0.01f);
    EXPECT_EQ(eval(L, "seen[1].unit == glass"), "true");
    EXPECT_NEAR(number("seen[1].final.distance"), 490.0f, 0.01f);
    EXPECT_EQ(eval(L, "seen[1].final.unit == wall"), "true");
    EXPECT_EQ(eval(L, "hit.unit == wall"), "true");
    // Without a blocking hit there is no "final".
    run(L, "seen = {} World:raycast('ray', Vector3(0, 0, 0), Vector3(400, 0, 0), 'passed', function(h) seen[#seen + 1] = h end)");
    EXPECT_EQ(eval(L, "#seen"), "1");
    EXPECT_EQ(eval(L, "seen[1].final"), "nil");
    // A pass body beyond the blocking one is not reported.
    run(L, "seen = {} World:raycast(Vector3(1000, 0, 0), Vector3(0, 0, 0), function(h) seen[#seen + 1] = h end)");
    EXPECT_EQ(eval(L, "#seen"), "0");
}

// A "passed" callback that deletes the other pass body and the wall: the
// deleted pass body is not reported, and the answer keeps the wall's place
// without its unit.
TEST_F(RaycastTest, APassedCallbackMayDeleteBodiesOfTheRay) {
    run(L, "first_glass = glass");
    BodyTemplate pass = template_of("glass");
    pass.ray = RayResponse::PASS;
    place("marker", "glass", {300, 0, 0}, ShapeType::BOX, pass);
    std::vector<kvl::WeakPointer<Unit>> held;
    for (Unit* unit : placed)
        held.emplace_back(unit);
    run(L, R"(seen = {}
        hit = World:raycast(Vector3(0, 0, 0), Vector3(1000, 0, 0), function(h)
            seen[#seen + 1] = h.unit
            for _, u in ipairs({first_glass, glass, wall}) do if u ~= h.unit then World:delete_unit(u) end end
        end))");
    // The fixture deletes what it placed: the deleted ones are gone already.
    for (size_t i = 0; i < placed.size(); ++i)
        placed[i] = held[i].get();
    EXPECT_EQ(eval(L, "#seen"), "1");
    EXPECT_EQ(eval(L, "seen[1] == first_glass or seen[1] == glass"), "true");
    EXPECT_NEAR(number("hit.distance"), 490.0f, 0.01f);
    EXPECT_EQ(eval(L, "hit.unit"), "nil");
    EXPECT_EQ(eval(L, "hit.body"), "nil");
}

TEST_F(RaycastTest, RaycastAllAnswersEveryHitByDistance) {
    run(L, "all = World:raycast_all(Vector3(1000, 0, 0), Vector3(-1000, 0, 0))");
    EXPECT_EQ(eval(L, "#all"), "2");
    EXPECT_NEAR(number("all[1].distance"), 490.0f, 0.01f);
    EXPECT_EQ(eval(L, "all[1].unit == wall"), "true");
    EXPECT_NEAR(number("all[2].distance"), 690.0f, 0.01f);
    EXPECT_EQ(eval(L, "all[2].unit == glass"), "true");
    EXPECT_EQ(eval(L, "#World:raycast_all(Vector3(0, 0, 500), Vector3(0, 0, 1000))"), "0");
}

// Sphere casts: the sweep touches the wall with the sphere's centre 20 cm
// short of it, and the sphere where the centres are 70 cm apart.
TEST_F(RaycastTest, SphereCastsStopWhereTheSphereTouches) {
    run(L, "hit = World:raycast('ray', Vector3(0, 0, 0), Vector3(1000, 0, 0), 'sphere_cast_radius', 20)");
    EXPECT_NEAR(number("hit.position.x"), 470.0f, 0.5f);
    // The contact lies on the sphere.
    EXPECT_LE(number("(hit.hit_position - hit.position):length()"), 20.5f);
    EXPECT_EQ(eval(L, "hit.unit == wall"), "true");
    run(L, "hit = World:raycast('ray', Vector3(-1000, 500, 30), Vector3(1000, 500, 30), 'sphere_cast_radius', 20)");
    EXPECT_NEAR(number("hit.position.x"), -std::sqrt(70.0f * 70.0f - 30.0f * 30.0f), 0.5f);
    // Offset 60 from the axis: the thin ray misses, the sphere does not.
    run(L, "hit = World:raycast('ray', Vector3(-1000, 500, 60), Vector3(1000, 500, 60), 'sphere_cast_radius', 20)");
    EXPECT_NEAR(number("hit.position.x"), -std::sqrt(70.0f * 70.0f - 60.0f * 60.0f), 0.5f);
    EXPECT_EQ(eval(L, "World:raycast(Vector3(-1000, 500, 60), Vector3(1000, 500, 60))"), "nil");
}

// The sphere starts inside the wall's reach, where the sweep finds nothing
// ahead: the axis hit, pulled back by the radius, with hit_position on it.
TEST_F(RaycastTest, SphereCastFallsBackToTheAxisRay) {
    run(L, "hit = World:raycast('ray', Vector3(480, 0, 0), Vector3(1000, 0, 0), 'sphere_cast_radius', 30)");
    EXPECT_EQ(eval(L, "hit.unit == wall"), "true");
    EXPECT_NEAR(number("hit.position.x"), 480.0f, 0.01f);
    EXPECT_NEAR(number("hit.hit_position.x"), 480.0f, 0.01f);
    EXPECT_NEAR(number("hit.distance"), 0.0f, 0.01f);
}

TEST(RaycastBundle, RingsOfABundle) {
    const struct {
        int32_t n;
        std::vector<int32_t> rings;
    } cases[] = {{7, {1, 6}}, {8, {1, 3, 4}}, {20, {1, 6, 13}}, {2, {1, 1}}, {13, {1, 4, 8}}};
    for (const auto& c : cases)
        EXPECT_EQ(RaycastQuery::bundle_rings(c.n), c.rings) << c.n;
}

// Each bundle ray that hits puts the sphere's centre where the sphere
// touches at that ray's point: never beyond the first contact of the whole
// sphere, and no further back than the ray of depth 0. Offset 60 from the
// ball's centre only the outer rings reach it.
TEST_F(RaycastTest, BundlesStopTheSphereAtTheSurface) {
    const float touch = -std::sqrt(70.0f * 70.0f - 60.0f * 60.0f);
    for (int n : {7, 8, 20}) {
        run(L, "hit = World:raycast('ray', Vector3(0, 0, 0), Vector3(1000, 0, 0), 'sphere_cast_radius', 20, 'bundle', " +
                   std::to_string(n) + ")");
        EXPECT_GE(number("hit.position.x"), 470.0f - 0.01f) << n;
        EXPECT_LE(number("hit.position.x"), 490.0f + 0.01f) << n;
        EXPECT_EQ(eval(L, "hit.hit_position == hit.position"), "true") << n;
        run(L, "hit = World:raycast('ray', Vector3(-1000, 500, 60), Vector3(1000, 500, 60), 'sphere_cast_radius', 20, "
               "'bundle', " + std::to_string(n) + ")");
        EXPECT_EQ(eval(L, "hit and hit.unit == ball"), "true") << n;
        EXPECT_GE(number("hit.position.x"), touch - 0.01f) << n;
        EXPECT_LE(number("hit.position.x"), 0.0f) << n;
    }
    // A bundle of one is a thin ray.
    EXPECT_EQ(eval(L, "World:raycast('ray', Vector3(-1000, 500, 60), Vector3(1000, 500, 60), 'sphere_cast_radius', 20, "
                      "'bundle', 1)"), "nil");
}

// Second segment: from (400, 0, 50) along +x into the wall.
TEST_F(RaycastTest, PolylineAnswersTheSegmentHit) {
    run(L, "hit = World:raycast('points', {Vector3(400, 0, 300), Vector3(400, 0, 50), Vector3(1000, 0, 50)})");
    EXPECT_EQ(eval(L, "hit.hit_segment"), "2");
    EXPECT_NEAR(number("hit.distance"), 90.0f, 0.01f);
    EXPECT_NEAR(number("hit.position.z"), 50.0f, 0.01f);
    EXPECT_EQ(eval(L, "World:raycast('points', {Vector3(400, 0, 300)})"), "nil");
    RaycastQuery query;
    query._points = {{400, 0, 300}, {400, 0, 50}, {1000, 0, 50}};
    query._kind = RAYCAST_POINTS;
    const RaycastHit hit = query.execute();
    EXPECT_EQ(hit.segment, 1);
    EXPECT_EQ(query._result.segment, 1);
}

// Straight shots (no pull) hit the wall; under gravity the drop at the wall
// is g t² / 2 with t = 490 / 1000 s, within the piece tolerance.
TEST_F(RaycastTest, TrajectoriesFollowGravity) {
    run(L, "hit = World:ballistic_raycast(Vector3(0, 0, 50), Vector3(1000, 0, 0), 2000, Vector3(0, 0, 0), "
           "Vector3(0, 0, 0), 0, nil)");
    EXPECT_NEAR(number("hit.position.z"), 50.0f, 0.01f);
    EXPECT_NEAR(number("hit.position.x"), 490.0f, 0.01f);
    run(L, "hit = World:ballistic_raycast(Vector3(0, 0, 50), Vector3(1000, 0, 0), 2000, Vector3(0, 0, -982), "
           "Vector3(0, 0, 0), 0, nil)");
    EXPECT_NEAR(number("hit.position.x"), 490.0f, 0.01f);
    EXPECT_NEAR(number("hit.position.z"), 50.0f - 0.5f * 982.0f * 0.49f * 0.49f, 12.0f);
    EXPECT_EQ(eval(L, "hit.unit == wall"), "true");
    // Range 0 casts nothing; too short a range stops before the wall.
    EXPECT_EQ(eval(L, "World:raycast('trajectory', Vector3(0, 0, 50), Vector3(1000, 0, 0), 0)"), "nil");
    EXPECT_EQ(eval(L, "World:raycast('trajectory', Vector3(0, 0, 50), Vector3(1000, 0, 0), 400, 'gravity', "
                      "Vector3(0, 0, 0), 'drag', 0)"), "nil");
    EXPECT_EQ(eval(L, "World:raycast('trajectory', Vector3(0, 0, 50), Vector3(1000, 0, 0), 600, 'gravity', "
                      "Vector3(0, 0, 0), 'drag', 0).unit == wall"), "true");
    // Drag against still air: from 1000 cm/s over 0.6 s the shot covers
    // 1000 × 0.6 − 1000 × 0.6² / 2 = 420 cm and falls short.
    EXPECT_EQ(eval(L, "World:raycast('trajectory', Vector3(0, 0, 50), Vector3(1000, 0, 0), 600, 'gravity', "
                      "Vector3(0, 0, 0))"), "nil");
}

// Standing still with no pull used to cast points of 0 × infinity.
TEST_F(RaycastTest, TrajectoryAtRestCastsNothing) {
    RaycastQuery query;
    query._kind = RAYCAST_TRAJECTORY;
    query._from = {0, 0, 0};
    query._range = 100.0f;
    query._gravity = {0, 0, 0};
    query._drag = 0.0f;
    const RaycastHit hit = query.execute();
    EXPECT_FALSE(hit.hit);
    EXPECT_TRUE(kvl::nice(query._result.to));
    EXPECT_EQ(eval(L, "World:raycast('trajectory', Vector3(0, 0, 0), Vector3(0, 0, 0), 100, 'gravity', "
                      "Vector3(0, 0, 0), 'drag', 0)"), "nil");
}

TEST_F(RaycastTest, ArgumentErrorsLogAndAnswerNil) {
    const struct {
        const char* call;
        const char* line;
    } cases[] = {
        {"World:raycast(Vector3(0, 0, 0))", "[Raycast] Requires at least two arguments."},
        {"World:raycast('ray', a, b, 5, 6)", "[Raycast] Error in call to raycast, keyword argument is not string."},
        {"World:raycast('ray', a, b, 'drag')", "[Raycast] Error in call to raycast, no value for key drag\n"},
        {"World:raycast('ray', a, b, 'drag', nil)", "[Raycast] Error in call to raycast, no value for key drag\n"},
        {"World:raycast('colour', 1, 'ray', a, b)", "[Raycast] Unknown argument key colour"},
        {"World:ballistic_raycast(a, b, 100, a, a, 0)", "[World:ballistic_raycast] requires at least 7 arguments"},
        {"wall:ballistic_raycast(a, b, 100, a, a, 0)", "[World:ballistic_raycast] requires at least 7 arguments"},
        {"wall:raycast(a)", "[Raycast] Requires at least two arguments."},
    };
    run(L, "a = Vector3(0, 0, 0) b = Vector3(1000, 0, 0)");
    for (const auto& c : cases) {
        log.clear();
        EXPECT_EQ(eval(L, c.call), "nil") << c.call;
        EXPECT_TRUE(log.contains("ERR", c.line)) << c.call;
    }
    log.clear();
    EXPECT_EQ(eval(L, "#World:raycast_all(Vector3(0, 0, 0))"), "0");
    EXPECT_TRUE(log.contains("ERR", "[Raycast] Requires at least two arguments."));
}

TEST_F(RaycastTest, UnitCastsNeverHitTheUnitItself) {
    EXPECT_EQ(eval(L, "wall:raycast(Vector3(0, 0, 0), Vector3(1000, 0, 0))"), "nil");
    EXPECT_EQ(eval(L, "glass:raycast(Vector3(0, 0, 0), Vector3(1000, 0, 0)).unit == wall"), "true");
    EXPECT_EQ(eval(L, "wall:ballistic_raycast(Vector3(0, 0, 50), Vector3(1000, 0, 0), 2000, Vector3(0, 0, 0), "
                      "Vector3(0, 0, 0), 0, nil)"), "nil");
}

TEST_F(RaycastTest, IncludeMaskOfZeroAcceptsNoBody) {
    QueryFilter filter;
    EXPECT_TRUE(filter.accepts(wall));
    filter._ray_types = 0;
    EXPECT_FALSE(filter.accepts(wall));
    EXPECT_FALSE(filter.accepts(floor));
    EXPECT_FALSE(filter.accepts(nullptr));
}

// Casts and searches hand out the bodies themselves, not nil.
TEST_F(RaycastTest, HitsAndFoundBodiesAreBodyReferences) {
    wall->push(L);
    lua_setglobal(L, "wall_body");
    run(L, "hit = World:raycast(Vector3(0, 0, 0), Vector3(1000, 0, 0))");
    EXPECT_EQ(eval(L, "hit.body == wall_body"), "true");
    EXPECT_EQ(eval(L, "hit.body:name()"), "wall");
    EXPECT_EQ(eval(L, "hit.body:unit() == wall"), "true");
    run(L, "found = World:find_bodies('sphere', Vector3(500, 0, 0), 50)");
    EXPECT_EQ(eval(L, "#found"), "1");
    EXPECT_EQ(eval(L, "found[1] == wall_body"), "true");
}

} // namespace
