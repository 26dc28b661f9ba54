// The box-random initializers built from XML through the initializer
// registry, run over real particle blocks and compared with the generator's
// sequence worked out here by hand; the registry's resolution of stack
// elements; the uv-offset table.
#include "particlesystem/initializers.h"
#include "particlesystem/operator_creators.h"
#include "particlesystem/random_unit.h"

#include "failure_text.h"

#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace effects_tng {
namespace box_initializers_test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// The generator by hand: state × 1664525 + 1013904223 modulo 2^32 from 0,
// each state read as state / 2^32 rounded to the nearest float.
class HandRandom {
public:
    double next() {
        _state = _state * 1664525u + 1013904223u;
        return std::ldexp(static_cast<double>(_state), -32);
    }
    // A value between a and b as the operators compute it in float.
    float between(float a, float b) {
        const float u = static_cast<float>(next());
        return a + (b - a) * u;
    }

private:
    uint32_t _state = 0;
};

kvl::Node parse(const std::string& xml) {
    kvl::Node node;
    kvl::parse_xml_into(node, xml);
    return node;
}

std::unique_ptr<Initializer> build(const std::string& children) {
    CreationContext context;
    return create_initializer(parse("<initializerstack>" + children + "</initializerstack>"), context);
}

// A frame turned 30°, 45° and 60° about x, y and z, away from the origin.
SpawnFrame turned_frame() {
    SpawnFrame frame;
    frame.origin[0] = 10.0f;
    frame.origin[1] = -20.0f;
    frame.origin[2] = 30.0f;
    frame.velocity[0] = 1.0f;
    frame.velocity[1] = 2.0f;
    frame.velocity[2] = -3.0f;
    frame.rotation.set_rotation_euler(0.5235988f, 0.7853982f, 1.0471976f);
    frame.rotation.m[3][3] = 1.0f;
    return frame;
}

// Runs the operator over a block of count records of the given channels and
// returns the block with the cursor's final position.
struct BlockRun {
    std::unique_ptr<Particles> block;
    std::vector<uint32_t> indices;
    size_t taken = 0;
};
BlockRun run_over(const Initializer& op, int32_t count, const std::vector<Channel>& channels, const SpawnFrame& frame) {
    BlockRun run;
    run.block = std::make_unique<Particles>(count, channels);
    for (uint32_t i = 0; i < channels.size(); ++i)
        run.indices.push_back(i);
    const uint32_t* cursor = run.indices.data();
    InitializerArgs args{run.block.get(), &cursor, &frame};
    random_reset_for_tests();
    op.process(args);
    run.taken = static_cast<size_t>(cursor - run.indices.data());
    return run;
}

std::vector<float> floats_at(const Particles& block, uint32_t index, int32_t particle, int n) {
    std::vector<float> out(static_cast<size_t>(n));
    std::memcpy(out.data(), block.address(index, particle), sizeof(float) * static_cast<size_t>(n));
    return out;
}

TEST(ParticleRandomReset, ResetReplaysTheFirstStates) {
    random_next();
    random_reset_for_tests();
    EXPECT_EQ(random_next(), 1013904223u);
    EXPECT_EQ(random_next(), 1196435762u);
}

// Two threads, each drawing through a stream of its own seeded with 0 while
// the other draws too: each gets the generator's first states by hand
// (x * 1664525 + 1013904223), and the shared state is left where it was.
TEST(ParticleRandomReset, AStreamDrawsItsOwnSequenceWhateverOtherThreadsDraw) {
    random_reset_for_tests(7);
    std::vector<uint32_t> drawn[2];
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&drawn, t] {
            uint32_t state = 0;
            const RandomStream own(state);
            for (int i = 0; i < 1000; ++i)
                drawn[t].push_back(random_next());
        });
    for (std::thread& thread : threads)
        thread.join();
    for (const std::vector<uint32_t>& each : drawn) {
        uint32_t x = 0;
        for (uint32_t value : each) {
            x = x * 1664525u + 1013904223u;
            ASSERT_EQ(value, x);
        }
    }
    EXPECT_EQ(random_next(), 7u * 1664525u + 1013904223u);
}

// Each row: an element, its channel, the floats per record, and what the
// record should hold after the hand generator's draws.
struct ValueRow {
    const char* name;
    std::string xml;
    Channel channel;
    int floats;
    std::function<std::vector<float>(HandRandom&, const SpawnFrame&)> expected;
};

std::vector<float> placed(const float* base, float x, float y, float z, const SpawnFrame& f, bool relative) {
    if (!relative)
        return {base[0] + x, base[1] + y, base[2] + z, base[3]};
    std::vector<float> out(4);
    for (int i = 0; i < 4; ++i)
        out[static_cast<size_t>(i)] = base[i] + x * f.rotation.m[0][i] + y * f.rotation.m[1][i] +
                                      z * f.rotation.m[2][i] + f.rotation.m[3][i];
    return out;
}

std::vector<ValueRow> value_rows() {
    auto box = [](HandRandom& r, float lo[3], float hi[3], float out[3]) {
        out[2] = r.between(lo[2], hi[2]);
        out[1] = r.between(lo[1], hi[1]);
        out[0] = r.between(lo[0], hi[0]);
    };
    return {
        {"position world", R"(<boxrandomposition min="-1 -2 -3" max="4 5 6" relative="world"/>)", POSITION, 4,
         [box](HandRandom& r, const SpawnFrame& f) {
             float lo[3] = {-1, -2, -3}, hi[3] = {4, 5, 6}, v[3];
             box(r, lo, hi, v);
             return placed(f.origin, v[0], v[1], v[2], f, false);
         }},
        {"position effect", R"(<boxrandomposition min="-1 -2 -3" max="4 5 6" relative="effect"/>)", POSITION, 4,
         [box](HandRandom& r, const SpawnFrame& f) {
             float lo[3] = {-1, -2, -3}, hi[3] = {4, 5, 6}, v[3];
             box(r, lo, hi, v);
             return placed(f.origin, v[0], v[1], v[2], f, true);
         }},
        {"velocity effect", R"(<boxrandomvelocity min="0 0 1" max="2 3 9" relative="effect"/>)", VELOCITY, 4,
         [box](HandRandom& r, const SpawnFrame& f) {
             float lo[3] = {0, 0, 1}, hi[3] = {2, 3, 9}, v[3];
             box(r, lo, hi, v);
             return placed(f.velocity, v[0], v[1], v[2], f, true);
         }},
        {"velocity other", R"(<boxrandomvelocity min="0 0 1" max="2 3 9" relative="local"/>)", VELOCITY, 4,
         [box](HandRandom& r, const SpawnFrame& f) {
             float lo[3] = {0, 0, 1}, hi[3] = {2, 3, 9}, v[3];
             box(r, lo, hi, v);
             return placed(f.velocity, v[0], v[1], v[2], f, false);
         }},
        {"color", R"(<boxrandomcolor min="0.1 0.2 0.3" max="0.9 0.8 0.7"/>)", COLOR, 3,
         [](HandRandom& r, const SpawnFrame&) {
             const float blue = r.between(0.3f, 0.7f);
             const float green = r.between(0.2f, 0.8f);
             const float red = r.between(0.1f, 0.9f);
             return std::vector<float>{red, green, blue};
         }},
        {"color gradient", R"(<boxrandomcolorgradient color="1 0.5 0.25" min="0.5" max="2"/>)", COLOR, 3,
         [](HandRandom& r, const SpawnFrame&) {
             const float f = r.between(0.5f, 2.0f);
             return std::vector<float>{f, 0.5f * f, 0.25f * f};
         }},
        {"color gradient black", R"(<boxrandomcolorgradient min="0.5" max="2"/>)", COLOR, 3,
         [](HandRandom& r, const SpawnFrame&) {
             r.next();
             return std::vector<float>{0.0f, 0.0f, 0.0f};
         }},
        // Reversed bounds: 5 − 3u.
        {"angle reversed", R"(<boxrandomangle min="5" max="2"/>)", ANGLE, 1,
         [](HandRandom& r, const SpawnFrame&) {
             return std::vector<float>{5.0f - 3.0f * static_cast<float>(r.next())};
         }},
        {"angle velocity", R"(<boxrandomanglevelocity min="-1" max="1"/>)", ANGLE_VELOCITY, 1,
         [](HandRandom& r, const SpawnFrame&) { return std::vector<float>{r.between(-1.0f, 1.0f)}; }},
        {"opacity", R"(<boxrandomopacity min="0.25" max="0.75"/>)", OPACITY, 1,
         [](HandRandom& r, const SpawnFrame&) { return std::vector<float>{r.between(0.25f, 0.75f)}; }},
        {"age", R"(<boxrandomage min="0" max="3"/>)", AGE, 1,
         [](HandRandom& r, const SpawnFrame&) { return std::vector<float>{r.between(0.0f, 3.0f)}; }},
        // min = max: always that value, a draw still spent per particle.
        {"age fixed", R"(<boxrandomage min="1.5" max="1.5"/>)", AGE, 1,
         [](HandRandom& r, const SpawnFrame&) {
             r.next();
             return std::vector<float>{1.5f};
         }},
        {"size", R"(<boxrandomsize min="1 10" max="2 20"/>)", SIZE, 2,
         [](HandRandom& r, const SpawnFrame&) {
             const float height = r.between(10.0f, 20.0f);
             const float width = r.between(1.0f, 2.0f);
             return std::vector<float>{width, height};
         }},
        {"aspect size", R"(<boxrandomaspectsize min="1" max="3" size="2 0.5"/>)", SIZE, 2,
         [](HandRandom& r, const SpawnFrame&) {
             const float f = r.between(1.0f, 3.0f);
             return std::vector<float>{2.0f * f, 0.5f * f};
         }},
        {"uv offset", R"(<boxrandomuvoffset frame_start="0 0" uv_size="0.25 0.25" num_frames="6")"
                      R"( primary_step_direction="+x" secondary_step_direction="+y"/>)",
         UV_OFFSET, 2,
         [](HandRandom& r, const SpawnFrame&) {
             const float table[6][2] = {{0, 0}, {0.25f, 0}, {0.5f, 0}, {0.75f, 0}, {0, 0.25f}, {0.25f, 0.25f}};
             const int i = static_cast<int>(std::floor(6.0 * static_cast<float>(r.next())));
             return std::vector<float>{table[i][0], table[i][1]};
         }},
    };
}

TEST(BoxRandomInitializers, ThousandRecordsEqualTheHandSequence) {
    const SpawnFrame frame = turned_frame();
    for (const ValueRow& row : value_rows()) {
        SCOPED_TRACE(row.name);
        const auto op = build(row.xml);
        // Another channel beside it, so the stride is not the value's size.
        const BlockRun run = run_over(*op, 1000, {row.channel, AGE == row.channel ? COLOR : AGE}, frame);
        HandRandom hand;
        EXPECT_EQ(run.taken, 1u);
        int mismatches = 0;
        for (int32_t i = 0; i < 1000; ++i) {
            const std::vector<float> want = row.expected(hand, frame);
            const std::vector<float> got = floats_at(*run.block, 0, i, row.floats);
            for (size_t k = 0; k < want.size(); ++k)
                if (!(std::fabs(got[k] - want[k]) <= 1e-5f * std::max(1.0f, std::fabs(want[k]))))
                    ++mismatches;
        }
        EXPECT_EQ(mismatches, 0);
    }
}


// A quaternion applied by hand in double: v + 2w(u × v) + 2u × (u × v).
struct D3 {
    double x, y, z;
};
D3 cross(D3 a, D3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
D3 turn(const std::vector<float>& q, D3 v) {
    const D3 u{q[0], q[1], q[2]};
    const double w = q[3];
    const D3 t = cross(u, v);
    const D3 tt = cross(u, t);
    return {v.x + 2 * w * t.x + 2 * tt.x, v.y + 2 * w * t.y + 2 * tt.y, v.z + 2 * w * t.z + 2 * tt.z};
}
// The tilt of a direction n (unit): about n × z by −acos(n.z), with the axis
// left at its length sin(acos(n.z)), so it leans z toward n by less than the
// full angle except where the axis has unit length. Applied to v.
D3 tilt_toward(D3 n, D3 v) {
    const double half = -std::acos(n.z) / 2;
    const double s = std::sin(half);
    std::vector<double> q{n.y * s, -n.x * s, 0, std::cos(half)};
    const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    std::vector<float> unit;
    for (double c : q)
        unit.push_back(static_cast<float>(c / length));
    return turn(unit, v);
}
D3 through(D3 v, const kvl::Matrix4& r) {
    return {v.x * r.m[0][0] + v.y * r.m[1][0] + v.z * r.m[2][0], v.x * r.m[0][1] + v.y * r.m[1][1] + v.z * r.m[2][1],
            v.x * r.m[0][2] + v.y * r.m[1][2] + v.z * r.m[2][2]};
}
double distance(D3 a, D3 b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// The rotation spins about z by φ and then tilts z toward the drawn
// direction; relative to the effect, the frame turns the result.
TEST(BoxRandomInitializers, RotationTurnsZOntoTheDrawnDirectionAfterTheSpin) {
    const SpawnFrame frame = turned_frame();
    for (const bool relative : {false, true}) {
        SCOPED_TRACE(relative);
        const auto op = build(std::string(R"(<boxrandomrotation min="-1 -2 -0.5" max="1 2 3" min_rot="-3" max_rot="3")") +
                              (relative ? "" : R"( relative="world")") + "/>");
        AccessPattern pattern;
        op->declare_access(pattern);
        ASSERT_EQ(pattern.size(), 1u);
        EXPECT_EQ(pattern[0].component, relative ? WORLD_ROTATION : ROTATION);
        const BlockRun run = run_over(*op, 1000, {pattern[0].component}, frame);
        HandRandom hand;
        int mismatches = 0;
        for (int32_t i = 0; i < 1000; ++i) {
            const double dz = hand.between(-0.5f, 3.0f), dy = hand.between(-2.0f, 2.0f), dx = hand.between(-1.0f, 1.0f);
            const double phi = hand.between(-3.0f, 3.0f);
            const double len = std::sqrt(dx * dx + dy * dy + dz * dz);
            const D3 n{dx / len, dy / len, dz / len};
            D3 z_image = tilt_toward(n, {0, 0, 1});
            D3 x_image = tilt_toward(n, {std::cos(phi), std::sin(phi), 0});
            if (relative) {
                z_image = through(z_image, frame.rotation);
                x_image = through(x_image, frame.rotation);
            }
            const std::vector<float> q = floats_at(*run.block, 0, i, 4);
            if (distance(turn(q, {0, 0, 1}), z_image) > 1e-4 || distance(turn(q, {1, 0, 0}), x_image) > 1e-4)
                ++mismatches;
        }
        EXPECT_EQ(mismatches, 0);
    }
}

// Same quaternion up to sign.
void expect_rotation(const std::vector<float>& got, std::vector<float> want) {
    if (got[3] * want[3] < 0 || (got[3] == 0 && got[1] * want[1] < 0))
        for (float& c : want)
            c = -c;
    for (size_t k = 0; k < 4; ++k)
        EXPECT_NEAR(got[k], want[k], 1e-5) << k;
}

TEST(BoxRandomInitializers, RotationOfTheZeroBoxAndOfStraightDown) {
    const float h = static_cast<float>(std::sqrt(0.5));
    struct Row {
        const char* box;
        std::vector<float> rotation;
    };
    const Row rows[] = {
        // d = 0 counts as (1, 0, 0): −π/2 about (0, −1, 0) takes z onto x.
        {"0 0 0", {0, h, 0, h}},
        // Straight down: the zero axis and −π give no tilt at all.
        {"0 0 -1", {0, 0, 0, 1}},
        // Straight up: nothing to tilt.
        {"0 0 2", {0, 0, 0, 1}},
        // Too short to have a direction: no tilt either.
        {"0.00001 0 0", {0, 0, 0, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.box);
        const auto op = build(std::string("<boxrandomrotation min=\"") + row.box + "\" max=\"" + row.box +
                              R"(" min_rot="0" max_rot="0" relative="world"/>)");
        const BlockRun run = run_over(*op, 3, {ROTATION}, turned_frame());
        for (int32_t i = 0; i < 3; ++i)
            expect_rotation(floats_at(*run.block, 0, i, 4), row.rotation);
    }
}

// Position then rotation: all positions draw first, then all rotations.
TEST(BoxRandomInitializers, FusedPositionRotationRunsBothLoopsInTurn) {
    const auto op = build(R"(<boxrandomposition min="0 0 0" max="1 1 1" relative="world"/>)"
                          R"(<boxrandomrotation min="0 0 0" max="0 0 0" min_rot="0" max_rot="6" relative="world"/>)");
    EXPECT_EQ(op->type_name(), "BoxRandomPosition<BoxRandomRotation<>>");
    SpawnFrame frame;
    const BlockRun run = run_over(*op, 10, {POSITION, ROTATION}, frame);
    EXPECT_EQ(run.taken, 2u);
    HandRandom hand;
    for (int32_t i = 0; i < 10; ++i) {
        const float z = hand.between(0, 1), y = hand.between(0, 1), x = hand.between(0, 1);
        EXPECT_THAT(floats_at(*run.block, 0, i, 4), ElementsAre(x, y, z, 0.0f));
    }
    for (int32_t i = 0; i < 10; ++i) {
        for (int k = 0; k < 3; ++k)
            hand.between(0, 0);
        const double phi = hand.between(0, 6);
        // The x axis lands on the tilted spin; the tilt of d = x takes z onto x.
        // d = x: a unit axis, so z lands on x exactly: x goes to (0, sin φ, −cos φ).
        const D3 x_image{0, std::sin(phi), -std::cos(phi)};
        EXPECT_LT(distance(turn(floats_at(*run.block, 1, i, 4), {1, 0, 0}), x_image), 1e-4);
    }
}

// No records: nothing written, nothing drawn, the cursor still moved on.
TEST(BoxRandomInitializers, AnEmptyBlockStaysUntouchedWhileTheCursorAdvances) {
    const char* elements[] = {
        R"(<boxrandomposition min="0 0 0" max="1 1 1" relative="effect"/><boxrandomrotation min="0 0 0" max="1 1 1" min_rot="0" max_rot="1"/>)",
        R"(<boxrandomvelocity min="0 0 0" max="1 1 1" relative="effect"/>)",
        R"(<boxrandomcolor min="0 0 0" max="1 1 1"/>)",
        R"(<boxrandomcolorgradient min="0" max="1"/>)",
        R"(<boxrandomangle min="0" max="1"/>)",
        R"(<boxrandomsize min="0 0" max="1 1"/>)",
        R"(<boxrandomaspectsize min="0" max="1" size="1 1"/>)",
        R"(<boxrandomuvoffset frame_start="0 0" uv_size="0.5 0.5" num_frames="4" primary_step_direction="+x" secondary_step_direction="+y"/>)",
    };
    for (const char* element : elements) {
        SCOPED_TRACE(element);
        const auto op = build(element);
        AccessPattern pattern;
        op->declare_access(pattern);
        std::vector<Channel> channels;
        for (const auto& pair : pattern)
            channels.push_back(pair.component);
        Particles block(0, channels);
        block.data[0] = 0xAB;
        std::vector<uint32_t> indices;
        for (uint32_t i = 0; i < channels.size(); ++i)
            indices.push_back(i);
        const uint32_t* cursor = indices.data();
        SpawnFrame frame;
        InitializerArgs args{&block, &cursor, &frame};
        random_reset_for_tests();
        op->process(args);
        EXPECT_EQ(cursor, indices.data() + indices.size());
        EXPECT_EQ(block.data[0], 0xAB);
        EXPECT_EQ(random_next(), 1013904223u);
    }
}

std::vector<kvl::Vector2> uv_table(const char* size, const char* frames, const char* primary = "+x") {
    const kvl::Node node = parse(std::string(R"(<boxrandomuvoffset frame_start="0 0" uv_size=")") + size +
                                 "\" num_frames=\"" + frames + "\" primary_step_direction=\"" + primary +
                                 R"(" secondary_step_direction="+y"/>)");
    return uv_offset_table(node);
}

TEST(BoxRandomUVOffset, TableStepsThroughTheAtlasRowByRow) {
    using V = kvl::Vector2;
    EXPECT_THAT(uv_table("0.25 0.25", "6"),
                ElementsAre(V(0, 0), V(0.25f, 0), V(0.5f, 0), V(0.75f, 0), V(0, 0.25f), V(0.25f, 0.25f)));
    // A size a little above a quarter still gives quarters.
    EXPECT_THAT(uv_table("0.2502 0.2502", "2"), ElementsAre(V(0, 0), V(0.25f, 0)));
    EXPECT_THAT(uv_table("0.25 0.25", "1"), ElementsAre(V(0, 0)));
    // No sign: no step.
    EXPECT_THAT(uv_table("0.25 0.25", "3", "x"), ElementsAre(V(0, 0), V(0, 0), V(0, 0)));
}

// Sizes with no whole cell (0, above 1, at most 2^-11) make one cell per
// texture: each step leaves the texture and falls to the next row.
TEST(BoxRandomUVOffset, SizesWithoutAWholeCellGiveOneCell) {
    using V = kvl::Vector2;
    for (const char* size : {"0 0", "2 2", "0.0001 0.0001", "2 0.0001", "1e30 0"}) {
        SCOPED_TRACE(size);
        EXPECT_THAT(uv_table(size, "3"), ElementsAre(V(0, 0), V(0, 1), V(0, 2)));
    }
}

TEST(BoxRandomInitializers, MissingParametersNameWhatIsMissing) {
    struct Row {
        const char* xml;
        const char* message;
    };
    const Row rows[] = {
        {R"(<boxrandomposition max="1 1 1" relative="effect"/>)", "No min specified for box random position"},
        {R"(<boxrandomposition min="1 1 1" max="1 1 1"/>)", "Missing relative parameter"},
        {R"(<boxrandomvelocity min="1 1 1" relative="effect"/>)", "No max specified for box random velocity"},
        {R"(<boxrandomrotation min="0 0 0" max="0 0 0" max_rot="1"/>)", "Missing parameter min rot in boxrandomrotation"},
        {R"(<boxrandomcolorgradient min="1"/>)", "No max specified for box random color gradient"},
        {R"(<boxrandomopacity max="1"/>)", "Missing min parameter for boxrandomopacity"},
        {R"(<boxrandomage min="1"/>)", "No max age specified for box random age initializer"},
        {R"(<boxrandomaspectsize min="1" max="2"/>)", "No size specified for box random aspect size"},
        {R"(<boxrandomuvoffset frame_start="0 0" uv_size="1 1" num_frames="2" primary_step_direction="+x"/>)",
         "Missing secondary step direction parameter in uv offset randomizer"},
        {R"(<boxrandomuvoffset frame_start="0 0" uv_size="1 1" num_frames="0" primary_step_direction="+x" secondary_step_direction="+y"/>)",
         "No offsets in uv animation"},
        {R"(<boxrandomangle min="nan" max="1"/>)", "Parameter min is not a finite number"},
        {R"(<boxrandomposition min="0 0 0" max="inf 0 0" relative="effect"/>)", "Parameter max is not a finite number"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.xml);
        EXPECT_THAT(kvl_test::error_text([&] { build(row.xml); }), HasSubstr(row.message));
    }
}

std::vector<std::string> access_texts(const Initializer& op) {
    AccessPattern pattern;
    op.declare_access(pattern);
    std::vector<std::string> texts;
    for (const auto& pair : pattern)
        texts.push_back(std::string(access_name(pair.access)) + " " + channel_name(pair.component));
    return texts;
}

TEST(InitializerRegistry, StackElementsResolveToFusedSingleOrStackedOperators) {
    const char* position = R"(<boxrandomposition min="0 0 0" max="1 1 1" relative="effect"/>)";
    const char* rotation = R"(<boxrandomrotation min="0 0 0" max="1 1 1" min_rot="0" max_rot="1"/>)";
    const auto fused = build(std::string(position) + rotation);
    EXPECT_EQ(fused->type_name(), "BoxRandomPosition<BoxRandomRotation<>>");
    EXPECT_EQ(dynamic_cast<InitializerStack*>(fused.get()), nullptr);
    EXPECT_THAT(access_texts(*fused), ElementsAre("WRITE POSITION", "WRITE WORLD_ROTATION"));

    const auto reversed = build(std::string(rotation) + position);
    EXPECT_EQ(reversed->type_name(), "[STACK]:BoxRandomRotation<> + BoxRandomPosition<>");
    ASSERT_NE(dynamic_cast<InitializerStack*>(reversed.get()), nullptr);
    EXPECT_THAT(access_texts(*reversed), ElementsAre("WRITE WORLD_ROTATION", "WRITE POSITION"));

    const auto single = build(R"(<boxrandomage min="0" max="1"/>)");
    EXPECT_EQ(single->type_name(), "BoxRandomAge<>");
    EXPECT_EQ(dynamic_cast<InitializerStack*>(single.get()), nullptr);
    EXPECT_THAT(access_texts(*single), ElementsAre("WRITE AGE"));

    const auto many = build(R"(<boxrandomvelocity min="0 0 0" max="1 1 1" relative="x"/>)"
                            R"(<boxrandomsize min="0 0" max="1 1"/><boxrandomcolor min="0 0 0" max="1 1 1"/>)");
    EXPECT_EQ(many->type_name(), "[STACK]:RandomVelocity<> + BoxRandomSize<> + RandomColor<>");
    EXPECT_THAT(access_texts(*many), ElementsAre("WRITE VELOCITY", "WRITE SIZE", "WRITE COLOR"));
}

TEST(InitializerRegistry, UnknownNamesAndEmptyStacksFail) {
    struct Row {
        const char* children;
        const char* message;
    };
    const Row rows[] = {
        {"<billboard/>", "Failure resolving tuple (billboard)"},
        {R"(<foo/><boxrandomage min="0" max="1"/>)", "Failure resolving tuple (foo)"},
        {"<foo/><bar/>", "Failure resolving tuple (foo, bar)"},
        {"", "Nothing in stack"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.children);
        EXPECT_THAT(kvl_test::error_text([&] { build(row.children); }), HasSubstr(row.message));
    }
    // One row per name and the fused position-rotation pair.
    EXPECT_EQ(initializer_creators().size(), 19u);
}

// Two threads asking a fresh registry at once: one fill, both see it whole.
std::atomic<int> fills{0};
void fill_slowly(CreatorRegistry<Initializer>& registry) {
    fills.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    registry.add<BoxRandomAgeInitializer<>>({"boxrandomage"});
}

TEST(InitializerRegistry, TwoThreadsAskingFirstFillItOnce) {
    // The count is the process's: a repeated run starts it again.
    fills = 0;
    OnceFilledRegistry<Initializer> registry(fill_slowly);
    std::atomic<bool> go{false};
    size_t seen[2] = {0, 0};
    std::thread threads[2];
    for (int t = 0; t < 2; ++t)
        threads[t] = std::thread([&, t] {
            while (!go.load())
                std::this_thread::yield();
            seen[t] = registry.get().size();
        });
    go = true;
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(fills.load(), 1);
    EXPECT_EQ(seen[0], 1u);
    EXPECT_EQ(seen[1], 1u);
}

// The engine's three registries, first asked by two threads at once (this
// test has a process of its own): a second fill would fail on its duplicate
// keys, so each thread building through all three without a failure shows
// each was filled once before either read it.
TEST(InitializerRegistry, TwoThreadsResolvingFirstFindEachEngineRegistryWhole) {
    const kvl::Node initializers = parse(
        R"(<initializerstack><boxrandomposition min="0 0 0" max="1 1 1" relative="effect"/>)"
        R"(<boxrandomrotation min="0 0 0" max="1 1 1" min_rot="0" max_rot="1"/></initializerstack>)");
    const kvl::Node simulators = parse(R"(<simulatorstack><velocityintegrator channel="world"/></simulatorstack>)");
    const kvl::Node visualizers =
        parse(R"(<visualizerstack><model model="cube" object="cube" material_config="plain"/></visualizerstack>)");
    struct Seen {
        std::string initializer, simulator, visualizer, failure;
    };
    Seen seen[2];
    std::atomic<bool> go{false};
    std::thread threads[2];
    for (int t = 0; t < 2; ++t)
        threads[t] = std::thread([&, t] {
            while (!go.load())
                std::this_thread::yield();
            try {
                CreationContext context;
                seen[t].initializer = create_initializer(initializers, context)->type_name();
                seen[t].simulator = create_simulator(simulators, context)->type_name();
                seen[t].visualizer = create_visualizer(visualizers, context)->type_name();
            } catch (const std::exception& error) {
                seen[t].failure = error.what();
            }
        });
    go = true;
    for (auto& thread : threads)
        thread.join();
    for (const Seen& s : seen) {
        EXPECT_EQ(s.failure, "");
        EXPECT_EQ(s.initializer, "BoxRandomPosition<BoxRandomRotation<>>");
        EXPECT_EQ(s.simulator, "VelocityIntegrator<>");
        EXPECT_EQ(s.visualizer, "ModelVisualizer<>");
    }
    EXPECT_EQ(initializer_creators().size(), 19u);
}

} // namespace
} // namespace box_initializers_test
} // namespace effects_tng
