// The box-random initializers built from XML through the initializer
// registry, run over real particle blocks and compared with the generator's
// sequence worked out here by hand; the registry's resolution of stack
// elements; the uv-offset table.
#include "particlesystem/initializers.h"
#include "particlesystem/random_unit.h"

#include "failure_text.h"

#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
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

} // namespace
} // namespace box_initializers_test
} // namespace effects_tng
