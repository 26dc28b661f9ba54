#include "korvelx/utility/maths/vector_routines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using kvl::VectorInstructionSet;

struct Forms {
    VectorInstructionSet set;
    kvl::DotRoutine dot4;
    kvl::DotRoutine dot3;
};

std::vector<Forms> supported_forms() {
    std::vector<Forms> forms{{VectorInstructionSet::sse, kvl::dot4_sse, kvl::dot3_sse}};
    if (kvl::vector_instruction_set_supported(VectorInstructionSet::sse3))
        forms.push_back({VectorInstructionSet::sse3, kvl::dot4_sse3, kvl::dot3_sse3});
    if (kvl::vector_instruction_set_supported(VectorInstructionSet::sse41))
        forms.push_back({VectorInstructionSet::sse41, kvl::dot4_sse41, kvl::dot3_sse41});
    return forms;
}

void store(__m128 v, float out[4]) { _mm_storeu_ps(out, v); }

// Every form must give the same bits as the plain one, in all four lanes, so
// that a simulation does not change with the processor it runs on.
TEST(VectorRoutines, EveryFormGivesIdenticalBits) {
    const std::vector<Forms> forms = supported_forms();
    std::mt19937 random(11);
    std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
    std::vector<std::array<float, 8>> inputs;
    for (int n = 0; n < 20000; ++n) {
        std::array<float, 8> in;
        for (float& v : in)
            v = value(random) * (n % 7 == 0 ? 1e-30f : 1.0f);
        inputs.push_back(in);
    }
    const float inf = std::numeric_limits<float>::infinity();
    inputs.push_back({1, 2, 3, inf, 4, 5, 6, 0});      // infinity in the ignored lane
    inputs.push_back({1, 2, 3, 1, 4, 5, 6, -inf});     // and in the other operand
    inputs.push_back({1e30f, 1e30f, -1e30f, 0, 1e10f, 1e10f, 1e10f, 0});
    inputs.push_back({-0.0f, 0.0f, -0.0f, -0.0f, 1, 1, 1, 1});

    for (const auto& in : inputs) {
        const __m128 a = _mm_loadu_ps(in.data());
        const __m128 b = _mm_loadu_ps(in.data() + 4);
        float expected4[4], expected3[4];
        store(kvl::dot4_sse(a, b), expected4);
        store(kvl::dot3_sse(a, b), expected3);
        for (int lane = 1; lane < 4; ++lane) {
            ASSERT_EQ(std::memcmp(&expected4[lane], &expected4[0], 4), 0);
            ASSERT_EQ(std::memcmp(&expected3[lane], &expected3[0], 4), 0);
        }
        for (const Forms& form : forms) {
            float got4[4], got3[4];
            store(form.dot4(a, b), got4);
            store(form.dot3(a, b), got3);
            ASSERT_EQ(std::memcmp(got4, expected4, sizeof got4), 0) << static_cast<int>(form.set);
            ASSERT_EQ(std::memcmp(got3, expected3, sizeof got3), 0) << static_cast<int>(form.set);
        }
    }
}

TEST(VectorRoutines, Dot3IgnoresTheFourthLane) {
    const __m128 a = _mm_setr_ps(1, 2, 3, std::numeric_limits<float>::quiet_NaN());
    const __m128 b = _mm_setr_ps(4, 5, 6, 7);
    float out[4];
    store(kvl::dot3_sse(a, b), out);
    EXPECT_EQ(out[0], 32.0f);
    store(kvl::dot4_sse(_mm_setr_ps(1, 2, 3, 4), b), out);
    EXPECT_EQ(out[3], 60.0f);
}

TEST(VectorRoutines, SelectionInstallsTheBestSupportedForms) {
    const kvl::VectorRoutines saved = kvl::vector_routines;
    EXPECT_EQ(saved.dot4, &kvl::dot4_sse);
    kvl::select_vector_routines(kvl::best_vector_instruction_set());
    const __m128 a = _mm_setr_ps(1, 2, 3, 4);
    float out[4];
    store(kvl::vector_routines.dot4(a, a), out);
    EXPECT_EQ(out[2], 30.0f);
    kvl::vector_routines = saved;
}

} // namespace
