// Interning existing names against a standard hash set, and the matrix and
// quaternion hot paths against glm, in one run.
#include "korvelx/collections/idstring.h"
#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/matrix4.h"

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

std::vector<std::string> make_names(size_t count) {
    std::vector<std::string> names;
    names.reserve(count);
    for (size_t i = 0; i < count; ++i)
        names.push_back("units/props/crate_" + std::to_string(i * 7919 % 100003));
    return names;
}

void BM_Intern_Existing_idstring(benchmark::State& state) {
    const std::vector<std::string> names = make_names(static_cast<size_t>(state.range(0)));
    for (const std::string& name : names)
        kvl::idstring::from_string(name);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kvl::idstring::from_string(names[i]));
        if (++i == names.size())
            i = 0;
    }
}
BENCHMARK(BM_Intern_Existing_idstring)->Arg(1000)->Arg(100000);

void BM_Intern_Existing_unordered_set(benchmark::State& state) {
    const std::vector<std::string> names = make_names(static_cast<size_t>(state.range(0)));
    std::unordered_set<std::string> set(names.begin(), names.end());
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(&*set.insert(names[i]).first);
        if (++i == names.size())
            i = 0;
    }
}
BENCHMARK(BM_Intern_Existing_unordered_set)->Arg(1000)->Arg(100000);

std::vector<kvl::Matrix4> make_matrices() {
    std::mt19937 random(1);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<kvl::Matrix4> matrices(64);
    for (kvl::Matrix4& m : matrices) {
        for (auto& row : m.m)
            for (float& v : row)
                v = value(random);
        for (int i = 0; i < 4; ++i)
            m.m[i][i] += 3.0f;
    }
    return matrices;
}

glm::mat4 to_glm(const kvl::Matrix4& m) {
    glm::mat4 g;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            g[i][j] = m.m[i][j];
    return g;
}

void BM_Matrix4_Invert_kvl(benchmark::State& state) {
    const std::vector<kvl::Matrix4> matrices = make_matrices();
    size_t i = 0;
    for (auto _ : state) {
        kvl::Matrix4 m = matrices[i++ & 63];
        m.invert();
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_Matrix4_Invert_kvl);

void BM_Matrix4_Invert_glm(benchmark::State& state) {
    std::vector<glm::mat4> matrices;
    for (const kvl::Matrix4& m : make_matrices())
        matrices.push_back(to_glm(m));
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(glm::inverse(matrices[i++ & 63]));
}
BENCHMARK(BM_Matrix4_Invert_glm);

void BM_Matrix4_Multiply_kvl(benchmark::State& state) {
    const std::vector<kvl::Matrix4> matrices = make_matrices();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(matrices[i & 63] * matrices[(i + 1) & 63]);
        ++i;
    }
}
BENCHMARK(BM_Matrix4_Multiply_kvl);

void BM_Matrix4_Multiply_glm(benchmark::State& state) {
    std::vector<glm::mat4> matrices;
    for (const kvl::Matrix4& m : make_matrices())
        matrices.push_back(to_glm(m));
    size_t i = 0;
    for (auto _ : state) {
        // glm is column-vector: the same product is b * a.
        benchmark::DoNotOptimize(matrices[(i + 1) & 63] * matrices[i & 63]);
        ++i;
    }
}
BENCHMARK(BM_Matrix4_Multiply_glm);

std::vector<kvl::GQuat> make_rotations() {
    std::mt19937 random(2);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<kvl::GQuat> rotations(64);
    for (kvl::GQuat& q : rotations)
        q = kvl::GQuat::from_axis_angle(kvl::normalized_or_zero(kvl::Vector3(value(random), value(random), 0.5f)),
                                        value(random) * 3.0f);
    return rotations;
}

void BM_GQuat_Slerp_kvl(benchmark::State& state) {
    const std::vector<kvl::GQuat> rotations = make_rotations();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kvl::GQuat::slerp(rotations[i & 63], rotations[(i + 1) & 63], 0.3f));
        ++i;
    }
}
BENCHMARK(BM_GQuat_Slerp_kvl);

void BM_GQuat_Slerp_glm(benchmark::State& state) {
    std::vector<glm::quat> rotations;
    for (const kvl::GQuat& q : make_rotations())
        rotations.emplace_back(q.w, q.x, q.y, q.z);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(glm::slerp(rotations[i & 63], rotations[(i + 1) & 63], 0.3f));
        ++i;
    }
}
BENCHMARK(BM_GQuat_Slerp_glm);

} // namespace

BENCHMARK_MAIN();
