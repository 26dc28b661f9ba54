// Keyframe tracks evaluated at chosen times against values worked out by hand
// from the keys, and the sampled tracks' cut.
#include "animation/data/tracks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using kvl::GQuat;
using kvl::Vector3;

struct HandPositionKey {
    float time;
    Vector3 value;
    bool step;
};

SampledPositionData* sampled_positions(kvl::BlockArena& arena, const std::vector<HandPositionKey>& keys) {
    auto* track = create_track<SampledPositionData>(arena);
    track->keys.allocate(static_cast<uint32_t>(keys.size()), arena);
    for (size_t i = 0; i < keys.size(); ++i) {
        track->keys[i].time = keys[i].time;
        track->keys[i].value = keys[i].value;
        track->keys[i].step = keys[i].step;
    }
    return track;
}

struct SampledCase {
    const char* what;
    std::vector<HandPositionKey> keys;
    float time;
    Vector3 expected;
};

class SampledPositionCases : public ::testing::TestWithParam<SampledCase> {};

TEST_P(SampledPositionCases, EvaluateToTheHandWorkedValue) {
    kvl::BlockArena arena(16384);
    const SampledCase& c = GetParam();
    SampledPositionData* track = sampled_positions(arena, c.keys);
    Vector3 out(99, 99, 99);
    track->evaluate(out, c.time);
    EXPECT_NEAR(out.x, c.expected.x, 1e-5f) << c.what;
    EXPECT_NEAR(out.y, c.expected.y, 1e-5f) << c.what;
    EXPECT_NEAR(out.z, c.expected.z, 1e-5f) << c.what;
}

const std::vector<HandPositionKey> three = {{1, {0, 0, 0}, false}, {2, {10, 20, 30}, false}, {4, {30, 0, 10}, false}};
const std::vector<HandPositionKey> jump = {{0, {0, 0, 0}, false}, {1, {10, 0, 0}, false}, {1, {50, 0, 0}, false},
                              {2, {60, 0, 0}, false}};
const std::vector<HandPositionKey> stepped = {{0, {0, 0, 0}, true}, {1, {10, 0, 0}, true}, {2, {20, 0, 0}, false}};

INSTANTIATE_TEST_SUITE_P(
    Table, SampledPositionCases,
    ::testing::Values(SampledCase{"one key at any time", {{3, {1, 2, 3}, true}}, -50, {1, 2, 3}},
                      SampledCase{"before the first key", three, -1, {0, 0, 0}},
                      SampledCase{"after the last key, no extrapolation", three, 9, {30, 0, 10}},
                      SampledCase{"exactly at the last key", three, 4, {30, 0, 10}},
                      SampledCase{"halfway in the first segment", three, 1.5f, {5, 10, 15}},
                      SampledCase{"a quarter into the second segment", three, 2.5f, {15, 15, 25}},
                      SampledCase{"just before equal times approaches the first", jump, 0.999f, {9.99f, 0, 0}},
                      SampledCase{"at equal times the second one", jump, 1, {50, 0, 0}},
                      SampledCase{"after equal times from the second", jump, 1.5f, {55, 0, 0}},
                      SampledCase{"a step key holds the earlier value", stepped, 0.9f, {0, 0, 0}},
                      SampledCase{"at the step key its value", stepped, 1, {10, 0, 0}},
                      SampledCase{"the earlier key's own step plays no part", stepped, 1.5f, {15, 0, 0}}));

TEST(SampledRotationTrack, StepAndTheShortArcBetweenOppositeSigns) {
    kvl::BlockArena arena(16384);
    auto* track = create_track<SampledRotationData>(arena);
    track->keys.allocate(3, arena);
    const float h = std::sqrt(0.5f);
    // Key 1 is the 90-degree turn about z written as -q; key 2 steps back to the identity.
    track->keys[0] = {0, GQuat(0, 0, 0, 1), 0, {}};
    track->keys[1] = {1, GQuat(0, 0, -h, -h), 0, {}};
    track->keys[2] = {2, GQuat(0, 0, 0, 1), 1, {}};
    GQuat out;
    track->evaluate(out, 0.5f);
    // 45 degrees about z, the short way: (0, 0, sin 22.5, cos 22.5).
    EXPECT_NEAR(out.z, 0.38268343f, 1e-5f);
    EXPECT_NEAR(out.w, 0.92387953f, 1e-5f);
    track->evaluate(out, 1.5f);
    EXPECT_NEAR(out.z, -h, 1e-6f);
    EXPECT_NEAR(out.w, -h, 1e-6f);
    EXPECT_FALSE(track->is_constant());
}

TEST(HermiteTrack, TwoKeysUseHalfTheDifferenceAsBothTangents) {
    kvl::BlockArena arena(16384);
    auto* track = create_track<HermitePositionData>(arena);
    track->keys.allocate(2, arena);
    track->keys[0] = {0, {0, 0, 0}};
    track->keys[1] = {2, {8, 0, 0}};
    // s = 0.25: h00 = 0.84375, h01 = 0.15625, h10 = 0.140625, h11 = -0.046875;
    // m0 = m1 = 4: 8 * 0.15625 + 4 * (0.140625 - 0.046875) = 1.625 (a line gives 2).
    Vector3 out;
    track->evaluate(out, 0.5f);
    EXPECT_NEAR(out.x, 1.625f, 1e-5f);
    track->evaluate(out, 1.0f);
    EXPECT_NEAR(out.x, 4.0f, 1e-5f);
    track->evaluate(out, 7.0f);
    EXPECT_EQ(out.x, 8.0f);
    EXPECT_FALSE(track->is_constant());
}

TEST(HermiteTrack, CatmullRomTangentsFromTheNeighbours) {
    kvl::BlockArena arena(16384);
    auto* track = create_track<HermitePositionData>(arena);
    track->keys.allocate(4, arena);
    track->keys[0] = {0, {0, 0, 0}};
    track->keys[1] = {1, {1, 0, 0}};
    track->keys[2] = {2, {4, 0, 0}};
    track->keys[3] = {3, {9, 0, 0}};
    // Segment (1, 2) at s = 0.5: m0 = (4 - 0) / 2 = 2, m1 = (9 - 1) / 2 = 4;
    // 1 * 0.5 + 2 * 0.125 + 4 * -0.125 + 4 * 0.5 = 2.25.
    Vector3 out;
    track->evaluate(out, 1.5f);
    EXPECT_NEAR(out.x, 2.25f, 1e-5f);
}

TEST(HermiteTrack, OppositeSignedRotationKeysDoNotSpinTheLongWay) {
    kvl::BlockArena arena(16384);
    auto* track = create_track<HermiteRotationData>(arena);
    track->keys.allocate(3, arena);
    const float h = std::sqrt(0.5f);
    track->keys[0] = {0, GQuat(0, 0, 0, 1)};
    track->keys[1] = {1, GQuat(0, 0, -h, -h)};
    track->keys[2] = {2, GQuat(0, 0, -1, 0)};
    GQuat out;
    for (float t : {0.25f, 0.5f, 0.75f, 1.5f}) {
        track->evaluate(out, t);
        // The turn about z grows with time: the angle 2 atan2(|z|, |w|) stays
        // within the neighbouring keys' angles, never past 180 degrees.
        const float angle = 2.0f * std::atan2(std::fabs(out.z), std::fabs(out.w));
        EXPECT_GT(angle, t < 1 ? 0.0f : 1.5707f) << t;
        EXPECT_LT(angle, t < 1 ? 1.5708f : 3.1416f) << t;
        EXPECT_NEAR(out.length(), 1.0f, 1e-5f);
        EXPECT_NEAR(out.x, 0.0f, 1e-6f);
    }
    track->evaluate(out, 0.5f);
    // Same sign as the hemisphere-aligned keys: -q1 = (0, 0, h, h), so z and w agree.
    EXPECT_GT(out.z * out.w, 0.0f);
}

TEST(Tracks, OneKeyIsConstantAndZeroKeysLeaveTheValue) {
    kvl::BlockArena arena(16384);
    SampledPositionData* one = sampled_positions(arena, {{0, {1, 2, 3}, true}});
    SampledPositionData* none = sampled_positions(arena, {});
    EXPECT_TRUE(one->is_constant());
    EXPECT_FALSE(none->is_constant());
    Vector3 out(7, 8, 9);
    none->evaluate(out, 1.0f);
    EXPECT_EQ(out, Vector3(7, 8, 9));
    auto* hermite = create_track<PackedHermiteRotationData>(arena);
    hermite->keys.allocate(0, arena);
    GQuat q(0.1f, 0.2f, 0.3f, 0.4f);
    hermite->evaluate(q, 0.5f);
    EXPECT_EQ(q, GQuat(0.1f, 0.2f, 0.3f, 0.4f));
}

TEST(SampledTrackCut, KeepsTheKeysAroundTheRangeAndMovesThemToZero) {
    kvl::BlockArena arena(16384);
    SampledPositionData* track =
        sampled_positions(arena, {{0, {0, 0, 0}, false}, {1, {10, 0, 0}, false}, {4, {40, 0, 0}, true},
                                  {5, {50, 0, 0}, false}});
    track->cut(2, 3);
    ASSERT_EQ(track->keys.count(), 2u);
    // The value at 2 is 10 (key 4 steps), at 3 also 10.
    EXPECT_EQ(track->keys[0].time, 0.0f);
    EXPECT_EQ(track->keys[0].value, Vector3(10, 0, 0));
    EXPECT_EQ(track->keys[0].step, 0);
    EXPECT_EQ(track->keys[1].time, 1.0f);
    EXPECT_EQ(track->keys[1].value, Vector3(10, 0, 0));
    EXPECT_EQ(track->keys[1].step, 1);
}

TEST(SampledTrackCut, LinearValuesAtTheCutEnds) {
    kvl::BlockArena arena(16384);
    SampledPositionData* track =
        sampled_positions(arena, {{0, {0, 0, 0}, false}, {1, {10, 0, 0}, false}, {4, {40, 0, 0}, false},
                                  {5, {50, 0, 0}, false}});
    track->cut(2, 3);
    ASSERT_EQ(track->keys.count(), 2u);
    EXPECT_EQ(track->keys[0].value, Vector3(20, 0, 0));
    EXPECT_EQ(track->keys[1].value, Vector3(30, 0, 0));
    Vector3 out;
    track->evaluate(out, 0.5f);
    EXPECT_NEAR(out.x, 25.0f, 1e-5f);
}

TEST(SampledTrackCut, AStartPastTheEndLeavesTheLastValueAtZero) {
    kvl::BlockArena arena(16384);
    auto* track = create_track<SampledRotationData>(arena);
    track->keys.allocate(3, arena);
    track->keys[0] = {0, GQuat(0, 0, 0, 1), 0, {}};
    track->keys[1] = {1, GQuat(1, 0, 0, 0), 0, {}};
    track->keys[2] = {2, GQuat(0, 1, 0, 0), 0, {}};
    track->cut(5, 6);
    ASSERT_EQ(track->keys.count(), 1u);
    EXPECT_EQ(track->keys[0].time, 0.0f);
    EXPECT_EQ(track->keys[0].value, GQuat(0, 1, 0, 0));
}

} // namespace
