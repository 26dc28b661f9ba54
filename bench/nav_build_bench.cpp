// The navigation graph's static build on a Bullet level: links made per
// second by build_static, and its casts (clearance boxes, step tests, both
// together as can_link) per second over the built links. Beside it, the
// lookup grid's radius queries and nanoflann's k-d tree on the same points.
#include "rolling_level_world.h"

#include "navigation/navgraph.h"
#include "physics/queries/raycast_query.h"

#include <benchmark/benchmark.h>
#include <nanoflann.hpp>

#include <chrono>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

const bool nav_bench_smoke = std::getenv("KVL_BENCH_SMOKE") != nullptr;
// 100 x 100 statics 100 apart on a level of 200 x 200 cells of 50.
const int kStaticSide = nav_bench_smoke ? 12 : 100;
const int kGridPoints = nav_bench_smoke ? 2000 : 200000;
const int kGridQueries = nav_bench_smoke ? 200 : 20000;

void NavGraph_BuildStaticOnALevel(benchmark::State& state) {
    bench_level::RollingLevelWorld game("nav_build_bench", kStaticSide * 2 + 2);
    double build_seconds = 0.0, shape_seconds = 0.0, step_seconds = 0.0, link_seconds = 0.0;
    size_t links = 0, pairs = 0;
    for (auto _ : state) {
        NavGraph graph;
        // Points dropped onto the level; candidates within two spacings.
        graph._slam_up = 200.0f;
        graph._slam_down = 400.0f;
        graph._autolink_distance = 250.0f;
        for (int ix = 0; ix < kStaticSide; ++ix)
            for (int iy = 0; iy < kStaticSide; ++iy)
                graph.add_static({50.0f + ix * 100.0f, 50.0f + iy * 100.0f, 0.0f});
        auto start = std::chrono::steady_clock::now();
        graph.build_static();
        build_seconds += bench_level::seconds_since(start);

        std::vector<std::pair<uint32_t, uint32_t>> linked;
        for (uint32_t i = 0; i < graph._nodes.size(); ++i)
            for (uint32_t s = 0; s < graph._nodes[i].link_count; ++s)
                if (graph._nodes[i].links[s].target > i)
                    linked.emplace_back(i, graph._nodes[i].links[s].target);
        links += linked.size();
        pairs += linked.size();
        int free = 0, walkable = 0, allowed = 0;
        start = std::chrono::steady_clock::now();
        for (const auto& [a, b] : linked) {
            OverlapQuery query = graph.make_shape_query("NavGraph::script_shape_cast");
            free += graph.shape_cast(query, graph._nodes[a].position, graph._nodes[b].position, true);
        }
        shape_seconds += bench_level::seconds_since(start);
        start = std::chrono::steady_clock::now();
        for (const auto& [a, b] : linked) {
            RaycastQuery query;
            graph.make_ray_query(query, "NavGraph::script_step_test", false);
            walkable += graph.step_test(query, graph._nodes[a].position, graph._nodes[b].position);
        }
        step_seconds += bench_level::seconds_since(start);
        // can_link refuses full nodes before any cast: pairs below 20 links only.
        start = std::chrono::steady_clock::now();
        for (const auto& [a, b] : linked)
            allowed += graph.can_link(a, b);
        link_seconds += bench_level::seconds_since(start);
        benchmark::DoNotOptimize(free + walkable + allowed);
    }
    state.counters["statics"] = kStaticSide * kStaticSide;
    state.counters["links_per_build"] = static_cast<double>(links) / static_cast<double>(state.iterations());
    state.counters["build_links_per_s"] = static_cast<double>(links) / build_seconds;
    state.counters["shape_casts_per_s"] = static_cast<double>(pairs) / shape_seconds;
    state.counters["step_tests_per_s"] = static_cast<double>(pairs) / step_seconds;
    state.counters["can_link_per_s"] = static_cast<double>(pairs) / link_seconds;
}
BENCHMARK(NavGraph_BuildStaticOnALevel)->Unit(benchmark::kMillisecond)->Iterations(1);

struct PointCloud {
    std::vector<kvl::Vector3> points;
    size_t kdtree_get_point_count() const { return points.size(); }
    float kdtree_get_pt(size_t i, size_t dim) const { return points[i][static_cast<int>(dim)]; }
    template <class Box>
    bool kdtree_get_bbox(Box&) const {
        return false;
    }
};
using KdTree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, PointCloud>, PointCloud, 3>;

void Grid2D_RadiusQueriesBesideNanoflann(benchmark::State& state) {
    const float extent = 20000.0f;
    PointCloud cloud;
    Grid2D grid({0, 0, 0}, {extent, extent, 400}, kGridPoints);
    for (int i = 0; i < kGridPoints; ++i) {
        const kvl::Vector3 p{bench_level::draw() * extent, bench_level::draw() * extent, bench_level::draw() * 400.0f};
        cloud.points.push_back(p);
        grid.cell_of(p).entries.push_back({p, static_cast<uint32_t>(i)});
    }
    KdTree tree(3, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(10));
    tree.buildIndex();
    std::vector<kvl::Vector3> centres;
    for (int i = 0; i < kGridQueries; ++i)
        centres.push_back({bench_level::draw() * extent, bench_level::draw() * extent, bench_level::draw() * 400.0f});
    const float radius = 500.0f;
    double grid_seconds = 0.0, tree_seconds = 0.0;
    size_t grid_hits = 0, tree_hits = 0;
    std::vector<uint32_t> found;
    std::vector<std::pair<uint32_t, float>> matches;
    nanoflann::SearchParams unsorted;
    unsorted.sorted = false;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (const kvl::Vector3& c : centres) {
            found.clear();
            grid.cells_near(c, radius, found);
            grid_hits += found.size();
        }
        grid_seconds += bench_level::seconds_since(start);
        start = std::chrono::steady_clock::now();
        for (const kvl::Vector3& c : centres) {
            const float query[3] = {c.x, c.y, c.z};
            tree_hits += tree.radiusSearch(query, radius * radius, matches, unsorted);
        }
        tree_seconds += bench_level::seconds_since(start);
    }
    const double n = static_cast<double>(centres.size()) * static_cast<double>(state.iterations());
    state.counters["grid_queries_per_s"] = n / grid_seconds;
    state.counters["nanoflann_queries_per_s"] = n / tree_seconds;
    // The same points answer both: the counts agree.
    state.counters["grid_hits"] = static_cast<double>(grid_hits);
    state.counters["nanoflann_hits"] = static_cast<double>(tree_hits);
}
BENCHMARK(Grid2D_RadiusQueriesBesideNanoflann)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
