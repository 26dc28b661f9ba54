// Object files and the render-state freezer beside plain code, in one run:
// - reading a 50 MB stream of 200,000 nodes from a memory store with the
//   engine's reader, beside protobuf's CodedInputStream framing and copying
//   the same records, and memcpy of the bytes as the floor;
// - freezing 100,000 scheduled objects (a 4x4 matrix and a version each),
//   beside a plain loop copying the same state bytes.
// With KVL_BENCH_SMOKE set the sizes are a hundredth.
#include "korvelx/objects/clone_mapping.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/objects/object_database.h"
#include "korvelx/objects/object_factory.h"
#include "korvelx/objects/record_fields.h"
#include "korvelx/render/render_state_freezer.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/files/memory_datastore.h"

#include <benchmark/benchmark.h>

#ifdef KVL_BENCH_PROTOBUF
#include <google/protobuf/io/coded_stream.h>
#endif

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const int stream_objects = std::getenv("KVL_BENCH_SMOKE") ? 2000 : 200000;
const int frozen_objects = std::getenv("KVL_BENCH_SMOKE") ? 1000 : 100000;

// The stream: every node named with 80 characters and one empty channel,
// about 250 bytes an entry.
const std::string& node_stream() {
    static const std::string bytes = [] {
        kvl::Archive out("bench.korvel", new kvl::MemoryDataStore, 0, 0, true);
        kvl::write_u32(out, static_cast<uint32_t>(stream_objects));
        kvl::CloneMapping ids;
        kvl::Object3D node;
        node.set_controllers({nullptr});
        node.set_local_position({1, 2, 3});
        for (int i = 0; i < stream_objects; ++i) {
            std::string name = "node_" + std::to_string(i);
            name.resize(80, 'x');
            node.set_name(kvl::idstring(name.c_str()));
            kvl::Archive record("record", new kvl::MemoryDataStore, 0, 0, true);
            node.save(record, ids);
            const auto* store = static_cast<const kvl::MemoryDataStore*>(record.store().get());
            kvl::write_u32(out, kvl::Object3D::TYPE_ID);
            kvl::write_u32(out, static_cast<uint32_t>(i + 1));
            kvl::write_u32(out, static_cast<uint32_t>(store->size()));
            out.checked_write(store->data(), static_cast<uint32_t>(store->size()));
        }
        const auto* store = static_cast<const kvl::MemoryDataStore*>(out.store().get());
        return std::string(reinterpret_cast<const char*>(store->data()), store->size());
    }();
    return bytes;
}

void BM_ObjectDatabaseLoad(benchmark::State& state) {
    kvl::ObjectFactory factory;
    factory.register_type(kvl::Object3D::TYPE_ID, &kvl::create_persistent<kvl::Object3D>);
    const std::string& bytes = node_stream();
    auto* store = new kvl::MemoryDataStore;
    store->write(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
    const kvl::Archive source("bench.korvel", store, 0, bytes.size(), false);
    for (auto _ : state) {
        kvl::Archive archive(source);
        kvl::ObjectDatabase database;
        database.load_content(archive);
        benchmark::DoNotOptimize(database.objects.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
    state.SetItemsProcessed(state.iterations() * stream_objects);
}
BENCHMARK(BM_ObjectDatabaseLoad)->Unit(benchmark::kMillisecond);

#ifdef KVL_BENCH_PROTOBUF
void BM_CodedInputStreamRecords(benchmark::State& state) {
    const std::string& bytes = node_stream();
    std::vector<char> record;
    for (auto _ : state) {
        google::protobuf::io::CodedInputStream in(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                  static_cast<int>(bytes.size()));
        uint32_t count = 0;
        in.ReadLittleEndian32(&count);
        uint64_t total = 0;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t type_id = 0, reference_id = 0, size = 0;
            in.ReadLittleEndian32(&type_id);
            in.ReadLittleEndian32(&reference_id);
            in.ReadLittleEndian32(&size);
            record.resize(size);
            in.ReadRaw(record.data(), static_cast<int>(size));
            total += type_id + reference_id + static_cast<uint8_t>(record[0]);
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
    state.SetItemsProcessed(state.iterations() * stream_objects);
}
BENCHMARK(BM_CodedInputStreamRecords)->Unit(benchmark::kMillisecond);
#endif

void BM_MemcpyStream(benchmark::State& state) {
    const std::string& bytes = node_stream();
    std::vector<char> copy(bytes.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_MemcpyStream)->Unit(benchmark::kMillisecond);

struct FrozenState {
    float world[16];
    uint32_t version;
};

class BenchRenderState : public kvl::RenderStateObject {
public:
    void freeze(uint32_t) override { render = live; }
    FrozenState live{};
    FrozenState render{};
};

void BM_FreezeScheduled(benchmark::State& state) {
    kvl::RenderStateFreezer freezer(true);
    std::vector<BenchRenderState> objects(static_cast<size_t>(frozen_objects));
    for (auto _ : state) {
        for (BenchRenderState& object : objects) {
            ++object.live.version;
            object.schedule_render_state(2);
        }
        freezer.freeze(false);
    }
    benchmark::DoNotOptimize(objects.back().render.version);
    state.SetItemsProcessed(state.iterations() * frozen_objects);
}
BENCHMARK(BM_FreezeScheduled)->Unit(benchmark::kMicrosecond);

void BM_PlainStateCopy(benchmark::State& state) {
    std::vector<FrozenState> live(static_cast<size_t>(frozen_objects)), render(live.size());
    for (auto _ : state) {
        for (size_t i = 0; i < live.size(); ++i) {
            ++live[i].version;
            render[i] = live[i];
        }
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(render.back().version);
    state.SetItemsProcessed(state.iterations() * frozen_objects);
}
BENCHMARK(BM_PlainStateCopy)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
