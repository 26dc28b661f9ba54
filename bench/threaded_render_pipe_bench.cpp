// The render pipe's round trip: the main thread posts one callback to the
// render thread and flushes until it ran, beside the least such a hand-over
// can cost, a mutex and condition-variable ping-pong between two threads.
// Both run in the same benchmark so the ratio is one run's.
#include "render/threaded_render_interface.h"

#include "korvelx/utility/threads/threadmanager.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

constexpr int round_trips_per_iteration = 100;

// One thread answers each ping with a pong.
class PingPong {
public:
    PingPong()
        : _partner([this] {
              std::unique_lock lock(_mutex);
              while (true) {
                  _changed.wait(lock, [this] { return _ball == 1 || _stop; });
                  if (_stop) return;
                  _ball = 0;
                  _changed.notify_all();
              }
          }) {}
    ~PingPong() {
        {
            std::lock_guard lock(_mutex);
            _stop = true;
        }
        _changed.notify_all();
        _partner.join();
    }
    void round_trip() {
        std::unique_lock lock(_mutex);
        _ball = 1;
        _changed.notify_all();
        _changed.wait(lock, [this] { return _ball == 0; });
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    int _ball = 0;
    bool _stop = false;
    std::thread _partner;
};

void count_call(void* counter) { ++*static_cast<int*>(counter); }

void BM_PostAndFlush_beside_PingPong(benchmark::State& state) {
    if (!kvl::ThreadManager::instance()) new kvl::ThreadManager("Main");
    ThreadedRenderInterface renderer{RenderInterfaceSetup{}};
    PingPong ping_pong;
    int calls = 0;
    double pipe_seconds = 0.0, ping_pong_seconds = 0.0;
    using clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto start = clock::now();
        for (int i = 0; i < round_trips_per_iteration; ++i) {
            renderer.run_on_render_thread(&count_call, &calls);
            renderer.flush_pipe(false, false);
        }
        const auto middle = clock::now();
        for (int i = 0; i < round_trips_per_iteration; ++i) ping_pong.round_trip();
        const auto end = clock::now();
        pipe_seconds += std::chrono::duration<double>(middle - start).count();
        ping_pong_seconds += std::chrono::duration<double>(end - middle).count();
    }
    benchmark::DoNotOptimize(calls);
    const double trips = double(state.iterations()) * round_trips_per_iteration;
    state.counters["pipe_ns_per_trip"] = pipe_seconds * 1e9 / trips;
    state.counters["ping_pong_ns_per_trip"] = ping_pong_seconds * 1e9 / trips;
    state.counters["pipe_over_ping_pong"] = ping_pong_seconds > 0 ? pipe_seconds / ping_pong_seconds : 0.0;
    renderer.flush_pipe(false, true);
}
BENCHMARK(BM_PostAndFlush_beside_PingPong)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
