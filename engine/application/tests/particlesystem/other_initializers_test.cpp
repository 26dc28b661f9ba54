// The initializers that do not draw from a box: constant age, the even grid
// (its counts worked out by hand, never past the block), local random
// positions, the world transform, the trail seed and the light cone, built
// from XML through the initializer registry and run over real blocks; the
// loader's check that the trail seed reads only what was written.
#include "effect_fixture.h"
#include "operator_runs.h"

#include "particlesystem/effect.h"
#include "particlesystem/other_initializers.h"
#include "particlesystem/random_unit.h"

#include "failure_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace effects_tng {
namespace other_initializers_test {
namespace {

using operator_runs::InitializerRun;
using testing::HasSubstr;

TEST(OtherInitializers, ConstantAgeAndLocalRandomPositions) {
    InitializerRun age(R"(<constantage age="2.5"/>)", 3);
    age.run();
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(age.scalar(AGE, i), 2.5f);
    EXPECT_EQ(age.op->type_name(), "ConstantAge<>");

    random_reset_for_tests();
    InitializerRun local(R"(<localboxrandomposition min="-1 0 10" max="1 5 20"/>)", 2);
    local.frame.origin[0] = 100.0f;
    local.run();
    operator_runs::HandDraws hand;
    for (int32_t i = 0; i < 2; ++i) {
        const float z = hand.between(10.0f, 20.0f);
        const float y = hand.between(0.0f, 5.0f);
        const float x = hand.between(-1.0f, 1.0f);
        const Vec4& p = local.vec(LOCAL_POSITION, i);
        EXPECT_EQ(p.x, x) << i;
        EXPECT_EQ(p.y, y) << i;
        EXPECT_EQ(p.z, z) << i;
        EXPECT_EQ(p.w, 0.0f) << i;
    }
    random_reset_for_tests();
}

TEST(BoxEvenPositionInitializer, GridCountsForTheBoxAndTheParticles) {
    struct Row {
        kvl::Vector3 max;
        int32_t n;
        int64_t x, y, z, extra;
    };
    const Row rows[] = {
        // s = 3, shares 1/3, k = (8 · 27)^(1/3) = 6: two cells per axis.
        {{1, 1, 1}, 8, 2, 2, 2, 0},
        // Shares 1/2, 1/2, 0: k = (100 / 0.25)^(1/3) ≈ 7.37, 3 × 3 × 1.
        {{1, 1, 0}, 100, 3, 3, 1, 91},
        // No particles: one cell per axis, one point too many.
        {{1, 1, 1}, 0, 1, 1, 1, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.n);
        const EvenGrid grid = even_grid(kvl::Vector3(0, 0, 0), row.max, row.n);
        EXPECT_EQ(grid.nr_x, row.x);
        EXPECT_EQ(grid.nr_y, row.y);
        EXPECT_EQ(grid.nr_z, row.z);
        EXPECT_EQ(grid.nr_extra, row.extra);
    }
}

TEST(BoxEvenPositionInitializer, PointsInGridOrderThenTheExtraColumn) {
    // 8 in the unit cube, x outermost: record 4x + 2y + z at half steps,
    // moved by the origin.
    InitializerRun cube(R"(<boxevenposition min="0 0 0" max="1 1 1" relative="world"/>)", 8);
    cube.frame.origin[0] = 10.0f;
    cube.run();
    for (int32_t i = 0; i < 8; ++i) {
        const Vec4& p = cube.vec(POSITION, i);
        EXPECT_EQ(p.x, 10.0f + 0.5f * static_cast<float>(i / 4)) << i;
        EXPECT_EQ(p.y, 0.5f * static_cast<float>((i / 2) % 2)) << i;
        EXPECT_EQ(p.z, 0.5f * static_cast<float>(i % 2)) << i;
    }
    // 100 in a flat square: 9 grid points a third apart, then 91 at the far
    // corner (z steps by 0).
    InitializerRun flat(R"(<boxevenposition min="0 0 0" max="1 1 0" relative="effect"/>)", 100);
    flat.frame = operator_runs::quarter_turn_frame();
    flat.run();
    for (int32_t i = 0; i < 9; ++i) {
        // Turned a quarter about z: (x, y) goes to (−y, x).
        const Vec4& p = flat.vec(POSITION, i);
        EXPECT_NEAR(p.y, static_cast<float>(i / 3) / 3.0f, 1e-6f) << i;
        EXPECT_NEAR(p.x, -static_cast<float>(i % 3) / 3.0f, 1e-6f) << i;
        EXPECT_EQ(p.w, 1.0f) << i;
    }
    for (int32_t i = 9; i < 100; ++i) {
        const Vec4& p = flat.vec(POSITION, i);
        EXPECT_NEAR(p.y, 1.0f, 1e-6f) << i;
        EXPECT_NEAR(p.x, -1.0f, 1e-6f) << i;
        EXPECT_EQ(p.z, 0.0f) << i;
    }
}

TEST(BoxEvenPositionInitializer, NeverWritesPastTheLastRecord) {
    // No records; and a sliver whose long axis alone asks for hundreds of
    // cells over five records.
    InitializerRun none(R"(<boxevenposition min="0 0 0" max="1 1 1" relative="world"/>)", 0);
    none.run();
    InitializerRun sliver(R"(<boxevenposition min="0 0 0" max="10 0.001 0.001" relative="world"/>)", 5);
    sliver.run();
    std::set<float> xs;
    for (int32_t i = 0; i < 5; ++i) {
        const Vec4& p = sliver.vec(POSITION, i);
        EXPECT_GE(p.x, 0.0f) << i;
        EXPECT_LE(p.x, 10.0f) << i;
        EXPECT_EQ(p.y, 0.0f) << i;
        EXPECT_EQ(p.z, 0.0f) << i;
        xs.insert(p.x);
    }
    EXPECT_EQ(xs.size(), 5u);
}

TEST(WorldTransformInitializer, PlacesLocalPositionsAndTurnsRotationsOnlyForTrue) {
    InitializerRun run(R"(<localboxrandomposition min="100 0 0" max="100 0 0"/><boxrandomrotation)"
                       R"( min="0 0 1" max="0 0 1" min_rot="0" max_rot="0" relative="world"/>)"
                       R"(<worldtransform transform_rotations="true"/>)",
                       1);
    run.frame = operator_runs::quarter_turn_frame();
    run.frame.origin[2] = 50.0f;
    run.run();
    EXPECT_NEAR(run.vec(POSITION, 0).x, 0.0f, 1e-5f);
    EXPECT_EQ(run.vec(POSITION, 0).y, 100.0f);
    EXPECT_EQ(run.vec(POSITION, 0).z, 50.0f);
    const Vec4& q = run.vec(WORLD_ROTATION, 0);
    EXPECT_NEAR(std::fabs(q.z), 0.70710677f, 1e-5f);
    EXPECT_NEAR(std::fabs(q.w), 0.70710677f, 1e-5f);

    InitializerRun yes(R"(<localboxrandomposition min="1 0 0" max="1 0 0"/>)"
                       R"(<worldtransform transform_rotations="yes"/>)",
                       1);
    EXPECT_FALSE(yes.has(WORLD_ROTATION));
    EXPECT_FALSE(yes.has(ROTATION));
    EXPECT_TRUE(Accessor::consistent(yes.pattern));
    yes.run();
    EXPECT_EQ(yes.vec(POSITION, 0).x, 1.0f);
}

TEST(TrailInitializer, SeedsTheHistoryWithTheSpawnState) {
    const std::string spawn = R"(<boxrandomposition min="1 2 3" max="1 2 3" relative="world"/>)"
                              R"(<boxrandomrotation min="0 0 1" max="0 0 1" min_rot="0" max_rot="0"/>)";
    struct Row {
        const char* trail;
        int32_t seeded;
    };
    const Row rows[] = {{"<trail/>", 1}, {R"(<trail size="30"/>)", 21}, {R"(<trail size="0"/>)", 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.trail);
        InitializerRun run(spawn + row.trail, 2);
        EXPECT_EQ(run.pattern.size(), 4u + 2u * static_cast<size_t>(row.seeded));
        EXPECT_TRUE(Accessor::consistent(run.pattern));
        run.run();
        for (int32_t j = 0; j < TRAIL_POINTS; ++j) {
            const auto position = static_cast<Channel>(POSITION0 + j);
            const auto rotation = static_cast<Channel>(WORLD_ROTATION0 + j);
            ASSERT_EQ(run.has(position), j < row.seeded) << j;
            ASSERT_EQ(run.has(rotation), j < row.seeded) << j;
            if (j >= row.seeded)
                continue;
            for (int32_t i = 0; i < 2; ++i) {
                EXPECT_EQ(run.vec(position, i).z, 3.0f);
                EXPECT_EQ(std::fabs(run.vec(rotation, i).w), std::fabs(run.vec(WORLD_ROTATION, i).w));
                EXPECT_EQ(run.vec(rotation, i).x, run.vec(WORLD_ROTATION, i).x);
            }
        }
    }
}

TEST(TrailInitializer, BeforeAnyPositionWriterTheAtomDoesNotLoad) {
    auto manager = effect_test::make_manager(false);
    const std::string sim = R"(<simulatorstack><test_plain/></simulatorstack>)";
    const std::string vis = R"(<visualizerstack><test_reader/></visualizerstack>)";
    const std::string sizes = R"(lifetime="1" min_size="1" max_size="2")";
    AtomMold mold;
    EffectNames referenced;
    const std::string error = kvl_test::error_text([&] {
        mold.load(effect_test::parse_node(effect_test::atom_xml(
                      sizes, R"(<initializerstack><trail/><boxrandomposition min="0 0 0" max="1 1 1")"
                             R"( relative="world"/></initializerstack>)" +
                                 sim + vis)),
                  *manager, referenced);
    });
    EXPECT_THAT(error, HasSubstr("Initializer reads from channels before they have been written"));
}

TEST(LightConeInitializer, BeadsAlongTheAxis) {
    // Constant gap 10 from 5 along (0, 0, 2) normalised: 5, 15, 25, ...;
    // opacity fading over 100 cm, size growing with the distance covered.
    InitializerRun run(R"(<lightcone axis="0 0 2" start="5">)"
                       R"(<distance_keys><k t="0" v="10"/></distance_keys>)"
                       R"(<opacity_keys><k t="0" v="1"/><k t="100" v="0"/></opacity_keys>)"
                       R"(<size_keys><k t="0" v="1 2"/><k t="10" v="3 4"/></size_keys></lightcone>)",
                       4);
    run.run();
    for (int32_t i = 0; i < 4; ++i) {
        const float d = 10.0f * static_cast<float>(i);
        const Vec4& p = run.vec(LOCAL_POSITION, i);
        EXPECT_NEAR(p.z, 5.0f + d, (5.0f + d) * 4e-4f) << i;
        EXPECT_EQ(p.x, 0.0f) << i;
        EXPECT_EQ(p.w, 0.0f) << i;
        EXPECT_FLOAT_EQ(run.scalar(OPACITY, i), 1.0f - d / 100.0f) << i;
        EXPECT_EQ(run.scalar(SIZE, i), i == 0 ? 1.0f : 3.0f) << i;
        EXPECT_EQ((&run.scalar(SIZE, i))[1], i == 0 ? 2.0f : 4.0f) << i;
    }
}

TEST(OtherInitializers, ConfigureFailures) {
    const std::string keys = R"(<distance_keys><k t="0" v="1"/></distance_keys><opacity_keys><k t="0" v="1"/>)"
                             R"(</opacity_keys><size_keys><k t="0" v="1"/></size_keys>)";
    const std::pair<std::string, const char*> rows[] = {
        {"<constantage/>", "No age specified for constant age initializer"},
        {R"(<boxevenposition max="1 1 1" relative="world"/>)", "No min specified for box even position"},
        {R"(<boxevenposition min="1 1 1" relative="world"/>)", "No max specified for box even position"},
        {R"(<boxevenposition min="0 0 0" max="1 1 1"/>)", "Missing relative parameter"},
        {R"(<localboxrandomposition max="1 1 1"/>)", "No min specified for box random position"},
        {R"(<localboxrandomposition min="1 1 1"/>)", "No max specified for box random position"},
        {R"(<lightcone start="1">)" + keys + "</lightcone>", "Missing axis parameter for light cone initializer"},
        {R"(<lightcone axis="0 0 0" start="1">)" + keys + "</lightcone>",
         "Zero-length axis supplied to light cone initializer"},
        {R"(<lightcone axis="0 0 1">)" + keys + "</lightcone>", "Missing start parameter for light cone initializer"},
        {R"(<lightcone axis="0 0 1" start="1"/>)", "Failed finding keys for name distance_keys"},
    };
    for (const auto& [xml, message] : rows) {
        SCOPED_TRACE(xml);
        EXPECT_THAT(kvl_test::failure_of([&xml = xml] { InitializerRun run(xml, 1); }), HasSubstr(message));
    }
}

} // namespace
} // namespace other_initializers_test
} // namespace effects_tng
