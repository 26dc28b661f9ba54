// Script values at work, every figure per operation in nanoseconds or in MB/s:
// a Lua loop of Vector3 operators (one new value per result), the same loop
// through "mvector3" in place (allocations counted: none expected), a Lua
// call of a raw C function that does nothing, and the loop on plain tables
// {x, y, z} under Debian's stock lua5.1 interpreter (double numbers, no
// engine); then the serialiser writing and reading a save-like table against
// memcpy of the stream's size.
#include "korvelx/script/interpreter.h"
#include "korvelx/script/values/script_serializer.h"
#include "korvelx/script/values/value_binders.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/files/memory_datastore.h"
#include "korvelx/utility/system/process.h"

#include "lauxlib.h"
#include "lua.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kIterations = 100000;

void per_operation(benchmark::State& state, int64_t operations) {
    // Seconds per operation, printed with its SI prefix ("62.5n" is 62.5 ns).
    state.counters["per_op"] = benchmark::Counter(static_cast<double>(operations),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Counts the state's allocations (new blocks and growth) around its allocator.
struct CountingAllocator {
    lua_Alloc inner = nullptr;
    void* inner_data = nullptr;
    int64_t allocations = 0;

    static void* allocate(void* data, void* block, size_t old_size, size_t new_size) {
        auto* self = static_cast<CountingAllocator*>(data);
        if (new_size > old_size)
            ++self->allocations;
        return self->inner(self->inner_data, block, old_size, new_size);
    }
};

int do_nothing(lua_State*) { return 0; }

// One loop body run kIterations times per benchmark iteration; operations is
// how many operations one body performs.
void lua_loop(benchmark::State& state, const std::string& setup, const std::string& body, int operations,
              bool count_allocations) {
    kvl::LuaInterpreter interpreter(0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN);
    lua_State* L = interpreter.state();
    kvl::script::bind_value_classes(L);
    lua_register(L, "raw_do_nothing", do_nothing);
    const std::string chunk =
        setup + " return function() for i = 1, " + std::to_string(kIterations) + " do " + body + " end end";
    if (luaL_loadstring(L, chunk.c_str()) != 0) {
        state.SkipWithError(lua_tostring(L, -1));
        return;
    }
    lua_call(L, 0, 1);
    const int loop = lua_gettop(L);
    CountingAllocator counter;
    counter.inner = lua_getallocf(L, &counter.inner_data);
    lua_gc(L, LUA_GCCOLLECT, 0);
    if (count_allocations)
        lua_setallocf(L, &CountingAllocator::allocate, &counter);
    int64_t done = 0;
    for (auto _ : state) {
        lua_pushvalue(L, loop);
        lua_call(L, 0, 0);
        done += static_cast<int64_t>(kIterations) * operations;
    }
    if (count_allocations) {
        lua_setallocf(L, counter.inner, counter.inner_data);
        state.counters["allocations"] = static_cast<double>(counter.allocations);
    }
    per_operation(state, done);
}

const char* const kVectors = "local a, b = Vector3(1, 2, 3), Vector3(0.5, 0.25, 0.125)";

void BM_Vector3Operators(benchmark::State& state) {
    lua_loop(state, kVectors, "local c = a + b * 2 - a / 4", 4, false);
}
BENCHMARK(BM_Vector3Operators);

void BM_Mvector3InPlace(benchmark::State& state) {
    lua_loop(state, std::string(kVectors) + " local c, d = Vector3(), Vector3() local m = mvector3",
             "m.set(c, b) m.multiply(c, 2) m.add(c, a) m.set(d, a) m.divide(d, 4) m.subtract(c, d)", 6, true);
}
BENCHMARK(BM_Mvector3InPlace);

void BM_RawDoNothingCFunction(benchmark::State& state) {
    lua_loop(state, std::string(kVectors) + " local f = raw_do_nothing", "f(a, b)", 1, false);
}
BENCHMARK(BM_RawDoNothingCFunction);

// The same loop as BM_Vector3Operators on plain tables, in our interpreter.
const char* const kPlainSetup =
    "local function add(p, q) return {x = p.x + q.x, y = p.y + q.y, z = p.z + q.z} end "
    "local function sub(p, q) return {x = p.x - q.x, y = p.y - q.y, z = p.z - q.z} end "
    "local function mul(p, s) return {x = p.x * s, y = p.y * s, z = p.z * s} end "
    "local a, b = {x = 1, y = 2, z = 3}, {x = 0.5, y = 0.25, z = 0.125}";
const char* const kPlainBody = "local c = sub(add(a, mul(b, 2)), mul(a, 1 / 4))";

void BM_PlainTablesOurLua(benchmark::State& state) { lua_loop(state, kPlainSetup, kPlainBody, 4, false); }
BENCHMARK(BM_PlainTablesOurLua);

// Debian's lua5.1 runs the plain-table loop and reports its own time.
void BM_PlainTablesDebianLua51(benchmark::State& state) {
    const std::filesystem::path script =
        std::filesystem::temp_directory_path() /
        ("kvl_values_bench_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".lua");
    const int rounds = 20;
    {
        std::ofstream out(script);
        out << kPlainSetup << " local t0 = os.clock() for r = 1, " << rounds << " do for i = 1, " << kIterations
            << " do " << kPlainBody << " end end io.write(string.format('%.3f', (os.clock() - t0) * 1e9 / ("
            << rounds << " * " << kIterations << " * 4)))";
    }
    double ns_per_op = 0.0;
    for (auto _ : state) {
        std::ostringstream out, err;
        const int status = kvl::run_process_with_output("lua5.1 " + script.string(), out, err, true);
        if (status != 0) {
            state.SkipWithError("lua5.1 did not run (Debian package lua5.1 not installed?)");
            break;
        }
        ns_per_op = std::stod(out.str());
    }
    std::filesystem::remove(script);
    state.counters["per_op_ns"] = ns_per_op;
}
BENCHMARK(BM_PlainTablesDebianLua51)->Iterations(1);

// A save-like table: 200 units with names, flags, numbers, positions,
// rotations and nested inventories.
const char* const kSaveLike =
    "local save = { version = 3, level = 'harbour', units = {} } "
    "for i = 1, 200 do save.units[i] = { name = 'unit_' .. (i % 17), alive = i % 3 ~= 0, health = i * 1.5, "
    "position = Vector3(i, i * 2, i * 3), facing = Rotation(i, 0, 0), tint = Color(1, 0.5, 0.25), "
    "inventory = { 'sword', 'shield', { gold = i, gems = { 1, 2, 3 } } } } end return save";

void push_save_like(lua_State* L) {
    luaL_loadstring(L, kSaveLike);
    lua_call(L, 0, 1);
}

kvl::Archive memory_archive() { return kvl::Archive("bench", new kvl::MemoryDataStore, 0, 0, true); }

void BM_SerializerWrite(benchmark::State& state) {
    kvl::LuaInterpreter interpreter(0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN);
    lua_State* L = interpreter.state();
    kvl::script::bind_value_classes(L);
    push_save_like(L);
    kvl::ScriptSerializer serializer;
    int64_t bytes = 0;
    for (auto _ : state) {
        kvl::Archive archive = memory_archive();
        serializer.write_value(archive, L, -1);
        bytes += static_cast<int64_t>(archive.size());
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_SerializerWrite);

std::vector<unsigned char> save_like_stream(uint64_t& size) {
    kvl::LuaInterpreter interpreter(0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN);
    lua_State* L = interpreter.state();
    kvl::script::bind_value_classes(L);
    push_save_like(L);
    kvl::Archive archive = memory_archive();
    kvl::ScriptSerializer().write_value(archive, L, -1);
    size = archive.size();
    std::vector<unsigned char> bytes(size);
    archive.set_position(0, 0);
    archive.checked_read(bytes.data(), static_cast<uint32_t>(size));
    return bytes;
}

void BM_SerializerRead(benchmark::State& state) {
    uint64_t size = 0;
    const std::vector<unsigned char> bytes = save_like_stream(size);
    kvl::LuaInterpreter interpreter(0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN);
    lua_State* L = interpreter.state();
    kvl::script::bind_value_classes(L);
    kvl::Archive archive = memory_archive();
    archive.checked_write(bytes.data(), static_cast<uint32_t>(size));
    kvl::ScriptSerializer serializer;
    int64_t done = 0;
    for (auto _ : state) {
        archive.set_position(0, 0);
        serializer.read_value(archive, L);
        lua_settop(L, 0);
        done += static_cast<int64_t>(size);
    }
    state.SetBytesProcessed(done);
}
BENCHMARK(BM_SerializerRead);

void BM_MemcpyOfStreamSize(benchmark::State& state) {
    uint64_t size = 0;
    const std::vector<unsigned char> bytes = save_like_stream(size);
    std::vector<unsigned char> copy(size);
    int64_t done = 0;
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes.data(), size);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
        done += static_cast<int64_t>(size);
    }
    state.SetBytesProcessed(done);
}
BENCHMARK(BM_MemcpyOfStreamSize);

} // namespace

BENCHMARK_MAIN();
