// The trail visualizer built from XML through the visualizer registry, over
// real billboard groups of an effect manager's set: the control points of a
// history laid out by hand (a straight trail whose curve tangents are a third
// of each piece runs at even speed, so every point's place and length is
// known), UV by fraction and by tiles, colour, opacity and width along the
// trail, the blended rotations, the description and the configure failures.
#include "visualizer_run.h"

#include "failure_text.h"

#include "korvelx/drawing/billboard_producer.h"
#include "korvelx/utility/maths/gquat.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

namespace effects_tng {
namespace trail_visualizer_test {
namespace {

using effect_test::VisualizerRun;
using testing::HasSubstr;

constexpr float half_pi = 1.57079632679f;

// The attributes every trail needs; an attribute given replaces the one of its name.
std::string trail(const std::string& attributes, const std::string& children = "") {
    const std::vector<std::pair<std::string, std::string>> required = {
        {"texture", "streak"},        {"color_input", "constant"}, {"color", "200 100 50"},
        {"opacity_input", "constant"}, {"opacity", "255"},          {"uv_size", "0.25 0.5"},
        {"uv_offset_input", "constant"}, {"uv_offset", "0.1 0.2"}, {"width_input", "constant"},
        {"width", "8"}};
    std::string kept;
    for (const auto& [name, value] : required)
        if (attributes.find(name + "=") != 0 && attributes.find(" " + name + "=") == std::string::npos)
            kept += name + "=\"" + value + "\" ";
    return "<visualizerstack><trail " + kept + attributes + ">" + children +
           R"(<color_multiplier_keys><k t="0" v="1 1 1"/></color_multiplier_keys>)"
           R"(<opacity_multiplier_keys><k t="0" v="1"/></opacity_multiplier_keys></trail></visualizerstack>)";
}

// Particle i's head at (0, 100 i, 0) and its history of `size` samples
// `spacing` cm apart along −x; each rotation turns z onto +x, so a curve
// tangent of a third of the piece lies on the line.
void lay_straight_history(VisualizerRun& run, int32_t particles, int32_t size, float spacing) {
    const kvl::GQuat z_onto_x = kvl::GQuat::from_axis_angle({0.0f, 1.0f, 0.0f}, half_pi);
    for (int32_t i = 0; i < particles; ++i) {
        for (int32_t k = 0; k <= size; ++k) {
            float* p = run.at(k == 0 ? POSITION : static_cast<Channel>(POSITION0 + k - 1), i);
            p[0] = -spacing * static_cast<float>(k);
            p[1] = 100.0f * static_cast<float>(i);
            p[2] = 0.0f;
            float* q = run.at(k == 0 ? WORLD_ROTATION : static_cast<Channel>(WORLD_ROTATION0 + k - 1), i);
            q[0] = z_onto_x.x;
            q[1] = z_onto_x.y;
            q[2] = z_onto_x.z;
            q[3] = z_onto_x.w;
        }
    }
}

TEST(TrailVisualizer, DescribesItsRecordsAndReadsItsHistory) {
    VisualizerRun run(trail(R"(size="3" tesselation="5" per_particle_age="true" width_input="channel")"), 2);
    const auto& visualizer = dynamic_cast<const TrailVisualizer&>(*run.op);
    // (5 + 1) × 3 + 1.
    EXPECT_EQ(visualizer.vertices_per_particle(), 19);
    const BillboardGroupDescription& d = visualizer.description();
    EXPECT_EQ(d.option, 19);
    EXPECT_EQ(d.billboard_type, TRAIL_NORMAL_LOCKED);
    const std::vector<std::pair<int32_t, int32_t>> layout = {{kvl::CT_FLOAT3, 40}, {kvl::CT_FLOAT3, 47},
                                                             {kvl::CT_FLOAT2, 49}, {kvl::CT_FLOAT2, 42},
                                                             {kvl::CT_FLOAT2, 43}, {kvl::CT_COLOR32, 5},
                                                             {kvl::CT_FLOAT1, 6}};
    EXPECT_EQ(d.channels, layout);
    const std::vector<Channel> reads = {POSITION,  WORLD_ROTATION,  POSITION0, WORLD_ROTATION0, POSITION1,
                                        WORLD_ROTATION1, POSITION2, WORLD_ROTATION2, AGE,   WIDTH};
    ASSERT_EQ(run.pattern.size(), reads.size());
    for (size_t i = 0; i < reads.size(); ++i) {
        EXPECT_EQ(run.pattern[i].component, reads[i]) << i;
        EXPECT_EQ(run.pattern[i].access, Accessor::READ) << i;
    }
    lay_straight_history(run, 2, 3, 30.0f);
    EXPECT_EQ(run.draw(0.0f, 4), 38);
    EXPECT_EQ(run.start, 4);

    VisualizerRun oriented(trail(R"(trail_type="oriented")"), 1);
    EXPECT_EQ(dynamic_cast<const TrailVisualizer&>(*oriented.op).description().billboard_type, TRAIL_ORIENTED);
    EXPECT_EQ(dynamic_cast<const TrailVisualizer&>(*oriented.op).description().channels[1],
              (std::pair<int32_t, int32_t>{kvl::CT_FLOAT3, 46}));
}

TEST(TrailVisualizer, AStraightHistoryGivesEvenlySpacedPointsWithTheirLengths) {
    // Three pieces of 150 cm, four points between samples: a point every 30 cm.
    VisualizerRun run(trail(R"(size="3" tesselation="4" curvature="0.33333333")"), 2);
    lay_straight_history(run, 2, 3, 150.0f);
    ASSERT_EQ(run.draw(0.0f), 2 * 16);
    for (int32_t i = 0; i < 2; ++i)
        for (int32_t j = 0; j < 16; ++j) {
            const int32_t v = 16 * i + j;
            EXPECT_NEAR(run.vertex<float>(kvl::CK_BILLBOARD_POSITION, v, 0), -30.0f * static_cast<float>(j), 1e-3f)
                << v;
            EXPECT_NEAR(run.vertex<float>(kvl::CK_BILLBOARD_POSITION, v, 1), 100.0f * static_cast<float>(i), 1e-3f);
            EXPECT_NEAR(run.vertex<float>(kvl::CK_BILLBOARD_POSITION, v, 2), 0.0f, 1e-3f);
            // By fraction of the 450 cm: u = j / 15 of the cell width after the offset.
            EXPECT_NEAR(run.vertex<float>(kvl::CK_BILLBOARD_UV_MIN, v, 0), j / 15.0f * 0.25f + 0.1f, 1e-5f) << v;
            EXPECT_FLOAT_EQ(run.vertex<float>(kvl::CK_BILLBOARD_UV_MIN, v, 1), 0.2f);
            // The last point looks one centimetre past itself.
            const float next = j == 15 ? (450.0f + 1.0f) / 450.0f : (j + 1) / 15.0f;
            EXPECT_NEAR(run.vertex<float>(kvl::CK_BILLBOARD_UV_MAX, v, 0), next * 0.25f + 0.1f, 1e-5f) << v;
            EXPECT_FLOAT_EQ(run.vertex<float>(kvl::CK_BILLBOARD_UV_MAX, v, 1), 0.7f);
            EXPECT_EQ(run.vertex<uint32_t>(kvl::CK_COLOR0, v), 0xFFC86432u);
            EXPECT_FLOAT_EQ(run.vertex<float>(kvl::CK_TRAIL_WIDTH, v), 8.0f);
            // Normal locked: row 2, the z axis turned onto +x.
            EXPECT_NEAR(run.vertex<float>(kvl::CK_BILLBOARD_NORMAL, v, 0), 1.0f, 1e-5f);
            EXPECT_NEAR(run.vertex<float>(kvl::CK_BILLBOARD_NORMAL, v, 2), 0.0f, 1e-5f);
        }
}

TEST(TrailVisualizer, TilesColourOpacityAndWidthFollowTheDistanceAlongTheTrail) {
    // 2 tiles a metre: 150 cm along the trail is 3 UV sizes. Over the 300 cm
    // the colour and opacity fall to nothing and the width grows from 10 to 40.
    VisualizerRun run(R"(<visualizerstack><trail texture="streak" color_input="constant" color="200 100 50" )"
                      R"(opacity_input="constant" opacity="200" uv_size="0.25 0.5" uv_offset_input="constant" )"
                      R"(uv_offset="0.1 0.2" width_input="keys" size="2" tesselation="4" curvature="0.33333333" )"
                      R"(tile_uv="true" tiles_per_meter="2">)"
                      R"(<color_multiplier_keys><k t="0" v="1 1 1"/><k t="300" v="0 0 0"/></color_multiplier_keys>)"
                      R"(<opacity_multiplier_keys><k t="0" v="1"/><k t="300" v="0"/></opacity_multiplier_keys>)"
                      R"(<width_keys><k t="0" v="10"/><k t="300" v="40"/></width_keys></trail></visualizerstack>)",
                      1);
    lay_straight_history(run, 1, 2, 150.0f);
    ASSERT_EQ(run.draw(0.0f), 11);
    struct Row {
        int32_t v;
        float uv;
        uint32_t argb;
        float width;
    };
    // Points every 30 cm; the colour bytes truncated.
    const Row rows[] = {
        {0, 0.1f, 0xC8C86432u, 10.0f},
        {5, 3.0f * 0.25f + 0.1f, 0x64643219u, 25.0f},
        {10, 6.0f * 0.25f + 0.1f, 0x00000000u, 40.0f},
    };
    for (const Row& row : rows) {
        EXPECT_NEAR(run.vertex<float>(kvl::CK_BILLBOARD_UV_MIN, row.v, 0), row.uv, 1e-4f) << row.v;
        EXPECT_NEAR(run.vertex<float>(kvl::CK_TRAIL_WIDTH, row.v), row.width, 1e-3f) << row.v;
        const uint32_t argb = run.vertex<uint32_t>(kvl::CK_COLOR0, row.v);
        for (int shift = 0; shift < 32; shift += 8)
            EXPECT_NEAR(static_cast<int>((argb >> shift) & 0xFFu), static_cast<int>((row.argb >> shift) & 0xFFu), 1)
                << row.v << " byte " << shift / 8;
    }
    // The point after 150 cm looks on to 180 cm: 3.6 sizes.
    EXPECT_NEAR(run.vertex<float>(kvl::CK_BILLBOARD_UV_MAX, 5, 0), 3.6f * 0.25f + 0.1f, 1e-4f);
}

TEST(TrailVisualizer, RotationsBetweenSamplesAreBlendedTheShorterWay) {
    // Oriented trails draw along row 1. The head is unturned, its history
    // sample turned 90° about z and stored with the opposite sign (the same
    // turn): the middle point stands at 45°, not somewhere through the
    // long way round.
    VisualizerRun run(trail(R"(size="1" tesselation="1" trail_type="oriented")"), 1);
    float* head = run.at(WORLD_ROTATION, 0);
    head[3] = 1.0f;
    run.at(POSITION0, 0)[0] = -100.0f;
    const kvl::GQuat turned = -kvl::GQuat::from_axis_angle({0.0f, 0.0f, 1.0f}, half_pi);
    float* q = run.at(WORLD_ROTATION0, 0);
    q[0] = turned.x;
    q[1] = turned.y;
    q[2] = turned.z;
    q[3] = turned.w;
    ASSERT_EQ(run.draw(0.0f), 3);
    const float expected[3][2] = {{0.0f, 1.0f}, {-std::sqrt(0.5f), std::sqrt(0.5f)}, {-1.0f, 0.0f}};
    for (int32_t v = 0; v < 3; ++v) {
        EXPECT_NEAR(run.vertex<float>(kvl::CK_BILLBOARD_AXIS_Y, v, 0), expected[v][0], 1e-5f) << v;
        EXPECT_NEAR(run.vertex<float>(kvl::CK_BILLBOARD_AXIS_Y, v, 1), expected[v][1], 1e-5f) << v;
        EXPECT_NEAR(run.vertex<float>(kvl::CK_BILLBOARD_AXIS_Y, v, 2), 0.0f, 1e-5f) << v;
    }
}

TEST(TrailVisualizer, ATrailOfNoLengthReadsItsLengthsAgainstOne) {
    // Every sample on one point: each fraction is 0 and the last point looks
    // one centimetre on, a whole cell; nothing is divided by 0.
    VisualizerRun run(trail(R"(size="2" tesselation="1")"), 1);
    for (Channel c : {WORLD_ROTATION, WORLD_ROTATION0, WORLD_ROTATION1})
        run.at(c, 0)[3] = 1.0f;
    ASSERT_EQ(run.draw(0.0f), 5);
    for (int32_t v = 0; v < 5; ++v) {
        EXPECT_FLOAT_EQ(run.vertex<float>(kvl::CK_BILLBOARD_UV_MIN, v, 0), 0.1f) << v;
        EXPECT_FLOAT_EQ(run.vertex<float>(kvl::CK_BILLBOARD_UV_MAX, v, 0), v == 4 ? 0.35f : 0.1f) << v;
    }
}

TEST(TrailVisualizer, BadConfigurationsDoNotLoad) {
    struct Row {
        std::string attributes;
        std::string message;
    };
    const Row rows[] = {
        {R"(size="0")", "Trail size must be at least 1"},
        {R"(tesselation="-1")", "Trail tesselation must be from 0 to 1000"},
        {R"(tesselation="1001")", "Trail tesselation must be from 0 to 1000"},
        {R"(width_input="keys")", "Failed finding keys for name width_keys"},
    };
    for (const Row& row : rows)
        EXPECT_THAT(kvl_test::failure_of([&] { VisualizerRun run(trail(row.attributes), 1); }), HasSubstr(row.message))
            << row.attributes;
    const std::string without_width = std::regex_replace(trail(""), std::regex(R"( width="8")"), "");
    EXPECT_THAT(kvl_test::failure_of([&] { VisualizerRun run(without_width, 1); }),
                HasSubstr("No width constant passed to trail visualizer"));
    // The multiplier curves are read always.
    const std::string without_multipliers =
        R"(<visualizerstack><trail texture="streak" color_input="constant" color="1 1 1" opacity_input="constant" )"
        R"(opacity="1" uv_size="1 1" uv_offset_input="constant" uv_offset="0 0" width_input="constant" width="1"/>)"
        R"(</visualizerstack>)";
    EXPECT_THAT(kvl_test::failure_of([&] { VisualizerRun run(without_multipliers, 1); }),
                HasSubstr("Failed finding keys for name color_multiplier_keys"));
}

} // namespace
} // namespace trail_visualizer_test
} // namespace effects_tng
