// Mass unit records and bands: the packed rotation, the square-root
// estimate, the pool-size estimate and the band moves.
#include "scene/mass_units/mass_unit.h"

#include "korvelx/utility/error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>

namespace {

float float_of(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

TEST(MassUnitRotation, RandomUnitQuaternionsRoundTripWithinOneStep) {
    std::mt19937 random(7);
    std::normal_distribution<float> normal;
    // One 10-bit step of a stored component; the dropped (largest) one is
    // rebuilt from the other three and may carry their three steps.
    const float step = 1.5f / 1024.0f;
    for (int i = 0; i < 20000; ++i) {
        float q[4] = {normal(random), normal(random), normal(random), normal(random)};
        const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        for (float& c : q)
            c /= length;
        const uint32_t packed = mass_unit::pack_rotation({q[0], q[1], q[2], q[3]});
        const kvl::GQuat back = mass_unit::unpack_rotation(packed);
        // The same rotation: q or -q.
        const float sign = (back.x * q[0] + back.y * q[1] + back.z * q[2] + back.w * q[3]) < 0.0f ? -1.0f : 1.0f;
        const float b[4] = {back.x * sign, back.y * sign, back.z * sign, back.w * sign};
        for (uint32_t c = 0; c < 4; ++c) {
            const float bound = c == (packed & 3u) ? 3.0f * step : step * 1.0001f;
            ASSERT_NEAR(b[c], q[c], bound) << "quaternion " << i << " component " << c;
        }
    }
}

TEST(MassUnitRotation, PackedLayoutOfKnownRotations) {
    // Identity: w is the largest (index 3); x, y and z of 0 give
    // trunc(0.75 x 0.6666667 x 1024) = 512 each.
    EXPECT_EQ(mass_unit::pack_rotation({0, 0, 0, 1}), 3u | 512u << 2 | 512u << 12 | 512u << 22);
    // A negative largest component flips the others: -x largest with y 0.6.
    const uint32_t packed = mass_unit::pack_rotation({-0.8f, 0.6f, 0.0f, 0.0f});
    EXPECT_EQ(packed & 3u, 0u);
    EXPECT_EQ((packed >> 2) & 1023u, static_cast<uint32_t>((-0.6f + 0.75f) * 0.6666667f * 1024.0f));
    // Ties keep the earlier component.
    EXPECT_EQ(mass_unit::pack_rotation({0.5f, 0.5f, 0.5f, 0.5f}) & 3u, 0u);
}

TEST(MassUnitRotation, ComponentsOutsideTheRangeFailTheirCheck) {
    // Not a unit quaternion: x = 0.9 next to the larger w packs past 1023.
    try {
        mass_unit::pack_rotation({0.9f, 0.0f, 0.0f, 1.0f});
        FAIL() << "no check failed";
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_NE(std::string(error.what()).find("q1 < (1 << 10)"), std::string::npos) << error.what();
    }
}

TEST(MassUnitFastSqrt, MatchesTheBitFormula) {
    // ((bits - 0x3F800000) >> 1) + 0x3F800000, worked by hand.
    const struct {
        float x;
        uint32_t bits;
    } cases[] = {
        {1.0f, 0x3F800000u},     // 1
        {4.0f, 0x40000000u},     // 2
        {2.0f, 0x3FC00000u},     // 1.5
        {16.0f, 0x40800000u},    // 4
        {1e6f, 0x447A1200u},     // 0x49742400 -> 1000.28125
        {0.25f, 0xBF000000u},    // below 1 the subtraction wraps: -0.5
        {0.0f, 0x9FC00000u},     // wraps likewise
    };
    for (const auto& c : cases)
        EXPECT_EQ(mass_unit::fast_sqrt(c.x), float_of(c.bits)) << c.x;
    // The key: 0 within `in`, else the square of the estimated excess.
    EXPECT_EQ(mass_unit::distance_key(900.0f * 900.0f, 1e6f), 0.0f);
    const float excess = mass_unit::fast_sqrt(4e6f) - mass_unit::fast_sqrt(1e6f);
    EXPECT_EQ(mass_unit::distance_key(4e6f, 1e6f), excess * excess);
}

TEST(MassUnitRecord, APositionTooBigOrNotANumberThrows) {
    EXPECT_NO_THROW(MassUnit(kvl::Vector3(9.9e9f, -9.9e9f, 0.0f), kvl::GQuat(0, 0, 0, 1)));
    for (const kvl::Vector3& p : {kvl::Vector3(1e10f, 0, 0), kvl::Vector3(0, -2e10f, 0), kvl::Vector3(0, 0, NAN)}) {
        EXPECT_FALSE(mass_unit::position_fits(p));
        try {
            MassUnit record(p, kvl::GQuat(0, 0, 0, 1));
            FAIL() << "no throw";
        } catch (const kvl::ErrorWithCStack& error) {
            const std::string text = error.what();
            EXPECT_NE(text.find("_pos.norminf() < 1e+10"), std::string::npos) << text;
            EXPECT_NE(text.find("[MassUnit] Pos too big"), std::string::npos) << text;
        }
    }
    // Every new record starts far away, whatever key it is given.
    EXPECT_EQ(MassUnit(kvl::Vector3(), kvl::GQuat(0, 0, 0, 1), 5.0f)._distance_key, 1e12f);
}

TEST(MassUnitPoolSize, LargestCountAroundGreedyCentres) {
    EXPECT_EQ(mass_unit::estimate_pool_size({}, 1000.0f), 0u);
    // out 1000: a position farther than 300 from every centre so far is a
    // centre: 0, 400, 1300 and 5000. Within 1300: 0 counts 4, 400 counts 5,
    // 1300 counts 5 (0 lies exactly 1300 away), 5000 counts 1.
    const std::vector<kvl::Vector3> positions = {{0, 0, 0},    {100, 0, 0},  {400, 0, 0},
                                                 {1300, 0, 0}, {1600, 0, 0}, {5000, 0, 0}};
    EXPECT_EQ(mass_unit::estimate_pool_size(positions, 1000.0f), 5u);
}

class MassUnitBandsTest : public ::testing::Test {
protected:
    // n records at x = 0, 1, 2, ... in band 12.
    void fill(int n) {
        for (int i = 0; i < n; ++i)
            bands.push(MassUnit(kvl::Vector3(static_cast<float>(i), 0, 0), kvl::GQuat(0, 0, 0, 1)));
    }
    // Every band's range, as "first-end" texts joined by blanks.
    std::string ranges() const {
        std::string text;
        for (int i = 0; i < MassUnitBands::NUM_BANDS; ++i)
            text += (i ? " " : "") + std::to_string(bands.band(i).first) + "-" + std::to_string(bands.band(i).end);
        return text;
    }
    MassUnitBands bands;
};

TEST_F(MassUnitBandsTest, BandsStartEmptyWithTheirBounds) {
    EXPECT_EQ(ranges(), "0-0 0-0 0-0 0-0 0-0 0-0 0-0 0-0 0-0 0-0 0-0 0-0 0-0");
    const float bounds[13][2] = {{-1e19f, -1e19f}, {-1e19f, -1e19f}, {-1e19f, 200},  {200, 500},
                                 {500, 1000},      {1000, 2000},     {2000, 4000},   {4000, 8000},
                                 {8000, 16000},    {16000, 32000},   {32000, 64000}, {64000, 128000},
                                 {128000, 1e19f}};
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(bands.band(i).inner, bounds[i][0]) << i;
        EXPECT_EQ(bands.band(i).outer, bounds[i][1]) << i;
        EXPECT_EQ(bands.band(i).cursor, 0);
    }
}

TEST_F(MassUnitBandsTest, MovesTileTheVectorAndKeepEveryRecord) {
    fill(5);
    EXPECT_EQ(ranges(), "0-0 0-0 0-0 0-0 0-0 0-0 0-0 0-0 0-0 0-0 0-0 0-0 0-5");
    // Record x=3 to band 0: it ends at index 0, band 0 is 0..1.
    const int32_t at = bands.move_to_band(3, 12, 0);
    EXPECT_EQ(at, 0);
    EXPECT_EQ(bands.records()[0]._pos.x, 3.0f);
    EXPECT_EQ(ranges(), "0-1 1-1 1-1 1-1 1-1 1-1 1-1 1-1 1-1 1-1 1-1 1-1 1-5");
    // A key of 300 cm squared belongs to band 3 (200..500).
    bands.records()[4]._distance_key = 300.0f * 300.0f;
    const int32_t filed = bands.refile(4, 12);
    EXPECT_TRUE(bands.band(3).holds(filed));
    EXPECT_EQ(filed, 1);
    EXPECT_EQ(bands.records()[filed]._pos.x, 4.0f);
    EXPECT_EQ(ranges(), "0-1 1-1 1-1 1-2 2-2 2-2 2-2 2-2 2-2 2-2 2-2 2-2 2-5");
    // And back out with a far key.
    bands.records()[filed]._distance_key = 1e12f;
    EXPECT_TRUE(bands.band(12).holds(bands.refile(filed, 3)));
    // Remove x=3 from band 0: four records stay, every x but 3 once.
    bands.remove(0, 0);
    ASSERT_EQ(bands.records().size(), 4u);
    EXPECT_EQ(ranges(), "0-0 0-0 0-0 0-0 0-0 0-0 0-0 0-0 0-0 0-0 0-0 0-0 0-4");
    float sum = 0;
    for (const MassUnit& record : bands.records())
        sum += record._pos.x;
    EXPECT_EQ(sum, 0.0f + 1.0f + 2.0f + 4.0f);
    bands.clear();
    EXPECT_TRUE(bands.records().empty());
    EXPECT_EQ(ranges(), "0-0 0-0 0-0 0-0 0-0 0-0 0-0 0-0 0-0 0-0 0-0 0-0 0-0");
}

TEST_F(MassUnitBandsTest, ARecordOutsideTheNamedBandFailsTheCheck) {
    fill(2);
    const struct {
        std::function<void()> call;
        const char* check;
    } cases[] = {
        {[&] { bands.move_to_band(0, 3, 0); }, "unit >= from.begin() && unit < from.end()"},
        {[&] { bands.refile(1, 2); }, "unit >= from.begin() && unit < from.end()"},
        {[&] { bands.remove(0, 0); }, "unit >= b.begin() && unit < b.end()"},
        {[&] { bands.move_to_band(2, 12, 0); }, "unit >= from.begin() && unit < from.end()"},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << "no check failed: " << c.check;
        } catch (const kvl::ErrorWithCStack& error) {
            EXPECT_NE(std::string(error.what()).find(c.check), std::string::npos) << error.what();
        }
    }
    EXPECT_EQ(bands.records().size(), 2u);
}

} // namespace
