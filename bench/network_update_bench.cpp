// The server's per-frame session step with 8 clients and 4094 network units
// (every unit's record packed for every client), beside packing the same
// unit records alone. Everything runs in this process: the clients are
// accounts without a process, so nothing leaves it.
#include "bench_network_support.h"

#include "network/network.h"
#include "network/rpc_caller.h"
#include "network/unit_packets.h"
#include "network/units/unit_synchronizer.h"
#include "scene/models/scene_model.h"
#include "scene/models/scene_model_loader_data.h"
#include "world/unit.h"
#include "world/unit_data.h"

#include "korvelx/utility/packer/byte_packer.h"
#include "platform/steam/steam_id.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

const bool update_bench_smoke = std::getenv("KVL_BENCH_SMOKE") != nullptr;
constexpr int kClients = 8;
const int kUnits = update_bench_smoke ? 64 : UnitSynchronizer::MAX_UNIT_ID;

// One unit type synchronised by unit records; each unit kept awake by a
// model of its own.
class UpdateBenchWorld : public UnitSynchronizerWorld {
public:
    UpdateBenchWorld() {
        walker.name = kvl::idstring("walker");
        walker.network_sync = UNIT_SYNC_UNIT;
    }
    const UnitData* unit_data(kvl::idstring type) const override { return type == walker.name ? &walker : nullptr; }
    Unit* make_unit(kvl::idstring type, const kvl::Vector3& position, const kvl::GQuat& rotation,
                    int32_t network_id) override {
        auto unit = std::make_unique<Unit>(type, 0, network_id);
        auto model = std::make_unique<SceneModel>(nullptr, &model_data, type);
        model->keep_awake(1 << 30);
        unit->set_scene_model(std::move(model));
        unit->set_position(position);
        unit->set_rotation(rotation);
        units.push_back(std::move(unit));
        return units.back().get();
    }
    void destroy_unit(Unit* unit) override {
        std::erase_if(units, [unit](const std::unique_ptr<Unit>& held) { return held.get() == unit; });
    }

    UnitData walker;
    SceneModelLoader::DynamicObjectData model_data{"walker"};
    std::vector<std::unique_ptr<Unit>> units;
};

kvl::Vector3 update_bench_place(int i) { return kvl::Vector3(float(i % 64) * 150.0f, float(i / 64) * 150.0f, 0.0f); }

void BM_ServerNetworkUpdate(benchmark::State& state) {
    kvl_bench::SteadyClock clock;
    UpdateBenchWorld world;
    UnitSynchronizer& registry = UnitSynchronizer::instance();
    registry.set_world(&world);
    {
        Network network(clock);
        network.socket().bind(20);
        network.set_server(true);
        // Spawned before the clients join: no spawn packets wait in the queues.
        for (int i = 0; i < kUnits; ++i)
            registry.spawn_unit(kvl::idstring("walker"), update_bench_place(i), kvl::GQuat(0.0f, 0.0f, 0.0f, 1.0f));
        // Clients of accounts with no process: each has a connection of its
        // own, and its datagrams are formed and then refused by the transport.
        for (uint32_t account = 100; account < 100 + kClients; ++account) {
            const RPCCaller client(Address{platform::steam::user_id(account), 0});
            network.add_client(client, false);
            network.set_timeout(client, 1 << 24);
            network.connection(client.peers().front()).statistics().set_throttling_disabled(true);
        }
        if (int(registry.unit_count()) != kUnits)
            state.SkipWithError("units not registered");
        for (auto _ : state)
            network.update();
        state.SetItemsProcessed(int64_t(state.iterations()) * kClients * kUnits);
        registry.reset();
    }
    registry.set_world(nullptr);
}
BENCHMARK(BM_ServerNetworkUpdate)->Unit(benchmark::kMillisecond);

// The same records packed into unit packets, one set per client.
void BM_PackUnitRecordsAlone(benchmark::State& state) {
    std::vector<UnitRecord> records;
    for (int i = 0; i < kUnits; ++i)
        records.push_back(UnitRecord{i, update_bench_place(i), kvl::GQuat(0.0f, 0.0f, 0.0f, 1.0f)});
    std::vector<uint8_t> buffer(2048);
    for (auto _ : state) {
        for (int client = 0; client < kClients; ++client) {
            std::vector<PacketRef<UnitPacket>> packets;
            for (const UnitRecord& record : records) {
                if (packets.empty() || packets.back()->is_full())
                    packets.push_back(make_packet<UnitPacket>(0.0f));
                packets.back()->add(record);
            }
            for (const auto& packet : packets) {
                kvl::BytePacker packer(buffer.data(), buffer.size());
                packet->pack(packer);
                benchmark::DoNotOptimize(buffer.data());
            }
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kClients * kUnits);
}
BENCHMARK(BM_PackUnitRecordsAlone)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
