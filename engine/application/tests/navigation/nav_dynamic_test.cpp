// Run-time changes of a graph on a real physics world: links closed for a
// time on the main timer, dynamic areas whose jobs block the links through
// a crate and link their corners, and the frame budget of those jobs on the
// engine stopwatch.
#include "nav_world_fixture.h"
#include "nav_log_lines.h"

#include "korvelx/utility/log.h"
#include "korvelx/utility/timers/timer_manager.h"

#include <algorithm>
#include <chrono>

namespace nav_test {
namespace dynamic {

using Corners = NavGraph::Corners;

void advance_main_timer(float seconds) { kvl::TimerManager::instance()->main().advance(seconds); }

uint8_t flags(const NavGraph& graph, uint32_t a, uint32_t b) { return graph._nodes[a].find_link(b).flags; }

// Runs frames until no job is left; false when they never end.
bool run_jobs(NavGraph& graph) {
    for (int frame = 0; frame < 10000 && !graph._jobs.empty(); ++frame)
        graph.update();
    return graph._jobs.empty();
}

int count_of_type(const NavGraph& graph, uint8_t type) {
    return static_cast<int>(
        std::count_if(graph._nodes.begin(), graph._nodes.end(), [type](const NavNode& n) { return n.type == type; }));
}

Corners square(float x0, float y0, float x1, float y1, float z = 0.0f) {
    return {Vector3{x0, y0, z}, Vector3{x1, y0, z}, Vector3{x1, y1, z}, Vector3{x0, y1, z}};
}

TEST(NavTemporary, ALinkClosesUntilItsFirstExpiry) {
    kvl::LogCapture log;
    NavGraph graph;
    const uint32_t a = graph.create_node(NAV_STATIC, {0, 0, 0});
    const uint32_t b = graph.create_node(NAV_STATIC, {100, 0, 0});
    const uint32_t lone = graph.create_node(NAV_STATIC, {0, 500, 0});
    graph.link_nodes(a, b);

    graph.disable_temporary({0, 0, 0}, {100, 0, 0}, 2.0f);
    graph.disable_temporary({100, 0, 0}, {0, 0, 0}, 5.0f);
    EXPECT_EQ(flags(graph, a, b), NAV_LINK_TEMPORARY);
    EXPECT_EQ(flags(graph, b, a), NAV_LINK_TEMPORARY);
    // Not linked: nothing to close, and still an expiry queued.
    graph.disable_temporary({0, 0, 0}, {0, 500, 0}, 1.0f);
    EXPECT_FALSE(graph._nodes[a].has_link(lone));
    EXPECT_EQ(graph._disabled_links.size(), 3u);
    EXPECT_TRUE(log.lines().empty());
    graph.disable_temporary({0, 0, 0}, {7, 7, 7}, 1.0f);
    EXPECT_EQ(count_lines(log, "ERR", "[NavGraph] disable_temporary -- did not find nodes"), 1);
    EXPECT_EQ(graph._disabled_links.size(), 3u);

    graph.update();
    EXPECT_EQ(graph._disabled_links.size(), 3u) << "no time has passed";
    advance_main_timer(1.5f);
    graph.update(); // the unlinked pair's expiry
    EXPECT_EQ(flags(graph, a, b), NAV_LINK_TEMPORARY);
    advance_main_timer(1.0f);
    graph.update(); // the first of the two: the link opens
    EXPECT_EQ(flags(graph, a, b), 0);
    EXPECT_EQ(flags(graph, b, a), 0);
    EXPECT_EQ(graph._disabled_links.size(), 1u);
}

TEST(NavTemporary, OneExpiryAFrame) {
    NavGraph graph;
    for (int i = 0; i < 4; ++i)
        graph.create_node(NAV_STATIC, {static_cast<float>(i) * 100, 0, 0});
    for (uint32_t i = 0; i < 3; ++i) {
        graph.link_nodes(i, i + 1);
        graph.disable_temporary(graph._nodes[i].position, graph._nodes[i + 1].position, 0.5f);
    }
    advance_main_timer(1.0f);
    for (size_t left = 2; left + 1 > 0; --left) {
        graph.update();
        EXPECT_EQ(graph._disabled_links.size(), left);
    }
}

TEST(NavTemporary, ARemovedNodesExpiryLeavesTheNodeInItsSlotAlone) {
    NavGraph graph;
    const uint32_t a = graph.create_node(NAV_STATIC, {0, 0, 0});
    const uint32_t b = graph.create_node(NAV_STATIC, {100, 0, 0});
    graph.link_nodes(a, b);
    graph.disable_temporary({0, 0, 0}, {100, 0, 0}, 1.0f);
    graph.remove_node_at(a);
    // The freed slot is taken by a new node, linked to b and closed for long.
    const uint32_t again = graph.create_node(NAV_MANUAL, {0, 50, 0});
    ASSERT_EQ(again, a);
    graph.link_nodes(again, b);
    graph.disable_temporary({0, 50, 0}, {100, 0, 0}, 100.0f);
    advance_main_timer(2.0f);
    for (int frame = 0; frame < 3; ++frame)
        graph.update();
    EXPECT_EQ(flags(graph, again, b), NAV_LINK_TEMPORARY);
    EXPECT_EQ(flags(graph, b, again), NAV_LINK_TEMPORARY);
}

// Dynamic areas over a ground with one crate (x and y -50 to 50, 100 high)
// and no ground beyond x 3000.
class NavDynamic : public NavWorld {
protected:
    NavDynamic() {
        build({ground_box({-1000, -1000, 0}, {3000, 1000, 0}), {"crate", {-50, -50, 0}, {50, 50, 100}}});
        graph._autolink_distance = 400.0f;
    }
    uint32_t node(const Vector3& p) { return graph.create_node(NAV_STATIC, p); }
    const Unit* owner() const { return placed[1]; }
};

TEST_F(NavDynamic, StepsAFrameFollowTheQueue) {
    // Corners at least 200 apart in height, each job's 5000 from the
    // others': no side is linked and no corner takes another, so a job is
    // 14 steps (the 4 sides one a step) and casts nothing.
    const struct {
        int jobs;
        int steps;
        size_t jobs_left;
        int32_t head_state;
    } cases[] = {{1, 10, 1, 7}, {3, 15, 2, 1}, {20, 50, 17, 7}, {12, 50, 9, 7}};
    for (const auto& c : cases) {
        NavGraph graph;
        for (int j = 0; j < c.jobs; ++j) {
            const float x = static_cast<float>(j) * 5000.0f;
            graph.queue_add_area(owner(), j,
                                 {Vector3{x, 2000, 0}, Vector3{x + 100, 2000, 200}, Vector3{x + 100, 2100, 400},
                                  Vector3{x, 2100, 600}});
        }
        const auto started = std::chrono::steady_clock::now();
        const int steps = graph.update();
        // A frame that ran past a six-hundredth of a second (a sanitizer
        // build on a busy machine) may have been cut by its clock: then it
        // ran no more than its budget.
        if (std::chrono::steady_clock::now() - started > std::chrono::microseconds(1666)) {
            EXPECT_LE(steps, c.steps) << c.jobs;
            EXPECT_GE(graph._jobs.size(), c.jobs_left) << c.jobs;
            continue;
        }
        EXPECT_EQ(steps, c.steps) << c.jobs;
        EXPECT_EQ(graph._jobs.size(), c.jobs_left) << c.jobs;
        EXPECT_EQ(graph._jobs.front().state, c.head_state) << c.jobs;
    }
    EXPECT_EQ(NavGraph::step_budget(0), 10);
    EXPECT_EQ(NavGraph::step_budget(2), 10);
    EXPECT_EQ(NavGraph::step_budget(9), 45);
}

TEST_F(NavDynamic, AFrameEndsOnceItsStepsTookASixHundredthOfASecond) {
    // 100,000 nodes in groups of 21 each linked to all others, clear of
    // the area but within its reach: one step of the crossing test passes
    // over their 2,000,000 link slots.
    graph._autolink_distance = 100000.0f;
    for (int group = 0; group < 4762; ++group) {
        const uint32_t first = static_cast<uint32_t>(graph._nodes.size());
        for (int k = 0; k < 21; ++k)
            node({1000.0f + static_cast<float>(group % 70) * 30, 1000.0f + static_cast<float>(group / 70) * 30,
                  static_cast<float>(k)});
        for (uint32_t x = first; x < first + 21; ++x)
            for (uint32_t y = x + 1; y < first + 21; ++y)
                graph.link_nodes(x, y);
    }
    graph.queue_add_area(owner(), 1, square(-80, -80, 80, 80));
    const int32_t steps = graph.update();
    EXPECT_LT(steps, NavGraph::step_budget(1));
    EXPECT_GE(steps, 1);
    ASSERT_EQ(graph._jobs.size(), 1u);
    EXPECT_LE(graph._jobs.front().state, 5) << "stopped by the time of the crossing test at the latest";
}

TEST_F(NavDynamic, AnAreaBlocksTheLinksThroughItsCrateAndLinksItsCorners) {
    const uint32_t west = node({-200, 0, 0}), east = node({200, 0, 0});
    const uint32_t north_w = node({-200, 300, 0}), north_e = node({200, 300, 0});
    // A link through the area high above the crate is out of its heights.
    const uint32_t high_w = node({-200, -10, 400}), high_e = node({200, -10, 400});
    graph.link_nodes(west, east);
    graph.link_nodes(north_w, north_e);
    graph.link_nodes(high_w, high_e);
    graph.move_dynamic(owner(), 7, square(-90, -90, 90, 90));
    EXPECT_EQ(graph._area_requests.size(), 1u);
    ASSERT_TRUE(run_jobs(graph));

    EXPECT_EQ(flags(graph, west, east), NAV_LINK_AREA);
    EXPECT_EQ(flags(graph, east, west), NAV_LINK_AREA);
    EXPECT_EQ(flags(graph, north_w, north_e), 0);
    EXPECT_EQ(flags(graph, high_w, high_e), 0);
    ASSERT_EQ(graph._areas.count({owner(), 7}), 1u);
    const NavGraph::DynamicArea area = graph._areas.find({owner(), 7})->second;
    EXPECT_EQ(area.centre, (Vector3{0, 0, 0}));
    EXPECT_NEAR(area.radius, 90.0f * std::sqrt(2.0f) + 200.0f, 0.01f);
    // The perimeter passes 40 from the crate: clear of the 25 of the
    // clearance box, open all round.
    for (size_t c = 0; c < 4; ++c) {
        const uint32_t at = area.corners[c], next = area.corners[(c + 1) % 4];
        EXPECT_EQ(graph._nodes[at].type, NAV_DYNAMIC);
        EXPECT_EQ(graph._nodes[at].position, area.corner_positions[c]);
        EXPECT_EQ(flags(graph, at, next), 0) << c;
    }
    // Corner (-90, -90) reaches west over open ground; the diagonal to
    // (90, 90) crosses the crate and is linked blocked.
    EXPECT_TRUE(graph._nodes[area.corners[0]].has_link(west));
    EXPECT_EQ(flags(graph, area.corners[0], west), 0);
    EXPECT_EQ(flags(graph, area.corners[0], area.corners[2]), NAV_LINK_AREA);

    // The crate is still there: its removal finds the link blocked.
    graph.remove_dynamic(owner());
    EXPECT_TRUE(graph._area_requests.empty());
    ASSERT_TRUE(run_jobs(graph));
    EXPECT_TRUE(graph._areas.empty());
    EXPECT_EQ(count_of_type(graph, NAV_DYNAMIC), 0);
    EXPECT_EQ(flags(graph, west, east), NAV_LINK_AREA);
    EXPECT_EQ(graph._nodes[west].link_count, 1) << "only east is left";
}

TEST_F(NavDynamic, TheRemovalOpensWhatTheCrateNoLongerBlocks) {
    const uint32_t west = node({-200, 0, 0}), east = node({200, 0, 0});
    graph.link_nodes(west, east);
    // Two adds of one key (a dead owner's) are two areas; only the first
    // lies across the link.
    graph.queue_add_area(nullptr, 3, square(-90, -90, 90, 90));
    graph.queue_add_area(nullptr, 3, square(-90, 600, 90, 700));
    graph.queue_add_area(nullptr, 5, square(-60, 200, 60, 300));
    ASSERT_TRUE(run_jobs(graph));
    EXPECT_EQ(graph._areas.size(), 3u);
    EXPECT_EQ(count_of_type(graph, NAV_DYNAMIC), 12);
    EXPECT_EQ(flags(graph, west, east), NAV_LINK_AREA);

    // The crate goes; a script reuses the first area's freed corner slots
    // before the removal reads its corners, far from the areas.
    clear();
    build({ground_box({-1000, -1000, 0}, {3000, 1000, 0})});
    graph.remove_dynamic(nullptr);
    ASSERT_FALSE(graph.run_remove_job(graph._jobs.front())); // the first area's corners freed
    for (int k = 0; k < 4; ++k)
        graph.add_link({5000.0f + static_cast<float>(k), 5000, 0}, {5000, 5100.0f + static_cast<float>(k), 0});
    ASSERT_TRUE(run_jobs(graph));
    EXPECT_TRUE(graph._areas.empty());
    EXPECT_EQ(flags(graph, west, east), 0);
    EXPECT_EQ(flags(graph, east, west), 0);
    EXPECT_EQ(count_of_type(graph, NAV_DYNAMIC), 0);
    EXPECT_EQ(count_of_type(graph, NAV_MANUAL), 8);
}

TEST_F(NavDynamic, PerimeterSidesByTheirRise) {
    // Beyond the ground: the step test finds nothing below and fails, the
    // clearance box is free.
    const Corners corners{Vector3{4000, 0, 0}, Vector3{4100, 0, 20}, Vector3{4100, 100, 70},
                          Vector3{4000, 100, 171}};
    graph.queue_add_area(owner(), 1, corners);
    ASSERT_TRUE(run_jobs(graph));
    const auto& c = graph._areas.find({owner(), 1})->second.corners;
    EXPECT_EQ(flags(graph, c[0], c[1]), 0) << "a rise of 20 is not step-tested";
    EXPECT_EQ(flags(graph, c[1], c[2]), NAV_LINK_AREA) << "a rise of 50 fails the step test";
    EXPECT_FALSE(graph._nodes[c[2]].has_link(c[3])) << "a rise of 101 is not linked";
    EXPECT_FALSE(graph._nodes[c[3]].has_link(c[0])) << "nor one of 171";
}

TEST_F(NavDynamic, MovesWithinTenStayAndLongerOnesRebuild) {
    graph.move_dynamic(owner(), 2, square(0, 500, 100, 600));
    EXPECT_EQ(graph._jobs.size(), 1u) << "a new key is only added";
    ASSERT_TRUE(run_jobs(graph));
    Corners nudged = square(0, 500, 100, 600);
    nudged[1].x += 6;
    nudged[1].y += 8; // 10 exactly
    nudged[2].z += 50; // heights are not compared
    graph.move_dynamic(owner(), 2, nudged);
    EXPECT_TRUE(graph._jobs.empty());
    nudged[3].x -= 10.5f;
    graph.move_dynamic(owner(), 2, nudged);
    ASSERT_EQ(graph._jobs.size(), 2u);
    EXPECT_EQ(graph._jobs[0].kind, NavGraph::DynamicJob::REMOVE);
    EXPECT_EQ(graph._jobs[1].kind, NavGraph::DynamicJob::ADD);
    ASSERT_TRUE(run_jobs(graph));
    ASSERT_EQ(graph._areas.size(), 1u);
    EXPECT_EQ(graph._areas.begin()->second.corner_positions[3].x, -10.5f);
    EXPECT_EQ(count_of_type(graph, NAV_DYNAMIC), 4);
}

TEST_F(NavDynamic, ACornerRemovedByAScriptMidJobIsLeftOut) {
    node({-200, 0, 0});
    graph.queue_add_area(owner(), 4, square(300, -90, 480, 90));
    while (graph._jobs.front().state < 6)
        graph.run_add_job(graph._jobs.front());
    const uint32_t corner = graph._jobs.front().corner_nodes[0];
    graph.remove_node_at(corner);
    ASSERT_TRUE(run_jobs(graph));
    for (const NavNode& n : graph._nodes) {
        if (n.type == NAV_FREE)
            continue;
        for (uint32_t s = 0; s < n.link_count; ++s)
            EXPECT_NE(graph._nodes[n.links[s].target].type, NAV_FREE) << "a link to a freed slot";
    }
    EXPECT_EQ(count_of_type(graph, NAV_DYNAMIC), 3);
    graph.remove_dynamic(owner());
    ASSERT_TRUE(run_jobs(graph));
    EXPECT_EQ(count_of_type(graph, NAV_DYNAMIC), 0);
    EXPECT_TRUE(graph._areas.empty());
}

TEST_F(NavDynamic, DeprecatedAddsLogAndCountTheirIds) {
    kvl::LogCapture log;
    graph.add_dynamic(owner(), square(0, 500, 100, 600));
    const int32_t first = graph._jobs.back().key.second;
    for (int k = 0; k < 1000; ++k)
        graph.add_dynamic(owner(), square(0, 500, 100, 600));
    EXPECT_EQ(graph._jobs[1].key.second, (first + 1) % 1000);
    EXPECT_EQ(graph._jobs.back().key.second, first);
    EXPECT_GE(first, 0);
    EXPECT_LT(first, 1000);
    EXPECT_EQ(count_lines(log, "ERR", "[NavGraph] add_dynamic is deprecated."), 1001);
    graph.remove_dynamic(owner());
    EXPECT_TRUE(graph._area_requests.empty());
}

} // namespace dynamic
} // namespace nav_test
