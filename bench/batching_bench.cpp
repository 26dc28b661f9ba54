// Billboard generation beside memcpy of the same output bytes; instance-group
// vertices beside a glm batch transform of the same mesh; concurrent
// push-backs from eight threads beside tbb::concurrent_vector; shared-handle
// assignment beside std::shared_ptr copies; in one run.
#include "korvelx/drawing/billboard_producer.h"
#include "korvelx/collections/concurrent_vector.h"
#include "korvelx/geometry/geometry_accessor_impl.h"
#include "korvelx/render/modelinstance_group.h"
#include "korvelx/scene/rendered_camera.h"
#include "korvelx/utility/threads/slot_reference.h"

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>
#include <tbb/concurrent_vector.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

bool batching_smoke() { return std::getenv("KVL_BENCH_SMOKE") != nullptr; }

uint32_t billboard_count() { return batching_smoke() ? 500 : kvl::BillboardProducer::MAX_BILLBOARDS; }

// A filled source of n billboards with angles and axes.
struct BillboardBenchSource {
    explicit BillboardBenchSource(uint32_t n)
        : channels{{kvl::CT_FLOAT3, 40}, {kvl::CT_FLOAT2, 41}, {kvl::CT_FLOAT2, 42}, {kvl::CT_FLOAT2, 43},
                   {kvl::CT_FLOAT2, 48}, {kvl::CT_COLOR32, kvl::CK_COLOR0}, {kvl::CT_FLOAT1, 44},
                   {kvl::CT_FLOAT3, 47}},
          memory(kvl::vertex_size(channels) * n), stream(channels, memory.data(), n) {
        for (uint32_t i = 0; i < n; ++i) {
            float* p = stream.find_channel(40).at<float[3]>(i);
            p[0] = float(i % 100);
            p[1] = float(i / 100);
            p[2] = 3;
            float* size = stream.find_channel(41).at<float[2]>(i);
            size[0] = size[1] = 1;
            float* pivot = stream.find_channel(48).at<float[2]>(i);
            pivot[0] = pivot[1] = 0.5f;
            stream.find_channel(44).at<float>(i) = 0.01f * float(i);
            float* axis = stream.find_channel(47).at<float[3]>(i);
            axis[0] = 0.6f;
            axis[1] = 0.8f;
            axis[2] = 0;
            stream.find_channel(kvl::CK_COLOR0).at<uint32_t>(i) = 0xFF808080u;
        }
    }
    kvl::ChannelList channels;
    std::vector<unsigned char> memory;
    kvl::vertexstream stream;
};

void BM_Billboards_generate(benchmark::State& state) {
    const uint32_t n = billboard_count();
    BillboardBenchSource source(n);
    const kvl::ChannelList out_layout{{kvl::CT_COLOR32, kvl::CK_COLOR0},
                                      {kvl::CT_FLOAT3, kvl::CK_POSITION},
                                      {kvl::CT_FLOAT2, kvl::CK_UV0}};
    std::vector<unsigned char> out(kvl::vertex_size(out_layout) * 4 * n);
    const kvl::vertexstream destination(out_layout, out.data(), 4 * n);
    kvl::BillboardGenerationArgs args;
    args.source = &source.stream;
    args.destination = &destination;
    args.vertices = 4 * n;
    args.kind = static_cast<uint32_t>(state.range(0));
    args.camera = kvl::Matrix4::identity();
    args.camera.set_row(3, {50, -100, 10});
    args.fade = {0, 0, 1e9f, 1};
    for (auto _ : state) {
        kvl::generate_billboards(args);
        benchmark::ClobberMemory();
    }
    state.counters["billboards_per_ms"] =
        benchmark::Counter(double(n) * double(state.iterations()) / 1000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Billboards_generate)->DenseRange(0, 5);

// The floor: copying as many output bytes as the generator writes.
void BM_Billboards_memcpy(benchmark::State& state) {
    const uint32_t n = billboard_count();
    const size_t bytes = size_t(24) * 4 * n;
    std::vector<unsigned char> from(bytes, 0x5A), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.counters["billboards_per_ms"] =
        benchmark::Counter(double(n) * double(state.iterations()) / 1000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Billboards_memcpy);

// A 24-vertex mesh with normals and texture coordinates, drawn 2000 times.
constexpr uint32_t group_mesh_vertices = 24;
uint32_t group_instances() { return batching_smoke() ? 100 : 2000; }

kvl::ModelInstanceGroup::InstanceList group_matrices(uint32_t n) {
    kvl::ModelInstanceGroup::InstanceList list(n, kvl::Matrix4::identity());
    for (uint32_t i = 0; i < n; ++i)
        list[i].set_row(3, {float(i), 1, 2});
    return list;
}

void BM_InstanceGroup_produce(benchmark::State& state) {
    const kvl::ChannelList layout{{kvl::CT_FLOAT3, kvl::CK_POSITION},
                                  {kvl::CT_FLOAT3, kvl::CK_NORMAL},
                                  {kvl::CT_FLOAT2, kvl::CK_UV0}};
    std::vector<unsigned char> mesh_memory(kvl::vertex_size(layout) * group_mesh_vertices, 0);
    const kvl::vertexstream mesh(layout, mesh_memory.data(), group_mesh_vertices);
    kvl::ModelInstanceGroup group(mesh, std::vector<uint16_t>(30, 0));
    group.add_instance_list(group_matrices(group_instances()));
    const uint32_t vertices = group_mesh_vertices * group.size();
    std::vector<unsigned char> out(kvl::vertex_size(layout) * vertices);
    for (auto _ : state) {
        group.geometry().produce(out.data(), 0, vertices);
        benchmark::ClobberMemory();
    }
    state.counters["vertices_per_ms"] =
        benchmark::Counter(double(vertices) * double(state.iterations()) / 1000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InstanceGroup_produce);

// The same work in glm: positions and normals of every instance, texture
// coordinates copied.
void BM_InstanceGroup_glm(benchmark::State& state) {
    struct Vertex {
        glm::vec3 position, normal;
        glm::vec2 uv;
    };
    const std::vector<Vertex> mesh(group_mesh_vertices, Vertex{glm::vec3(1), glm::vec3(0, 0, 1), glm::vec2(0)});
    const uint32_t n = group_instances();
    std::vector<glm::mat4> matrices(n, glm::mat4(1.0f));
    for (uint32_t i = 0; i < n; ++i)
        matrices[i][3] = glm::vec4(float(i), 1, 2, 1);
    std::vector<Vertex> out(size_t(n) * group_mesh_vertices);
    for (auto _ : state) {
        size_t v = 0;
        for (const glm::mat4& m : matrices)
            for (const Vertex& in : mesh) {
                out[v].position = glm::vec3(m * glm::vec4(in.position, 1.0f));
                out[v].normal = glm::vec3(m * glm::vec4(in.normal, 0.0f));
                out[v].uv = in.uv;
                ++v;
            }
        benchmark::ClobberMemory();
    }
    state.counters["vertices_per_ms"] = benchmark::Counter(
        double(out.size()) * double(state.iterations()) / 1000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InstanceGroup_glm);

constexpr uint32_t push_threads = 8;
uint32_t pushes_per_thread() { return batching_smoke() ? 1000 : 100000; }

template <class Vector>
void push_from_threads(Vector& vector) {
    std::vector<std::thread> threads;
    const uint32_t per_thread = pushes_per_thread();
    for (uint32_t t = 0; t < push_threads; ++t)
        threads.emplace_back([&vector, per_thread, t] {
            for (uint32_t i = 0; i < per_thread; ++i)
                vector.push_back(t * per_thread + i);
        });
    for (std::thread& thread : threads)
        thread.join();
}

void BM_PushBack_ConcurrentVector(benchmark::State& state) {
    kvl::ConcurrentVector<uint32_t> vector;
    for (auto _ : state) {
        push_from_threads(vector);
        state.PauseTiming();
        vector.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * push_threads * pushes_per_thread());
}
BENCHMARK(BM_PushBack_ConcurrentVector)->UseRealTime();

void BM_PushBack_tbb(benchmark::State& state) {
    tbb::concurrent_vector<uint32_t> vector;
    for (auto _ : state) {
        push_from_threads(vector);
        state.PauseTiming();
        vector.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * push_threads * pushes_per_thread());
}
BENCHMARK(BM_PushBack_tbb)->UseRealTime();

struct BenchObject {
    virtual ~BenchObject() = default;
    int value = 0;
};

void BM_HandleAssign_SlotReference(benchmark::State& state) {
    kvl::SlotReference<BenchObject> a(new BenchObject), b(new BenchObject), h;
    for (auto _ : state) {
        h = a;
        h = b;
        benchmark::DoNotOptimize(h.get());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 2);
}
BENCHMARK(BM_HandleAssign_SlotReference);

void BM_HandleAssign_shared_ptr(benchmark::State& state) {
    std::shared_ptr<BenchObject> a = std::make_shared<BenchObject>(), b = std::make_shared<BenchObject>(), h;
    for (auto _ : state) {
        h = a;
        h = b;
        benchmark::DoNotOptimize(h.get());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 2);
}
BENCHMARK(BM_HandleAssign_shared_ptr);

} // namespace

BENCHMARK_MAIN();
