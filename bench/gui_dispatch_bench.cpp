// One gui event dispatched by a workspace to the "mouse_click" callbacks of
// 1,000 panels, calls a second, beside 1,000 protected calls of an empty Lua
// function made straight from C with the same error reporter. Allocations
// per dispatch are counted in the engine's default heap (which serves
// operator new) and in the Lua state.
#include "gui/gui_workspace.h"

#include "korvelx/script/binding/variant.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/utility/memory/default_heap.h"
#include "korvelx/utility/memory/heap.h"

#include "lauxlib.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

int64_t gui_dispatch_heap_allocations() {
    return static_cast<int64_t>(kvl::default_heap().statistics().total_allocations);
}

constexpr int kCallbacks = 1000;

// Counts the state's allocations (new blocks and growth) around its allocator.
struct GuiDispatchLuaCounter {
    lua_Alloc inner = nullptr;
    void* inner_data = nullptr;
    int64_t allocations = 0;

    static void* allocate(void* data, void* block, size_t old_size, size_t new_size) {
        auto* self = static_cast<GuiDispatchLuaCounter*>(data);
        if (new_size > old_size)
            ++self->allocations;
        return self->inner(self->inner_data, block, old_size, new_size);
    }
};

struct GuiDispatchScene {
    kvl::LuaInterpreter interpreter{0, true, true, true, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
    gui::Workspace workspace{nullptr, gui::Workspace::ScreenPlacement{1000, 1000, 0, 0, 1000, 1000}};

    bool build() {
        workspace.root().push(L);
        lua_setfield(L, LUA_GLOBALSINDEX, "root");
        const char* chunk = "calls = 0 for i = 1, 1000 do root:panel():mouse_click(function() calls = calls + 1 end) end";
        return luaL_dostring(L, chunk) == 0;
    }
};

void report(benchmark::State& state, int64_t cxx, int64_t lua) {
    const double dispatches = static_cast<double>(state.iterations());
    state.counters["cxx_allocs_per_dispatch"] = static_cast<double>(cxx) / dispatches;
    state.counters["lua_allocs_per_dispatch"] = static_cast<double>(lua) / dispatches;
    state.SetItemsProcessed(state.iterations() * kCallbacks);
}

void BM_GuiDispatchToCallbacks(benchmark::State& state) {
    GuiDispatchScene scene;
    if (!scene.build()) {
        state.SkipWithError("the callbacks could not be registered");
        return;
    }
    const kvl::Variant button("left"), x(10.0f), y(20.0f), none;
    GuiDispatchLuaCounter counter;
    counter.inner = lua_getallocf(scene.L, &counter.inner_data);
    lua_gc(scene.L, LUA_GCCOLLECT, 0);
    lua_setallocf(scene.L, &GuiDispatchLuaCounter::allocate, &counter);
    const int64_t before = gui_dispatch_heap_allocations();
    for (auto _ : state)
        scene.workspace.dispatch(scene.L, gui::CallbackKind::MOUSE_CLICK, button, x, y, none);
    const int64_t cxx = gui_dispatch_heap_allocations() - before;
    lua_setallocf(scene.L, counter.inner, counter.inner_data);
    report(state, cxx, counter.allocations);
}
BENCHMARK(BM_GuiDispatchToCallbacks);

// The floor: the same number of protected calls of an empty function.
void BM_LuaPcallsOfAnEmptyFunction(benchmark::State& state) {
    kvl::LuaInterpreter interpreter(0, true, true, true, kvl::LUA_ALLOCATOR_PLAIN);
    lua_State* L = interpreter.state();
    luaL_dostring(L, "function empty() end");
    lua_getfield(L, LUA_GLOBALSINDEX, "empty");
    const int function = lua_gettop(L);
    lua_pushcfunction(L, kvl::LuaInterpreter::report_error);
    const int reporter = lua_gettop(L);
    GuiDispatchLuaCounter counter;
    counter.inner = lua_getallocf(L, &counter.inner_data);
    lua_setallocf(L, &GuiDispatchLuaCounter::allocate, &counter);
    const int64_t before = gui_dispatch_heap_allocations();
    for (auto _ : state) {
        for (int i = 0; i < kCallbacks; ++i) {
            lua_pushvalue(L, function);
            if (lua_pcall(L, 0, 0, reporter) != 0)
                lua_pop(L, 1);
        }
    }
    const int64_t cxx = gui_dispatch_heap_allocations() - before;
    lua_setallocf(L, counter.inner, counter.inner_data);
    report(state, cxx, counter.allocations);
}
BENCHMARK(BM_LuaPcallsOfAnEmptyFunction);

} // namespace

BENCHMARK_MAIN();
