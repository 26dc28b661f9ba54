// Lua memory costs: the Lua-heap allocator (its accounting and the default heap) against
// Lua's own realloc allocator, alone and with a second state allocating on
// another thread; and the per-frame collector pacing on a state of 100,000
// tables, measured against the budget it chose.
#include "korvelx/script/gc/collector_pacing.h"
#include "korvelx/script/lua_memory.h"
#include "korvelx/utility/memory/heap_manager.h"

#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// Lua's own allocator: realloc and free.
void* realloc_alloc(void*, void* block, size_t, size_t new_size) {
    if (new_size == 0) {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, new_size);
}

const char* kWorkload = "local t = {} for i = 1, 1000 do t[i] = { i, tostring(i) .. 'x' } end";

lua_State* new_state(lua_Alloc alloc) {
    lua_State* L = lua_newstate(alloc, alloc == kvl::lua_heap_alloc ? kvl::lua_heap_user_data() : nullptr);
    luaL_openlibs(L);
    return L;
}

void run_workload(lua_State* L) {
    luaL_loadstring(L, kWorkload);
    lua_call(L, 0, 0);
}

// A second state churning memory through the same allocator until stopped.
class Contender {
public:
    Contender(lua_Alloc alloc, bool enabled) {
        if (!enabled)
            return;
        _thread = std::thread([this, alloc] {
            lua_State* L = new_state(alloc);
            while (!_stop.load(std::memory_order_relaxed))
                run_workload(L);
            lua_close(L);
        });
    }
    ~Contender() {
        _stop = true;
        if (_thread.joinable())
            _thread.join();
    }

private:
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

void allocator_workload(benchmark::State& state, lua_Alloc alloc) {
    Contender contender(alloc, state.range(0) != 0);
    lua_State* L = new_state(alloc);
    for (auto _ : state)
        run_workload(L);
    lua_close(L);
    state.SetItemsProcessed(state.iterations() * 1000);
}

// The Lua heap as the application makes it: a dynamic heap of the budget.
void ensure_lua_heap() {
    if (!kvl::find_lua_heap())
        kvl::HeapManager::instance().create_heap("LuaHeap", true, false, size_t(512) << 20, 8, nullptr);
}

void BM_LuaHeapAllocator(benchmark::State& state) {
    ensure_lua_heap();
    allocator_workload(state, kvl::lua_heap_alloc);
}
void BM_ReallocAllocator(benchmark::State& state) { allocator_workload(state, realloc_alloc); }

BENCHMARK(BM_LuaHeapAllocator)->ArgName("contending")->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_ReallocAllocator)->ArgName("contending")->Arg(0)->Arg(1)->UseRealTime();

// One frame's pacing on a state holding 100,000 tables, with the garbage of a
// frame made before each; reports the budget next to the time taken.
void BM_PacingPerFrame(benchmark::State& state) {
    ensure_lua_heap();
    lua_State* L = new_state(kvl::lua_heap_alloc);
    luaL_loadstring(L, "keep = {} for i = 1, 100000 do keep[i] = { i } end");
    lua_call(L, 0, 0);
    kvl::LuaPacingStatistics statistics;
    kvl::PacingCounter& counter = kvl::system_pacing_counter();
    double budget_seconds = 0.0;
    double over_budget_seconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        luaL_loadstring(L, "for i = 1, 5000 do local t = { i } end");
        lua_call(L, 0, 0);
        const int32_t peak = std::max(std::max(statistics.current_peak, lua_gc(L, LUA_GCCOUNT, 0)),
                                      statistics.previous_peak);
        const int32_t minimum = std::min(std::min(statistics.current_minimum, lua_gc(L, LUA_GCESTIMATE, 0)),
                                         statistics.previous_minimum);
        const double budget = kvl::collector_budget_fraction(peak, minimum) * kvl::PACING_FRAME_SECONDS;
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        kvl::pace_collector(L, statistics, counter);
        const double taken = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        budget_seconds += budget;
        if (taken > budget)
            over_budget_seconds += taken - budget;
    }
    lua_close(L);
    state.counters["budget_ms"] = benchmark::Counter(budget_seconds * 1000.0, benchmark::Counter::kAvgIterations);
    state.counters["over_budget_ms"] =
        benchmark::Counter(over_budget_seconds * 1000.0, benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_PacingPerFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
