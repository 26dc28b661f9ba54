// The sample's save of frame 300 beside the save of the world loaded from it
// (frame 301), read by the test from the save format's own layout. A load
// puts each dynamic body on its packed state (whole centimetres, a 26-bit
// rotation) and its unit takes its pose from the body, so the two saves may
// differ only in the 28 raw pose bytes of each unit carried by a dynamic
// body, and there only by the packing's rounding.
#include "sample_world_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace sample_world_save_test {

using sample_world_test::SampleWorld;
namespace fs = std::filesystem;

// The save's quantisers: low, step.
constexpr float body_place_low = -100000.0f, body_place_step = 1.0f;
constexpr float quaternion_low = -0.72f, quaternion_step = 1.44f / 255.0f;

// Bits least significant first, each byte filled from its lowest free bit.
class SaveBits {
public:
    SaveBits(const std::string& bytes, size_t start) : _bytes(bytes), _bit(start * 8) {}
    uint32_t read(int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i, ++_bit) {
            if (_bit / 8 >= _bytes.size())
                throw std::runtime_error("packed block past the end of the save");
            value |= uint32_t((static_cast<uint8_t>(_bytes[_bit / 8]) >> (_bit % 8)) & 1u) << i;
        }
        return value;
    }
    // Passes over fields the test does not look at (some wider than a value holds).
    void skip(int count) {
        for (; count > 32; count -= 32)
            read(32);
        read(count);
    }
    // The first byte after every byte touched.
    size_t end() const { return (_bit + 7) / 8; }

private:
    const std::string& _bytes;
    size_t _bit;
};

struct SavedBody {
    bool enabled = false;
    uint32_t motion = 0;
    std::array<float, 3> position{};
    std::array<float, 4> rotation{};
};

struct SavedUnitRecord {
    size_t start = 0;
    // Where its 12 place bytes and 16 rotation bytes lie.
    size_t pose = 0;
    size_t end = 0;
    std::array<float, 3> position{};
    std::array<float, 4> rotation{};
    std::vector<SavedBody> bodies;
    bool has_script_table = false;

    // Carried by a dynamic body: one enabled body of motion type 1.
    bool dynamic() const {
        return std::any_of(bodies.begin(), bodies.end(), [](const SavedBody& b) { return b.enabled && b.motion == 1; });
    }
};

uint32_t u32_at(const std::string& bytes, size_t at) {
    if (at + 4 > bytes.size())
        throw std::runtime_error("save too short");
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// Smallest three: the index of the dropped component, then the other three.
std::array<float, 4> read_quaternion(SaveBits& bits) {
    const uint32_t dropped = bits.read(2);
    std::array<float, 4> q{};
    float sum = 0.0f;
    for (uint32_t i = 0; i < 4; ++i) {
        if (i == dropped)
            continue;
        q[i] = static_cast<float>(bits.read(8)) * quaternion_step + quaternion_low;
        sum += q[i] * q[i];
    }
    q[dropped] = std::sqrt(std::clamp(1.0f - sum, 0.0f, 1.0f));
    return q;
}

// Version 2, the string table's offset, the unit count, then the records:
// identity (4), name index (2), the packed block: place and rotation as 28
// raw bytes, then bits (enabled 1, mass unit 1, network id 12, unit id 16,
// constraints 7 + 1 each, bodies 7 + per body enabled 1, awake 1, motion 2
// and, enabled and of motion 1, place 3 x 18, rotation 26, velocity 3 x 11,
// angular velocity 3 x 10; has script table 1).
std::vector<SavedUnitRecord> read_unit_records(const std::string& bytes) {
    if (u32_at(bytes, 0) != 2)
        throw std::runtime_error("not a version 2 save");
    const uint32_t count = u32_at(bytes, 8);
    std::vector<SavedUnitRecord> records;
    size_t at = 12;
    for (uint32_t u = 0; u < count; ++u) {
        SavedUnitRecord record;
        record.start = at;
        record.pose = at + 6;
        if (record.pose + 28 > bytes.size())
            throw std::runtime_error("unit record past the end of the save");
        std::memcpy(record.position.data(), bytes.data() + record.pose, 12);
        std::memcpy(record.rotation.data(), bytes.data() + record.pose + 12, 16);
        SaveBits bits(bytes, record.pose + 28);
        bits.skip(1 + 1 + 12 + 16);
        bits.skip(static_cast<int>(bits.read(7)));
        const uint32_t body_count = bits.read(7);
        for (uint32_t b = 0; b < body_count; ++b) {
            SavedBody body;
            body.enabled = bits.read(1) == 1;
            bits.read(1);
            body.motion = bits.read(2);
            if (body.enabled && body.motion == 1) {
                for (float& c : body.position)
                    c = static_cast<float>(bits.read(18)) * body_place_step + body_place_low;
                body.rotation = read_quaternion(bits);
                bits.skip(3 * 11 + 3 * 10);
            }
            record.bodies.push_back(body);
        }
        record.has_script_table = bits.read(1) == 1;
        // A script table would need the script value reader; the sample's
        // units keep none.
        if (record.has_script_table)
            throw std::runtime_error("a unit record with a script table");
        record.end = at = bits.end();
        records.push_back(record);
    }
    return records;
}

// The largest difference of two quaternions' components, either sign of the
// second.
double quaternion_distance(const std::array<float, 4>& a, const std::array<float, 4>& b) {
    double same = 0.0, negated = 0.0;
    for (int i = 0; i < 4; ++i) {
        same = std::max(same, std::fabs(double(a[i]) - double(b[i])));
        negated = std::max(negated, std::fabs(double(a[i]) + double(b[i])));
    }
    return std::min(same, negated);
}

TEST_F(SampleWorld, TheLoadedWorldsSaveDiffersOnlyInTheRoundedPosesOfDynamicUnits) {
    run_sample(302);
    const fs::path first_file = saved("save1.sav"), second_file = saved("save3.sav");
    ASSERT_FALSE(first_file.empty()) << last_output;
    ASSERT_FALSE(second_file.empty()) << last_output;
    const std::string first = read_file(first_file), second = read_file(second_file);
    ASSERT_EQ(first.size(), second.size());

    const std::vector<SavedUnitRecord> units = read_unit_records(first);
    const std::vector<SavedUnitRecord> again = read_unit_records(second);
    ASSERT_EQ(units.size(), 13u);
    ASSERT_EQ(again.size(), units.size());
    // The ground is fixed; the eleven crates and the ball are dynamic.
    std::vector<bool> pose_may_differ(first.size(), false);
    int dynamic_units = 0;
    for (size_t u = 0; u < units.size(); ++u) {
        ASSERT_EQ(again[u].start, units[u].start) << u;
        ASSERT_EQ(again[u].end, units[u].end) << u;
        if (!units[u].dynamic())
            continue;
        ++dynamic_units;
        std::fill_n(pose_may_differ.begin() + static_cast<std::ptrdiff_t>(units[u].pose), 28, true);
    }
    EXPECT_EQ(dynamic_units, 12);

    for (size_t i = 0; i < first.size(); ++i) {
        if (!pose_may_differ[i]) {
            ASSERT_EQ(first[i], second[i]) << "byte " << i << " of " << first.size();
        }
    }

    // The loaded pose is the first save's packed body state: its place within
    // half a centimetre of the saved one; of its rotation three parts within
    // half a step and the rebuilt one, for these nearly upright units, within
    // a step.
    for (size_t u = 0; u < units.size(); ++u) {
        if (!units[u].dynamic())
            continue;
        const SavedBody& body = units[u].bodies.front();
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(again[u].position[k], units[u].position[k], body_place_step / 2 + 1e-3f) << u << " " << k;
            EXPECT_NEAR(again[u].position[k], body.position[k], 1e-3f) << u << " " << k;
        }
        EXPECT_LE(quaternion_distance(again[u].rotation, units[u].rotation), quaternion_step) << u;
        EXPECT_LE(quaternion_distance(again[u].rotation, body.rotation), 1e-4) << u;
    }
}

} // namespace sample_world_save_test
