// The float radix sorter beside std::sort and Boost's float_sort, and box
// pruning beside the double loop, in one run.
#include "utility/box_pruner.h"
#include "utility/radix_sorter.h"

#include <benchmark/benchmark.h>
#include <boost/sort/spreadsort/float_sort.hpp>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

namespace {

std::vector<float> make_keys(size_t count) {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> value(-1e4f, 1e4f);
    std::vector<float> keys(count);
    for (float& key : keys)
        key = value(random);
    return keys;
}

// Index orders: what the pruner needs.
void BM_SortIndices_RadixSorter(benchmark::State& state) {
    const std::vector<float> keys = make_keys(static_cast<size_t>(state.range(0)));
    RadixSorter sorter;
    for (auto _ : state)
        benchmark::DoNotOptimize(sorter.sort(keys.data(), static_cast<uint32_t>(keys.size())));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortIndices_RadixSorter)->Arg(100000)->Arg(1000000);

void BM_SortIndices_std_sort(benchmark::State& state) {
    const std::vector<float> keys = make_keys(static_cast<size_t>(state.range(0)));
    std::vector<uint32_t> order(keys.size());
    for (auto _ : state) {
        std::iota(order.begin(), order.end(), 0u);
        std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
        benchmark::DoNotOptimize(order.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortIndices_std_sort)->Arg(100000)->Arg(1000000);

void BM_SortIndices_boost_float_sort(benchmark::State& state) {
    const std::vector<float> keys = make_keys(static_cast<size_t>(state.range(0)));
    std::vector<uint32_t> order(keys.size());
    const auto shift = [&](uint32_t index, unsigned offset) {
        int32_t bits;
        std::memcpy(&bits, &keys[index], sizeof bits);
        return bits >> offset;
    };
    const auto less = [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; };
    for (auto _ : state) {
        std::iota(order.begin(), order.end(), 0u);
        boost::sort::spreadsort::float_sort(order.begin(), order.end(), shift, less);
        benchmark::DoNotOptimize(order.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortIndices_boost_float_sort)->Arg(100000)->Arg(1000000);

// The values themselves, where the libraries are at their best.
void BM_SortValues_std_sort(benchmark::State& state) {
    const std::vector<float> keys = make_keys(static_cast<size_t>(state.range(0)));
    std::vector<float> values;
    for (auto _ : state) {
        values = keys;
        std::sort(values.begin(), values.end());
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortValues_std_sort)->Arg(100000)->Arg(1000000);

void BM_SortValues_boost_float_sort(benchmark::State& state) {
    const std::vector<float> keys = make_keys(static_cast<size_t>(state.range(0)));
    std::vector<float> values;
    for (auto _ : state) {
        values = keys;
        boost::sort::spreadsort::float_sort(values.begin(), values.end());
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortValues_boost_float_sort)->Arg(100000)->Arg(1000000);

struct OwnerRecord {
    const PruningBox* box;
    float owner_data[12];
};

// Boxes of 1 to 20 units in a cube of 2000, a few overlaps each.
struct PruneSets {
    std::vector<PruningBox> a_boxes;
    std::vector<OwnerRecord> a;
    std::vector<PruningRecord> b;

    explicit PruneSets(size_t count) {
        std::mt19937 random(5);
        std::uniform_real_distribution<float> corner(0.0f, 2000.0f);
        std::uniform_real_distribution<float> extent(1.0f, 20.0f);
        const auto random_box = [&] {
            PruningBox box;
            for (int axis = 0; axis < 3; ++axis) {
                box.min[axis] = corner(random);
                box.max[axis] = box.min[axis] + extent(random);
            }
            return box;
        };
        for (size_t i = 0; i < count; ++i)
            a_boxes.push_back(random_box());
        for (const PruningBox& box : a_boxes)
            a.push_back({&box, {}});
        for (size_t i = 0; i < count; ++i)
            b.push_back({0.0f, random_box()});
    }
};

void BM_Prune_box_prune(benchmark::State& state) {
    const PruneSets sets(static_cast<size_t>(state.range(0)));
    std::vector<PrunedPair> pairs;
    for (auto _ : state) {
        pairs.clear();
        box_prune(sets.a, sets.b, pairs);
        benchmark::DoNotOptimize(pairs.data());
    }
    state.counters["pairs"] = static_cast<double>(pairs.size());
}
BENCHMARK(BM_Prune_box_prune)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_Prune_double_loop(benchmark::State& state) {
    const PruneSets sets(static_cast<size_t>(state.range(0)));
    std::vector<PrunedPair> pairs;
    for (auto _ : state) {
        pairs.clear();
        for (uint32_t i = 0; i < sets.a.size(); ++i) {
            const PruningBox& a = *sets.a[i].box;
            for (uint32_t j = 0; j < sets.b.size(); ++j) {
                const PruningBox& b = sets.b[j].box;
                if (a.min[0] <= b.max[0] && b.min[0] <= a.max[0] && a.min[1] < b.max[1] && b.min[1] < a.max[1] &&
                    a.min[2] < b.max[2] && b.min[2] < a.max[2])
                    pairs.push_back({i, j});
            }
        }
        benchmark::DoNotOptimize(pairs.data());
    }
    state.counters["pairs"] = static_cast<double>(pairs.size());
}
BENCHMARK(BM_Prune_double_loop)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
