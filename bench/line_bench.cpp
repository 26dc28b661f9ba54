// The line object's hand-over at the frame's synchronisation (10,000 lines
// added by 4 threads, copied into the render list) beside a plain memcpy of
// the same bytes; add_line from 1 and 4 threads beside each thread appending
// the same vertices to a std::vector of its own (no lock), reported as a
// ratio of the two times; and publishing 10,000 transform events to two
// subscribers beside a loop over a std::vector<std::function>.
#include "korvelx/objects/event_publisher.h"
#include "korvelx/drawing/line_object3d.h"
#include "korvelx/render/render_state_freezer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace {

constexpr int LINE_THREADS = 4;
constexpr int LINES = 10000;

void fill_from_threads(kvl::LineObject3D& lines) {
    std::vector<std::thread> threads;
    for (int t = 0; t < LINE_THREADS; ++t)
        threads.emplace_back([&lines, t] {
            for (int i = 0; i < LINES / LINE_THREADS; ++i)
                lines.add_line({float(i), 0, 0}, {0, float(i), float(t)}, 0xFFFFFFFFu);
        });
    for (std::thread& thread : threads)
        thread.join();
}

void LineObject_FreezeCopy(benchmark::State& state) {
    kvl::RenderStateFreezer freezer(true);
    kvl::LineObject3D lines;
    fill_from_threads(lines);
    for (auto _ : state) {
        lines.freeze(0);
        benchmark::DoNotOptimize(lines.render_list().data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(lines.render_list().size() * sizeof(kvl::LineVertex)));
}

void Memcpy_SameBytes(benchmark::State& state) {
    const size_t bytes = size_t(LINES) * 2 * sizeof(kvl::LineVertex);
    std::vector<char> source(bytes, 1), destination(bytes);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), bytes);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(bytes));
}

// Lines each thread adds per measured pass.
int lines_per_thread() { return std::getenv("KVL_BENCH_SMOKE") ? 2000 : 100000; }

// Seconds for `threads` threads (started and joined inside the time) each
// running body(t).
template <class Body>
double timed_threads(int threads, Body body) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&body, t] { body(t); });
    for (std::thread& worker : workers)
        worker.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void AddLine_BesideVectorAppend(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    const int lines = lines_per_thread();
    double line_seconds = 0.0, vector_seconds = 0.0;
    for (auto _ : state) {
        kvl::LineObject3D object;
        line_seconds += timed_threads(threads, [&](int t) {
            for (int i = 0; i < lines; ++i)
                object.add_line({float(i), 0, 0}, {0, float(i), float(t)}, 0xFFFFFFFFu);
        });
        std::vector<std::vector<kvl::LineVertex>> lists(threads);
        vector_seconds += timed_threads(threads, [&](int t) {
            std::vector<kvl::LineVertex>& list = lists[t];
            for (int i = 0; i < lines; ++i) {
                list.push_back({float(i), 0, 0, 0xFFFFFFFFu});
                list.push_back({0, float(i), float(t), 0xFFFFFFFFu});
            }
            benchmark::DoNotOptimize(list.data());
        });
    }
    const double total_lines = double(state.iterations()) * threads * lines;
    state.counters["add_line_ns"] = line_seconds * 1e9 / total_lines;
    state.counters["vector_ns"] = vector_seconds * 1e9 / total_lines;
    state.counters["ratio"] = vector_seconds > 0.0 ? line_seconds / vector_seconds : 0.0;
}

class CountingSubscriber : public kvl::EventSubscriber {
public:
    void on_event(kvl::EventPublisher*, uint32_t code) override { count += code; }
    uint64_t count = 0;
};

void EventPublisher_Publish(benchmark::State& state) {
    kvl::EventPublisher publisher;
    CountingSubscriber a, b;
    publisher.add_subscriber(&a);
    publisher.add_subscriber(&b);
    for (auto _ : state) {
        for (int i = 0; i < LINES; ++i)
            publisher.publish(kvl::EventPublisher::EVENT_TRANSFORM);
        benchmark::DoNotOptimize(a.count);
    }
    state.SetItemsProcessed(state.iterations() * LINES);
}

void FunctionVector_Call(benchmark::State& state) {
    uint64_t a = 0, b = 0;
    std::vector<std::function<void(uint32_t)>> subscribers{[&a](uint32_t code) { a += code; },
                                                            [&b](uint32_t code) { b += code; }};
    for (auto _ : state) {
        for (int i = 0; i < LINES; ++i)
            for (auto& subscriber : subscribers)
                subscriber(kvl::EventPublisher::EVENT_TRANSFORM);
        benchmark::DoNotOptimize(a);
    }
    state.SetItemsProcessed(state.iterations() * LINES);
}

BENCHMARK(LineObject_FreezeCopy);
BENCHMARK(Memcpy_SameBytes);
BENCHMARK(AddLine_BesideVectorAppend)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(EventPublisher_Publish);
BENCHMARK(FunctionVector_Call);

} // namespace

BENCHMARK_MAIN();
