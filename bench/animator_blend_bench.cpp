// The blender beside plain library code, in one run: 200 and 1,000
// animators of 60 bones, each with two layers of two animations cross-fading, every bone
// blended and carried into its object through the blended controllers;
// beside the same weighted blend written with glm::mix and glm::slerp over
// the same pre-sampled keys. Items are bones; the rate gives ns per bone.
#include "animation/blending/animation_base.h"
#include "animation/blending/animation_blender.h"
#include "animation/blending/blended_controllers.h"
#include "animation/definitions/animatable_set.h"

#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"
#include "korvelx/scene/object3d.h"

#include <benchmark/benchmark.h>

#define GLM_FORCE_SILENT_WARNINGS
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int bench_bones = 60;
constexpr int bench_keys = 31;
constexpr float bench_rate = 30.0f;

// The benchmark's argument; the smoke pass runs 4.
int bench_animators(const benchmark::State& state) {
    return std::getenv("KVL_BENCH_SMOKE") ? 4 : static_cast<int>(state.range(0));
}

struct SampledKeys {
    std::vector<kvl::Vector3> positions;  // bone-major, bench_keys a bone
    std::vector<kvl::GQuat> rotations;
};

SampledKeys random_keys(std::mt19937& random) {
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    SampledKeys keys;
    for (int i = 0; i < bench_bones * bench_keys; ++i) {
        keys.positions.emplace_back(u(random) * 50, u(random) * 50, u(random) * 50);
        kvl::GQuat q(u(random), u(random), u(random), 1.0f + u(random) * 0.1f);
        keys.rotations.push_back(q * (1.0f / q.length()));
    }
    return keys;
}

// Keys at 30 a second, linear between them.
class KeyedAnimation : public animation::AnimationBase {
public:
    KeyedAnimation(const animation::AnimatableSet* set, SampledKeys keys) : _set(set), _keys(std::move(keys)) {}
    void release() override {}
    const animation::AnimatableSet* animatable_set() const override { return _set; }
    kvl::idstring name() const override { return kvl::idstring("keyed"); }
    void position(kvl::Vector3& out, int32_t i, float t) const override {
        float f;
        const int k = at(t, f);
        const kvl::Vector3* p = &_keys.positions[static_cast<size_t>(i * bench_keys + k)];
        out = p[0] + (p[1] - p[0]) * f;
    }
    void rotation(kvl::GQuat& out, int32_t i, float t) const override {
        float f;
        const int k = at(t, f);
        const kvl::GQuat* q = &_keys.rotations[static_cast<size_t>(i * bench_keys + k)];
        out = kvl::GQuat::slerp(q[0], q[1], f);
    }
    bool has_track(int32_t) const override { return true; }
    float length() const override { return (bench_keys - 1) / bench_rate; }
    const SampledKeys& sampled_keys() const { return _keys; }

private:
    static int at(float t, float& fraction) {
        const float scaled = std::fmod(t, (bench_keys - 1) / bench_rate) * bench_rate;
        const int k = std::min(static_cast<int>(scaled), bench_keys - 2);
        fraction = scaled - static_cast<float>(k);
        return k;
    }
    const animation::AnimatableSet* _set;
    SampledKeys _keys;
};

std::unique_ptr<animation::AnimatableSet> bench_bone_set() {
    std::string xml = "<animatable_set name=\"bench\">";
    for (int i = 0; i < bench_bones; ++i)
        xml += "<bone name=\"b" + std::to_string(i) + "\"/>";
    xml += "</animatable_set>";
    kvl::Node node;
    kvl::parse_xml_into(node, xml);
    auto set = std::make_unique<animation::AnimatableSet>();
    set->load(node);
    return set;
}

struct BenchAnimator {
    std::unique_ptr<animation::AnimationBlender> blender;
    std::vector<std::unique_ptr<kvl::Object3D>> objects;
    std::vector<std::unique_ptr<kvl::Controller>> controllers;
};

struct BenchScene {
    std::unique_ptr<animation::AnimatableSet> bones = bench_bone_set();
    std::vector<std::unique_ptr<KeyedAnimation>> animations;
    std::vector<BenchAnimator> animators;

    explicit BenchScene(int animator_count) {
        std::mt19937 random(7);
        for (int a = 0; a < 4; ++a)
            animations.push_back(std::make_unique<KeyedAnimation>(bones.get(), random_keys(random)));
        animators.resize(static_cast<size_t>(animator_count));
        for (BenchAnimator& each : animators) {
            each.blender = std::make_unique<animation::AnimationBlender>(bones.get());
            // Two layers, each cross-fading two animations over 2 s.
            for (int layer = 0; layer < 2; ++layer) {
                each.blender->play(layer, animations[static_cast<size_t>(2 * layer)].get(), 0.0f, 1.0f, 0.1f * layer);
                each.blender->play(layer, animations[static_cast<size_t>(2 * layer + 1)].get(), 2.0f, 1.0f, 0.0f);
            }
            each.blender->layer(1)._ramp.fade_to(0.5f, 0.0f);
            for (const auto& layer : each.blender->layers())
                for (const auto& p : layer->_animations)
                    p->_frame = -1;
            for (int i = 0; i < bench_bones; ++i) {
                auto object = std::make_unique<kvl::Object3D>();
                auto position = std::make_unique<animation::BlendedVector3Controller>(each.blender.get(), i);
                auto rotation = std::make_unique<animation::BlendedRotationController>(each.blender.get(), i);
                object->set_controller(0, position.get());
                object->set_controller(1, rotation.get());
                each.controllers.push_back(std::move(position));
                each.controllers.push_back(std::move(rotation));
                each.objects.push_back(std::move(object));
            }
        }
    }
    ~BenchScene() {
        for (BenchAnimator& each : animators) {
            for (auto& object : each.objects) {
                object->set_controller(0, nullptr);
                object->set_controller(1, nullptr);
            }
            each.blender.reset();
        }
    }
};

void BM_BlenderAndControllers(benchmark::State& state) {
    BenchScene scene(bench_animators(state));
    for (auto _ : state) {
        for (BenchAnimator& each : scene.animators) {
            each.blender->update(1.0f / 600.0f);
            for (auto& object : each.objects)
                object->apply_controllers();
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * bench_animators(state) * bench_bones);
}
BENCHMARK(BM_BlenderAndControllers)->Arg(200)->Arg(1000);

// The same four weighted samples a bone, mixed with glm: the keys found and
// interpolated, each layer's pair mixed, then the layers, and the bone's
// matrix made from the result.
void BM_GlmWeightedBlend(benchmark::State& state) {
    BenchScene scene(bench_animators(state));
    // Each animator's bones keep their matrices, as each animator's objects do.
    std::vector<glm::mat4> bone_matrices(scene.animators.size() * static_cast<size_t>(bench_bones));
    float time = 0.0f;
    for (auto _ : state) {
        time += 1.0f / 600.0f;
        // Each layer's key and the way to the next, at the time its
        // animations play (the second layer's started 0.1 s in).
        int k[2];
        float f[2];
        for (int layer = 0; layer < 2; ++layer) {
            const float played = time + 0.1f * static_cast<float>(layer);
            const float scaled = std::fmod(played, (bench_keys - 1) / bench_rate) * bench_rate;
            k[layer] = std::min(static_cast<int>(scaled), bench_keys - 2);
            f[layer] = scaled - static_cast<float>(k[layer]);
        }
        const float fade = std::min(time / 2.0f, 1.0f);
        for (size_t a = 0; a < scene.animators.size(); ++a) {
            for (int i = 0; i < bench_bones; ++i) {
                glm::vec3 layer_position[2];
                glm::quat layer_rotation[2];
                for (int layer = 0; layer < 2; ++layer) {
                    glm::vec3 p[2];
                    glm::quat q[2];
                    for (int n = 0; n < 2; ++n) {
                        const SampledKeys& keys = scene.animations[static_cast<size_t>(2 * layer + n)]->sampled_keys();
                        const size_t at = static_cast<size_t>(i * bench_keys + k[layer]);
                        const kvl::Vector3& p0 = keys.positions[at];
                        const kvl::Vector3& p1 = keys.positions[at + 1];
                        const kvl::GQuat& q0 = keys.rotations[at];
                        const kvl::GQuat& q1 = keys.rotations[at + 1];
                        p[n] = glm::mix(glm::vec3(p0.x, p0.y, p0.z), glm::vec3(p1.x, p1.y, p1.z), f[layer]);
                        q[n] = glm::slerp(glm::quat(q0.w, q0.x, q0.y, q0.z), glm::quat(q1.w, q1.x, q1.y, q1.z),
                                          f[layer]);
                    }
                    layer_position[layer] = glm::mix(p[0], p[1], fade);
                    layer_rotation[layer] = glm::slerp(q[0], q[1], fade);
                }
                const glm::vec3 position = glm::mix(layer_position[0], layer_position[1], 0.5f);
                const glm::quat rotation = glm::slerp(layer_rotation[0], layer_rotation[1], 0.5f);
                // The bone's object matrix, as the controllers carry the pose into the object.
                bone_matrices[a * static_cast<size_t>(bench_bones) + static_cast<size_t>(i)] =
                    glm::translate(glm::mat4(1.0f), position) * glm::mat4_cast(rotation);
            }
            benchmark::DoNotOptimize(&bone_matrices[a * static_cast<size_t>(bench_bones)]);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * bench_animators(state) * bench_bones);
}
BENCHMARK(BM_GlmWeightedBlend)->Arg(200)->Arg(1000);

} // namespace

BENCHMARK_MAIN();
