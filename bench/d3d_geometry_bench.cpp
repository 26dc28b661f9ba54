// The device's geometry side beside the plain ways of doing the same work: the
// half-float encoding of vertex compression (the bulk path that texture coordinates
// take) beside F16C's _mm256_cvtps_ph alone, and a
// 64k-vertex compressed buffer fill through the device beside a memcpy of the raw
// vertices and beside the least such a fill must do (the producer's copy and the stored
// bytes' moves, no encoding). The ratios of the rates are printed at the end of the run.
#include "d3d9_bench_context.h"

#include "pc_d3d9_device/resources/d3d_geometry_cache.h"
#include "pc_d3d9_device/resources/d3d_vertex_compressor.h"

#include "korvelx/geometry/geometry_producer.h"

#include <benchmark/benchmark.h>
#include <cpuid.h>
#include <immintrin.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace d3d9;

namespace {

size_t geometry_bench_value_count() { return std::getenv("KVL_BENCH_SMOKE") ? 100000 : 10000000; }

const std::vector<float>& geometry_bench_values() {
    static const std::vector<float> values = [] {
        std::vector<float> out(geometry_bench_value_count());
        uint32_t state = 12345;
        for (float& value : out) {
            state = state * 1664525u + 1013904223u;
            // Texture coordinates: mostly in [-4, 4].
            value = (float(state >> 8) / float(1 << 24) - 0.5f) * 8.0f;
        }
        return out;
    }();
    return values;
}

void BM_EngineHalf(benchmark::State& state) {
    const kvl::wd3d::D3DVertexCompressor table_filler{D3DCAPS9{}};
    (void)table_filler;
    const std::vector<float>& values = geometry_bench_values();
    std::vector<uint16_t> out(values.size());
    bench::timed(state, "engine_half", int64_t(values.size()), [&] {
        kvl::wd3d::halves(values.data(), out.data(), values.size());
        benchmark::DoNotOptimize(out.data());
    });
}

// Read from CPUID, which both compilers know (clang's __builtin_cpu_supports has no "f16c").
bool processor_has_f16c() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_F16C) && (ecx & bit_AVX) && (ecx & bit_OSXSAVE);
}

__attribute__((target("avx,f16c"))) void geometry_bench_f16c(const float* in, uint16_t* out, size_t count) {
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i halves = _mm256_cvtps_ph(_mm256_loadu_ps(in + i), _MM_FROUND_TO_NEAREST_INT);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), halves);
    }
    for (; i < count; ++i)
        out[i] = kvl::wd3d::half(in[i]);
}

void BM_F16cHalf(benchmark::State& state) {
    if (!processor_has_f16c()) {
        state.SkipWithError("this processor has no F16C");
        return;
    }
    const std::vector<float>& values = geometry_bench_values();
    std::vector<uint16_t> out(values.size());
    bench::timed(state, "f16c_half", int64_t(values.size()), [&] {
        geometry_bench_f16c(values.data(), out.data(), values.size());
        benchmark::DoNotOptimize(out.data());
    });
}

// Position, normal, tangent and a texture coordinate: 48 bytes raw, 24 stored.
const kvl::ChannelList geometry_bench_channels = {{kvl::CT_FLOAT3, kvl::CK_POSITION},
                                                  {kvl::CT_FLOAT3, kvl::CK_NORMAL},
                                                  {kvl::CT_FLOAT4, kvl::CK_TANGENT},
                                                  {kvl::CT_FLOAT2, kvl::CK_UV0}};
constexpr uint32_t geometry_bench_vertices = 0xFFFF;

class GeometryBenchProducer : public kvl::GeometryProducer {
public:
    GeometryBenchProducer() : _raw(size_t(geometry_bench_vertices) * 48) {
        for (size_t i = 0; i < _raw.size(); ++i)
            _raw[i] = uint8_t(i * 7);
        // Unit-ish vectors and small coordinates rather than byte noise.
        auto* floats = reinterpret_cast<float*>(_raw.data());
        for (size_t i = 0; i < _raw.size() / 4; ++i)
            floats[i] = float(int(i % 17) - 8) / 8.0f;
    }
    uint32_t update_kind() const override { return kvl::UPDATE_REFRESHED; }
    void describe(kvl::ChannelList& channels, uint32_t& count) override {
        channels = geometry_bench_channels;
        count = geometry_bench_vertices;
    }
    void produce(void* destination, uint32_t first, uint32_t count) override {
        std::memcpy(destination, _raw.data() + size_t(first) * 48, size_t(count) * 48);
    }
    void bump() { increment_version(); }
    const std::vector<uint8_t>& raw() const { return _raw; }

private:
    std::vector<uint8_t> _raw;
};

struct GeometryBenchScene {
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    kvl::wd3d::D3DGeometryCache cache;
    GeometryBenchProducer producer;

    bool make() {
        if (!bench::create_d3d9_device(d3d, device, 64, 64))
            return false;
        D3DCAPS9 caps{};
        device->GetDeviceCaps(&caps);
        cache.start_up(*device, caps);
        return true;
    }
};

void BM_DeviceVertexFill(benchmark::State& state) {
    GeometryBenchScene& scene = bench::made_once<GeometryBenchScene>();
    bench::timed(state, "device_fill", geometry_bench_vertices, [&] {
        scene.producer.bump();
        scene.cache.load_geometry(scene.producer);
    });
}

void BM_MemcpyVertexFill(benchmark::State& state) {
    GeometryBenchScene& scene = bench::made_once<GeometryBenchScene>();
    std::vector<uint8_t> destination(scene.producer.raw().size());
    bench::timed(state, "memcpy_fill", geometry_bench_vertices, [&] {
        std::memcpy(destination.data(), scene.producer.raw().data(), destination.size());
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    });
}

// What any compressed fill must at least do, without encoding anything: have the
// producer write its raw vertices, then move the 24 stored bytes of each vertex (the
// position and three 4-byte words) into the stored layout, two stores a vertex. A fill
// cannot run faster than this, so it bounds what the device's fill can reach beside
// memcpy on a given machine.
__attribute__((target("sse4.1"))) void geometry_bench_stored_moves(unsigned char* to, const unsigned char* from,
                                                                   uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const unsigned char* in = from + size_t(i) * 48;
        unsigned char* out = to + size_t(i) * 24;
        // The position with the normal's first float, which the words overwrite.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
        int32_t word[3];
        std::memcpy(&word[0], in + 12, 4);
        std::memcpy(&word[1], in + 24, 4);
        std::memcpy(&word[2], in + 40, 4);
        // Four bytes past the vertex: the next vertex's position overwrites them, the
        // destination has four spare bytes after the last.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm_setr_epi32(word[0], word[1], word[2], 0));
    }
}

void BM_StoredBytesMovedAlone(benchmark::State& state) {
    GeometryBenchScene& scene = bench::made_once<GeometryBenchScene>();
    std::vector<unsigned char> scratch(scene.producer.raw().size());
    std::vector<unsigned char> destination(size_t(geometry_bench_vertices) * 24 + 4);
    bench::timed(state, "stored_moves", geometry_bench_vertices, [&] {
        scene.producer.produce(scratch.data(), 0, geometry_bench_vertices);
        geometry_bench_stored_moves(destination.data(), scratch.data(), geometry_bench_vertices);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    });
}

} // namespace

BENCHMARK(BM_EngineHalf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_F16cHalf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DeviceVertexFill)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_MemcpyVertexFill)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_StoredBytesMovedAlone)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    const struct {
        const char* ours;
        const char* other;
        const char* what;
    } ratios[] = {
        {"engine_half", "f16c_half", "half-float encoding: the engine's rule reaches %.2f of F16C's rate"},
        {"device_fill", "memcpy_fill", "64k-vertex compressed fill through the device: %.2f of memcpy's vertex rate"},
        {"stored_moves", "memcpy_fill",
         "the producer's copy and the stored bytes' moves alone, nothing encoded: %.2f of memcpy's vertex rate"},
    };
    for (const auto& ratio : ratios)
        if (bench::rates.count(ratio.ours) && bench::rates[ratio.other] > 0) {
            std::printf(ratio.what, bench::rates[ratio.ours] / bench::rates[ratio.other]);
            std::printf(" (%.0f vs %.0f per second)\n", bench::rates[ratio.ours], bench::rates[ratio.other]);
        }
    benchmark::Shutdown();
    return 0;
}
