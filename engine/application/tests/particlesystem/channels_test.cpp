// Channel names and layouts, the consistency rule over access patterns, the
// resolution of patterns into channel indices, and the particle store's
// record layout.
#include "particlesystem/channels.h"
#include "particlesystem/particles.h"

#include "failure_text.h"

#include "korvelx/utility/memory/heap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace effects_tng {
namespace {

using testing::HasSubstr;

// Sizes and alignments by hand from the value of each channel: four floats
// 16/16, one float 4/4, two floats 8/8, three colour floats 12 on 16.
TEST(ParticleChannels, NamesAndLayoutsOfEveryCode) {
    struct Row {
        int32_t code;
        const char* name;
        uint32_t size;
        uint32_t alignment;
    };
    const Row rows[] = {
        {0, "POSITION", 16, 16},         {1, "ROTATION", 16, 16},      {2, "WORLD_ROTATION", 16, 16},
        {3, "VELOCITY", 16, 16},         {4, "AGE", 4, 4},             {5, "SIZE", 8, 8},
        {6, "OPACITY", 4, 4},            {7, "COLOR", 12, 16},         {8, "ANGLE", 4, 4},
        {9, "ANGLE_VELOCITY", 4, 4},     {10, "UV_OFFSET", 8, 8},      {11, "LOCAL_POSITION", 16, 16},
        {12, "MULTIPLIER", 4, 4},        {13, "FAR_RANGE", 4, 4},      {14, "POSITION0", 16, 16},
        {24, "POSITION10", 16, 16},      {34, "POSITION20", 16, 16},   {36, "WORLD_ROTATION0", 16, 16},
        {43, "WORLD_ROTATION7", 16, 16}, {56, "WORLD_ROTATION20", 16, 16}, {57, "WIDTH", 4, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Channel channel = static_cast<Channel>(row.code);
        EXPECT_STREQ(channel_name(channel), row.name);
        EXPECT_EQ(channel_layout(channel).size, row.size);
        EXPECT_EQ(channel_layout(channel).alignment, row.alignment);
    }
    // The trail runs by their formula: k = code - 14 and code - 36.
    for (int32_t k = 0; k < TRAIL_POINTS; ++k) {
        EXPECT_EQ(channel_name(static_cast<Channel>(14 + k)), "POSITION" + std::to_string(k));
        EXPECT_EQ(channel_name(static_cast<Channel>(36 + k)), "WORLD_ROTATION" + std::to_string(k));
    }
}

TEST(ParticleChannels, UnknownCodesAndAccessKindsFailWithTheirTexts) {
    struct Row {
        std::string (*call)(int32_t);
        int32_t code;
        const char* message;
    };
    const auto name = [](int32_t c) { return std::string(channel_name(static_cast<Channel>(c))); };
    const auto layout = [](int32_t c) { return std::to_string(channel_layout(static_cast<Channel>(c)).size); };
    const auto access = [](int32_t c) { return std::string(access_name(static_cast<Accessor::Access>(c))); };
    const Row rows[] = {
        {+name, 35, "Programmer error"},
        {+layout, 35, "Programmer error"},
        {+name, 58, "Unhandled particle component enum"},
        {+name, -1, "Unhandled particle component enum"},
        {+layout, 58, "No size/alignment set for channel type"},
        {+layout, 1000, "No size/alignment set for channel type"},
        {+access, 6, "Unhandled Accessor enum"},
        {+access, -1, "Unhandled Accessor enum"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        EXPECT_THAT(kvl_test::error_text([&] { row.call(row.code); }), HasSubstr(row.message));
    }
    const char* names[] = {"READ", "WRITE", "READ_WRITE", "READ_WRITE_SOME", "WRITE_READ", "WRITE_SOME"};
    for (int32_t c = 0; c < 6; ++c)
        EXPECT_STREQ(access_name(static_cast<Accessor::Access>(c)), names[c]);
}

TEST(ParticleChannels, ConsistencyRuleOverPatterns) {
    using A = Accessor;
    struct Row {
        const char* what;
        A::Pattern pattern;
        bool consistent;
    };
    const Row rows[] = {
        {"empty", {}, true},
        {"some writes never count", {{A::WRITE_SOME, POSITION}, {A::READ, POSITION}}, false},
        {"write then read-write-some", {{A::WRITE, POSITION}, {A::READ_WRITE_SOME, POSITION}}, true},
        {"read alone", {{A::READ, AGE}}, false},
        {"read-write needs a write", {{A::READ_WRITE, AGE}}, false},
        {"write-read writes", {{A::WRITE_READ, AGE}, {A::READ, AGE}}, true},
        {"read before its write", {{A::READ, AGE}, {A::WRITE, AGE}}, false},
        {"another channel's write", {{A::WRITE, AGE}, {A::READ, SIZE}}, false},
        {"trail points are channels of their own",
         {{A::WRITE, POSITION0}, {A::READ, POSITION0}, {A::READ_WRITE, POSITION1}},
         false},
        {"a write-some after a write keeps it written",
         {{A::WRITE, COLOR}, {A::WRITE_SOME, COLOR}, {A::READ, COLOR}},
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(Accessor::consistent(row.pattern), row.consistent);
    }
}

TEST(ParticleChannels, ResolutionNumbersChannelsByFirstAppearanceAcrossStacks) {
    using A = Accessor;
    const A::Pattern initializer = {{A::WRITE, POSITION}, {A::WRITE, AGE}};
    const A::Pattern simulator = {{A::READ, AGE}, {A::READ_WRITE, POSITION}, {A::WRITE, VELOCITY}};
    const A::Pattern visualizer = {{A::READ, VELOCITY}, {A::READ, SIZE}, {A::READ, POSITION}, {A::READ, SIZE}};
    std::vector<Channel> channels;
    ChannelIndexMap map;
    std::vector<uint32_t> initializer_indices, simulator_indices, visualizer_indices;
    resolve_channels(initializer, channels, map, initializer_indices);
    resolve_channels(simulator, channels, map, simulator_indices);
    resolve_channels(visualizer, channels, map, visualizer_indices);
    EXPECT_EQ(channels, (std::vector<Channel>{POSITION, AGE, VELOCITY, SIZE}));
    EXPECT_EQ(initializer_indices, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(simulator_indices, (std::vector<uint32_t>{1, 0, 2}));
    EXPECT_EQ(visualizer_indices, (std::vector<uint32_t>{2, 3, 0, 3}));
}

// Offsets and strides worked out by hand: pad each column to its alignment,
// round the record to the largest alignment.
TEST(ParticleStore, RecordLayouts) {
    struct Row {
        std::vector<Channel> channels;
        std::vector<uint32_t> offsets;
        int32_t stride;
        uint32_t alignment;
    };
    const Row rows[] = {
        {{POSITION, AGE, SIZE}, {0, 16, 24}, 32, 16},
        {{AGE, POSITION, OPACITY}, {0, 16, 32}, 48, 16},
        {{COLOR, AGE}, {0, 12}, 16, 16},
        {{AGE}, {0}, 4, 4},
        {{AGE, SIZE}, {0, 8}, 16, 8},
        {{OPACITY, UV_OFFSET, WIDTH}, {0, 8, 16}, 24, 8},
        {{SIZE, COLOR}, {0, 16}, 32, 16},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.offsets));
        Particles particles(3, row.channels);
        EXPECT_EQ(particles.offsets, row.offsets);
        EXPECT_EQ(particles.stride, row.stride);
        EXPECT_EQ(particles.alignment, row.alignment);
        EXPECT_EQ(particles.count, 3);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(particles.data) % row.alignment, 0u);
        EXPECT_GE(kvl::allocation_size(particles.data), size_t(3 * row.stride));
    }
}

// A 4-byte channel ahead of the four-float ones: every record's four-float
// columns still lie on 16-byte boundaries, and a record's values written
// through one particle's addresses stay apart from its neighbours'.
TEST(ParticleStore, FourFloatColumnsAreAlignedInEveryRecordAndRecordsDoNotOverlap) {
    const std::vector<Channel> channels = {AGE, POSITION, OPACITY, VELOCITY, COLOR};
    Particles particles(257, channels);
    for (int32_t i = 0; i < particles.count; ++i) {
        for (uint32_t c : {1u, 3u, 4u})
            ASSERT_EQ(reinterpret_cast<uintptr_t>(particles.address(c, i)) % 16, 0u) << i << " " << c;
        const float age = float(i);
        const float position[4] = {float(i), float(i) + 0.25f, float(i) + 0.5f, 1.0f};
        const float opacity = -float(i);
        std::memcpy(particles.address(0, i), &age, 4);
        std::memcpy(particles.address(1, i), position, 16);
        std::memcpy(particles.address(2, i), &opacity, 4);
    }
    for (int32_t i = 0; i < particles.count; ++i) {
        float age = 0, opacity = 0, position[4] = {};
        std::memcpy(&age, particles.address(0, i), 4);
        std::memcpy(position, particles.address(1, i), 16);
        std::memcpy(&opacity, particles.address(2, i), 4);
        ASSERT_EQ(age, float(i));
        ASSERT_EQ(position[1], float(i) + 0.25f);
        ASSERT_EQ(position[3], 1.0f);
        ASSERT_EQ(opacity, -float(i));
    }
}

TEST(ParticleStore, NoParticlesStillOwnABlockAndAnEmptyListFails) {
    Particles none(0, {POSITION});
    EXPECT_EQ(none.count, 0);
    EXPECT_NE(none.data, nullptr);
    EXPECT_GE(kvl::allocation_size(none.data), 1u);
    EXPECT_EQ(none.stride, 16);

    EXPECT_THAT(kvl_test::error_text([] { Particles(4, {}); }),
                HasSubstr("components.size() != 0 Cannot create particles with empty component list"));
    EXPECT_THAT(kvl_test::error_text([] { Particles(4, {AGE, TRAIL_RUN_MARKER}); }),
                HasSubstr("Programmer error"));
    EXPECT_THAT(kvl_test::error_text([] { Particles(4, {AGE, static_cast<Channel>(58)}); }),
                HasSubstr("No size/alignment set for channel type"));
}

} // namespace
} // namespace effects_tng
