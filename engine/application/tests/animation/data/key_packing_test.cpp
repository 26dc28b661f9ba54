// Packed key values against hand-computed bit patterns, and the track packers.
#include "animation/data/key_packing.h"
#include "animation/data/track_packing.h"

#include "korvelx/utility/error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using kvl::GQuat;
using kvl::Vector3;

struct PositionCase {
    float value;
    uint16_t packed;
    float decoded;
};

TEST(KeyPacking, PositionComponentsQuantiseAndDecode) {
    // 32.767 in single precision is 32.766998: 2000 of it truncate to 65533.
    const std::vector<PositionCase> cases = {
        {1000.0f, 65533, 999.9695f}, {-1000.0f, 0, -1000.0f}, {0.0f, 32766, -0.0305f}, {500.0f, 49150, 499.9847f}};
    for (const PositionCase& c : cases) {
        uint16_t packed[3];
        pack_position({c.value, c.value, c.value}, packed);
        EXPECT_EQ(packed[0], c.packed) << c.value;
        EXPECT_EQ(packed[2], c.packed) << c.value;
        const Vector3 decoded = unpack_position(packed);
        EXPECT_NEAR(decoded.y, c.decoded, 1e-4f) << c.value;
    }
    const uint16_t top[3] = {65534, 65535, 0};
    const Vector3 decoded = unpack_position(top);
    EXPECT_EQ(decoded.x, 1000.0f);
    EXPECT_NEAR(decoded.y, 1000.0305f, 1e-4f);
}

TEST(KeyPacking, PositionOutsideTheRangeFailsWithItsComponentsCheck) {
    struct Failure {
        Vector3 value;
        const char* expression;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Failure& f : {Failure{{1000.01f, 0, 0}, "v.x >= PACK_MIN && v.x <= PACK_MAX"},
                             Failure{{0, -1000.5f, 0}, "v.y >= PACK_MIN && v.y <= PACK_MAX"},
                             Failure{{0, 0, nan}, "v.z >= PACK_MIN && v.z <= PACK_MAX"}}) {
        uint16_t packed[3];
        try {
            pack_position(f.value, packed);
            ADD_FAILURE() << f.expression;
        } catch (const kvl::ErrorWithCStack& e) {
            const std::string text = e.what();
            EXPECT_EQ(text.rfind("engine/application/source/animation/animationdata:", 0), 0u) << text;
            EXPECT_NE(text.find(std::string(" ") + f.expression + " "), std::string::npos) << text;
        }
    }
}

struct RotationCase {
    GQuat value;
    uint32_t index;
    uint32_t fields[3];
    GQuat decoded;
};

TEST(KeyPacking, RotationWordsAndTheirDecoding) {
    const std::vector<RotationCase> cases = {
        {GQuat(0, 0, 0, 1), 3, {512, 512, 512}, GQuat(0, 0, 0, 1)},
        // Four equal squares: index 0, negated to +0.5 each: (1.25 * 2/3 * 1024) = 853.33.
        {GQuat(-0.5f, -0.5f, -0.5f, -0.5f), 0, {853, 853, 853}, GQuat(0.5015f, 0.4995f, 0.4995f, 0.4995f)},
        // y largest and negative: -z, -w, -x stored in that order; y decodes from the rest.
        {GQuat(0.1f, -0.9f, 0.0f, 0.3f), 1, {512, 307, 443}, GQuat(-0.1011f, 0.9485f, 0.0f, -0.3003f)},
    };
    for (const RotationCase& c : cases) {
        const uint32_t word = pack_rotation(c.value);
        EXPECT_EQ(word & 3, c.index);
        EXPECT_EQ((word >> 2) & 1023, c.fields[0]);
        EXPECT_EQ((word >> 12) & 1023, c.fields[1]);
        EXPECT_EQ(word >> 22, c.fields[2]);
        const GQuat decoded = unpack_rotation(word);
        EXPECT_NEAR(decoded.x, c.decoded.x, 2e-3f);
        EXPECT_NEAR(decoded.y, c.decoded.y, 2e-3f);
        EXPECT_NEAR(decoded.z, c.decoded.z, 2e-3f);
        EXPECT_NEAR(decoded.w, c.decoded.w, 2e-3f);
    }
    EXPECT_EQ(unpack_rotation(pack_rotation(GQuat(0, 0, 0, 1))), GQuat(0, 0, 0, 1));
}

// No packed rotation stores three components whose squares pass 1, but a
// damaged key can: the fourth is then 0, not the root of a negative.
TEST(KeyPacking, ADamagedRotationWordDecodesFinite) {
    const float top = 1023 * 0.00146484375f - 0.75f;
    for (uint32_t omitted = 0; omitted < 4; ++omitted) {
        const GQuat decoded = unpack_rotation(omitted | 1023u << 2 | 1023u << 12 | 1023u << 22);
        const float c[4] = {decoded.x, decoded.y, decoded.z, decoded.w};
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(c[i], i == omitted ? 0.0f : top) << omitted << " " << i;
    }
}

TEST(KeyPacking, RotationsFarFromUnitOrNotFiniteFailTheFieldChecks) {
    struct Failure {
        GQuat value;
        const char* expression;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const Failure& f : {Failure{GQuat(0, 2, 0, 3), "q2 < (1 << 10)"},  // stores x, y, z: y = 2 too big
                             Failure{GQuat(0, 0, -1, 3), "q3 < (1 << 10)"}, // z = -1 gives a negative n
                             Failure{GQuat(0, 0, 0, nan), "q3 < (1 << 10)"},
                             Failure{GQuat(inf, -inf, 0, 0), "q1 < (1 << 10)"},
                             Failure{GQuat(nan, nan, nan, nan), "q1 < (1 << 10)"}}) {
        try {
            (void)pack_rotation(f.value);
            ADD_FAILURE() << f.expression;
        } catch (const kvl::ErrorWithCStack& e) {
            EXPECT_NE(std::string(e.what()).find(std::string(" ") + f.expression + " "), std::string::npos)
                << e.what();
        }
    }
}

TEST(TrackPacking, PositionTracksPackUnlessAKeyIsOutOfRangeOrNotFinite) {
    kvl::BlockArena arena(16384);
    auto make = [&arena](float x) {
        auto* track = create_track<HermitePositionData>(arena);
        track->keys.allocate(2, arena);
        track->keys[0] = {0.0f, {0, 0, 0}};
        track->keys[1] = {1.5f, {x, -1000.0f, 1000.0f}};
        return track;
    };
    HermitePositionData* in_range = make(250.0f);
    PositionData* packed = pack_position_track(*in_range, arena);
    ASSERT_EQ(packed->type_id(), PackedHermitePositionData::TYPE_ID);
    const auto& keys = static_cast<PackedHermitePositionData*>(packed)->keys;
    ASSERT_EQ(keys.count(), 2u);
    EXPECT_EQ(keys[1].time, 1.5f);
    // 1250 * 32.766998 = 40958.75.
    EXPECT_EQ(keys[1].value[0], 40958);
    EXPECT_EQ(keys[1].value[1], 0);
    EXPECT_EQ(keys[1].value[2], 65533);
    for (float bad : {1000.01f, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()}) {
        HermitePositionData* track = make(bad);
        EXPECT_EQ(pack_position_track(*track, arena), track) << bad;
    }
}

TEST(TrackPacking, RotationTracksPackEveryKeyOrFail) {
    kvl::BlockArena arena(16384);
    auto* track = create_track<HermiteRotationData>(arena);
    track->keys.allocate(2, arena);
    track->keys[0] = {0.0f, GQuat(0, 0, 0, 1)};
    track->keys[1] = {2.0f, GQuat(-0.5f, -0.5f, -0.5f, -0.5f)};
    PackedHermiteRotationData* packed = pack_rotation_track(*track, arena);
    ASSERT_EQ(packed->keys.count(), 2u);
    EXPECT_EQ(packed->keys[0].value, 3u | 512u << 2 | 512u << 12 | 512u << 22);
    EXPECT_EQ(packed->keys[1].value, 0u | 853u << 2 | 853u << 12 | 853u << 22);
    EXPECT_EQ(packed->keys[1].time, 2.0f);
    track->keys[1].value = GQuat(0, 0, 0, std::numeric_limits<float>::quiet_NaN());
    EXPECT_THROW(pack_rotation_track(*track, arena), kvl::ErrorWithCStack);
}

} // namespace
