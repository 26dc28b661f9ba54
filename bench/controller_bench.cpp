// Controllers and scene-graph updates beside plain library code, in one run:
// - evaluations of 10,000 keyed position controllers (64 keys each) at times
//   that move slowly (the cached bracket answers) and at random times, beside
//   std::upper_bound + lerp over the same keys;
// - world updates of a 10,000-node tree whose every tenth node is animated by
//   a position and a rotation track, beside glm 4x4 products of the same tree
//   with the same tracks evaluated by std::upper_bound, lerp and slerp.
// Each reports controllers or nodes per second.
#include "korvelx/controllers/keyed_controllers.h"
#include "korvelx/scene/object3d.h"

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

// IK and composite controllers, in the same run:
// - solves of a three-joint IK chain whose goal moves every solve, beside the
//   same law-of-cosines solve written with glm quaternions and matrices;
// - a composite controller of 100 keys evaluated at random times, beside
//   std::upper_bound over the same (time, controller) keys.
#include "korvelx/controllers/composite_controllers.h"
#include "korvelx/controllers/const_controllers.h"
#include "korvelx/controllers/ik_chain.h"

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtx/quaternion.hpp>

namespace {

constexpr int goal_positions = 1024;
constexpr int composite_keys = 100;

std::vector<kvl::Vector3> goal_path() {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> value(-12.0f, 12.0f);
    std::vector<kvl::Vector3> goals;
    for (int i = 0; i < goal_positions; ++i)
        goals.emplace_back(value(random), value(random), value(random));
    return goals;
}

void IKChain_Solve(benchmark::State& state) {
    kvl::Object3D root, middle, end, goal, plane;
    middle.link(&root);
    end.link(&middle);
    middle.set_local_position({10, 0, 0});
    end.set_local_position({10, 0, 0});
    root.update_world_transform();
    middle.update_world_transform();
    end.update_world_transform();
    plane.set_local_position({0, 0, 40});
    plane.update_world_transform();
    kvl::IKChainTarget chain;
    chain.set_nodes({&root, &middle, &end});
    chain.goal = &goal;
    chain.plane_target = &plane;
    const std::vector<kvl::Vector3> goals = goal_path();
    int step = 0;
    for (auto _ : state) {
        goal.set_local_position(goals[step++ % goal_positions]);
        goal.update_world_transform();
        chain.solve();
        benchmark::DoNotOptimize(chain.rotations()[1]);
    }
    end.unlink();
    middle.unlink();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(IKChain_Solve);

void GlmLawOfCosines_Solve(benchmark::State& state) {
    const std::vector<kvl::Vector3> path = goal_path();
    std::vector<glm::vec3> goals;
    for (const kvl::Vector3& g : path)
        goals.emplace_back(g.x, g.y, g.z);
    const glm::vec3 root(0.0f), plane(0.0f, 0.0f, 40.0f);
    const glm::mat4 parent(1.0f);
    const float a = 10.0f, b = 10.0f;
    int step = 0;
    glm::mat4 upper_rotation(1.0f), middle_rotation(1.0f);
    for (auto _ : state) {
        const glm::vec3 goal = goals[step++ % goal_positions];
        const glm::vec3 normal = glm::normalize(glm::cross(plane - goal, root - goal));
        const float c = glm::length(goal - root);
        const glm::vec3 dir = (goal - root) / c;
        float shoulder = 0.0f, elbow = glm::pi<float>();
        const float cos_a = (c * c + a * a - b * b) / (2.0f * a * c);
        if (cos_a < -1.0f) {
            elbow = 0.0f;
        } else if (cos_a < 1.0f) {
            shoulder = std::acos(cos_a);
            elbow = std::acos(glm::clamp((b * b + a * a - c * c) / (2.0f * a * b), -1.0f, 1.0f));
        }
        const glm::vec3 upper = glm::angleAxis(shoulder, normal) * dir;
        const glm::quat q1 = glm::rotation(glm::vec3(1, 0, 0), upper);
        const glm::quat q2 = glm::rotation(q1 * glm::vec3(0, 0, 1), normal);
        upper_rotation = glm::mat4_cast(q2 * q1) * glm::inverse(parent);
        const glm::vec3 bend_axis = glm::vec3(glm::inverse(upper_rotation * parent) * glm::vec4(normal, 0.0f));
        middle_rotation = glm::mat4_cast(glm::angleAxis(elbow - glm::pi<float>(), bend_axis));
        benchmark::DoNotOptimize(middle_rotation);
    }
    benchmark::DoNotOptimize(upper_rotation);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(GlmLawOfCosines_Solve);

struct CompositeKeys {
    CompositeKeys() {
        std::mt19937 random(13);
        std::uniform_real_distribution<float> value(-100.0f, 100.0f);
        values.resize(composite_keys);
        for (int k = 0; k < composite_keys; ++k) {
            values[k].value = {value(random), value(random), value(random)};
            composite.track.add_key(static_cast<float>(k), &values[k]);
            plain.push_back({static_cast<float>(k), &values[k]});
        }
        std::uniform_real_distribution<float> time(-1.0f, composite_keys + 1.0f);
        for (int i = 0; i < 4096; ++i)
            times.push_back(time(random));
    }
    std::vector<kvl::ConstVector3Controller> values;
    kvl::CompositeVector3Controller composite;
    std::vector<std::pair<float, kvl::Vector3Controller*>> plain;
    std::vector<float> times;
};

CompositeKeys& composite_keys_data() {
    static CompositeKeys keys;
    return keys;
}

void Composite_RandomTimes(benchmark::State& state) {
    CompositeKeys& k = composite_keys_data();
    size_t step = 0;
    kvl::Vector3 sum;
    for (auto _ : state) {
        kvl::Vector3 v;
        k.composite.evaluate(k.times[step++ % k.times.size()], v);
        sum += v;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Composite_RandomTimes);

void UpperBoundSelect_RandomTimes(benchmark::State& state) {
    CompositeKeys& k = composite_keys_data();
    size_t step = 0;
    kvl::Vector3 sum;
    for (auto _ : state) {
        const float time = k.times[step++ % k.times.size()];
        // The last key at or before the time (the first key before them all).
        auto found = std::upper_bound(k.plain.begin(), k.plain.end(), time,
                                      [](float t, const auto& key) { return t < key.first; });
        if (found != k.plain.begin())
            --found;
        kvl::Vector3 v;
        found->second->evaluate(time, v);
        sum += v;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(UpperBoundSelect_RandomTimes);

} // namespace
