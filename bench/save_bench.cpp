// Saved games: a save and a load of 10,000 units (ms each), and the MB/s of
// the unit block packer and of the script value serialiser beside a memcpy
// of the same bytes.
#include "scene/saves/save.h"
#include "scene/saves/saved_unit_data.h"
#include "world/unit.h"
#include "world/unit_database.h"
#include "world/unit_manager.h"
#include "world/world.h"

#include "korvelx/script/interpreter.h"
#include "korvelx/script/values/script_serializer.h"
#include "korvelx/script/values/value_binders.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/files/memory_datastore.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/layered/savedgames_filesystem.h"
#include "korvelx/utility/packer/bit_packer.h"

#include "lauxlib.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

int save_bench_units() { return std::getenv("KVL_BENCH_SMOKE") ? 200 : 10000; }

// Records with one moving dynamic body and two constraints each.
std::vector<SavedUnitData> save_bench_records(int count) {
    std::vector<SavedUnitData> records;
    records.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        SavedUnitData record(nullptr);
        record.position = kvl::Vector3(static_cast<float>(i), 2.0f * static_cast<float>(i), 3.0f);
        record.unit_id = i;
        record.constraints = {true, false};
        SavedUnitData::BodyState body;
        body.enabled = true;
        body.awake = true;
        body.motion_type = 1;
        body.position = record.position;
        body.rotation = kvl::GQuat(0.1f, 0.2f, 0.3f, 0.927362f);
        body.velocity = kvl::Vector3(100.0f, -50.0f, static_cast<float>(i % 1000));
        body.angular_velocity = kvl::Vector3(0.5f, 1.0f, -2.0f);
        record.bodies.push_back(body);
        records.push_back(std::move(record));
    }
    return records;
}

void BM_PackUnitBlocks(benchmark::State& state) {
    const std::vector<SavedUnitData> records = save_bench_records(save_bench_units());
    std::vector<uint8_t> out(records.size() * 64);
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (const SavedUnitData& record : records) {
            kvl::BitPacker bits(out.data() + bytes, SavedUnitData::PACKED_CAPACITY);
            bytes += record.pack(bits, false);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    state.counters["bytes_per_unit"] = static_cast<double>(bytes) / static_cast<double>(records.size());
}
BENCHMARK(BM_PackUnitBlocks)->Unit(benchmark::kMillisecond);

// The packer's output size, copied.
void BM_MemcpyOfPackedBytes(benchmark::State& state) {
    const std::vector<SavedUnitData> records = save_bench_records(save_bench_units());
    std::vector<uint8_t> packed(records.size() * 64);
    size_t bytes = 0;
    for (const SavedUnitData& record : records) {
        kvl::BitPacker bits(packed.data() + bytes, SavedUnitData::PACKED_CAPACITY);
        bytes += record.pack(bits, false);
    }
    std::vector<uint8_t> out(bytes);
    for (auto _ : state) {
        std::memcpy(out.data(), packed.data(), bytes);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_MemcpyOfPackedBytes)->Unit(benchmark::kMillisecond);

// Leaves on the stack a table of one record per unit: a name, a number and
// a flag.
void push_save_bench_table(lua_State* L) {
    const std::string code = "t = {} for i = 1, " + std::to_string(save_bench_units()) +
                             " do t[i] = {name = 'unit' .. i, hp = i * 0.5, alive = true} end";
    if (luaL_dostring(L, code.c_str()) != 0)
        throw std::runtime_error(lua_tostring(L, -1));
    lua_getglobal(L, "t");
}

void BM_SerialiseScriptTable(benchmark::State& state) {
    kvl::LuaInterpreter interpreter(0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN);
    lua_State* L = interpreter.state();
    push_save_bench_table(L);
    const int table = lua_gettop(L);
    kvl::ScriptSerializer serializer;
    uint64_t bytes = 0;
    for (auto _ : state) {
        kvl::Archive archive("memory", new kvl::MemoryDataStore, 0, 0, true);
        serializer.write_value(archive, L, table);
        bytes = archive.size();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_SerialiseScriptTable)->Unit(benchmark::kMillisecond);

void BM_MemcpyOfSerialisedBytes(benchmark::State& state) {
    kvl::LuaInterpreter interpreter(0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN);
    lua_State* L = interpreter.state();
    push_save_bench_table(L);
    kvl::ScriptSerializer serializer;
    kvl::Archive archive("memory", new kvl::MemoryDataStore, 0, 0, true);
    serializer.write_value(archive, L, lua_gettop(L));
    const size_t bytes = static_cast<size_t>(archive.size());
    std::vector<char> in(bytes, 'x');
    std::vector<char> out(bytes);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), bytes);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_MemcpyOfSerialisedBytes)->Unit(benchmark::kMillisecond);

// A world of saveable units with the saved games in a temporary folder.
class SaveBenchGame {
public:
    SaveBenchGame() {
        folder = std::filesystem::temp_directory_path() /
                 ("kvl_save_bench_" + std::to_string(static_cast<long>(::getpid())));
        std::filesystem::create_directories(folder / "units");
        std::ofstream(folder / "units" / "crate.xml") << R"(<unit slot="3"><network sync="save"/></unit>)";
        kvl::DiskFileSystem unit_files(folder.string());
        database.load(unit_files, "units/");
        kvl::script::bind_value_classes(L);
        files = std::make_unique<kvl::VirtualFileSystem>(
            std::make_unique<kvl::SavedGamesFileSystem>(folder.string() + "/"));
        world = std::make_unique<World>("world\\", &database);
        save = std::make_unique<Save>();
        for (int i = 0; i < save_bench_units(); ++i) {
            Unit* unit = world->spawn_unit(L, kvl::idstring("crate"),
                                           kvl::Vector3(static_cast<float>(i), 0.0f, 0.0f), kvl::GQuat());
            if (!unit)
                throw std::runtime_error("no crate");
            unit->set_id(i);
        }
    }
    ~SaveBenchGame() {
        save.reset();
        world.reset();
        files.reset();
        std::filesystem::remove_all(folder);
    }

    std::filesystem::path folder;
    UnitDatabase database;
    kvl::LuaInterpreter interpreter{0, true, true, true, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
    std::unique_ptr<kvl::VirtualFileSystem> files;
    std::unique_ptr<World> world;
    std::unique_ptr<Save> save;
};

void BM_SaveUnits(benchmark::State& state) {
    SaveBenchGame game;
    for (auto _ : state)
        if (!game.save->save(game.L, "save1.sav", 0, 0, "", 0))
            state.SkipWithError("save failed");
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(game.folder / "saves" / "save1.sav"));
}
BENCHMARK(BM_SaveUnits)->Unit(benchmark::kMillisecond);

void BM_LoadUnits(benchmark::State& state) {
    SaveBenchGame game;
    if (!game.save->save(game.L, "save1.sav", 0, 0, "", 0))
        state.SkipWithError("save failed");
    for (auto _ : state) {
        if (!game.save->load(game.L, "save1.sav", 0))
            state.SkipWithError("load refused");
        game.save->update(game.L);
    }
    state.counters["units"] = static_cast<double>(game.world->unit_manager().num_units());
}
BENCHMARK(BM_LoadUnits)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
