// The cost of crossing into engine objects from scripts: a method stub on a
// live weak handle, and pushing handles that the collector then frees, set
// against a Lua call of a C function that does nothing and an uncontended
// std::mutex lock/unlock pair. Every figure is nanoseconds per operation.
#include "korvelx/script/interpreter.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/binding/script_reference.h"

#include "lua.h"

#include <benchmark/benchmark.h>

#include <mutex>

namespace {

class BenchObject : public kvl::ScriptReference<BenchObject> {
public:
    static constexpr uint32_t TYPE_ID = 0x0BE4C401;
    static constexpr const char* TYPE_NAME = "BenchObject";

    int32_t size() const { return _size; }
    // Script-owned style: a fresh userdata per push, so collection frees it.
    void push(lua_State* L) override { push_plain_userdata(L, class_index()); }

    static void register_script_methods(kvl::script::ClassBinding<BenchObject>& binding) {
        binding.method<&BenchObject::size>("size");
    }

private:
    int32_t _size = 3;
};

int do_nothing(lua_State*) { return 0; }

constexpr int kBatch = 1024;

void per_operation(benchmark::State& state, int64_t operations) {
    // Seconds per operation, printed with its SI prefix ("62.5n" is 62.5 ns).
    state.counters["per_op"] = benchmark::Counter(static_cast<double>(operations),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One Lua call of f with the handle as argument, from C, per operation.
void call_with_handle(benchmark::State& state, lua_CFunction f) {
    kvl::LuaInterpreter interpreter(0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN);
    lua_State* L = interpreter.state();
    BenchObject object;
    object.push(L);
    const int handle = lua_gettop(L);
    int64_t operations = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            lua_pushcfunction(L, f);
            lua_pushvalue(L, handle);
            lua_call(L, 1, 1);
            lua_pop(L, 1);
        }
        operations += kBatch;
    }
    per_operation(state, operations);
}

void BM_RawDoNothingCFunction(benchmark::State& state) { call_with_handle(state, do_nothing); }
BENCHMARK(BM_RawDoNothingCFunction);

void BM_StubCallOnLiveHandle(benchmark::State& state) {
    kvl::LuaInterpreter interpreter(0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN);
    BenchObject registers_the_class;
    lua_getfield(interpreter.state(), LUA_GLOBALSINDEX, "BenchObject");
    lua_getfield(interpreter.state(), -1, "size");
    const lua_CFunction stub = lua_tocfunction(interpreter.state(), -1);
    lua_settop(interpreter.state(), 0);
    call_with_handle(state, stub);
}
BENCHMARK(BM_StubCallOnLiveHandle);

void BM_PushAndCollectHandle(benchmark::State& state) {
    kvl::LuaInterpreter interpreter(0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN);
    lua_State* L = interpreter.state();
    BenchObject object;
    lua_checkstack(L, kBatch + 8);
    int64_t operations = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            object.push(L);
        lua_settop(L, 0);
        lua_gc(L, LUA_GCCOLLECT, 0);
        operations += kBatch;
    }
    per_operation(state, operations);
}
BENCHMARK(BM_PushAndCollectHandle);

void BM_UncontendedMutexLockUnlock(benchmark::State& state) {
    std::mutex mutex;
    int64_t operations = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            mutex.lock();
            benchmark::DoNotOptimize(&mutex);
            mutex.unlock();
        }
        operations += kBatch;
    }
    per_operation(state, operations);
}
BENCHMARK(BM_UncontendedMutexLockUnlock);

} // namespace

BENCHMARK_MAIN();
