// Path searches per second beside Boost Graph's astar_search on the same
// graph with the same cost and estimate, on two graphs: 10,000 nodes (a 100 x
// 100 grid, 100 apart, each node linked to its eight neighbours, 64 random
// pairs), and the sample's level graph (its lattice of 21 x 21 points 50 cm
// apart, linked to their eight neighbours where a link keeps 35 cm from the
// level's crates as the level places them, 1,000 random pairs of linked
// nodes). Both stop at the goal; the budget is large enough for every pair.
#include "navigation/navgraph.h"

#include <benchmark/benchmark.h>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

namespace {

const bool astar_bench_smoke = std::getenv("KVL_BENCH_SMOKE") != nullptr;
const int kSide = astar_bench_smoke ? 20 : 100;
constexpr int kPairs = 64;
constexpr int kLevelPairs = 1000;

double travel(const kvl::Vector3& a, const kvl::Vector3& b) {
    const double dx = double(a.x) - b.x, dy = double(a.y) - b.y;
    return std::sqrt(dx * dx + dy * dy) + 2.0 * std::fabs(double(a.z) - b.z);
}

void build_grid(NavGraph& graph) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> height(0.0f, 40.0f);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            graph.create_node(NAV_STATIC, {x * 100.0f, y * 100.0f, height(random)});
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            for (const auto& [dx, dy] : {std::pair{1, 0}, {0, 1}, {1, 1}, {-1, 1}}) {
                const int nx = x + dx, ny = y + dy;
                if (nx >= 0 && nx < kSide && ny < kSide)
                    graph.link_nodes(uint32_t(y * kSide + x), uint32_t(ny * kSide + nx));
            }
}

std::vector<std::pair<uint32_t, uint32_t>> grid_pairs(const NavGraph&) {
    std::mt19937 random(11);
    std::uniform_int_distribution<uint32_t> pick(0, uint32_t(kSide * kSide - 1));
    std::vector<std::pair<uint32_t, uint32_t>> result;
    for (int i = 0; i < kPairs; ++i)
        result.emplace_back(pick(random), pick(random));
    return result;
}

// The level's crates on the ground's plane (x and y, cm): the stack's three
// columns of 100 cm crates 110 apart about the origin, and the pair of
// crates at (120, -200), 110 apart.
struct Footprint {
    float min_x, min_y, max_x, max_y;
};
const Footprint level_crates[] = {{-160, -50, -60, 50}, {-50, -50, 50, 50}, {60, -50, 160, 50},
                                  {15, -250, 115, -150}, {125, -250, 225, -150}};

// Whether the segment from a to b comes within `room` of the footprint
// (the footprint grown by it, against the segment: the slab test).
bool blocked(const kvl::Vector3& a, const kvl::Vector3& b, const Footprint& f, float room) {
    float enter = 0.0f, leave = 1.0f;
    const float from[2] = {a.x, a.y}, step[2] = {b.x - a.x, b.y - a.y};
    const float low[2] = {f.min_x - room, f.min_y - room}, high[2] = {f.max_x + room, f.max_y + room};
    for (int axis = 0; axis < 2; ++axis) {
        if (step[axis] == 0.0f) {
            if (from[axis] < low[axis] || from[axis] > high[axis])
                return false;
            continue;
        }
        float t0 = (low[axis] - from[axis]) / step[axis], t1 = (high[axis] - from[axis]) / step[axis];
        if (t0 > t1)
            std::swap(t0, t1);
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
        if (enter > leave)
            return false;
    }
    return true;
}

void build_level_graph(NavGraph& graph) {
    constexpr int reach = 10, spacing = 50;
    constexpr int side = 2 * reach + 1;
    for (int y = -reach; y <= reach; ++y)
        for (int x = -reach; x <= reach; ++x)
            graph.create_node(NAV_STATIC, {float(x * spacing), float(y * spacing), 0.0f});
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            for (const auto& [dx, dy] : {std::pair{1, 0}, {0, 1}, {1, 1}, {-1, 1}}) {
                const int nx = x + dx, ny = y + dy;
                if (nx < 0 || nx >= side || ny >= side)
                    continue;
                const uint32_t a = uint32_t(y * side + x), b = uint32_t(ny * side + nx);
                bool free = true;
                for (const Footprint& crate : level_crates)
                    free = free && !blocked(graph._nodes[a].position, graph._nodes[b].position, crate, 35.0f);
                if (free)
                    graph.link_nodes(a, b);
            }
}

// Pairs of nodes that have links: the others stand under the crates.
std::vector<std::pair<uint32_t, uint32_t>> level_pairs(const NavGraph& graph) {
    std::vector<uint32_t> linked;
    for (uint32_t n = 0; n < graph._nodes.size(); ++n)
        if (graph._nodes[n].link_count > 0)
            linked.push_back(n);
    std::mt19937 random(13);
    std::uniform_int_distribution<size_t> pick(0, linked.size() - 1);
    std::vector<std::pair<uint32_t, uint32_t>> result;
    for (int i = 0; i < kLevelPairs; ++i)
        result.emplace_back(linked[pick(random)], linked[pick(random)]);
    return result;
}

using Builder = void (*)(NavGraph&);
using Pairs = std::vector<std::pair<uint32_t, uint32_t>> (*)(const NavGraph&);

void NavGraph_AStar(benchmark::State& state, Builder build, Pairs pairs) {
    NavGraph graph;
    build(graph);
    graph._max_search_nodes = 1 << 30;
    const auto work = pairs(graph);
    const NavGraph::Exclusions none;
    const NavGraph::Blockers no_blockers;
    size_t searches = 0, found = 0;
    for (auto _ : state)
        for (const auto& [s, t] : work) {
            found += graph.astar(int32_t(s), int32_t(t), none, no_blockers);
            ++searches;
        }
    if (found != searches)
        state.SkipWithError("a search failed");
    state.counters["searches/s"] = benchmark::Counter(double(searches), benchmark::Counter::kIsRate);
    size_t linked = 0, links = 0;
    for (const NavNode& node : graph._nodes) {
        linked += node.link_count > 0;
        links += node.link_count;
    }
    state.counters["linked_nodes"] = double(linked);
    state.counters["links"] = double(links);
}
BENCHMARK_CAPTURE(NavGraph_AStar, grid, build_grid, grid_pairs)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(NavGraph_AStar, sample_level, build_level_graph, level_pairs)->Unit(benchmark::kMillisecond);

using BoostGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                         boost::property<boost::edge_weight_t, double>>;

struct Estimate : boost::astar_heuristic<BoostGraph, double> {
    Estimate(const std::vector<kvl::Vector3>* points, size_t goal) : points(points), goal(goal) {}
    double operator()(size_t v) const { return 1.4 * travel((*points)[v], (*points)[goal]); }
    const std::vector<kvl::Vector3>* points;
    size_t goal;
};

struct Reached {};
struct StopAtGoal : boost::default_astar_visitor {
    explicit StopAtGoal(size_t goal) : goal(goal) {}
    void examine_vertex(size_t v, const BoostGraph&) const {
        if (v == goal)
            throw Reached();
    }
    size_t goal;
};

void BoostGraph_AStarSearch(benchmark::State& state, Builder build, Pairs pairs) {
    NavGraph graph;
    build(graph);
    std::vector<kvl::Vector3> points;
    BoostGraph g(graph._nodes.size());
    for (uint32_t a = 0; a < graph._nodes.size(); ++a) {
        const NavNode& node = graph._nodes[a];
        points.push_back(node.position);
        for (uint32_t s = 0; s < node.link_count; ++s)
            boost::add_edge(a, node.links[s].target, travel(node.position, graph._nodes[node.links[s].target].position),
                            g);
    }
    const auto work = pairs(graph);
    std::vector<double> distance(points.size());
    std::vector<size_t> predecessor(points.size());
    size_t searches = 0, found = 0;
    for (auto _ : state)
        for (const auto& [s, t] : work) {
            try {
                boost::astar_search(g, s, Estimate(&points, t),
                                    boost::distance_map(distance.data()).predecessor_map(predecessor.data()).visitor(
                                        StopAtGoal(t)));
            } catch (const Reached&) {
                ++found;
            }
            ++searches;
        }
    if (found != searches)
        state.SkipWithError("a search failed");
    state.counters["searches/s"] = benchmark::Counter(double(searches), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BoostGraph_AStarSearch, grid, build_grid, grid_pairs)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BoostGraph_AStarSearch, sample_level, build_level_graph, level_pairs)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
