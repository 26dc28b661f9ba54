#include "geometry_test_support.h"

#include "korvelx/utility/error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using kvl::ChannelList;
using kvl::Geometry;
using kvl::Topology;
using kvl::Vector3;
using kvl::vertexstream;

struct Frame {
    Vector3 tangent, binormal, normal;
};

// Positions and "uv1" (the producer's set unless told otherwise); "uv0"
// stays zero so reading the wrong set shows.
struct FrameMesh {
    Geometry geometry;
    Topology topology;

    FrameMesh(const std::vector<float>& positions, const std::vector<float>& uvs, std::vector<uint16_t> indices,
              std::vector<uint8_t> flags)
        : geometry({{kvl::CT_FLOAT3, kvl::CK_POSITION}, {kvl::CT_FLOAT2, kvl::CK_UV0}, {kvl::CT_FLOAT2, kvl::CK_UV1}},
                   static_cast<uint32_t>(positions.size() / 3)),
          topology(kvl::TRIANGLE_LIST, std::move(indices), std::move(flags)) {
        kvl::test::fill_channel(geometry, kvl::CK_POSITION, positions);
        kvl::test::fill_channel(geometry, kvl::CK_UV0, std::vector<float>(uvs.size(), 0.0f));
        kvl::test::fill_channel(geometry, kvl::CK_UV1, uvs);
    }

    std::vector<Frame> produce() {
        kvl::TextureSpaceGP producer;
        producer.set_geometry(&geometry);
        producer.set_topology(&topology);
        ChannelList layout;
        uint32_t count = 0;
        producer.describe(layout, count);
        std::vector<unsigned char> memory(kvl::vertex_size(layout) * count, 0xCD);
        producer.produce(memory.data(), 0, count);
        const vertexstream out(layout, memory.data(), count);
        std::vector<Frame> frames;
        for (uint32_t v = 0; v < count; ++v)
            frames.push_back({kvl::test::vector_at(out.find_channel(kvl::CK_TANGENT), v),
                              kvl::test::vector_at(out.find_channel(kvl::CK_BINORMAL), v),
                              kvl::test::vector_at(out.find_channel(kvl::CK_NORMAL), v)});
        return frames;
    }
};

void expect_near(const Vector3& actual, const Vector3& expected, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-5f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-5f) << what;
}

// A unit quad, counter-clockwise seen from +z, u along x and v along y.
const std::vector<float> quad_positions{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
const std::vector<float> quad_uvs{0, 0, 1, 0, 1, 1, 0, 1};
const std::vector<uint16_t> quad_indices{0, 1, 2, 0, 2, 3};

TEST(TangentFrames, NewProducersReadTheSecondSet) { EXPECT_EQ(kvl::TextureSpaceGP().uv_set(), 1); }

TEST(TangentFrames, QuadGivesTheAxesWhateverTheCommonFlags) {
    for (uint8_t flag : {0, 1, 2, 3}) {
        FrameMesh mesh(quad_positions, quad_uvs, quad_indices, std::vector<uint8_t>(4, flag));
        const std::vector<Frame> frames = mesh.produce();
        ASSERT_EQ(frames.size(), 4u);
        for (uint32_t v = 0; v < 4; ++v) {
            const std::string what = "flag " + std::to_string(flag) + " vertex " + std::to_string(v);
            expect_near(frames[v].tangent, {1, 0, 0}, what);
            expect_near(frames[v].binormal, {0, 1, 0}, what);
            // B x T is (0, 0, -1); the face normal turns it round.
            expect_near(frames[v].normal, {0, 0, 1}, what);
        }
    }
}

TEST(TangentFrames, FlatTextureMappingsTakeTheAxesFromTheEdges) {
    // One triangle: e1 = (2, 0, 0), e2 = (0, 3, 0).
    const std::vector<float> positions{0, 0, 0, 2, 0, 0, 0, 3, 0};
    struct Case {
        const char* name;
        std::vector<float> uvs;
        Vector3 tangent, binormal;
    };
    const Case cases[] = {
        {"same v: B from e1 / du1, no tangent", {0, 0, 1, 0, 0.5f, 0}, {0, 0, 0}, {1, 0, 0}},
        {"same v, du1 negative", {0, 0, -1, 0, 0.5f, 0}, {0, 0, 0}, {-1, 0, 0}},
        {"same v, du1 = 0: B from e2 / du2", {0, 0, 0, 0, 0.5f, 0}, {0, 0, 0}, {0, 1, 0}},
        {"same u: T from e1 / dv1, no binormal", {0, 0, 0, 2, 0, 1}, {1, 0, 0}, {0, 0, 0}},
        {"same u, dv1 = 0: T from e2 / dv2", {0, 0, 0, 0, 0, -1}, {0, -1, 0}, {0, 0, 0}},
        {"one point", {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, {0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        FrameMesh mesh(positions, c.uvs, {0, 1, 2}, {0, 0, 0});
        const std::vector<Frame> frames = mesh.produce();
        for (uint32_t v = 0; v < 3; ++v) {
            expect_near(frames[v].tangent, c.tangent, c.name);
            expect_near(frames[v].binormal, c.binormal, c.name);
            // B x T of a frame with a zero axis is zero.
            expect_near(frames[v].normal, {0, 0, 0}, c.name);
        }
    }
}

TEST(TangentFrames, AnUnusedVertexTakesItsGroupsFrame) {
    std::vector<float> positions = quad_positions;
    positions.insert(positions.end(), {7, 7, 7});
    std::vector<float> uvs = quad_uvs;
    uvs.insert(uvs.end(), {3, 3});
    FrameMesh same(positions, uvs, quad_indices, {0, 0, 0, 0, 0});
    const Frame shared = same.produce()[4];
    expect_near(shared.tangent, {1, 0, 0}, "same group");
    expect_near(shared.binormal, {0, 1, 0}, "same group");
    expect_near(shared.normal, {0, 0, 1}, "same group");

    // A tangent group of its own (bit 1) has nothing to average, but the
    // normal group (bit 0) still reaches it.
    FrameMesh apart(positions, uvs, quad_indices, {0, 0, 0, 0, 2});
    const std::vector<Frame> frames = apart.produce();
    expect_near(frames[4].tangent, {0, 0, 0}, "own tangent group");
    expect_near(frames[4].binormal, {0, 0, 0}, "own tangent group");
    expect_near(frames[4].normal, {0, 0, 1}, "own tangent group");
    expect_near(frames[0].tangent, {1, 0, 0}, "quad beside it");
}

// Two triangles folded at a right angle: a facing +z with B (0, 1, 0), b
// facing -y with B (0, 0, 1); both have T (1, 0, 0).
TEST(TangentFrames, NormalGroupsFollowBitZero) {
    const std::vector<float> positions{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const std::vector<float> uvs{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    const float h = 1.0f / std::sqrt(2.0f);
    struct Case {
        const char* name;
        std::vector<uint8_t> flags;
        std::vector<Frame> expected;
    };
    const Frame a{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const Frame b{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
    // One group: B averages to (0, h, h); B x T = (0, h, -h) points away
    // from the first vertex's face normal, so every normal is (0, -h, h).
    const Frame merged{{1, 0, 0}, {0, h, h}, {0, -h, h}};
    const Case cases[] = {
        {"equal bits", {0, 0, 0, 0, 0, 0}, {merged, merged, merged, merged, merged, merged}},
        {"alternating bit 0", {1, 0, 1, 0, 1, 0}, {a, a, a, b, b, b}},
        // Tangent groups per triangle, one normal group: the normals average
        // the two frames' turned B x T.
        {"bit 1 per triangle",
         {0, 0, 0, 2, 2, 2},
         {{{1, 0, 0}, {0, 1, 0}, {0, -h, h}},
          {{1, 0, 0}, {0, 1, 0}, {0, -h, h}},
          {{1, 0, 0}, {0, 1, 0}, {0, -h, h}},
          {{1, 0, 0}, {0, 0, 1}, {0, -h, h}},
          {{1, 0, 0}, {0, 0, 1}, {0, -h, h}},
          {{1, 0, 0}, {0, 0, 1}, {0, -h, h}}}},
    };
    for (const Case& c : cases) {
        FrameMesh mesh(positions, uvs, {0, 1, 2, 3, 4, 5}, c.flags);
        const std::vector<Frame> frames = mesh.produce();
        for (uint32_t v = 0; v < 6; ++v) {
            const std::string what = std::string(c.name) + " vertex " + std::to_string(v);
            expect_near(frames[v].tangent, c.expected[v].tangent, what);
            expect_near(frames[v].binormal, c.expected[v].binormal, what);
            expect_near(frames[v].normal, c.expected[v].normal, what);
        }
    }
}

TEST(TangentFrames, ShortFlagsOrIndicesPastTheVerticesFailTheCheck) {
    struct Case {
        const char* name;
        std::vector<uint16_t> indices;
        std::vector<uint8_t> flags;
        const char* message;
    };
    const Case cases[] = {
        {"three flag bytes for four vertices", quad_indices, {0, 0, 0}, "3 flag bytes for 4 vertices"},
        {"no flag bytes", quad_indices, {}, "0 flag bytes for 4 vertices"},
        {"index at the vertex count", {0, 1, 4}, {0, 0, 0, 0}, "index 4 past the 4 vertices"},
    };
    for (const Case& c : cases) {
        FrameMesh mesh(quad_positions, quad_uvs, c.indices, c.flags);
        try {
            mesh.produce();
            ADD_FAILURE() << c.name << ": produced";
        } catch (const kvl::ErrorWithCStack& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

} // namespace
