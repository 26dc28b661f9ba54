// Path searches per second on a navigation graph of 10,000 nodes (a 100 x
// 100 grid, 100 apart, each node linked to its eight neighbours), beside
// Boost Graph's astar_search on the same graph with the same cost and
// estimate. Both stop at the goal; the budget is large enough for every pair.
#include "navigation/navgraph.h"

#include <benchmark/benchmark.h>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>

#include <cmath>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

namespace {

const bool astar_bench_smoke = std::getenv("KVL_BENCH_SMOKE") != nullptr;
const int kSide = astar_bench_smoke ? 20 : 100;
constexpr int kPairs = 64;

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

std::vector<std::pair<uint32_t, uint32_t>> pairs() {
    std::mt19937 random(11);
    std::uniform_int_distribution<uint32_t> pick(0, uint32_t(kSide * kSide - 1));
    std::vector<std::pair<uint32_t, uint32_t>> result;
    for (int i = 0; i < kPairs; ++i)
        result.emplace_back(pick(random), pick(random));
    return result;
}

void NavGraph_AStar(benchmark::State& state) {
    NavGraph graph;
    build_grid(graph);
    graph._max_search_nodes = 1 << 30;
    const auto work = pairs();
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
}
BENCHMARK(NavGraph_AStar)->Unit(benchmark::kMillisecond);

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

void BoostGraph_AStarSearch(benchmark::State& state) {
    NavGraph graph;
    build_grid(graph);
    std::vector<kvl::Vector3> points;
    BoostGraph g(graph._nodes.size());
    for (uint32_t a = 0; a < graph._nodes.size(); ++a) {
        const NavNode& node = graph._nodes[a];
        points.push_back(node.position);
        for (uint32_t s = 0; s < node.link_count; ++s)
            boost::add_edge(a, node.links[s].target, travel(node.position, graph._nodes[node.links[s].target].position),
                            g);
    }
    const auto work = pairs();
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
BENCHMARK(BoostGraph_AStarSearch)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
