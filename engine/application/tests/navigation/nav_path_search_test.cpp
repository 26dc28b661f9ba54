// Path search on small graphs built by hand: A* against Boost Graph's
// astar_search on random graphs, the ring search, blockers, exclusions and
// script filters on a real interpreter.
#include "nav_log_lines.h"

#include "navigation/navgraph.h"

#include "korvelx/script/interpreter.h"
#include "korvelx/script/script_state.h"
#include "korvelx/script/values/value_binders.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace nav_path_search_test {

using kvl::Vector3;

double cost(const Vector3& a, const Vector3& b) {
    const double dx = double(a.x) - b.x, dy = double(a.y) - b.y;
    return std::sqrt(dx * dx + dy * dy) + 2.0 * std::fabs(double(a.z) - b.z);
}

// A jittered 8 x 8 grid; each node links to random neighbours within two
// cells, some links one-way.
void random_graph(NavGraph& graph, std::mt19937& random) {
    std::uniform_real_distribution<float> jitter(-30.0f, 30.0f), height(0.0f, 60.0f), unit(0.0f, 1.0f);
    constexpr int SIDE = 8;
    for (int y = 0; y < SIDE; ++y)
        for (int x = 0; x < SIDE; ++x)
            graph.create_node(NAV_STATIC, {x * 100.0f + jitter(random), y * 100.0f + jitter(random), height(random)});
    for (uint32_t a = 0; a < graph._nodes.size(); ++a)
        for (uint32_t b = a + 1; b < graph._nodes.size(); ++b) {
            const int dx = std::abs(int(a % SIDE) - int(b % SIDE)), dy = std::abs(int(a / SIDE) - int(b / SIDE));
            if (dx > 2 || dy > 2 || unit(random) > 0.3f || graph._nodes[a].full() || graph._nodes[b].full())
                continue;
            graph.link_nodes(a, b);
            if (unit(random) < 0.2f)
                graph._nodes[a].set_link_flags(b, NAV_LINK_ONE_WAY);
        }
}

using BoostGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                         boost::property<boost::edge_weight_t, double>>;

struct Heuristic : boost::astar_heuristic<BoostGraph, double> {
    Heuristic(const NavGraph& graph, uint32_t goal, double weight) : graph(&graph), goal(goal), weight(weight) {}
    double operator()(size_t v) const { return weight * cost(graph->_nodes[v].position, graph->_nodes[goal].position); }
    const NavGraph* graph;
    uint32_t goal;
    double weight;
};

struct FoundGoal {};
struct StopAtGoal : boost::default_astar_visitor {
    explicit StopAtGoal(size_t goal) : goal(goal) {}
    void examine_vertex(size_t v, const BoostGraph&) const {
        if (v == goal)
            throw FoundGoal();
    }
    size_t goal;
};

// The cost Boost Graph's A* finds with the weight; infinity when unreachable.
double boost_cost(const NavGraph& graph, uint32_t start, uint32_t goal, double weight) {
    BoostGraph g(graph._nodes.size());
    for (uint32_t a = 0; a < graph._nodes.size(); ++a) {
        const NavNode& node = graph._nodes[a];
        for (uint32_t s = 0; s < node.link_count; ++s)
            if (node.links[s].flags == 0)
                boost::add_edge(a, node.links[s].target, cost(node.position, graph._nodes[node.links[s].target].position),
                                g);
    }
    std::vector<double> distance(graph._nodes.size(), std::numeric_limits<double>::infinity());
    std::vector<size_t> predecessor(graph._nodes.size());
    try {
        boost::astar_search(g, start, Heuristic(graph, goal, weight),
                            boost::distance_map(distance.data()).predecessor_map(predecessor.data()).visitor(
                                StopAtGoal(goal)));
    } catch (const FoundGoal&) {
    }
    return distance[goal];
}

// The cost of the path A* left in the parent fields.
double parent_cost(const NavGraph& graph, uint32_t start, uint32_t goal) {
    double total = 0.0;
    for (uint32_t n = goal; n != start;) {
        const int32_t parent = graph._nodes[n].parent;
        EXPECT_TRUE(graph._nodes[parent].has_link(n));
        EXPECT_EQ(graph._nodes[parent].find_link(n).flags, 0);
        total += cost(graph._nodes[parent].position, graph._nodes[n].position);
        n = static_cast<uint32_t>(parent);
    }
    return total;
}

class PathSearch : public ::testing::Test {
protected:
    void TearDown() override { NavGraph::s_heuristic_weight = 1.4f; }

    // Nodes 0..count-1 on a line along x, `spacing` apart, linked in turn.
    void chain(int count, float spacing, float y = 0.0f) {
        const uint32_t first = static_cast<uint32_t>(graph._nodes.size());
        for (int i = 0; i < count; ++i)
            graph.create_node(NAV_MANUAL, {i * spacing, y, 0.0f});
        for (int i = 1; i < count; ++i)
            graph.link_nodes(first + i - 1, first + i);
    }

    NavGraph graph;
    NavGraph::Exclusions none;
    NavGraph::Blockers no_blockers;
};

TEST_F(PathSearch, AStarMatchesBoostAtWeightOneAndStaysWithinTheWeightedBound) {
    std::mt19937 random(204);
    int reached = 0;
    for (int round = 0; round < 30; ++round) {
        NavGraph graph;
        random_graph(graph, random);
        graph._max_search_nodes = 1000000;
        std::uniform_int_distribution<uint32_t> pick(0, static_cast<uint32_t>(graph._nodes.size() - 1));
        const uint32_t s = pick(random), t = pick(random);
        const double best = boost_cost(graph, s, t, 1.0);
        for (const float weight : {1.0f, 1.4f, 100.0f}) {
            NavGraph::s_heuristic_weight = weight;
            const bool found = graph.astar(int32_t(s), int32_t(t), none, no_blockers);
            ASSERT_EQ(found, std::isfinite(best)) << "round " << round << " weight " << weight;
            if (!found)
                continue;
            const double mine = parent_cost(graph, s, t);
            if (weight == 1.0f)
                EXPECT_NEAR(mine, best, 1e-3 * (1.0 + best)) << "round " << round;
            else
                EXPECT_LE(mine, weight * best + 1e-3 * (1.0 + best)) << "round " << round;
            // Boost's own weighted search keeps the same bound.
            EXPECT_LE(boost_cost(graph, s, t, weight), weight * best + 1e-6 * (1.0 + best));
            ++reached;
        }
    }
    EXPECT_GT(reached, 30);
}

TEST_F(PathSearch, OtherIslandAndTheBudget) {
    chain(6, 100.0f);
    chain(6, 100.0f, 1000.0f);
    for (uint32_t i = 0; i < 12; ++i)
        graph._nodes[i].island = i < 6 ? 1 : 2;
    EXPECT_FALSE(graph.astar(0, 7, none, no_blockers));
    std::vector<Vector3> path{{9, 9, 9}};
    graph.find_path(graph._nodes[0].position, graph._nodes[7].position, none, no_blockers, path);
    EXPECT_EQ(path, (std::vector<Vector3>{{9, 9, 9}}));
    EXPECT_FLOAT_EQ(NavGraph::s_heuristic_weight, 1.4f);

    graph._max_search_nodes = 1;
    EXPECT_TRUE(graph.astar(2, 2, none, no_blockers));
    EXPECT_FALSE(graph.astar(2, 3, none, no_blockers));
    EXPECT_FALSE(graph.astar(-1, 3, none, no_blockers));
}

TEST_F(PathSearch, FindPathRunsFromTheFreeStartOverTheNodesToTheGoal) {
    chain(6, 100.0f);
    std::vector<Vector3> path;
    // The ends lie on nodes 1 and 4: snapped exactly, no reach test.
    graph.find_path({100, 0, 0}, {400, 0, 0}, none, no_blockers, path);
    EXPECT_EQ(path, (std::vector<Vector3>{{100, 0, 0}, {100, 0, 0}, {200, 0, 0}, {300, 0, 0}, {400, 0, 0}, {400, 0, 0}}));
    path.clear();
    graph.find_path({200, 0, 0}, {200, 0, 0}, none, no_blockers, path);
    EXPECT_EQ(path, (std::vector<Vector3>{{200, 0, 0}, {200, 0, 0}, {200, 0, 0}}));
    // A wall of excluded nodes leaves no way.
    path.clear();
    graph.find_path({100, 0, 0}, {400, 0, 0}, {3}, no_blockers, path);
    EXPECT_TRUE(path.empty());
}

TEST_F(PathSearch, ExactNodeSnapsOnlyWhenUsable) {
    chain(6, 100.0f);
    graph.create_node(NAV_MANUAL, {0, 50, 0}); // 6: a group of one
    EXPECT_EQ(graph.find_nearest({0, 50, 0}, false, none, no_blockers, 1600.0f, nullptr), 0);
    graph._nodes[2].disabled = 1;
    // The disabled node is passed over for its nearest neighbours (equal
    // distances: the lower index).
    EXPECT_EQ(graph.find_nearest({200, 0, 0}, false, none, no_blockers, 1600.0f, nullptr), 1);
    graph._nodes[2].disabled = 0;
    EXPECT_EQ(graph.find_nearest({200, 0, 0}, false, {2}, no_blockers, 1600.0f, nullptr), 1);
}

TEST_F(PathSearch, RingEdgesAndEqualDistances) {
    chain(5, 100.0f, 1000.0f); // 0..4, all at distance 1000 or more from the origin
    chain(5, 100.0f, -1000.0f); // 5..9
    // Nodes 0 and 5 are both 1000 away: the lower index wins.
    EXPECT_EQ(graph.find_closest({0, 0, 0}, 0.0f, 1600.0f, false, none, no_blockers, nullptr), 0);
    // At exactly the outer radius a node belongs to the next ring.
    EXPECT_EQ(graph.find_closest({0, 0, 0}, 0.0f, 1000.0f, false, none, no_blockers, nullptr), -1);
    EXPECT_EQ(graph.find_closest({0, 0, 0}, 1000.0f, 2000.0f, false, none, no_blockers, nullptr), 0);
    // Rings of 400 doubling: [0, 400), [400, 800), [800, 1600) reach it.
    EXPECT_EQ(graph.find_nearest({0, 0, 0}, false, none, no_blockers, 1600.0f, nullptr), 0);
    EXPECT_EQ(graph.find_nearest({0, 0, 0}, false, none, no_blockers, 900.0f, nullptr), -1);
}

TEST_F(PathSearch, BlockersInsideOrCrossed) {
    chain(5, 100.0f, 300.0f);  // 0..4 above
    chain(5, 100.0f, -500.0f); // 5..9 below, farther
    const Vector3 p{0, 0, 0};
    // A sphere between p and the upper row blocks it; the lower row is taken.
    const NavGraph::Blockers wall{{{0, 200, 0}, 190.0f * 190.0f}};
    EXPECT_EQ(graph.find_closest(p, 0.0f, 1600.0f, false, none, wall, nullptr), 5);
    // A sphere holding p: nodes 0 and 1 inside it are refused, node 2
    // outside is taken though its segment crosses it.
    const NavGraph::Blockers around{{{0, 0, 0}, 350.0f * 350.0f}};
    EXPECT_EQ(graph.find_closest(p, 0.0f, 1600.0f, false, none, around, nullptr), 2);
    const NavGraph::Blockers small{{{0, 0, 0}, 10.0f * 10.0f}};
    EXPECT_EQ(graph.find_closest(p, 0.0f, 1600.0f, false, none, small, nullptr), 0);
    // A* does not cross a blocker on a link.
    EXPECT_FALSE(graph.astar(0, 4, none, {{{250, 300, 0}, 20.0f * 20.0f}}));
    EXPECT_TRUE(graph.astar(0, 4, none, no_blockers));
}

TEST_F(PathSearch, BadRadiusOrPositionIsRefused) {
    chain(5, 100.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const auto& [p, r] : std::vector<std::pair<Vector3, float>>{
             {{0, 0, 0}, nan}, {{0, 0, 0}, -1.0f}, {{0, 0, 0}, INFINITY}, {{nan, 0, 0}, 100.0f}})
        EXPECT_THROW(graph.find_nearest(p, false, none, no_blockers, r, nullptr), kvl::ErrorWithCStack);
}

TEST_F(PathSearch, ValidatePath) {
    chain(6, 100.0f);
    const std::vector<Vector3> path{{5, 5, 5}, {0, 0, 0}, {100, 0, 0}, {200, 0, 0}, {7, 7, 7}};
    const auto count = static_cast<int32_t>(path.size());
    EXPECT_TRUE(graph.validate_path(path, 2, count));
    // Three entries or fewer: nothing is looked at.
    EXPECT_TRUE(graph.validate_path({{1, 1, 1}, {2, 2, 2}, {3, 3, 3}}, 2, 3));
    EXPECT_FALSE(graph.validate_path(path, 1, count)); // (5, 5, 5) is no node
    graph._nodes[1].set_link_flags(2, NAV_LINK_TEMPORARY);
    EXPECT_FALSE(graph.validate_path(path, 2, count));
    graph._nodes[1].clear_link_flags(2, NAV_LINK_TEMPORARY);
    graph._nodes[2].disabled = 1;
    EXPECT_FALSE(graph.validate_path(path, 2, count));
}

class PathSearchFilter : public PathSearch {
protected:
    kvl::ScriptRef function(const char* text) {
        kvl::script::StackGuard guard(L);
        const kvl::script::Stack results = kvl::script::State(L).run_string(text);
        return kvl::ScriptRef(L, results.first());
    }

    PathSearchFilter() { kvl::script::bind_value_classes(L); }

    kvl::LuaInterpreter interpreter{0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
};

TEST_F(PathSearchFilter, FilterRefusingOddNodes) {
    chain(6, 100.0f, 100.0f);
    kvl::LogCapture log;
    // Node i sits at x = 100 i; the filter takes even ones only, and sees
    // the searched position second.
    kvl::ScriptRef even = function(
        "return function(candidate, p) return p.x == 150 and math.floor(candidate.x / 100) % 2 == 0 end");
    EXPECT_EQ(graph.find_closest({150, 0, 0}, 0.0f, 1600.0f, false, none, no_blockers, &even), 2);
    EXPECT_TRUE(even.empty());
    kvl::ScriptRef odd = function("return function(candidate) return math.floor(candidate.x / 100) % 2 == 1 end");
    EXPECT_EQ(graph.find_nearest({150, 0, 0}, false, none, no_blockers, 1600.0f, &odd), 1);
    EXPECT_TRUE(odd.empty());
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(PathSearchFilter, RaisingFilterRefusesAndReportsOnce) {
    chain(6, 100.0f);
    kvl::ScriptRef raising = function("return function() error('no such unit') end");
    kvl::LogCapture log;
    EXPECT_EQ(graph.find_nearest({150, 50, 0}, false, none, no_blockers, 1600.0f, &raising), -1);
    EXPECT_EQ(nav_test::count_lines(log, "ERR", "[NavGraph] find_closest filter failed: "), 1);
    EXPECT_EQ(nav_test::count_lines(log, "ERR", "filter failed: [string \"return function() error('no such unit') end\"]:1: no such unit"), 1);
    EXPECT_TRUE(raising.empty());
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(PathSearchFilter, SearchArgumentsInBothForms) {
    chain(6, 100.0f);
    struct Case {
        const char* arguments;
        NavGraph::Exclusions excluded;
        size_t blockers;
    };
    const std::vector<Case> cases = {
        // Spheres exclude every node nearer than their radius; positions the
        // node exactly there (-1 for none).
        {"return {{Vector3(100, 0, 0), 150}}, {Vector3(500, 0, 0), Vector3(7, 7, 7)}", {0, 1, 2, 5, -1}, 1},
        {"return {}", {}, 0},
        {"return Vector3(300, 0, 0), 'sphere', Vector3(500, 0, 0), 50, 12, Vector3(1, 1, 1)", {3, 5, -1}, 1},
        // Other arguments are skipped.
        {"return 'other', Vector3(0, 0, 0)", {0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        kvl::script::StackGuard guard(L);
        const kvl::script::Stack results = kvl::script::State(L).run_string(c.arguments);
        NavGraph::Exclusions excluded;
        NavGraph::Blockers blockers;
        graph.parse_search_arguments(L, results.first(), results.top(), "NavGraph:search", excluded, blockers);
        std::sort(excluded.begin(), excluded.end(), [](int32_t a, int32_t b) { return a >= 0 && (b < 0 || a < b); });
        EXPECT_EQ(excluded, c.excluded);
        EXPECT_EQ(blockers.size(), c.blockers);
    }
    kvl::script::StackGuard guard(L);
    const kvl::script::Stack results = kvl::script::State(L).run_string("return 'sphere', Vector3(0, 0, 0), 30");
    NavGraph::Exclusions excluded;
    NavGraph::Blockers blockers;
    graph.parse_search_arguments(L, results.first(), results.top(), "NavGraph:search", excluded, blockers);
    ASSERT_EQ(blockers.size(), 1u);
    EXPECT_FLOAT_EQ(blockers[0].radius_squared, 900.0f);
}

} // namespace nav_path_search_test
