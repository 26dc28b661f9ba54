// Building the static graph: the lookup grid, linking over real boxes on the
// physics library, and island numbers against a brute-force oracle.
#include "nav_world_fixture.h"
#include "nav_log_lines.h"

#include "korvelx/utility/log.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace nav_test {
namespace static_build {

// Islands as the slots define them: a slot with flags 0 from i to a lower
// t joins them when neither is disabled. A group's number is one more than
// the count of the nodes below its smallest member that start a group (no
// such slot to a lower node).
std::vector<int32_t> oracle_islands(const NavGraph& graph) {
    const size_t n = graph._nodes.size();
    std::vector<std::vector<uint32_t>> edges(n);
    std::vector<bool> starts(n, true);
    for (uint32_t i = 0; i < n; ++i) {
        const NavNode& node = graph._nodes[i];
        for (uint32_t s = 0; s < node.link_count; ++s) {
            const NavLink& link = node.links[s];
            if (link.flags == 0 && link.target < i && !node.disabled && !graph._nodes[link.target].disabled) {
                edges[i].push_back(link.target);
                edges[link.target].push_back(i);
                starts[i] = false;
            }
        }
    }
    std::vector<int32_t> result(n, 0);
    for (uint32_t first = 0; first < n; ++first) {
        if (result[first] != 0)
            continue;
        const int32_t number = 1 + static_cast<int32_t>(std::count(starts.begin(), starts.begin() + first, true));
        std::vector<uint32_t> open{first};
        result[first] = number;
        while (!open.empty()) {
            const uint32_t at = open.back();
            open.pop_back();
            for (uint32_t next : edges[at])
                if (result[next] == 0) {
                    result[next] = number;
                    open.push_back(next);
                }
        }
    }
    return result;
}

std::vector<int32_t> islands_of(const NavGraph& graph) {
    std::vector<int32_t> result;
    for (const NavNode& node : graph._nodes)
        result.push_back(node.island);
    return result;
}

TEST(NavIslands, MergedGroupsTakeTheSmallestNumber) {
    NavGraph graph;
    for (int i = 0; i < 5; ++i)
        graph.create_node(NAV_STATIC, {static_cast<float>(i), 0, 0});
    // 0 and 1 start islands 1 and 2; 2 joins both; 3 and 4 stand alone.
    graph.link_nodes(2, 0);
    graph.link_nodes(2, 1);
    graph.mark_islands();
    EXPECT_EQ(islands_of(graph), (std::vector<int32_t>{1, 1, 1, 3, 4}));
}

TEST(NavIslands, OneWayLinksJoinOnlyWhenOpenFromTheHigherIndex) {
    NavGraph graph;
    for (int i = 0; i < 4; ++i)
        graph.create_node(NAV_STATIC, {static_cast<float>(i), 0, 0});
    graph.link_nodes(0, 1);
    graph._nodes[0].set_link_flags(1, NAV_LINK_ONE_WAY); // open from 1 to 0
    graph.link_nodes(2, 3);
    graph._nodes[3].set_link_flags(2, NAV_LINK_ONE_WAY); // open from 2 to 3
    graph.mark_islands();
    EXPECT_EQ(islands_of(graph), (std::vector<int32_t>{1, 1, 2, 3}));
}

TEST(NavIslands, RandomGraphsMatchTheOracle) {
    std::mt19937 random(5);
    for (int round = 0; round < 40; ++round) {
        NavGraph graph;
        const int n = 30 + round * 5;
        for (int i = 0; i < n; ++i)
            graph.create_node(NAV_STATIC, {static_cast<float>(i), 0, 0});
        std::uniform_int_distribution<int> pick(0, n - 1), flag(0, 9);
        for (int k = 0; k < n; ++k) {
            const uint32_t a = pick(random), b = pick(random);
            if (a == b || graph._nodes[a].full() || graph._nodes[b].full())
                continue;
            graph.link_nodes(a, b);
            if (flag(random) == 0)
                graph._nodes[a].set_link_flags(b, NAV_LINK_ONE_WAY);
            if (flag(random) == 0)
                graph._nodes[b].set_link_flags(a, NAV_LINK_TEMPORARY);
        }
        for (int k = 0; k < n / 10; ++k)
            graph._nodes[pick(random)].disabled = 1;
        graph.mark_islands();
        EXPECT_EQ(islands_of(graph), oracle_islands(graph)) << round;
    }
}

TEST(NavStaticBuild, ProgressEveryHundredAndAGridForTheSlots) {
    kvl::LogCapture log;
    NavGraph graph;
    // 25 x 10 points 100 apart: no world, so nothing links.
    for (int i = 0; i < 250; ++i)
        graph.add_static({static_cast<float>(i % 25 * 100), static_cast<float>(i / 25 * 100), 0});
    graph.build_static();
    EXPECT_EQ(count_lines(log, "INF", "Building static -- creating lookup graph"), 1);
    for (const char* line : {"Building static 0/250", "Building static 100/250", "Building static 200/250"})
        EXPECT_EQ(count_lines(log, "INF", line), 1) << line;
    EXPECT_EQ(count_lines(log, "INF", "Building static 1/250"), 0);
    EXPECT_EQ(count_lines(log, "INF", "Building static 50/250"), 0);
    EXPECT_EQ(count_lines(log, "INF", "Building static -- marking islands"), 1);
    EXPECT_TRUE(graph._statics_to_link.empty());
    // edge = sqrt(900 * 2400 * 20 / 250) = 415.7: 2400 / 415.7 + 0.5 gives 6, 900 / 415.7 + 0.5 gives 2.
    EXPECT_EQ(graph._lookup_grid.count_x(), 6);
    EXPECT_EQ(graph._lookup_grid.count_y(), 2);
    size_t filed = 0;
    for (const Grid2D::Cell& cell : graph._lookup_grid.cells())
        filed += cell.entries.size();
    EXPECT_EQ(filed, 250u);
    // Every point unlinked: an island each, in index order.
    for (uint32_t i = 0; i < 250; ++i)
        EXPECT_EQ(graph._nodes[i].island, static_cast<int32_t>(i + 1));
}

TEST(NavStaticBuild, WithoutLiveNodesTheDefaultGridStays) {
    NavGraph never;
    never.build_static();
    EXPECT_EQ(never._lookup_grid.count_x(), 1);
    EXPECT_EQ(never._lookup_grid.max(), (Vector3{1, 1, 1}));

    NavGraph emptied;
    emptied.add_static({5000, 5000, 0});
    emptied.add_static({-5000, 0, 0});
    emptied.build_static();
    emptied.clear_static();
    emptied.build_static();
    EXPECT_EQ(emptied._lookup_grid.count_x(), 1);
    EXPECT_EQ(emptied._lookup_grid.min(), (Vector3{0, 0, 0}));
    EXPECT_EQ(emptied._lookup_grid.max(), (Vector3{1, 1, 1}));
}

TEST(NavDirectionCover, OnlyLinksNoLongerThanTheCandidateCount) {
    NavGraph graph;
    const uint32_t a = graph.create_node(NAV_STATIC, {0, 0, 0});
    const uint32_t m = graph.create_node(NAV_STATIC, {100, 0, 0});
    const uint32_t far = graph.create_node(NAV_STATIC, {200, 10, 0});
    const uint32_t near = graph.create_node(NAV_STATIC, {50, 5, 0});
    const uint32_t side = graph.create_node(NAV_STATIC, {0, 300, 0});
    EXPECT_EQ(graph.direction_cover(a, far), -1.0f) << "no links";
    graph.link_nodes(a, m);
    EXPECT_NEAR(graph.direction_cover(a, far), 200.0f / std::sqrt(200.0f * 200.0f + 100.0f), 1e-6);
    EXPECT_EQ(graph.direction_cover(a, near), -1.0f) << "the link to m is longer";
    EXPECT_NEAR(graph.direction_cover(a, side), 0.0f, 1e-6);
}

// A 20 x 20 lattice 100 apart on the ground; the first five columns (x 0 to
// 400) on a platform 100 high whose edge is at x = 445; a wall 300 high at
// x 940 to 960, y 400 to 1400, between the columns 900 and 1000.
class NavLattice : public NavWorld {
protected:
    NavLattice() {
        build({ground_box({-500, -500, 0}, {2500, 2500, 0}),
               {"platform", {-50, -50, 0}, {445, 1950, 100}},
               {"wall", {940, 400, 0}, {960, 1400, 300}}});
    }
    static bool on_platform(const Vector3& p) { return p.x < 445.0f; }
    // The segment's plan meets the wall's footprint (sampled finely).
    static bool crosses_wall(const Vector3& a, const Vector3& b) {
        for (int i = 0; i <= 1000; ++i) {
            const Vector3 p = a + (b - a) * (static_cast<float>(i) / 1000.0f);
            if (p.x >= 940 && p.x <= 960 && p.y >= 400 && p.y <= 1400)
                return true;
        }
        return false;
    }
};

TEST_F(NavLattice, LinksAvoidTheWallAndDropOneWay) {
    kvl::LogCapture log;
    graph._autolink_distance = 150.0f;
    // The clearance box starts 120 - 25 above the lower point, so that it
    // passes over the platform's edge on the way down.
    graph._ray_height_low = 120.0f;
    for (int ix = 0; ix < 20; ++ix)
        for (int iy = 0; iy < 20; ++iy) {
            const Vector3 p{ix * 100.0f, iy * 100.0f, 0};
            graph.add_static({p.x, p.y, on_platform(p) ? 100.0f : 0.0f});
        }
    graph.build_static();

    int links = 0, drops = 0, beside_wall = 0;
    for (uint32_t i = 0; i < graph._nodes.size(); ++i) {
        const NavNode& node = graph._nodes[i];
        for (uint32_t s = 0; s < node.link_count; ++s) {
            const uint32_t t = node.links[s].target;
            const Vector3& a = node.position;
            const Vector3& b = graph._nodes[t].position;
            ++links;
            EXPECT_FALSE(crosses_wall(a, b)) << a << " " << b;
            if (on_platform(a) != on_platform(b)) {
                // Open from the platform down only.
                EXPECT_EQ(node.links[s].flags, on_platform(a) ? 0 : NAV_LINK_ONE_WAY) << a << " " << b;
                ++drops;
            } else {
                EXPECT_EQ(node.links[s].flags, 0) << a << " " << b;
            }
            if (a.y > 400 && a.y < 1400 && ((a.x == 900 && b.x == 900) || (a.x == 1000 && b.x == 1000)))
                ++beside_wall;
        }
    }
    EXPECT_GT(drops, 0);
    EXPECT_GT(beside_wall, 0) << "links along the wall pass";
    // Each node links its neighbours at 100 along the axes; the diagonals
    // are covered by those (cos 45 < 0.8 lets them through) where free.
    EXPECT_GT(links, 2 * 2 * 19 * 20);

    // Indices run column by column: the platform's 100 nodes come first and
    // are one island; its one-way links open toward higher indices, so the
    // ground is another, numbered after the single group start before it.
    EXPECT_EQ(islands_of(graph), oracle_islands(graph));
    for (uint32_t i = 0; i < graph._nodes.size(); ++i)
        EXPECT_EQ(graph._nodes[i].island, i < 100 ? 1 : 2) << i;
    EXPECT_EQ(count_lines(log, "INF", "Building static 0/400"), 1);
}

TEST_F(NavLattice, SlammedStaticsLandOnTheGroundOrDropTheDepth) {
    graph._slam_up = 100.0f;
    graph._slam_down = 500.0f;
    graph.add_static({100, 100, 40});     // over the platform, top at 100
    graph.add_static({1500, 100, 40});    // over the ground
    graph.add_static({5000, 5000, 0});    // over nothing
    // The hit lies 6 m along a ray cast in single-precision metres.
    EXPECT_NEAR(graph._nodes[0].position.z, 100.0f, 0.01);
    EXPECT_NEAR(graph._nodes[1].position.z, 0.0f, 0.01);
    EXPECT_EQ(graph._nodes[2].position, (Vector3{5000, 5000, -500}));
    EXPECT_EQ(graph._bounds_min.z, -500.0f);

    NavGraph off;
    off._slam_up = 100.0f;
    off.add_static({1500, 100, 40});
    EXPECT_EQ(off._nodes[0].position, (Vector3{1500, 100, 40}));
}

} // namespace static_build
} // namespace nav_test
