// The packed block of a saved unit: raw pose, flags and ids, constraint and
// body states, with the quantised values and their clamps.
#include "scene/saves/saved_unit_data.h"

#include "physics/bodies/body.h"

#include "korvelx/utility/packer/bit_packer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

struct Packed {
    std::array<uint8_t, SavedUnitData::PACKED_CAPACITY> bytes{};
    size_t size = 0;
};

Packed pack(const SavedUnitData& record, bool has_table = false) {
    Packed packed;
    kvl::BitPacker bits(packed.bytes.data(), packed.bytes.size());
    packed.size = record.pack(bits, has_table);
    return packed;
}

SavedUnitData unpacked(const Packed& packed, bool* has_table = nullptr, size_t* used = nullptr) {
    SavedUnitData record(nullptr);
    kvl::BitUnpacker bits(packed.bytes.data(), packed.size);
    const bool table = record.unpack(bits);
    if (has_table) *has_table = table;
    if (used) *used = bits.size();
    return record;
}

SavedUnitData::BodyState dynamic_body(const kvl::Vector3& position, const kvl::GQuat& rotation,
                                      const kvl::Vector3& velocity, const kvl::Vector3& angular) {
    SavedUnitData::BodyState body;
    body.position = position;
    body.rotation = rotation;
    body.velocity = velocity;
    body.angular_velocity = angular;
    body.enabled = true;
    body.awake = true;
    body.motion_type = ps3_name_collision::Body::DYNAMIC;
    return body;
}

TEST(SavedUnitDataPacking, AHandPackedRecord) {
    SavedUnitData record(nullptr);
    record.position = kvl::Vector3(1.0f, 2.0f, 3.0f);
    record.rotation = kvl::GQuat(0.0f, 0.0f, 0.0f, 1.0f);
    record.enabled = true;
    record.unit_id = 5;
    record.constraints = {true, false};
    const Packed packed = pack(record);
    // 28 raw bytes, then 47 bits: enabled 1, mass 0, network id 0 (12 bits),
    // unit id 6 (16 bits), count 2 (7 bits), 1, 0, count 0 (7 bits), no table.
    ASSERT_EQ(packed.size, 28u + 6u);
    const float raw[7] = {1, 2, 3, 0, 0, 0, 1};
    EXPECT_EQ(std::memcmp(packed.bytes.data(), raw, sizeof raw), 0);
    const uint8_t bits[6] = {0x01, 0x80, 0x01, 0x80, 0x20, 0x00};
    EXPECT_EQ(std::memcmp(packed.bytes.data() + 28, bits, 6), 0);
}

TEST(SavedUnitDataPacking, ValuesComeBackWithinTheirSteps) {
    SavedUnitData record(nullptr);
    record.position = kvl::Vector3(-12.375f, 1e6f, 0.1f);
    record.rotation = kvl::GQuat(0.1f, 0.2f, 0.3f, 0.927362f);
    record.enabled = false;
    record.mass_unit = true;
    record.network_id = 17;
    record.unit_id = 65534;
    record.constraints = {false, true, true};
    const float h = std::sqrt(0.5f);
    record.bodies = {dynamic_body({1234.4f, -99999.6f, 0.26f}, {0.5f, -0.5f, 0.5f, 0.5f}, {-123.0f, 9994.0f, 4.9f},
                                  {-1.23f, 39.96f, 0.04f}),
                     dynamic_body({0, 0, 0}, {0.0f, h, 0.0f, -h}, {}, {})};
    SavedUnitData::BodyState keyframed;
    keyframed.enabled = true;
    keyframed.motion_type = ps3_name_collision::Body::KEYFRAMED;
    keyframed.position = kvl::Vector3(5, 5, 5);
    record.bodies.push_back(keyframed);
    SavedUnitData::BodyState off = record.bodies[0];
    off.enabled = false;
    off.awake = false;
    record.bodies.push_back(off);

    const Packed packed = pack(record, true);
    bool table = false;
    size_t used = 0;
    const SavedUnitData back = unpacked(packed, &table, &used);
    EXPECT_TRUE(table);
    EXPECT_EQ(used, packed.size);
    // The unit's own pose and ids are exact.
    EXPECT_EQ(back.position.y, 1e6f);
    EXPECT_EQ(back.position.x, -12.375f);
    EXPECT_EQ(back.rotation.w, 0.927362f);
    EXPECT_FALSE(back.enabled);
    EXPECT_TRUE(back.mass_unit);
    EXPECT_EQ(back.network_id, 17);
    EXPECT_EQ(back.unit_id, 65534);
    EXPECT_EQ(back.constraints, (std::vector<bool>{false, true, true}));
    ASSERT_EQ(back.bodies.size(), 4u);
    for (size_t i = 0; i < 2; ++i) {
        const auto& want = record.bodies[i];
        const auto& got = back.bodies[i];
        EXPECT_TRUE(got.enabled && got.awake) << i;
        EXPECT_EQ(got.motion_type, 1);
        for (int c = 0; c < 3; ++c) {
            EXPECT_LE(std::fabs((&got.position.x)[c] - (&want.position.x)[c]), 0.5f) << i << c;
            EXPECT_LE(std::fabs((&got.velocity.x)[c] - (&want.velocity.x)[c]), 5.0f) << i << c;
            EXPECT_LE(std::fabs((&got.angular_velocity.x)[c] - (&want.angular_velocity.x)[c]), 0.05f + 1e-5f) << i << c;
        }
        // q and -q are one rotation: compare up to the sign.
        const float dot = got.rotation.x * want.rotation.x + got.rotation.y * want.rotation.y +
                          got.rotation.z * want.rotation.z + got.rotation.w * want.rotation.w;
        const float sign = dot < 0.0f ? -1.0f : 1.0f;
        const float* g = &got.rotation.x;
        const float* w = &want.rotation.x;
        for (int c = 0; c < 4; ++c)
            EXPECT_LE(std::fabs(sign * g[c] - w[c]), 1.44f / 510.0f + 1e-4f) << i << c;
    }
    // Keyframed and disabled bodies carry no pose.
    EXPECT_EQ(back.bodies[2].motion_type, 2);
    EXPECT_EQ(back.bodies[2].position, kvl::Vector3(0, 0, 0));
    EXPECT_FALSE(back.bodies[3].enabled);
    EXPECT_FALSE(back.bodies[3].awake);
    EXPECT_EQ(back.bodies[3].position, kvl::Vector3(0, 0, 0));
}

TEST(SavedUnitDataPacking, ValuesOutsideTheirRangesAreClamped) {
    SavedUnitData record(nullptr);
    record.network_id = 5000;
    record.unit_id = -1;
    record.bodies = {dynamic_body({150000.0f, -1e9f, 100000.0f}, {0.0f, 0.0f, 0.0f, -1.0f}, {20000.0f, -20000.0f, 0},
                                  {100.0f, -100.0f, 0})};
    const SavedUnitData back = unpacked(pack(record));
    EXPECT_EQ(back.network_id, 4094);
    EXPECT_EQ(back.unit_id, -1);
    const auto& body = back.bodies.at(0);
    EXPECT_EQ(body.position, kvl::Vector3(100000.0f, -100000.0f, 100000.0f));
    EXPECT_EQ(body.velocity, kvl::Vector3(10000.0f, -10000.0f, 0.0f));
    EXPECT_NEAR(body.angular_velocity.x, 40.0f, 1e-4f);
    EXPECT_NEAR(body.angular_velocity.y, -40.0f, 1e-4f);
    // (0, 0, 0, -1): index 3 and, after the negation, three components of
    // step 128, which is not zero.
    EXPECT_NEAR(body.rotation.x, 0.0028235f, 1e-6f);
    EXPECT_NEAR(body.rotation.y, 0.0028235f, 1e-6f);
    EXPECT_NEAR(body.rotation.z, 0.0028235f, 1e-6f);
    EXPECT_NEAR(body.rotation.w, 0.999988f, 1e-6f);
}

TEST(SavedUnitDataPacking, CountsStopAt127AndTheStatesAgree) {
    SavedUnitData record(nullptr);
    record.constraints.assign(130, true);
    SavedUnitData::BodyState idle;
    idle.motion_type = 3;
    record.bodies.assign(200, idle);
    bool table = true;
    size_t used = 0;
    const Packed packed = pack(record, false);
    const SavedUnitData back = unpacked(packed, &table, &used);
    EXPECT_EQ(back.constraints.size(), 127u);
    EXPECT_EQ(back.bodies.size(), 127u);
    EXPECT_EQ(back.bodies[126].motion_type, 3);
    EXPECT_FALSE(table);
    EXPECT_EQ(used, packed.size);
}

} // namespace
