// The model and light visualizers built from XML through the visualizer
// registry with a real effect manager, reserving and then writing their
// share of a render set's model group and light pool: instance matrices
// from the particles' rotations and positions, light requests capped by the
// pool, colours from the channel, constants and the colour texts, margins.
#include "effect_fixture.h"
#include "operator_runs.h"

#include "particlesystem/light_pool.h"
#include "particlesystem/model_groups.h"
#include "particlesystem/model_light_visualizers.h"

#include "failure_text.h"

#include "korvelx/utility/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace effects_tng {
namespace model_light_visualizers_test {
namespace {

using testing::HasSubstr;

// A visualizer over a block of count records of its channels.
struct VisualizerRun {
    VisualizerRun(const std::string& children, int32_t count, EffectManager* manager = nullptr) {
        CreationContext context;
        context.manager = manager;
        op = create_visualizer(operator_runs::parse_xml("<visualizerstack>" + children + "</visualizerstack>"),
                               context);
        op->declare_access(pattern);
        resolve_channels(pattern, channels, map, indices);
        block = std::make_unique<Particles>(count, channels);
        std::memset(block->data, 0, static_cast<size_t>(block->stride) * static_cast<size_t>(count));
    }
    Vec4& vec(Channel c, int32_t i) { return *reinterpret_cast<Vec4*>(block->address(map.at(c), i)); }
    float& scalar(Channel c, int32_t i) { return *reinterpret_cast<float*>(block->address(map.at(c), i)); }

    void reserve(LightPool* pool) {
        ReserveArgs args;
        args.particle_count = block->count;
        args.billboard_ranges = &billboard_ranges;
        args.light_ranges = &light_ranges;
        args.model_ranges = &model_ranges;
        args.light_pool = pool;
        op->reserve_ranges(args);
    }
    void process(LightPool* pool, float time = 0.0f) {
        const uint32_t* cursor = indices.data();
        const int32_t* b = billboard_ranges.data();
        const int32_t* l = light_ranges.data();
        const int32_t* m = model_ranges.data();
        VisualizerArgs args;
        args.block = block.get();
        args.local_time = time;
        args.cursor = &cursor;
        args.billboard_range = &b;
        args.light_range = &l;
        args.model_range = &m;
        args.light_pool = pool;
        op->process(args);
        EXPECT_EQ(cursor, indices.data() + indices.size());
        EXPECT_EQ(l, light_ranges.data() + light_ranges.size());
        EXPECT_EQ(m, model_ranges.data() + model_ranges.size());
    }

    std::unique_ptr<Visualizer> op;
    AccessPattern pattern;
    std::vector<Channel> channels;
    ChannelIndexMap map;
    std::vector<uint32_t> indices;
    std::unique_ptr<Particles> block;
    std::vector<int32_t> billboard_ranges, light_ranges, model_ranges;
};

TEST(ModelVisualizer, OneInstanceMatrixPerParticleInItsGroup) {
    // The groups find no model file and say so.
    kvl::LogCapture log;
    auto manager = effect_test::make_manager(false);
    {
        VisualizerRun run(R"(<model model="spark" object="mesh" material_config="glow"/>)", 2, manager.get());
        EXPECT_EQ(run.op->type_name(), "ModelVisualizer<>");
        EXPECT_EQ(run.op->bounding_margin(), 0.0f);
        ModelGroups& groups = manager->set(0).model_groups();
        ASSERT_EQ(groups.groups().size(), 1u);
        ModelGroup& group = *groups.groups()[0];
        EXPECT_TRUE(group.matches(kvl::idstring("spark"), kvl::idstring("mesh"), kvl::idstring("glow")));
        // Another user reserved three instances first.
        EXPECT_EQ(group.reserve(3), 0);
        run.reserve(nullptr);
        ASSERT_EQ(run.model_ranges, std::vector<int32_t>{3});
        groups.prepare();
        // No turn at (10, 20, 30); a quarter turn about z at the origin.
        run.vec(POSITION, 0) = {10, 20, 30, 0};
        run.vec(WORLD_ROTATION, 0) = {0, 0, 0, 1};
        run.vec(POSITION, 1) = {0, 0, 0, 0};
        run.vec(WORLD_ROTATION, 1) = {0, 0, 0.70710677f, 0.70710677f};
        run.process(nullptr);
        const kvl::Matrix4& a = group.instance(3);
        const float expected_a[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 20, 30, 1}};
        const kvl::Matrix4& b = group.instance(4);
        const float expected_b[4][4] = {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                EXPECT_NEAR(a.m[r][c], expected_a[r][c], 1e-6f) << r << c;
                EXPECT_NEAR(b.m[r][c], expected_b[r][c], 1e-6f) << r << c;
            }
        // A set the visualizer has no group in.
        VisualizerArgs args;
        args.set_index = 5;
        EXPECT_THAT(kvl_test::failure_of([&] { run.op->process(args); }),
                    HasSubstr("params.set_index < (int)_model_group_refs.size()"));
    }
    // The visualizer gave its group back.
    EXPECT_TRUE(manager->set(0).model_groups().groups().empty());
}

TEST(LightVisualizer, EntriesFromItsStartUpToTheLastPooledLight) {
    // 8 lights, 5 taken by another visualizer: of 20 particles the first
    // three light entries 5, 6 and 7.
    LightPool pool(8);
    EXPECT_EQ(pool.reserve(5), 0);
    VisualizerRun run(R"(<light specular="true" shadow_caster="false" per_particle_age="false")"
                      R"( color_input="channel" multiplier_input="constant" multiplier="3")"
                      R"( far_range_input="constant" far_range="900"/>)",
                      20);
    const auto* light = dynamic_cast<const LightVisualizer*>(run.op.get());
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->flags(), 12u);
    EXPECT_EQ(run.op->bounding_margin(), 900.0f);
    run.reserve(&pool);
    ASSERT_EQ(run.light_ranges, std::vector<int32_t>{5});
    for (int32_t i = 0; i < 20; ++i) {
        run.vec(POSITION, i) = {static_cast<float>(i), 0, 0, 0};
        float* rgb = &run.scalar(COLOR, i);
        rgb[0] = 255.0f;
        rgb[1] = 128.0f;
        rgb[2] = 0.0f;
    }
    run.process(&pool);
    for (int32_t e = 0; e < 5; ++e)
        EXPECT_EQ(pool.request(static_cast<size_t>(e)).position[0], 0.0f) << e;
    for (int32_t e = 5; e < 8; ++e) {
        const LightRequest& r = pool.request(static_cast<size_t>(e));
        EXPECT_EQ(r.position[0], static_cast<float>(e - 5)) << e;
        EXPECT_FLOAT_EQ(r.values.color[0], 1.0f);
        EXPECT_FLOAT_EQ(r.values.color[1], 0.5019608f);
        EXPECT_EQ(r.values.color[2], 0.0f);
        EXPECT_EQ(r.values.color[3], 1.0f);
        EXPECT_EQ(r.values.multiplier, 3.0f);
        EXPECT_EQ(r.values.specular_multiplier, 3.0f);
        EXPECT_EQ(r.values.far_range, 900.0f);
        EXPECT_EQ(r.values.near_range, 0.0f);
        EXPECT_FLOAT_EQ(r.values.spot_angle_start, 1.0471976f);
        EXPECT_EQ(r.flags, 12u);
    }
}

TEST(LightVisualizer, ModesColoursAndMargins) {
    struct Row {
        std::string attributes;
        float color[4];
        float multiplier;
        float far;
        float margin;
    };
    const std::string flags = R"(specular="false" shadow_caster="true" per_particle_age="true" )";
    const std::string keys = R"(<far_range_keys><k t="0" v="200"/><k t="1" v="800"/><k t="2" v="500"/>)"
                             R"(<k t="3" v="100"/></far_range_keys>)";
    const Row rows[] = {
        // Byte text, alpha full; the range curve at the particle's age 1.
        {flags + R"(color_input="constant" color="255 128 0" multiplier_input="channel" far_range_input="keys")",
         {1.0f, 0.5019608f, 0.0f, 1.0f}, 7.0f, 800.0f, 800.0f},
        // Hexadecimal text "aarrggbb".
        {flags + R"(color_input="constant" color="80ff0000" multiplier_input="keys" far_range_input="channel")",
         {1.0f, 0.0f, 0.0f, 0.5019608f}, 2.0f, 333.0f, 100.0f},
        // A scaled channel reads nothing and keeps the defaults.
        {flags + R"(color_input="scaled_channel" multiplier_input="scaled_channel" far_range_input="scaled_channel")",
         {1.0f, 1.0f, 1.0f, 1.0f}, 1.0f, 5000.0f, 100.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.attributes);
        const bool keyed = row.attributes.find(R"(far_range_input="keys")") != std::string::npos;
        const bool keyed_multiplier = row.attributes.find(R"(multiplier_input="keys")") != std::string::npos;
        std::string children = keyed ? keys : "";
        if (keyed_multiplier)
            children += R"(<multiplier_keys><k t="0" v="1"/><k t="2" v="3"/></multiplier_keys>)";
        LightPool pool(2);
        VisualizerRun run("<light " + row.attributes + ">" + children + "</light>", 1);
        const auto* light = dynamic_cast<const LightVisualizer*>(run.op.get());
        EXPECT_EQ(light->flags(), 6u);
        EXPECT_EQ(run.op->bounding_margin(), row.margin);
        run.scalar(AGE, 0) = 1.0f;
        if (run.map.count(MULTIPLIER))
            run.scalar(MULTIPLIER, 0) = 7.0f;
        if (run.map.count(FAR_RANGE))
            run.scalar(FAR_RANGE, 0) = 333.0f;
        run.reserve(&pool);
        run.process(&pool, 99.0f);
        const LightRequest& r = pool.request(0);
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(r.values.color[c], row.color[c]) << c;
        EXPECT_FLOAT_EQ(r.values.multiplier, row.multiplier);
        EXPECT_FLOAT_EQ(r.values.far_range, row.far);
    }
}

TEST(LightVisualizer, ConfigureFailures) {
    const std::string ok = R"(color_input="constant" color="1 1 1" multiplier_input="constant" multiplier="1")"
                           R"( far_range_input="constant" far_range="1")";
    const std::pair<std::string, const char*> rows[] = {
        {R"(<light shadow_caster="true" per_particle_age="false" )" + ok + "/>",
         "Missing specular parameter for lightvisualizer"},
        {R"(<light specular="true" per_particle_age="false" )" + ok + "/>",
         "Missing shadow caster parameter for lightvisualizer"},
        {R"(<light specular="true" shadow_caster="true" )" + ok + "/>",
         "Missing per particle age parameter for lightvisualizer"},
        {R"(<light specular="true" shadow_caster="true" per_particle_age="false" color_input="constant"/>)",
         "No color constant passed to light visualizer"},
        {R"(<light specular="true" shadow_caster="true" per_particle_age="false" color_input="bright"/>)",
         "Unrecognized input mode bright"},
        {R"(<light specular="true" shadow_caster="true" per_particle_age="false" color_input="channel")"
         R"( multiplier_input="constant"/>)",
         "Missing multiplier constant in light visualizer"},
        {R"(<light specular="true" shadow_caster="true" per_particle_age="false" color_input="channel")"
         R"( multiplier_input="channel" far_range_input="constant"/>)",
         "Missing far_range constant in light visualizer"},
    };
    for (const auto& [xml, message] : rows) {
        SCOPED_TRACE(xml);
        EXPECT_THAT(kvl_test::failure_of([&xml = xml] { VisualizerRun run(xml, 1); }), HasSubstr(message));
    }
}

} // namespace
} // namespace model_light_visualizers_test
} // namespace effects_tng
