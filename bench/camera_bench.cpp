// Camera culling and model submission:
// - sphere-in-frustum tests of 100,000 bounding spheres against a camera's
//   frustum, beside the same six-plane test written with glm;
// - render submission of 10,000 models, half of them outside the frustum, to
//   a recording device.
#include "korvelx/scene/camera.h"
#include "korvelx/materials/material.h"
#include "korvelx/scene/model.h"
#include "korvelx/materials/render_template.h"

#include "../engine/korvelx/tests/support/recording_render_device.h"

#include <benchmark/benchmark.h>

#include <glm/glm.hpp>

#include <array>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int sphere_count = 100000;
constexpr int model_count = 10000;

struct Sphere {
    kvl::Vector3 centre;
    float radius;
};

// Spheres scattered round the view, about half of them in it.
std::vector<Sphere> camera_bench_spheres() {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> across(-900.0f, 900.0f), ahead(-200.0f, 1200.0f), size(0.5f, 20.0f);
    std::vector<Sphere> spheres(sphere_count);
    for (Sphere& s : spheres)
        s = {{across(random), ahead(random), across(random) * 0.6f}, size(random)};
    return spheres;
}

kvl::Camera& camera_bench_camera() {
    static kvl::Camera camera;
    static bool placed = false;
    if (!placed) {
        camera.set_world_transform(kvl::Matrix4::from_rotation_position({0, 0, 0, 1}, {0, 0, 0}));
        camera.apply_controllers();
        placed = true;
    }
    return camera;
}

void Frustum_SphereTests(benchmark::State& state) {
    const std::vector<Sphere> spheres = camera_bench_spheres();
    const kvl::Camera& camera = camera_bench_camera();
    for (auto _ : state) {
        int inside = 0;
        for (const Sphere& s : spheres)
            inside += camera.is_sphere_in_view(s.centre, s.radius);
        benchmark::DoNotOptimize(inside);
    }
    state.SetItemsProcessed(state.iterations() * sphere_count);
}
BENCHMARK(Frustum_SphereTests);

void Frustum_GlmSphereTests(benchmark::State& state) {
    const std::vector<Sphere> spheres = camera_bench_spheres();
    // The same planes as glm vectors: inward normal and point.
    std::array<std::pair<glm::vec3, glm::vec3>, 6> planes;
    for (int i = 0; i < 6; ++i) {
        const kvl::FrustumPlane& p = camera_bench_camera().frustum()[i];
        planes[i] = {glm::vec3(p.normal.x, p.normal.y, p.normal.z), glm::vec3(p.point.x, p.point.y, p.point.z)};
    }
    std::vector<std::pair<glm::vec3, float>> glm_spheres;
    for (const Sphere& s : spheres)
        glm_spheres.push_back({glm::vec3(s.centre.x, s.centre.y, s.centre.z), s.radius});
    for (auto _ : state) {
        int inside = 0;
        for (const auto& [centre, radius] : glm_spheres) {
            bool in = true;
            for (const auto& [normal, point] : planes)
                if (glm::dot(normal, centre - point) < -radius) {
                    in = false;
                    break;
                }
            inside += in;
        }
        benchmark::DoNotOptimize(inside);
    }
    state.SetItemsProcessed(state.iterations() * sphere_count);
}
BENCHMARK(Frustum_GlmSphereTests);

// One template with a pass for the one technique.
struct CameraBenchTemplates : kvl::ModelTemplateSource {
    CameraBenchTemplates() {
        kvl::RenderTemplate t;
        t.set_name("VertexColor");
        t.entries() = {{kvl::idstring("vc"), 0}};
        templates.push_back(t);
    }
    kvl::RenderTemplate* find(kvl::idstring name) override { return kvl::find_render_template(templates, name); }
    uint32_t generation() const override { return 1; }
    const std::vector<kvl::idstring>& technique_names() const override { return techniques; }

    std::vector<kvl::RenderTemplate> templates;
    std::vector<kvl::idstring> techniques{"default"};
};

void Models_RenderHalfCulled(benchmark::State& state) {
    kvl::reset_atom_mergers();
    kvl::register_atom_merger("default", &kvl::never_merge_atoms);
    CameraBenchTemplates templates;
    kvl::model_render_context() = {&camera_bench_camera(), 0, &templates};
    kvl::Material material;
    std::vector<std::unique_ptr<kvl::Model>> models;
    kvl::RenderAtom atom;
    atom.primitive_count = 2;
    atom.vertex_count = 4;
    for (int i = 0; i < model_count; ++i) {
        auto model = std::make_unique<kvl::Model>();
        model->set_atoms({atom, atom}, {&material, &material});
        model->set_bounding_volume({{}, {}, 2.0f, 4});
        // Every other model behind the camera.
        const float ahead = i % 2 ? -50.0f - i % 100 : 50.0f + i % 900;
        model->set_local_position({static_cast<float>(i % 7) - 3.0f, ahead, 0.0f});
        model->update_world_transform();
        model->apply_materials();
        models.push_back(std::move(model));
    }
    kvl_test::RecordingRenderDevice device;
    device.submissions.reserve(model_count * 2);
    for (auto _ : state) {
        device.submissions.clear();
        for (auto& model : models)
            model->render(device);
        benchmark::DoNotOptimize(device.submissions.data());
    }
    state.SetItemsProcessed(state.iterations() * model_count);
    state.counters["atoms"] = static_cast<double>(device.submissions.size());
    kvl::model_render_context() = {};
    models.clear();
    kvl::reset_atom_mergers();
}
BENCHMARK(Models_RenderHalfCulled);

} // namespace

BENCHMARK_MAIN();
