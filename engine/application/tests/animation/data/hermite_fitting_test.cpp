// Fitting sampled tracks to Hermite keys. Expected values come from the
// tracks' own formulas (a straight line at constant speed, a turn at a
// constant rate) and from the step keys written by hand.
#include "animation/data/hermite_fitting.h"
#include "animation/data/track_evaluation.h"

#include "korvelx/utility/memory/block_arena.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

namespace {

struct FitKey {
    float time;
    float x;
    bool step;
};

SampledPositionData* fit_sampled(kvl::BlockArena& arena, const std::vector<FitKey>& keys) {
    auto* track = create_track<SampledPositionData>(arena);
    track->keys.allocate(static_cast<uint32_t>(keys.size()), arena);
    for (uint32_t k = 0; k < keys.size(); ++k)
        track->keys[k] = SampledPositionKey{keys[k].time, {keys[k].x, 0, 0}, static_cast<uint8_t>(keys[k].step), {}};
    return track;
}

// 1 s sampled at 30 Hz: x = speed * t.
std::vector<FitKey> fit_line(float speed) {
    std::vector<FitKey> keys;
    for (int i = 0; i <= 30; ++i)
        keys.push_back({static_cast<float>(i) / 30.0f, speed * static_cast<float>(i) / 30.0f, false});
    return keys;
}

float fit_x(const HermitePositionData& track, float t) {
    kvl::Vector3 v(0, 0, 0);
    track.evaluate(v, t);
    return v.x;
}

TEST(HermiteFitting, AStraightLineGetsInnerKeysAndStaysWithinTheTolerance) {
    kvl::BlockArena arena(16384);
    const SampledPositionData* line = fit_sampled(arena, fit_line(100.0f));
    // Two keys alone would stray by about 4.8 cm from a 100 cm line.
    const HermitePositionData* fitted = fit_position_track(*line, 1.0f, arena);
    EXPECT_GT(fitted->keys.count(), 2u);
    EXPECT_LT(fitted->keys.count(), 31u);
    for (int i = 0; i <= 30; ++i) {
        const float t = static_cast<float>(i) / 30.0f;
        EXPECT_LE(std::fabs(fit_x(*fitted, t) - 100.0f * t), 1.0f) << t;
    }
    // A loose tolerance keeps the two ends.
    EXPECT_EQ(fit_position_track(*line, 5.0f, arena)->keys.count(), 2u);
}

TEST(HermiteFitting, StepsAndEdgeTracks) {
    struct Case {
        const char* what;
        std::vector<FitKey> keys;
        // Keys per time in the result.
        std::map<float, int> at;
    };
    const std::vector<Case> cases = {
        {"one key", {{0.0f, 5.0f, false}}, {{0.0f, 1}}},
        {"a step in the middle", {{0.0f, 0.0f, false}, {0.5f, 0.0f, false}, {0.5f, 100.0f, true}, {1.0f, 100.0f, false}},
         {{0.0f, 1}, {0.5f, 4}, {1.0f, 1}}},
        {"two steps at one time",
         {{0.0f, 0.0f, false}, {0.5f, 50.0f, true}, {0.5f, 100.0f, true}, {1.0f, 100.0f, false}},
         {{0.0f, 1}, {0.5f, 4}, {1.0f, 1}}},
        {"a step to the same value", {{0.0f, 0.0f, false}, {0.5f, 0.0f, true}, {1.0f, 0.0f, false}},
         {{0.0f, 1}, {0.5f, 2}, {1.0f, 1}}},
        {"flags of the ends count for nothing", {{0.0f, 0.0f, true}, {1.0f, 0.0f, true}}, {{0.0f, 1}, {1.0f, 1}}},
    };
    for (const Case& c : cases) {
        kvl::BlockArena arena(16384);
        const HermitePositionData* fitted = fit_position_track(*fit_sampled(arena, c.keys), 1000.0f, arena);
        std::map<float, int> at;
        for (uint32_t k = 0; k < fitted->keys.count(); ++k)
            ++at[fitted->keys[k].time];
        EXPECT_EQ(at, c.at) << c.what;
    }
    // The jump stays a jump: the old value just before, the new one at the step.
    kvl::BlockArena arena(16384);
    const HermitePositionData* fitted = fit_position_track(*fit_sampled(arena, cases[1].keys), 0.5f, arena);
    EXPECT_NEAR(fit_x(*fitted, 0.499f), 0.0f, 0.5f);
    EXPECT_EQ(fit_x(*fitted, 0.5f), 100.0f);
    const HermitePositionData* twice = fit_position_track(*fit_sampled(arena, cases[2].keys), 0.5f, arena);
    EXPECT_EQ(fit_x(*twice, 0.5f), 100.0f);
    EXPECT_NEAR(fit_x(*twice, 0.499f), 0.0f, 0.5f);
}

TEST(HermiteFitting, ToleranceZeroEndsWithEverySegmentShortOrExact) {
    kvl::BlockArena arena(16384);
    std::vector<FitKey> wave;
    for (int i = 0; i <= 60; ++i) {
        const float t = static_cast<float>(i) / 30.0f;
        wave.push_back({t, 50.0f * std::sin(3.0f * t), false});
    }
    const SampledPositionData* track = fit_sampled(arena, wave);
    const HermitePositionData* fitted = fit_position_track(*track, 0.0f, arena);
    std::vector<HermitePositionKey> keys(fitted->keys.data(), fitted->keys.data() + fitted->keys.count());
    ASSERT_GE(keys.size(), 2u);
    for (size_t i = 0; i + 1 < keys.size(); ++i) {
        const float span = keys[i + 1].time - keys[i].time;
        if (span >= 0.033333335f) {
            EXPECT_EQ(segment_error(*track, keys, keys[i].time, keys[i + 1].time), 0.0f) << keys[i].time;
        }
    }
    // Halving two seconds ends below 1/30 s after six splits: at most 2^6 segments.
    EXPECT_LE(keys.size(), 65u);
}

TEST(HermiteFitting, AConstantTurnStaysWithinItsRotationTolerance) {
    kvl::BlockArena arena(16384);
    auto* track = create_track<SampledRotationData>(arena);
    track->keys.allocate(31, arena);
    auto turn = [](float t) { return kvl::GQuat(0.0f, 0.0f, std::sin(1.5f * t), std::cos(1.5f * t)); };
    for (uint32_t k = 0; k <= 30; ++k) {
        const float t = static_cast<float>(k) / 30.0f;
        track->keys[k] = SampledRotationKey{t, turn(t), 0, {}};
    }
    const HermiteRotationData* fitted = fit_rotation_track(*track, 0.001f, arena);
    EXPECT_GT(fitted->keys.count(), 2u);
    EXPECT_LT(fitted->keys.count(), 31u);
    // Every key lies on the turn, and every segment measures within the
    // tolerance at its sample points (a little under 30 a second).
    std::vector<HermiteRotationKey> keys(fitted->keys.data(), fitted->keys.data() + fitted->keys.count());
    for (size_t i = 0; i < keys.size(); ++i) {
        const kvl::GQuat want = turn(keys[i].time);
        EXPECT_NEAR(std::fabs(keys[i].value.dot(want)), 1.0f, 1e-5f) << keys[i].time;
        if (i + 1 < keys.size()) {
            EXPECT_LE(segment_error(*track, keys, keys[i].time, keys[i + 1].time), 0.001f) << keys[i].time;
        }
    }
    // The two end keys alone miss the tolerance.
    const std::vector<HermiteRotationKey> ends = {{0.0f, turn(0.0f)}, {1.0f, turn(1.0f)}};
    EXPECT_GT(segment_error(*track, ends, 0.0f, 1.0f), 0.001f);
}

TEST(HermiteFitting, TheToleranceHoldsAtTheMeasuredPointsNotBetweenThem) {
    // 1 s at 60 Hz, still at 0 but for a 5 cm spike at one odd sample,
    // 15/60 s: the fitter measures a segment only at points 1/30 s apart and
    // never inside a segment shorter than that, so no tolerance sees the
    // spike and the fitted track misses it by all of it.
    kvl::BlockArena arena(16384);
    std::vector<FitKey> spiked;
    for (int i = 0; i <= 60; ++i)
        spiked.push_back({static_cast<float>(i) / 60.0f, i == 15 ? 5.0f : 0.0f, false});
    const SampledPositionData* sixty = fit_sampled(arena, spiked);
    for (float tolerance : {1.0f, 0.1f, 0.01f, 0.0f}) {
        const HermitePositionData* fitted = fit_position_track(*sixty, tolerance, arena);
        EXPECT_NEAR(fit_x(*fitted, 0.25f), 0.0f, 1e-3f) << tolerance;
        // Within the tolerance at every 1/30 s.
        for (int j = 0; j <= 30; ++j)
            EXPECT_LE(std::fabs(fit_x(*fitted, static_cast<float>(j) / 30.0f)), tolerance + 1e-3f) << tolerance;
    }
}

} // namespace
