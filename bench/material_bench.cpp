// Custom shader-parameter queries per draw against a hash map of the same
// names, and the video pixel copy against a plain row-by-row memcpy.
#include "korvelx/materials/custom_shader_parameter_source.h"
#include "korvelx/media/video_texture.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

class Held : public kvl::ScalarVariable {
public:
    explicit Held(float v) : _v(v) {}
    float value() override { return _v; }
    void set_from_script(lua_State*, int) override {}

private:
    float _v;
};

struct Variables {
    Variables() {
        for (int i = 0; i < 20; ++i) {
            names.emplace_back(kvl::idstring::from_string("variable_" + std::to_string(i)));
            held.emplace_back(static_cast<float>(i));
        }
        for (int i = 0; i < 20; ++i) {
            source.add_variable(names[i], &held[i]);
            map.emplace(names[i], static_cast<float>(i));
        }
        // The twelve names one draw asks for, some absent.
        for (int i = 0; i < 12; ++i)
            queried.push_back(i < 10 ? names[i * 2] : kvl::idstring("absent"));
    }
    std::vector<kvl::idstring> names;
    std::vector<Held> held;
    kvl::CustomShaderParameterSource source;
    std::unordered_map<kvl::idstring, float> map;
    std::vector<kvl::idstring> queried;
};

void BM_SourceQueriesPerDraw(benchmark::State& state) {
    Variables v;
    for (auto _ : state) {
        float sum = 0;
        for (kvl::idstring name : v.queried)
            if (v.source.variable_type(name) == kvl::VARIABLE_SCALAR)
                sum += v.source.scalar(name);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_SourceQueriesPerDraw);

void BM_UnorderedMapQueriesPerDraw(benchmark::State& state) {
    Variables v;
    for (auto _ : state) {
        float sum = 0;
        for (kvl::idstring name : v.queried) {
            const auto found = v.map.find(name);
            if (found != v.map.end())
                sum += found->second;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_UnorderedMapQueriesPerDraw);

constexpr uint32_t W = 1024, H = 512, DEST_PITCH = W * 4 + 256;

void BM_VideoPixelCopy(benchmark::State& state) {
    kvl::VideoTexture texture(W, H);
    std::vector<uint8_t> out(static_cast<size_t>(DEST_PITCH) * H);
    for (auto _ : state) {
        texture.copy_pixels(out.data(), {kvl::X8R8G8B8, W, H, DEST_PITCH, 0});
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t{W} * H * 4);
}
BENCHMARK(BM_VideoPixelCopy);

void BM_RowByRowMemcpy(benchmark::State& state) {
    std::vector<uint8_t> in(static_cast<size_t>(W) * 4 * H), out(static_cast<size_t>(DEST_PITCH) * H);
    for (auto _ : state) {
        for (uint32_t r = 0; r < H; ++r)
            std::memcpy(out.data() + static_cast<size_t>(r) * DEST_PITCH, in.data() + static_cast<size_t>(r) * W * 4,
                        W * 4);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t{W} * H * 4);
}
BENCHMARK(BM_RowByRowMemcpy);

} // namespace

BENCHMARK_MAIN();
