// The clearance, step and link tests of a navigation graph against fixed
// boxes on the physics library. Heights come from the boxes; sample places
// from the step test's spacing (|b - a| / 20 + 2 samples at i / (n + 1)).
#include "nav_world_fixture.h"

#include "physics/queries/raycast_query.h"

#include <cmath>

namespace nav_test {
namespace clearance {

const float RAMP = 70.0f * 0.017453292f;

class NavClearance : public NavWorld {
protected:
    NavClearance() {
        const kvl::GQuat ramp = kvl::GQuat::from_to({1, 0, 0}, {std::cos(RAMP), 0, std::sin(RAMP)});
        build({ground_box({-500, -500, 0}, {5000, 3000, 0}),
               {"step30", {200, -100, 0}, {400, 100, 30}},
               {"step3001", {700, -100, 0}, {900, 100, 30.01f}},
               {"step100", {1200, -100, 0}, {1400, 100, 100}},
               // Its top face is z = (x - 2000) tan 70 for |x - 2000| < 6.8.
               {"ramp", {-20, -100, -20}, {20, 100, 0}, {2000, 0, 0}, ramp},
               // A flat block as high as the ramp is at x = 2505.
               {"block", {2490, -100, 0}, {2510, 100, (5.0f * std::tan(RAMP))}},
               {"wall", {3000, -100, 0}, {3020, 100, 300}},
               // A small cube in the air 60 along the clearance box's up axis
               // from its centre for the pair of STEEP_COMMON below.
               {"post", {-5, -5, -5}, {5, 5, 5}, {3969.4f, 1500, 1186.9f}},
               // And one 57.7 across y from the centre of a nearly vertical
               // box 500 further along y.
               {"post_across", {-5, -5, -5}, {5, 5, 5}, {4020.7f, 2057.7f, 1160.5f}}});
    }
    bool step(const Vector3& a, const Vector3& b) {
        RaycastQuery query;
        graph.make_ray_query(query, "NavGraph::script_step_test", false);
        return graph.step_test(query, a, b);
    }
    bool shape(const Vector3& a, const Vector3& b, bool rounded) {
        OverlapQuery query = graph.make_shape_query("NavGraph::script_shape_cast");
        return graph.shape_cast(query, a, b, rounded);
    }
};

TEST_F(NavClearance, StepTestRisesDropsAndProbes) {
    const struct {
        const char* name;
        Vector3 a, b;
        bool expected;
    } cases[] = {
        // Samples at x 145 + 12.5 i: the sixth lands on the step.
        {"a step of 30 up", {145, 0, 0}, {245, 0, 30}, true},
        {"a step of 30.01 up", {645, 0, 0}, {745, 0, 30.01f}, false},
        // Samples at x 1345 + 10 i: the seventh is the first on the ground.
        {"a fall of exactly 100", {1345, 0, 100}, {1445, 0, 0}, true},
        {"a climb of 100", {1445, 0, 0}, {1345, 0, 100}, false},
        {"flat ground", {100, 500, 0}, {900, 600, 0}, true},
        {"ground more than 100 below the line", {100, 500, 150}, {300, 500, 150}, false},
        {"nothing within the probe", {100, 500, 400}, {300, 500, 400}, false},
        {"one point on the ground", {100, 500, 0}, {100, 500, 0}, true},
        {"one point over nothing", {-1000, 0, 0}, {-1000, 0, 0}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(step(c.a, c.b), c.expected) << c.name;
}

TEST_F(NavClearance, SteepFacesAreSteppedOverButDoNotSetTheHeight) {
    // Three samples (spacing 60): at a, at a quarter of the way (x = 2005 on
    // the ramp, or on the block, 13.7 high) and at half of it, judged by b.
    graph._walk_step = 60.0f;
    const struct {
        const char* name;
        float x;
        float goal_z;
        bool expected;
    } cases[] = {
        {"a steep sample within the limits", 2000, 25, true},
        // 40 above the ground is too high; 40 above the block is not.
        {"the goal judged against the ground under the ramp", 2000, 40, false},
        {"the goal judged against the block", 2500, 40, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(step({c.x - 15, 0, 0}, {c.x + 65, 0, c.goal_z}), c.expected) << c.name;

    // The ramp's own walkable angle of 72.5 degrees makes its face ground.
    for (ps3_name_collision::Body* body : bodies)
        if (body->body_template().name == kvl::idstring("ramp")) {
            body->edit_template().has_walk_angle = true;
            body->edit_template().cos_walk_angle = 0.3f;
        }
    EXPECT_TRUE(step({1985, 0, 0}, {2065, 0, 40}));
}

TEST_F(NavClearance, ShapeCastBoxesAndRoundedEnds) {
    const struct {
        const char* name;
        Vector3 a, b;
        bool free_square, free_rounded;
    } cases[] = {
        {"through the wall", {2950, 0, 0}, {3070, 0, 0}, false, false},
        {"beside the wall, over the floor", {2950, 300, 0}, {3070, 300, 0}, true, true},
        // A zero-length pair is a box along y: 25 wide across x, no length.
        {"one point 20 from the wall's x face", {2980, 0, 0}, {2980, 0, 0}, false, false},
        {"one point 20 from the wall's y face", {3010, 120, 0}, {3010, 120, 0}, true, false},
        // The rounded ends reach 25 beyond the points.
        {"an end 20 short of the wall", {2900, 0, 0}, {2980, 0, 0}, true, false},
        {"an end 40 short of the wall", {2860, 0, 0}, {2960, 0, 0}, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shape(c.a, c.b, false), c.free_square) << c.name;
        EXPECT_EQ(shape(c.a, c.b, true), c.free_rounded) << c.name;
    }
}

TEST_F(NavClearance, NearlyVerticalPairsGetABoxOfRadiusOnly) {
    // a = (4000, 1500, 1000), b = a + 100 (sqrt(1 - uz^2), 0, uz). For uz =
    // 0.89 the box's up axis is (-0.89, 0, 0.456) and its centre
    // (4022.8, 1500, 1159.5): the post sits 60 along that axis, inside the
    // box's 90. For uz = 0.91 the box is 25 across, and the post is about 57
    // from its axis.
    const Vector3 a{4000, 1500, 1000};
    for (const auto& [uz, free] : {std::pair{0.89f, false}, std::pair{0.91f, true}}) {
        const Vector3 b = a + Vector3{std::sqrt(1.0f - uz * uz), 0, uz} * 100.0f;
        EXPECT_EQ(shape(a, b, false), free) << uz;
    }
    // Both cross extents of the nearly vertical box are 25.
    const Vector3 across = a + Vector3{0, 500, 0};
    EXPECT_TRUE(shape(across, across + Vector3{std::sqrt(1.0f - 0.91f * 0.91f), 0, 0.91f} * 100.0f, false));
}

TEST_F(NavClearance, CanLinkNeedsClearanceStepsAndRoom) {
    const uint32_t a = graph.create_node(NAV_STATIC, {100, 800, 0});
    const uint32_t b = graph.create_node(NAV_STATIC, {300, 800, 0});
    const uint32_t behind_wall = graph.create_node(NAV_STATIC, {3100, 0, 0});
    const uint32_t before_wall = graph.create_node(NAV_STATIC, {2900, 0, 0});
    EXPECT_TRUE(graph.can_link(a, b));
    EXPECT_FALSE(graph.can_link(before_wall, behind_wall));
    for (int i = 0; i < 19; ++i)
        graph.link_nodes(a, graph.create_node(NAV_STATIC, {static_cast<float>(i), 2000, 0}));
    EXPECT_TRUE(graph.can_link(a, b));
    graph.link_nodes(a, graph.create_node(NAV_STATIC, {50, 2000, 0}));
    EXPECT_FALSE(graph.can_link(a, b));
    EXPECT_FALSE(graph.can_link(b, a));
}

} // namespace clearance
} // namespace nav_test
