// The world's unit lists. A search for enabled units of a 3-slot mask over
// 5,000 units in 64 slots, beside a walk of one vector of the same units
// filtered by slot and flag; and a world frame of 5,000 units of which 500
// update through their extension's "update", beside 500 bare lua_pcall of
// the same function. The times per query or frame and their ratio come from
// one run.
#include "world/slot_mask.h"
#include "world/unit.h"
#include "world/unit_database.h"
#include "world/unit_manager.h"
#include "world/world.h"

#include "korvelx/script/interpreter.h"
#include "korvelx/script/values/value_binders.h"
#include "korvelx/utility/files/disk_filesystem.h"

#include "lauxlib.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int WORLD_BENCH_UNITS = 5000;
constexpr int WORLD_BENCH_ACTIVE = 500;

double world_bench_seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// A units folder with one type per slot ("slot0" to "slot63") and "ticker"
// in slot 0 with the extension "tick" of the class "Ticker".
class WorldBenchGame {
public:
    WorldBenchGame() {
        folder = std::filesystem::temp_directory_path() /
                 ("kvl_world_bench_" + std::to_string(static_cast<long>(::getpid())));
        std::filesystem::create_directories(folder / "units");
        for (int slot = 0; slot < 64; ++slot)
            std::ofstream(folder / "units" / ("slot" + std::to_string(slot) + ".xml"))
                << "<unit slot=\"" << slot << "\"/>";
        std::ofstream(folder / "units" / "ticker.xml")
            << R"(<unit slot="0"><extension name="tick" class="Ticker"/></unit>)";
        kvl::DiskFileSystem files(folder.string());
        database.load(files, "units/");
        kvl::script::bind_value_classes(L);
        luaL_dostring_checked("ticks = 0 Ticker = {} function Ticker.update(self, unit, dt) ticks = ticks + 1 end");
        world = std::make_unique<World>("world\\", &database);
    }
    ~WorldBenchGame() {
        world.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    void luaL_dostring_checked(const char* code) {
        if (luaL_loadstring(L, code) != 0 || lua_pcall(L, 0, 0, 0) != 0)
            throw std::runtime_error(lua_tostring(L, -1));
    }

    std::filesystem::path folder;
    UnitDatabase database;
    // The main interpreter, as in the game: a unit pushes as the same userdata each time.
    kvl::LuaInterpreter interpreter{0, true, true, true, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
    std::unique_ptr<World> world;
};

class CountingCollector : public kvl::Collector<Unit*> {
public:
    void collect(Unit*& unit) override {
        ++count;
        benchmark::DoNotOptimize(unit);
    }
    int64_t count = 0;
};

void GetEnabledUnits_BesideFilteredVectorWalk(benchmark::State& state) {
    WorldBenchGame game;
    std::vector<Unit*> all;
    for (int i = 0; i < WORLD_BENCH_UNITS; ++i) {
        const kvl::idstring type(("slot" + std::to_string(i % 64)).c_str());
        Unit* unit = game.world->spawn(game.L, type, kvl::Vector3(), kvl::GQuat(), true, -1);
        // A quarter of the units are disabled.
        if (i % 4 == 3)
            unit->set_enabled(false);
        all.push_back(unit);
    }
    const SlotMask mask = SlotMask(5).union_(SlotMask(17)).union_(SlotMask(40));
    UnitManager& manager = game.world->unit_manager();
    double query_seconds = 0.0, walk_seconds = 0.0;
    int64_t found = 0, walked = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        CountingCollector collector;
        manager.get_enabled_units(collector, mask);
        query_seconds += world_bench_seconds(start);
        found += collector.count;

        start = std::chrono::steady_clock::now();
        int64_t count = 0;
        for (Unit* unit : all)
            if (unit->enabled() && mask.test(unit->slot())) {
                ++count;
                benchmark::DoNotOptimize(unit);
            }
        walk_seconds += world_bench_seconds(start);
        walked += count;
    }
    if (found != walked)
        state.SkipWithError("the search and the walk found different units");
    const double runs = static_cast<double>(state.iterations());
    state.counters["query_us"] = query_seconds * 1e6 / runs;
    state.counters["vector_walk_us"] = walk_seconds * 1e6 / runs;
    state.counters["ratio"] = walk_seconds > 0.0 ? query_seconds / walk_seconds : 0.0;
}
BENCHMARK(GetEnabledUnits_BesideFilteredVectorWalk)->Unit(benchmark::kMicrosecond);

void WorldFrame_BesideBarePcalls(benchmark::State& state) {
    WorldBenchGame game;
    for (int i = 0; i < WORLD_BENCH_UNITS; ++i) {
        const bool active = i < WORLD_BENCH_ACTIVE;
        const kvl::idstring type(active ? "ticker" : ("slot" + std::to_string(i % 64)).c_str());
        game.world->spawn(game.L, type, kvl::Vector3(), kvl::GQuat(), true, -1);
    }
    lua_State* L = game.L;
    if (game.world->unit_manager().updating_units().size() != static_cast<size_t>(WORLD_BENCH_ACTIVE)) {
        state.SkipWithError("the update list is not the active units");
        return;
    }
    // The same function with a table and a number for self and unit.
    lua_getglobal(L, "Ticker");
    lua_getfield(L, -1, "update");
    const int function = lua_gettop(L);
    double frame_seconds = 0.0, pcall_seconds = 0.0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        game.world->update(1.0f / 60.0f);
        frame_seconds += world_bench_seconds(start);

        start = std::chrono::steady_clock::now();
        for (int i = 0; i < WORLD_BENCH_ACTIVE; ++i) {
            lua_pushvalue(L, function);
            lua_pushvalue(L, function - 1);
            lua_pushvalue(L, function - 1);
            lua_pushnumber(L, 1.0f / 60.0f);
            if (lua_pcall(L, 3, 0, 0) != 0) {
                state.SkipWithError(lua_tostring(L, -1));
                return;
            }
        }
        pcall_seconds += world_bench_seconds(start);
    }
    lua_settop(L, 0);
    const double runs = static_cast<double>(state.iterations());
    state.counters["frame_us"] = frame_seconds * 1e6 / runs;
    state.counters["pcalls_us"] = pcall_seconds * 1e6 / runs;
    state.counters["ratio"] = pcall_seconds > 0.0 ? frame_seconds / pcall_seconds : 0.0;
}
BENCHMARK(WorldFrame_BesideBarePcalls)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
