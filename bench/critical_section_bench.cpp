// The critical section against std::mutex: enter and leave with no other
// thread, and 2, 4 and 8 threads incrementing one counter under the lock.
#include "platform/threads/critical_section.h"

#include <benchmark/benchmark.h>

#include <mutex>
#include <thread>

namespace {

// The C library skips the atomic instructions of its mutex while the process
// has never had a second thread; the engine always has several, so one is
// started (and joined) before anything is measured.
const bool process_is_threaded = [] {
    std::thread([] {}).join();
    return true;
}();

platform::CriticalSection& shared_section() {
    static platform::CriticalSection section(4000);
    return section;
}

std::mutex& shared_mutex() {
    static std::mutex mutex;
    return mutex;
}

long counter = 0;

void CriticalSection_Uncontended(benchmark::State& state) {
    platform::CriticalSection section(4000);
    long value = 0;
    for (auto _ : state) {
        section.enter();
        benchmark::DoNotOptimize(++value);
        section.leave();
    }
    state.SetItemsProcessed(state.iterations());
}

void Mutex_Uncontended(benchmark::State& state) {
    std::mutex mutex;
    long value = 0;
    for (auto _ : state) {
        mutex.lock();
        benchmark::DoNotOptimize(++value);
        mutex.unlock();
    }
    state.SetItemsProcessed(state.iterations());
}

void CriticalSection_SharedCounter(benchmark::State& state) {
    platform::CriticalSection& section = shared_section();
    for (auto _ : state) {
        section.enter();
        benchmark::DoNotOptimize(++counter);
        section.leave();
    }
    state.SetItemsProcessed(state.iterations());
}

void Mutex_SharedCounter(benchmark::State& state) {
    std::mutex& mutex = shared_mutex();
    for (auto _ : state) {
        mutex.lock();
        benchmark::DoNotOptimize(++counter);
        mutex.unlock();
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(CriticalSection_Uncontended);
BENCHMARK(Mutex_Uncontended);
BENCHMARK(CriticalSection_SharedCounter)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK(Mutex_SharedCounter)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

BENCHMARK_MAIN();
