// The IK modifier on the arm unit of the modifier tests (shoulder, elbow,
// wrist turning towards a target above and in front of the hand): one solve
// and write-back per iteration, at 1 to 4 solver iterations. Beside it the
// chain's own matrix work, the affine product down the four elements and
// the affine inverse of each, against Eigen 3.4's Matrix4f product and
// inverse() and glm's product and inverse on the same matrices.
#include "bench_game_fixture.h"

#include "../engine/application/tests/animation/modifiers/arm_files.h"

#include "animation/definitions/animation_manager.h"
#include "animation/modifiers/ik_modifier.h"
#include "animation/statemachine/state_machine_instance.h"
#include "scene/models/scene_model.h"
#include "scene/models/scene_model_loader.h"
#include "world/unit.h"

#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"
#include "korvelx/geometry/affine_product.h"
#include "korvelx/scene/object3d.h"

#include <Eigen/Dense>
#include <benchmark/benchmark.h>
#include <glm/glm.hpp>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace ik_solve_bench {

std::string reach_modifiers() {
    std::string text;
    for (int iterations = 1; iterations <= 4; ++iterations)
        text += "<modifier type=\"ik\" name=\"reach" + std::to_string(iterations) + "\" iterations=\"" +
                std::to_string(iterations) +
                "\"><target name=\"hand\"/><position type=\"script\"/><bone name=\"shoulder\" rotate=\"1\"/>"
                "<bone name=\"elbow\" rotate=\"1\"/><bone name=\"wrist\" rotate=\"1\"/></modifier>";
    return text;
}

struct ArmGame {
    ArmGame() : game(files()) {
        animation::AnimationManager& manager = *animation::AnimationManager::instance();
        kvl::Node definitions;
        kvl::parse_xml_into(definitions, arm_files::arm_definitions(reach_modifiers()));
        manager.read_definitions(definitions);
        kvl::Node machines;
        kvl::parse_xml_into(machines, std::string("<state_machines>") + arm_files::still_machine + "</state_machines>");
        manager.read_state_machines(machines);
        unit = std::make_unique<Unit>(kvl::idstring("arm"), 6);
        unit->set_scene_model(std::unique_ptr<SceneModel>(loader.get_model(
            nullptr, "arm.xml", kvl::Vector3(), kvl::GQuat(), kvl::idstring("arm"), kvl::idstring("arm"))));
        if (!unit->scene_model() || !unit->scene_model()->animator())
            return;
        unit->set_state_machine_instance(
            animation::StateMachineInstance::create(manager.state_machine(kvl::idstring("m")), unit.get()));
    }
    ~ArmGame() {
        if (unit)
            unit->set_state_machine_instance(nullptr);
    }
    static const bench::GameFiles& files() {
        static const bench::GameFiles value = [] {
            bench::GameFiles f;
            f.folder_prefix = "kvl_ik_solve_bench_";
            f.extra_files = {{"units/arm.korvel", arm_files::arm_korvel()},
                             {"data/objects/arm.xml", arm_files::arm_objects},
                             {"anims/arm.blb", arm_files::arm_blb()}};
            return f;
        }();
        return value;
    }
    animation::IKModifierInstance* reach(int iterations) const {
        animation::StateMachineInstance* machine = unit ? unit->state_machine_instance() : nullptr;
        if (!machine)
            return nullptr;
        auto* instance = dynamic_cast<animation::IKModifierInstance*>(
            machine->get_modifier(kvl::idstring(("reach" + std::to_string(iterations)).c_str())));
        if (instance)
            instance->_weight = 1.0f;
        return instance;
    }
    bench::StartedGame game;
    SceneModelLoader loader;
    std::unique_ptr<Unit> unit;
};

ArmGame& arm_game() {
    static ArmGame* game = new ArmGame;
    return *game;
}

void BM_IKSolve(benchmark::State& state) {
    animation::IKModifierInstance* instance = arm_game().reach(static_cast<int>(state.range(0)));
    if (instance == nullptr) {
        state.SkipWithError("the arm did not load");
        return;
    }
    instance->set_target_position(kvl::Vector3(5, 10, 125));
    // A pose the blend did not write: the chain starts from the objects.
    const std::vector<animation::PoseEntry> still(5, animation::PoseEntry{{0, 0, 0}, {0, 0, 0, 1}, 0, 1});
    std::vector<animation::PoseEntry> pose;
    for (auto _ : state) {
        pose = still;
        instance->apply(pose);
        benchmark::DoNotOptimize(pose.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IKSolve)->DenseRange(1, 4)->Unit(benchmark::kMicrosecond);

// The arm's local matrices, top first, as the chain holds them.
std::array<kvl::Matrix4, 4> chain_locals() {
    std::array<kvl::Matrix4, 4> locals;
    const float turns[4] = {0.3f, -0.5f, 0.7f, 0.2f};
    for (int i = 0; i < 4; ++i)
        locals[static_cast<size_t>(i)] = kvl::Matrix4::from_rotation_position(
            kvl::GQuat::from_axis_angle(kvl::normalized_or_zero(kvl::Vector3(1, 2, 3)), turns[i]),
            kvl::Vector3(i == 0 ? 0.0f : 10.0f, 0, i == 0 ? 100.0f : 0.0f));
    return locals;
}

void BM_ChainAffine(benchmark::State& state) {
    const std::array<kvl::Matrix4, 4> locals = chain_locals();
    std::array<kvl::Matrix4, 4> world;
    std::array<kvl::Matrix4, 4> inverse;
    for (auto _ : state) {
        world[0] = locals[0];
        for (size_t i = 1; i < 4; ++i)
            world[i] = kvl::affine_product(locals[i], world[i - 1]);
        for (size_t i = 0; i < 4; ++i)
            inverse[i] = kvl::affine_inverse(world[i]);
        benchmark::DoNotOptimize(inverse.data());
    }
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_ChainAffine);

void BM_ChainEigen(benchmark::State& state) {
    const std::array<kvl::Matrix4, 4> locals = chain_locals();
    std::array<Eigen::Matrix4f, 4> eigen_locals;
    for (size_t i = 0; i < 4; ++i)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                eigen_locals[i](r, c) = locals[i].m[r][c];
    std::array<Eigen::Matrix4f, 4> world;
    std::array<Eigen::Matrix4f, 4> inverse;
    for (auto _ : state) {
        world[0] = eigen_locals[0];
        for (size_t i = 1; i < 4; ++i)
            world[i] = eigen_locals[i] * world[i - 1];
        for (size_t i = 0; i < 4; ++i)
            inverse[i] = world[i].inverse();
        benchmark::DoNotOptimize(inverse.data());
    }
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_ChainEigen);

void BM_ChainGlm(benchmark::State& state) {
    const std::array<kvl::Matrix4, 4> locals = chain_locals();
    // glm is column-major: the transposed layout of a row-vector matrix
    // multiplies in the other order.
    std::array<glm::mat4, 4> glm_locals;
    for (size_t i = 0; i < 4; ++i)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                glm_locals[i][r][c] = locals[i].m[r][c];
    std::array<glm::mat4, 4> world;
    std::array<glm::mat4, 4> inverse;
    for (auto _ : state) {
        world[0] = glm_locals[0];
        for (size_t i = 1; i < 4; ++i)
            world[i] = world[i - 1] * glm_locals[i];
        for (size_t i = 0; i < 4; ++i)
            inverse[i] = glm::inverse(world[i]);
        benchmark::DoNotOptimize(inverse.data());
    }
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_ChainGlm);

} // namespace ik_solve_bench
BENCHMARK_MAIN();
