// The work manager against a serial loop and OpenMP, side by side: the cost of one
// slice, and a parallel-for over a memory-bound and a compute-bound body.
#include "korvelx/utility/threads/threadmanager.h"
#include "korvelx/utility/threads/workmanager.h"

#include "run_benchmarks.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace {

namespace wm = kvl::workmanager;

// One worker per hardware thread but one: the waiting thread helps as the last.
class BenchPolicy : public wm::ThreadPolicy {
public:
    void describe_threads(std::vector<wm::ThreadDescription>& out) const override {
        const unsigned n = std::max(2u, std::thread::hardware_concurrency()) - 1;
        for (unsigned i = 0; i < n; ++i)
            out.push_back({"kvlBenchWorker" + std::to_string(i), {}, 2});
    }
};

constexpr uint32_t kItems = 1 << 24;

std::vector<float>& data() {
    static std::vector<float> values = [] {
        std::vector<float> v(kItems);
        for (uint32_t i = 0; i < kItems; ++i)
            v[i] = static_cast<float>(i % 1000) * 0.001f;
        return v;
    }();
    return values;
}

float memory_body(const float* v, uint32_t begin, uint32_t end) {
    float sum = 0.0f;
    for (uint32_t i = begin; i < end; ++i)
        sum += v[i];
    return sum;
}

float compute_body(const float* v, uint32_t begin, uint32_t end) {
    float sum = 0.0f;
    for (uint32_t i = begin; i < end; ++i) {
        float x = v[i];
        for (int k = 0; k < 4; ++k)
            x = std::sqrt(x * x + 1.0f) * 0.5f;
        sum += x;
    }
    return sum;
}

using Body = float (*)(const float*, uint32_t, uint32_t);

struct Job {
    Body body;
    std::atomic<float>* total;
};

void slice_job(const wm::WorkRange* slice, void* job, void*) {
    auto* j = static_cast<Job*>(job);
    const float part = j->body(data().data(), slice->begin, slice->end);
    float old = j->total->load();
    while (!j->total->compare_exchange_weak(old, old + part)) {
    }
}

void serial(benchmark::State& state, Body body) {
    const float* v = data().data();
    for (auto _ : state)
        benchmark::DoNotOptimize(body(v, 0, kItems));
    state.SetItemsProcessed(int64_t(state.iterations()) * kItems);
}

void work_manager(benchmark::State& state, Body body) {
    std::atomic<float> total{0.0f};
    Job job{body, &total};
    const uint32_t granularity = kvl::work_batch_size(kItems, wm::worker_count());
    for (auto _ : state) {
        wm::Work work("bench", 64);
        wm::WorkSlicerFixedGranularity slicer(granularity);
        work.run(&job, kItems, slice_job, nullptr, slicer);
        work.wait();
    }
    benchmark::DoNotOptimize(total.load());
    state.SetItemsProcessed(int64_t(state.iterations()) * kItems);
}

void openmp(benchmark::State& state, Body body) {
#ifdef _OPENMP
    const float* v = data().data();
    const int chunks = 2 * omp_get_max_threads() + 2;
    for (auto _ : state) {
        float sum = 0.0f;
#pragma omp parallel for reduction(+ : sum) schedule(static)
        for (int c = 0; c < chunks; ++c) {
            const uint32_t begin = uint32_t(uint64_t(kItems) * c / chunks);
            const uint32_t end = uint32_t(uint64_t(kItems) * (c + 1) / chunks);
            sum += body(v, begin, end);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kItems);
#else
    (void)body;
    state.SkipWithError("built without OpenMP (-fopenmp)");
    for (auto _ : state) {
    }
#endif
}

void empty_slice(const wm::WorkRange*, void*, void*) {}

// Time per slice of a work whose slices do nothing.
void slice_overhead(benchmark::State& state) {
    const uint32_t slices = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        wm::Work work("overhead", slices);
        wm::WorkSlicerFixedGranularity slicer(1);
        work.run(nullptr, slices, empty_slice, nullptr, slicer);
        work.wait();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * slices);
}

} // namespace

BENCHMARK(slice_overhead)->Arg(16)->Arg(256)->Arg(4096)->UseRealTime();
BENCHMARK_CAPTURE(serial, memory, memory_body)->UseRealTime();
BENCHMARK_CAPTURE(work_manager, memory, memory_body)->UseRealTime();
BENCHMARK_CAPTURE(openmp, memory, memory_body)->UseRealTime();
BENCHMARK_CAPTURE(serial, compute, compute_body)->UseRealTime();
BENCHMARK_CAPTURE(work_manager, compute, compute_body)->UseRealTime();
BENCHMARK_CAPTURE(openmp, compute, compute_body)->UseRealTime();

int main(int argc, char** argv) {
    kvl::ThreadManager threads("kvlMain");
    wm::create_work_manager(BenchPolicy());
    return run_benchmarks(argc, argv);
}
