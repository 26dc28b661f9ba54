// The billboard visualizer built from XML through the visualizer registry,
// reserving and filling real billboard groups of an effect manager's sets:
// the vertex records it writes (compaction of invisible particles, colour
// and opacity bytes, orientation data, UV rectangles), the description that
// picks its group, its margin, its failures.
#include "effect_fixture.h"
#include "visualizer_run.h"

#include "particlesystem/billboard_groups.h"
#include "particlesystem/operator_creators.h"
#include "particlesystem/visualizers.h"

#include "failure_text.h"

#include "korvelx/drawing/billboard_producer.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/scene/light_intensity_db.h"
#include "korvelx/script/binding/variant_map.h"
#include "korvelx/utility/maths/gquat.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace effects_tng {
namespace billboard_visualizer_test {
namespace {

using effect_test::make_manager;
using effect_test::VisualizerRun;
using effect_test::parse_node;
using testing::HasSubstr;

// The attributes every billboard needs, before the ones a test gives.
std::string billboard(const std::string& attributes, const std::string& children = "",
                      const std::string& required = R"(texture="smoke" size_input="constant" size="4" )"
                                                    R"(color_input="constant" color="255 255 255" )"
                                                    R"(opacity_input="constant" opacity="255" )"
                                                    R"(rotation_input="constant" rotation="0" )"
                                                    R"(uv_size="1 1" uv_offset_input="constant" uv_offset="0 0" )") {
    // An attribute given replaces the required one of its name.
    std::string kept;
    for (size_t at = 0; at < required.size();) {
        const size_t equals = required.find('=', at);
        const size_t end = required.find('"', required.find('"', equals) + 1) + 1;
        const std::string name = required.substr(at, equals - at);
        if (attributes.find(name + "=") != 0 && attributes.find(" " + name + "=") == std::string::npos)
            kept += required.substr(at, end - at) + " ";
        at = required.find_first_not_of(' ', end);
    }
    return "<visualizerstack><billboard " + kept + attributes + ">" + children + "</billboard></visualizerstack>";
}

TEST(BillboardVisualizer, InvisibleParticlesTakeNoVertexAndTheRestPackFromTheStart) {
    VisualizerRun run(billboard(R"(opacity_input="channel")"), 10);
    for (int32_t i = 0; i < 10; ++i) {
        run.at(POSITION, i)[0] = static_cast<float>(i);
        *run.at(OPACITY, i) = (i == 2 || i == 5 || i == 9) ? 0.0f : 200.0f;
    }
    // Another user holds the group's first 4 vertices.
    EXPECT_EQ(run.draw(0.0f, 4), 7);
    EXPECT_EQ(run.start, 4);
    const float expected[] = {0, 1, 3, 4, 6, 7, 8};
    for (int32_t v = 0; v < 7; ++v) {
        EXPECT_EQ(run.vertex<float>(kvl::CK_BILLBOARD_POSITION, v), expected[v]) << v;
        EXPECT_EQ(run.vertex<uint32_t>(kvl::CK_COLOR0, v), 0xC8FFFFFFu) << v;
        EXPECT_EQ(run.vertex<float>(kvl::CK_BILLBOARD_PIVOT, v), 0.5f);
        EXPECT_EQ(run.vertex<float>(kvl::CK_BILLBOARD_UV_MAX, v, 1), 1.0f);
    }
}

TEST(BillboardVisualizer, ColourAndOpacityBytesWrapOrClampByMode) {
    // Keys give the low eight bits (300 → 44, 256 → 0); scaled channels clamp
    // the product to 255.
    struct Row {
        std::string attributes;
        std::string children;
        float color_channel;
        float opacity_channel;
        int32_t written;
        uint32_t argb;
    };
    const std::string red_keys = R"(<color_keys><k t="0" v="300 20 1"/></color_keys>)";
    const std::string one = R"(<color_scale_keys><k t="0" v="1 1 1"/></color_scale_keys>)";
    const std::string opacity_one = R"(<opacity_scale_keys><k t="0" v="1"/></opacity_scale_keys>)";
    const Row rows[] = {
        {R"(opacity_input="channel")", "", 0, 256, 0, 0},
        {R"(opacity_input="scaled_channel")", opacity_one, 0, 256, 1, 0xFFFFFFFFu},
        {R"(opacity_input="channel")", "", 0, 300, 1, 0x2CFFFFFFu},
        {R"(color_input="keys")", red_keys, 0, 0, 1, 0xFF2C1401u},
        {R"(color_input="scaled_channel")", one, 300, 0, 1, 0xFFFFFFFFu},
        {R"(color_input="channel")", "", 300, 0, 1, 0xFF2C2C2Cu},
        {R"(opacity_input="keys")", R"(<opacity_keys><k t="0" v="0"/><k t="1" v="100"/></opacity_keys>)", 0, 0, 1,
         0x32FFFFFFu},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.attributes + row.children);
        VisualizerRun run(billboard(row.attributes, row.children), 1);
        if (run.map.count(COLOR))
            for (int c = 0; c < 3; ++c)
                run.at(COLOR, 0)[c] = row.color_channel;
        if (run.map.count(OPACITY))
            *run.at(OPACITY, 0) = row.opacity_channel;
        ASSERT_EQ(run.draw(0.5f), row.written);
        if (row.written) {
            EXPECT_EQ(run.vertex<uint32_t>(kvl::CK_COLOR0, 0), row.argb);
        }
    }
}

TEST(BillboardVisualizer, MarginsFollowTheSizeAndThePivot) {
    struct Row {
        std::string attributes;
        std::string required;
        float margin;
    };
    const std::string rest = R"(texture="t" color_input="constant" color="1 1 1" opacity_input="constant" )"
                             R"(opacity="255" rotation_input="constant" rotation="0" uv_size="1" )"
                             R"(uv_offset_input="constant" uv_offset="0" )";
    const float half_diagonal = std::sqrt(3125.0f);
    const Row rows[] = {
        {R"(size_input="constant" size="100 50" origo="0.5")", rest, half_diagonal},
        {R"(size_input="constant" size="100 50" origo="0 0")", rest, 2.0f * half_diagonal},
        {R"(size_input="channel")", rest, 100.0f},
        {R"(size_input="scaled_channel")", rest, 100.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.attributes);
        std::string children;
        if (row.attributes.find("scaled") != std::string::npos)
            children = R"(<size_scale_keys><k t="0" v="1"/></size_scale_keys>)";
        VisualizerRun run(billboard(row.attributes, children, row.required), 1);
        EXPECT_NEAR(run.op->bounding_margin(), row.margin, 1e-3f);
    }
    // Keys: the largest of their rectangles.
    VisualizerRun keys(billboard(R"(size_input="keys")", R"(<size_keys><k t="0" v="2"/><k t="1" v="100 50"/></size_keys>)",
                                 rest),
                       1);
    EXPECT_NEAR(keys.op->bounding_margin(), half_diagonal, 1e-3f);
}

TEST(BillboardVisualizer, TheDescriptionPicksTheGroup) {
    // An effect template blends normally whatever "blend_mode" says.
    VisualizerRun smoke(billboard(R"(render_template="effect_smoke" blend_mode="add")"), 1);
    const auto& description = dynamic_cast<BillboardVisualizer&>(*smoke.op).description();
    EXPECT_EQ(description.blend_mode, BLEND_NORMAL);
    EXPECT_EQ(description.render_template.to_string(), "effect_smoke");
    VisualizerRun added(billboard(R"(blend_mode="add")"), 1);
    EXPECT_EQ(dynamic_cast<BillboardVisualizer&>(*added.op).description().blend_mode, BLEND_ADD);

    // "Halo" is the plain template: one group for both. A different fade
    // is a different group.
    auto manager = make_manager(false);
    CreationContext context;
    context.manager = manager.get();
    const auto halo = create_visualizer(parse_node(billboard(R"(render_template="Halo")")), context);
    const auto plain = create_visualizer(parse_node(billboard(R"(render_template="VertexColorTextured")")), context);
    CreationContext faded = context;
    faded.fade_out_start = 500.0f;
    const auto other = create_visualizer(parse_node(billboard("")), faded);
    const auto groups_of = [](const std::unique_ptr<Visualizer>& v) {
        return dynamic_cast<const BillboardVisualizer&>(*v).groups();
    };
    EXPECT_EQ(dynamic_cast<const BillboardVisualizer&>(*halo).description().render_template.to_string(),
              "VertexColorTextured");
    EXPECT_EQ(groups_of(halo), groups_of(plain));
    EXPECT_EQ(groups_of(halo)[0]->reference_count(), 2);
    EXPECT_NE(groups_of(other)[0], groups_of(plain)[0]);
    EXPECT_EQ(groups_of(halo).size(), 2u);
}

TEST(BillboardVisualizer, TypesReadTheirRotationChannelAndWriteTheirAxes) {
    struct Row {
        const char* attributes;
        std::vector<Channel> reads;
        std::vector<uint32_t> keys;
    };
    const std::vector<uint32_t> common = {40, 41, 42, 43, 48, 5, 6};
    const auto with = [&](std::vector<uint32_t> more) {
        std::vector<uint32_t> keys = common;
        keys.insert(keys.end(), more.begin(), more.end());
        return keys;
    };
    const Row rows[] = {
        {R"(billboard_type="normal_facing")", {POSITION, WORLD_ROTATION}, with({44, 47})},
        {R"(billboard_type="normal_facing" rotation_channel="rotation")", {POSITION, ROTATION}, with({44, 47})},
        {R"(billboard_type="normal_locked")", {POSITION, WORLD_ROTATION}, with({44, 47})},
        {R"(billboard_type="screen_aligned" rotation_channel="rotation")", {POSITION}, with({44})},
        {"", {POSITION}, with({44})},
        {R"(billboard_type="rotation_aligned")", {POSITION, WORLD_ROTATION}, with({45, 46})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.attributes);
        VisualizerRun run(billboard(row.attributes), 1);
        std::vector<Channel> reads;
        for (const auto& pair : run.pattern) {
            EXPECT_EQ(pair.access, Accessor::READ);
            reads.push_back(pair.component);
        }
        EXPECT_EQ(reads, row.reads);
        std::vector<uint32_t> keys;
        for (const auto& [type, key] : dynamic_cast<BillboardVisualizer&>(*run.op).description().channels)
            keys.push_back(static_cast<uint32_t>(key));
        EXPECT_EQ(keys, row.keys);
    }
}

TEST(BillboardVisualizer, RotationAlignedAxesTurnAboutTheRotationAxis) {
    // The particle turned a quarter about x: rows (1, 0, 0), (0, 0, 1),
    // (0, −1, 0). At angle 0 the axes are its rows 0 and 1; a quarter turn
    // about z makes the first axis its row 1 and the second minus its row 0.
    const float h = std::sqrt(0.5f);
    struct Row {
        const char* rotation;
        float first[3];
        float second[3];
    };
    const Row rows[] = {{"0", {1, 0, 0}, {0, 0, 1}}, {"1.5707964", {0, 0, 1}, {-1, 0, 0}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rotation);
        const std::string required = std::string(R"(texture="t" size_input="constant" size="4" )") +
                                     R"(color_input="constant" color="1 1 1" opacity_input="constant" opacity="9" )" +
                                     R"(rotation_input="constant" rotation=")" + row.rotation + R"(" )" +
                                     R"(uv_size="1" uv_offset_input="constant" uv_offset="0" )";
        VisualizerRun run(billboard(R"(billboard_type="rotation_aligned")", "", required), 1);
        float* q = run.at(WORLD_ROTATION, 0);
        q[0] = h;
        q[3] = h;
        ASSERT_EQ(run.draw(0.0f), 1);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(run.vertex<float>(kvl::CK_BILLBOARD_AXIS_X, 0, c), row.first[c], 1e-6f) << c;
            EXPECT_NEAR(run.vertex<float>(kvl::CK_BILLBOARD_AXIS_Y, 0, c), row.second[c], 1e-6f) << c;
        }
    }
    // A normal-facing billboard writes its angle and the particle's z row.
    VisualizerRun normal(billboard(R"(billboard_type="normal_facing" rotation_channel="rotation")"), 1);
    float* q = normal.at(ROTATION, 0);
    q[0] = h;
    q[3] = h;
    ASSERT_EQ(normal.draw(0.0f), 1);
    EXPECT_NEAR(normal.vertex<float>(kvl::CK_BILLBOARD_NORMAL, 0, 1), -1.0f, 1e-6f);
    EXPECT_EQ(normal.vertex<float>(kvl::CK_BILLBOARD_ANGLE, 0), 0.0f);
}

TEST(BillboardVisualizer, FrameAnimationStepsThroughTheAtlasByTime) {
    // Cells of a quarter; four frames at 10 per second from (0.25, 0.5).
    const auto animated = [](const char* primary) {
        return std::string(R"(texture="t" size_input="constant" size="4" color_input="constant" color="1 1 1" )") +
               R"(opacity_input="constant" opacity="255" rotation_input="constant" rotation="0" )" +
               R"(uv_size="0.25" uv_offset_input="keys" frame_start="0.25 0.5" primary_step_direction=")" + primary +
               R"(" secondary_step_direction="+y" num_frames="4" fps="10" loop="true" )";
    };
    struct Row {
        const char* primary;
        float time;
        float u;
    };
    // "+z" is no direction: every frame shows the start cell.
    const Row rows[] = {{"+x", 0.0f, 0.25f}, {"+x", 0.15f, 0.5f}, {"+x", 0.25f, 0.75f},
                        {"+z", 0.0f, 0.25f}, {"+z", 0.15f, 0.25f}, {"+z", 0.35f, 0.25f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.primary << " " << row.time);
        VisualizerRun run(billboard("", "", animated(row.primary)), 1);
        ASSERT_EQ(run.draw(row.time), 1);
        EXPECT_FLOAT_EQ(run.vertex<float>(kvl::CK_BILLBOARD_UV_MIN, 0, 0), row.u);
        EXPECT_FLOAT_EQ(run.vertex<float>(kvl::CK_BILLBOARD_UV_MIN, 0, 1), 0.5f);
        EXPECT_FLOAT_EQ(run.vertex<float>(kvl::CK_BILLBOARD_UV_MAX, 0, 0), row.u + 0.25f);
        EXPECT_FLOAT_EQ(run.vertex<float>(kvl::CK_BILLBOARD_UV_MAX, 0, 1), 0.75f);
    }
}

TEST(BillboardVisualizer, IntensityComesFromTheLightTableElseTheHdrScale) {
    ASSERT_EQ(kvl::LightIntensityDB::instance(), nullptr);
    ASSERT_EQ(kvl::RenderingEnvironment::instance(), nullptr);
    kvl::RenderingEnvironment environment(false);
    environment.render_settings->emplace(kvl::idstring("effect_hdr_scale"), kvl::Variant(3.0f));
    kvl::LightIntensityDB table(2.0f);
    table.set(kvl::idstring("sun"), 5.0f, 1.0f);
    struct Row {
        const char* attributes;
        float intensity;
    };
    for (const Row& row : {Row{R"(intensity="sun")", 10.0f}, Row{R"(intensity="moon")", 6.0f}, Row{"", 6.0f}}) {
        SCOPED_TRACE(row.attributes);
        VisualizerRun run(billboard(row.attributes), 1);
        EXPECT_EQ(dynamic_cast<BillboardVisualizer&>(*run.op).intensity(), row.intensity);
        ASSERT_EQ(run.draw(0.0f), 1);
        EXPECT_EQ(run.vertex<float>(kvl::CK_COLOR1, 0), row.intensity);
    }
}

TEST(BillboardVisualizer, ConfigureAndSetIndexFailures) {
    struct Row {
        std::string xml;
        const char* message;
    };
    const Row rows[] = {
        {billboard(R"(blend_mode="Add")"), "Unrecognized blend mode Add"},
        {billboard(R"(billboard_type="sideways")"), "Unrecognized billboard type sideways"},
        {billboard("", "",
                   R"(texture="t" size_input="constant" size="4" color_input="constant" color="1 1 1" )"
                   R"(opacity_input="constant" opacity="255" rotation_input="constant" rotation="0" )"
                   R"(uv_size="1" uv_offset_input="scaled_channel" uv_offset="0 0")"),
         "Scaled channel not supported for uv offset"},
        {billboard("", "", R"(size_input="constant" size="4")"), "Missing texture for billboard visualizer"},
        {billboard("", "", R"(texture="t" size_input="constant")"), "No size constant passed to billboard visualizer"},
        {billboard("", "", R"(texture="t" size_input="constant" size="1" color_input="constant")"),
         "No color constant passed to billboard visualizer"},
        {billboard("", "", R"(texture="t" size_input="sometimes" size="1")"), "Unrecognized input mode sometimes"},
        {billboard("", "",
                   R"(texture="t" size_input="constant" size="4" color_input="constant" color="1 1 1" )"
                   R"(opacity_input="constant" opacity="255" rotation_input="constant" rotation="0" )"),
         "Missing uv size parameter in billboard visualizer"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.xml);
        auto manager = make_manager(false);
        CreationContext context;
        context.manager = manager.get();
        EXPECT_THAT(kvl_test::error_text([&] { create_visualizer(parse_node(row.xml), context); }),
                    HasSubstr(row.message));
    }

    VisualizerRun run(billboard(""), 1);
    std::vector<int32_t> billboards, lights, models;
    ReserveArgs reserve;
    reserve.particle_count = 1;
    reserve.billboard_ranges = &billboards;
    reserve.light_ranges = &lights;
    reserve.model_ranges = &models;
    reserve.set_index = 2;
    EXPECT_THAT(kvl_test::error_text([&] { run.op->reserve_ranges(reserve); }),
                HasSubstr("params.set_index < (int)_producer_refs.size()"));
    EXPECT_EQ(run.op->type_name(), "Billboard<>");
}

} // namespace
} // namespace billboard_visualizer_test
} // namespace effects_tng
