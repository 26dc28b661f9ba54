// Controllers and scene-graph updates beside plain library code, in one run:
// - evaluations of 10,000 keyed position controllers (64 keys each) at times
//   that move slowly (the cached bracket answers) and at random times, beside
//   std::upper_bound + lerp over the same keys;
// - world updates of a 10,000-node tree whose every tenth node is animated by
//   a position and a rotation track, beside glm 4x4 products of the same tree
//   with the same tracks evaluated by std::upper_bound, lerp and slerp.
// Each reports controllers or nodes per second.
#include "korvelx/keyed_controllers.h"
#include "korvelx/object3d.h"

#include <benchmark/benchmark.h>

#define GLM_FORCE_SILENT_WARNINGS
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int controller_count = 10000;
constexpr int key_count = 64;
constexpr int node_count = 10000;
constexpr float frame = 1.0f / 60.0f;

struct PlainKey {
    float time;
    kvl::Vector3 value;
};

struct Tracks {
    Tracks() {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> value(-100.0f, 100.0f);
        controllers.resize(controller_count);
        plain.resize(controller_count);
        for (int c = 0; c < controller_count; ++c) {
            for (int k = 0; k < key_count; ++k) {
                const kvl::Vector3 v(value(random), value(random), value(random));
                controllers[c].set_key(static_cast<float>(k), v);
                plain[c].push_back({static_cast<float>(k), v});
            }
        }
        std::uniform_real_distribution<float> time(0.0f, key_count - 1.0f);
        for (int i = 0; i < controller_count; ++i)
            random_times.push_back(time(random));
    }
    std::vector<kvl::LinearVector3Controller> controllers;
    std::vector<std::vector<PlainKey>> plain;
    std::vector<float> random_times;
};

Tracks& tracks() {
    static Tracks t;
    return t;
}

kvl::Vector3 upper_bound_lerp(const std::vector<PlainKey>& keys, float t) {
    const auto upper = std::upper_bound(keys.begin(), keys.end(), t,
                                        [](float time, const PlainKey& key) { return time < key.time; });
    if (upper == keys.begin())
        return keys.front().value;
    if (upper == keys.end())
        return keys.back().value;
    const PlainKey& a = *(upper - 1);
    const float u = (t - a.time) / (upper->time - a.time);
    return kvl::lerp(a.value, upper->value, u);
}

// The time of controller c at a step: slowly moving, or random.
float slow_time(int step) { return std::fmod(static_cast<float>(step) * frame, key_count - 1.0f); }
float random_time(int c, int step) {
    const auto& times = tracks().random_times;
    return times[(c + step * 7919) % controller_count];
}

void Controllers_SlowTimes(benchmark::State& state) {
    Tracks& t = tracks();
    int step = 0;
    kvl::Vector3 sum;
    for (auto _ : state) {
        const float time = slow_time(step++);
        for (auto& controller : t.controllers) {
            kvl::Vector3 v;
            controller.evaluate(time, v);
            sum += v;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * controller_count);
}
BENCHMARK(Controllers_SlowTimes);

void UpperBoundLerp_SlowTimes(benchmark::State& state) {
    Tracks& t = tracks();
    int step = 0;
    kvl::Vector3 sum;
    for (auto _ : state) {
        const float time = slow_time(step++);
        for (const auto& keys : t.plain)
            sum += upper_bound_lerp(keys, time);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * controller_count);
}
BENCHMARK(UpperBoundLerp_SlowTimes);

void Controllers_RandomTimes(benchmark::State& state) {
    Tracks& t = tracks();
    int step = 0;
    kvl::Vector3 sum;
    for (auto _ : state) {
        for (int c = 0; c < controller_count; ++c) {
            kvl::Vector3 v;
            t.controllers[c].evaluate(random_time(c, step), v);
            sum += v;
        }
        ++step;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * controller_count);
}
BENCHMARK(Controllers_RandomTimes);

void UpperBoundLerp_RandomTimes(benchmark::State& state) {
    Tracks& t = tracks();
    int step = 0;
    kvl::Vector3 sum;
    for (auto _ : state) {
        for (int c = 0; c < controller_count; ++c)
            sum += upper_bound_lerp(t.plain[c], random_time(c, step));
        ++step;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * controller_count);
}
BENCHMARK(UpperBoundLerp_RandomTimes);

// A tree of four children per node, parents before children; every tenth
// node moves along a circle of keys and turns about z.
int parent_of(int i) { return i == 0 ? -1 : (i - 1) / 4; }
bool animated(int i) { return i % 10 == 5; }
constexpr int tree_keys = 16;
kvl::Vector3 key_position(int k) { return {std::cos(k * 0.4f) * 3.0f, std::sin(k * 0.4f) * 3.0f, k * 0.1f}; }
kvl::GQuat key_rotation(int k) { return kvl::GQuat::from_axis_angle({0, 0, 1}, k * 0.3f); }

void SceneTree_ApplyControllers(benchmark::State& state) {
    kvl::Timer clock;
    kvl::RampedValue time;
    time.clock.set(&clock);
    time.speed = 1.0f;
    kvl::LinearVector3Controller position;
    kvl::QuatLinearRotationController rotation;
    for (int k = 0; k < tree_keys; ++k) {
        position.set_key(static_cast<float>(k), key_position(k));
        rotation.set_key(static_cast<float>(k), key_rotation(k));
    }
    position.track.loop = rotation.track.loop = true;
    std::vector<std::unique_ptr<kvl::Object3D>> nodes;
    for (int i = 0; i < node_count; ++i) {
        nodes.push_back(std::make_unique<kvl::Object3D>());
        kvl::Object3D& node = *nodes.back();
        node.set_time_source(&time);
        node.set_local_position({1.0f, 0.5f * (i % 4), 0.0f});
        if (parent_of(i) >= 0)
            node.link(nodes[parent_of(i)].get());
        if (animated(i))
            node.set_controllers({&position, &rotation});
    }
    nodes[0]->apply_controllers_to_subtree();
    for (auto _ : state) {
        clock.advance(frame);
        nodes[0]->apply_controllers_to_subtree();
    }
    benchmark::DoNotOptimize(nodes.back()->world_transform());
    state.SetItemsProcessed(state.iterations() * node_count);
    // Children first, so that no node outlives the parent it names.
    while (!nodes.empty())
        nodes.pop_back();
}
BENCHMARK(SceneTree_ApplyControllers);

void SceneTree_GlmProducts(benchmark::State& state) {
    std::vector<PlainKey> positions;
    std::vector<std::pair<float, glm::quat>> rotations;
    for (int k = 0; k < tree_keys; ++k) {
        positions.push_back({static_cast<float>(k), key_position(k)});
        const kvl::GQuat q = key_rotation(k);
        rotations.push_back({static_cast<float>(k), glm::quat(q.w, q.x, q.y, q.z)});
    }
    std::vector<glm::mat4> local(node_count), world(node_count);
    for (int i = 0; i < node_count; ++i)
        local[i] = glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 0.5f * (i % 4), 0.0f));
    float now = 0.0f;
    for (auto _ : state) {
        now = std::fmod(now + frame, tree_keys - 1.0f);
        for (int i = 0; i < node_count; ++i) {
            if (animated(i)) {
                // Evaluated per node, as the nodes' controllers are.
                const kvl::Vector3 p = upper_bound_lerp(positions, now);
                const auto upper = std::upper_bound(rotations.begin(), rotations.end(), now,
                                                    [](float t, const auto& key) { return t < key.first; });
                const auto& a = *(upper - 1);
                const glm::quat q =
                    glm::slerp(a.second, upper->second, (now - a.first) / (upper->first - a.first));
                local[i] = glm::mat4_cast(q);
                local[i][3] = glm::vec4(p.x, p.y, p.z, 1.0f);
            }
            const int parent = parent_of(i);
            world[i] = parent < 0 ? local[i] : world[parent] * local[i];
        }
    }
    benchmark::DoNotOptimize(world.back());
    state.SetItemsProcessed(state.iterations() * node_count);
}
BENCHMARK(SceneTree_GlmProducts);

} // namespace

BENCHMARK_MAIN();
