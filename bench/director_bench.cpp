// The camera director:
// - one director frame: two six-controller target cameras blending (a fade
//   that never ends) following a moving scene object, and four camera shakes
//   summed and applied: the time of one iteration is one frame;
// - the same frame's blend and shake maths written inline in C++ over two
//   fixed views and fixed shake values, written out by hand, for scale.
#include "six_controller_cameras.h"
#include "camera/camera_bob.h"
#include "camera/camera_database.h"
#include "camera/director.h"
#include "camera/target/target_camera.h"

#include "korvelx/scene/camera.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/utility/files/memory_datastore.h"
#include "korvelx/utility/timers/timer_manager.h"
#include "korvelx/utility/xml/xml_document.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>

namespace {

const char* const director_bench_shakes = R"xml(<shakes>
  <shake name="walk" cz="sin(t * 6.28) * 2" roll="sin(t * 3.14) * 0.01"/>
  <shake name="rumble" cx="sin(t * 40) * 0.5" cy="cos(t * 37) * 0.5" attack="0.2"/>
  <shake name="hit" tilt="sin(t * 20) * 0.05" spin="cos(t * 17) * 0.03" amplitude="2"/>
  <shake name="sway" cx="sin(t)" cy="cos(t)" cz="sin(t * 0.5)" frequency="0.3"/>
</shakes>)xml";

std::unique_ptr<kvl::XMLDocument> director_bench_document(const std::string& text) {
    auto* store = new kvl::MemoryDataStore;
    store->write(0, text.data(), static_cast<uint32_t>(text.size()));
    kvl::Archive archive("bench.xml", store, 0, text.size(), false);
    auto document = std::make_unique<kvl::XMLDocument>();
    document->set_file_name("bench.xml");
    if (!document->parse(archive))
        return nullptr;
    return document;
}

void BM_DirectorFrame(benchmark::State& state) {
    const auto cameras = director_bench_document(bench::six_controller_cameras);
    const auto shakes = director_bench_document(director_bench_shakes);
    if (!cameras || !shakes) {
        state.SkipWithError("the bench files did not parse");
        return;
    }
    static_cast<CameraDatabase&>(camera_database()).parse(*cameras);
    CameraShakeManager::instance().parse(*shakes);

    kvl::Camera first, second;
    first.set_local_position({0.0f, -500.0f, 200.0f});
    second.set_local_position({500.0f, 0.0f, 200.0f});
    kvl::Object3D followed;
    Director director;
    CameraController* a = director.make_camera(&first, kvl::idstring("six"));
    CameraController* b = director.make_camera(&second, kvl::idstring("six"));
    static_cast<TargetCamera*>(a)->set_both(kvl::Variant(&followed));
    static_cast<TargetCamera*>(b)->set_both(kvl::Variant(&followed));
    director.set_camera(a);
    director.transition_to_camera(b, 1.0e9f);
    for (const char* name : {"walk", "rumble", "hit", "sway"})
        director.shaker().play(name);

    kvl::Timer& main = kvl::TimerManager::instance()->main();
    float t = 0.0f;
    for (auto _ : state) {
        t += 1.0f / 60.0f;
        followed.set_local_position({800.0f * std::cos(t), 800.0f * std::sin(t), 40.0f * std::sin(3.0f * t)});
        followed.update_world_transform();
        main.advance(1.0f / 60.0f);
        director.update();
        benchmark::DoNotOptimize(second.local_position());
    }
}
BENCHMARK(BM_DirectorFrame);

struct InlineView {
    float eye[3], target[3], up[3];
};

// Polar blend of two directions (heading the short way) by hand.
void inline_polar_blend(const float* a, const float* b, float x, float* out) {
    const float ra = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    const float rb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    const float pa = std::asin(a[2] / ra), pb = std::asin(b[2] / rb);
    float ha = std::atan2(a[1], a[0]);
    const float hb = std::atan2(b[1], b[0]);
    const float pi = std::numbers::pi_v<float>;
    while (hb - ha > pi)
        ha += 2.0f * pi;
    while (ha - hb > pi)
        ha -= 2.0f * pi;
    const float r = ra + (rb - ra) * x, p = pa + (pb - pa) * x, h = ha + (hb - ha) * x;
    out[0] = r * std::cos(p) * std::cos(h);
    out[1] = r * std::cos(p) * std::sin(h);
    out[2] = r * std::sin(p);
}

// v turned about the unit axis k by angle (Rodrigues).
void inline_turn(float* v, const float* k, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    const float d = k[0] * v[0] + k[1] * v[1] + k[2] * v[2];
    const float cross[3] = {k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2], k[0] * v[1] - k[1] * v[0]};
    for (int i = 0; i < 3; ++i)
        v[i] = v[i] * c + cross[i] * s + k[i] * d * (1.0f - c);
}

// The blend of two views and a fixed shake, written out by hand.
void BM_InlineBlendAndShake(benchmark::State& state) {
    const InlineView from{{0, -500, 200}, {0, 0, 120}, {0, 0, 1}};
    const InlineView to{{500, 0, 200}, {0, 0, 120}, {0, 0, 1}};
    const float shake[6] = {0.5f, 0.25f, 2.0f, 0.03f, 0.05f, 0.01f};
    float x = 0.0f;
    for (auto _ : state) {
        x = x > 1.0f ? 0.0f : x + 1.0e-3f;
        InlineView v;
        float df[3], dt[3], dir[3];
        for (int i = 0; i < 3; ++i) {
            v.eye[i] = from.eye[i] + (to.eye[i] - from.eye[i]) * x;
            df[i] = from.target[i] - from.eye[i];
            dt[i] = to.target[i] - to.eye[i];
        }
        inline_polar_blend(df, dt, x, dir);
        inline_polar_blend(from.up, to.up, x, v.up);
        const float distance = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
        float f[3] = {dir[0] / distance, dir[1] / distance, dir[2] / distance};
        const float uf = v.up[0] * f[0] + v.up[1] * f[1] + v.up[2] * f[2];
        float u[3] = {v.up[0] - f[0] * uf, v.up[1] - f[1] * uf, v.up[2] - f[2] * uf};
        const float ul = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
        for (float& c : u)
            c /= ul;
        float r[3] = {f[1] * u[2] - f[2] * u[1], f[2] * u[0] - f[0] * u[2], f[0] * u[1] - f[1] * u[0]};
        for (int i = 0; i < 3; ++i)
            v.eye[i] += r[i] * shake[0] + f[i] * shake[1] + u[i] * shake[2];
        inline_turn(r, u, shake[3]);
        inline_turn(f, u, shake[3]);
        inline_turn(u, r, shake[4]);
        inline_turn(f, r, shake[4]);
        inline_turn(u, f, shake[5]);
        for (int i = 0; i < 3; ++i) {
            v.target[i] = v.eye[i] + f[i] * distance;
            v.up[i] = u[i];
        }
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_InlineBlendAndShake);

} // namespace

BENCHMARK_MAIN();
