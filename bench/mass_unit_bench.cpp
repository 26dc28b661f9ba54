// The mass unit manager's update with 100,000 and 1,000,000 pool records and
// a viewer circling among them, beside a linear scan that computes every
// record's distance key each frame. Microseconds per frame for both and
// their ratio come from one run.
#include "scene/mass_units/mass_unit_manager.h"
#include "world/unit_database.h"
#include "world/world.h"

#include "korvelx/script/interpreter.h"
#include "korvelx/script/values/value_binders.h"
#include "korvelx/utility/files/disk_filesystem.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

double mass_bench_seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// A world with the pool type "tree" (in 1000, out 2000) and n records on a
// square grid 150 cm apart.
class MassBenchGame {
public:
    explicit MassBenchGame(int64_t records) {
        folder = std::filesystem::temp_directory_path() /
                 ("kvl_mass_bench_" + std::to_string(static_cast<long>(::getpid())));
        std::filesystem::create_directories(folder / "units");
        std::ofstream(folder / "units" / "tree.xml") << R"(<unit slot="3"><mass method="pool"/></unit>)";
        manager = std::make_unique<MassUnitManager>(nullptr);
        kvl::DiskFileSystem files(folder.string());
        database.load(files, "units/");
        kvl::script::bind_value_classes(L);
        world = std::make_unique<World>("world\\", &database);
        manager->pool_container().preload_pool(L, kvl::idstring("tree"), 1000);
        side = static_cast<int64_t>(std::sqrt(static_cast<double>(records)));
        for (int64_t i = 0; i < records; ++i) {
            const kvl::Vector3 p(static_cast<float>(i % side) * 150.0f, static_cast<float>(i / side) * 150.0f, 0.0f);
            manager->spawn_unit(L, kvl::idstring("tree"), p, kvl::GQuat(0, 0, 0, 1));
            positions.push_back(p);
        }
    }
    ~MassBenchGame() {
        world.reset();
        manager.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // The viewer walks a circle round the grid's middle, 100 cm a frame.
    kvl::Vector3 viewer(int64_t frame) const {
        const float middle = static_cast<float>(side) * 75.0f;
        const float radius = middle * 0.5f;
        const float angle = static_cast<float>(frame) * 100.0f / radius;
        return {middle + radius * std::cos(angle), middle + radius * std::sin(angle), 0.0f};
    }

    std::filesystem::path folder;
    std::unique_ptr<MassUnitManager> manager;
    UnitDatabase database;
    kvl::LuaInterpreter interpreter{0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
    std::unique_ptr<World> world;
    std::vector<kvl::Vector3> positions;
    int64_t side = 0;
};

MassUnitViewer mass_bench_viewer(const kvl::Vector3& p) {
    MassUnitViewer viewer{kvl::Matrix4::identity(), {}};
    viewer.transform.set_row(3, p);
    return viewer;
}

void MassUnitUpdate_BesideLinearScan(benchmark::State& state) {
    const int64_t records = std::getenv("KVL_BENCH_SMOKE") ? state.range(0) / 100 : state.range(0);
    MassBenchGame game(records);
    int64_t frame = 0;
    // Settle: the first update after the spawns visits every record.
    game.manager->add_collected_viewer(mass_bench_viewer(game.viewer(frame)));
    game.manager->update(0.0f);
    double update_seconds = 0.0, scan_seconds = 0.0;
    int64_t near = 0;
    for (auto _ : state) {
        ++frame;
        const kvl::Vector3 at = game.viewer(frame);
        game.manager->add_collected_viewer(mass_bench_viewer(at));
        auto start = std::chrono::steady_clock::now();
        game.manager->update(0.0f);
        update_seconds += mass_bench_seconds(start);
        start = std::chrono::steady_clock::now();
        for (const kvl::Vector3& p : game.positions) {
            const float dx = p.x - at.x, dy = p.y - at.y, dz = p.z - at.z;
            near += mass_unit::distance_key(dx * dx + dy * dy + dz * dz, 1e6f) == 0.0f ? 1 : 0;
        }
        scan_seconds += mass_bench_seconds(start);
    }
    benchmark::DoNotOptimize(near);
    const double runs = static_cast<double>(state.iterations());
    state.counters["records"] = static_cast<double>(records);
    state.counters["update_us"] = update_seconds * 1e6 / runs;
    state.counters["linear_scan_us"] = scan_seconds * 1e6 / runs;
    state.counters["ratio"] = update_seconds > 0.0 ? scan_seconds / update_seconds : 0.0;
    state.counters["lent"] = static_cast<double>(game.manager->pool_container().active().size());
}
BENCHMARK(MassUnitUpdate_BesideLinearScan)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
