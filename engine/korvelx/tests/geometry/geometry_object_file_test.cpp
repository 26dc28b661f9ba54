// A stored mesh end to end: written as an object file, read through the
// factory, and read back on the CPU through the nil device's accessor.
#include "geometry_test_support.h"
#include "object_file.h"
#include "failure_text.h"
#include "record_bytes.h"

#include "korvelx/geometry/geometry_accessor_impl.h"
#include "korvelx/render/nil_render_device.h"
#include "korvelx/render/render_device_resource_interface.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

using kvl::Vector3;

constexpr uint32_t vertex_count = 17;

// A 3 x 3 height grid (vertices 0-8, 3 and 4 one group), two opposite
// triangles over the same positions in one group (9-14), a collinear
// triangle (0, 15, 16), and group bytes for all but the last vertex.
struct MeshData {
    std::vector<float> positions;
    std::vector<uint16_t> indices;
    std::vector<uint8_t> groups{0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1};

    MeshData() {
        const float heights[9] = {0, 1, 0, 2, 5, 1, 0, 3, 0};
        for (int v = 0; v < 9; ++v)
            positions.insert(positions.end(), {10.0f * (v % 3), 10.0f * (v / 3), heights[v]});
        for (const std::array<float, 3>& p : {std::array<float, 3>{0, 0, 9}, {4, 0, 9}, {0, 4, 9}})
            positions.insert(positions.end(), p.begin(), p.end());
        for (const std::array<float, 3>& p : {std::array<float, 3>{0, 0, 9}, {4, 0, 9}, {0, 4, 9}})
            positions.insert(positions.end(), p.begin(), p.end());
        positions.insert(positions.end(), {3, 3, 3, 6, 6, 6});
        for (uint16_t y = 0; y < 2; ++y)
            for (uint16_t x = 0; x < 2; ++x) {
                const uint16_t a = static_cast<uint16_t>(3 * y + x), b = a + 1, c = a + 3, d = c + 1;
                indices.insert(indices.end(), {a, b, d, a, d, c});
            }
        indices.insert(indices.end(), {9, 10, 11, 12, 14, 13, 0, 15, 16});
    }

    Vector3 position(uint32_t v) const { return {positions[3 * v], positions[3 * v + 1], positions[3 * v + 2]}; }

    // Area-weighted face normals summed per vertex, then per run of equal
    // group bits, in double precision.
    std::vector<Vector3> reference_normals() const {
        std::vector<std::array<double, 3>> sums(vertex_count, {0, 0, 0});
        for (size_t i = 0; i + 2 < indices.size(); i += 3) {
            const Vector3 p0 = position(indices[i]), p1 = position(indices[i + 1]), p2 = position(indices[i + 2]);
            const double e1[3] = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
            const double e2[3] = {p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
            const double face[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                    e1[0] * e2[1] - e1[1] * e2[0]};
            for (size_t k = 0; k < 3; ++k)
                for (int c = 0; c < 3; ++c)
                    sums[indices[i + k]][c] += face[c];
        }
        std::vector<Vector3> normals(vertex_count);
        for (uint32_t start = 0; start < vertex_count;) {
            uint32_t end = start + 1;
            while (start < groups.size() && end < groups.size() && groups[end] == groups[start])
                ++end;
            double total[3] = {0, 0, 0};
            for (uint32_t v = start; v < end; ++v)
                for (int c = 0; c < 3; ++c)
                    total[c] += sums[v][c];
            const double length = std::sqrt(total[0] * total[0] + total[1] * total[1] + total[2] * total[2]);
            const Vector3 n = length < 0.0001 ? Vector3()
                                              : Vector3(static_cast<float>(total[0] / length),
                                                        static_cast<float>(total[1] / length),
                                                        static_cast<float>(total[2] / length));
            for (uint32_t v = start; v < end; ++v)
                normals[v] = n;
            start = end;
        }
        return normals;
    }
};

std::string write_fixture(const MeshData& mesh) {
    kvl::Geometry geometry({{kvl::CT_FLOAT3, kvl::CK_POSITION},
                            {kvl::CT_FLOAT4, kvl::CK_BONE_WEIGHTS},
                            {kvl::CT_COLOR32, kvl::CK_BONE_INDICES},
                            {kvl::CT_FLOAT2, kvl::CK_UV0}},
                           vertex_count);
    geometry.set_name(kvl::idstring("grid_geometry"));
    kvl::test::fill_channel(geometry, kvl::CK_POSITION, mesh.positions);
    std::vector<float> weights, uvs;
    for (uint32_t v = 0; v < vertex_count; ++v) {
        weights.insert(weights.end(), {1.0f, 0.0f, 0.0f, static_cast<float>(v)});
        uvs.insert(uvs.end(), {0.5f * v, 1.0f});
    }
    kvl::test::fill_channel(geometry, kvl::CK_BONE_WEIGHTS, weights);
    kvl::test::fill_channel(geometry, kvl::CK_UV0, uvs);
    auto bones = kvl::vertexstream(geometry).find_channel(kvl::CK_BONE_INDICES);
    for (uint32_t v = 0; v < vertex_count; ++v)
        bones.at<uint32_t>(v) = 0x01020300u + v;

    kvl::Topology topology(kvl::TRIANGLE_LIST, mesh.indices, mesh.groups);
    kvl::NormalManagingGP normals;
    normals.set_geometry(&geometry);
    normals.set_topology(&topology);
    kvl::TopologyIP indices;
    indices.set_topology(&topology);
    return kvl::test::write_object_file({{&geometry, 11}, {&topology, 12}, {&normals, 13}, {&indices, 14}});
}

TEST(GeometryObjectFile, AStoredMeshIsReadInPlaceAndProducedWithNormalsOnRequest) {
    const MeshData mesh;
    const std::string bytes = write_fixture(mesh);

    kvl::test::GeometryTypes types;
    kvl::RenderDeviceResourceInterface resources;
    kvl::NilRenderDevice device;
    const kvl::test::LoadedObjects loaded = kvl::test::read_object_file(bytes);
    ASSERT_EQ(loaded.size(), 4u);
    auto& geometry = dynamic_cast<kvl::Geometry&>(*loaded[0]);
    auto& producer = dynamic_cast<kvl::NormalManagingGP&>(*loaded[2]);
    auto& index_producer = dynamic_cast<kvl::TopologyIP&>(*loaded[3]);
    EXPECT_EQ(geometry.name(), kvl::idstring("grid_geometry"));
    EXPECT_EQ(geometry.use_count(), 1u); // the producer's upload hold

    auto* accessor = dynamic_cast<kvl::GeometryAccessorImpl*>(resources.geometry_accessor(&producer, &index_producer));
    ASSERT_NE(accessor, nullptr);
    std::unique_ptr<kvl::GeometryAccessor, kvl::test::AccessorRelease> served(accessor);
    // Read in place: the stream lies over the Geometry's own memory.
    EXPECT_FALSE(accessor->produced());
    ASSERT_TRUE(accessor->has_vertices());
    EXPECT_EQ(accessor->vertices().find_channel(kvl::CK_POSITION).base, geometry.vertex_memory());
    EXPECT_EQ(accessor->layout(), geometry.channels());
    ASSERT_TRUE(accessor->has_indices());
    EXPECT_EQ(accessor->indices().count, mesh.indices.size());

    // The device uploads and drops its hold; the accessor still reads.
    producer.release_upload_hold();
    index_producer.release_upload_hold();
    EXPECT_EQ(geometry.vertex_count(), vertex_count);
    EXPECT_EQ(accessor->indices().indices[4], mesh.indices[4]);

    // The normal is the producer's: asking for it produces a copy.
    ASSERT_TRUE(accessor->require_channel(kvl::CK_NORMAL));
    EXPECT_TRUE(accessor->produced());
    const kvl::vertexstream& vertices = accessor->vertices();
    EXPECT_NE(vertices.find_channel(kvl::CK_POSITION).base, geometry.vertex_memory());
    const kvl::ChannelList expected_layout{{kvl::CT_FLOAT3, kvl::CK_POSITION},
                                           {kvl::CT_FLOAT4, kvl::CK_BONE_WEIGHTS},
                                           {kvl::CT_FLOAT3, kvl::CK_NORMAL},
                                           {kvl::CT_COLOR32, kvl::CK_BONE_INDICES},
                                           {kvl::CT_FLOAT2, kvl::CK_UV0}};
    EXPECT_EQ(accessor->layout(), expected_layout);

    const std::vector<Vector3> reference = mesh.reference_normals();
    // The fixture covers what it claims: a shared seam, a cancelled group,
    // collinear-only vertices.
    EXPECT_EQ(reference[3], reference[4]);
    EXPECT_EQ(reference[9], Vector3());
    EXPECT_EQ(reference[15], Vector3());
    EXPECT_EQ(reference[16], Vector3());
    EXPECT_NE(reference[0], Vector3());
    const auto normals = vertices.find_channel(kvl::CK_NORMAL);
    const auto positions = vertices.find_channel(kvl::CK_POSITION);
    const auto bones = vertices.find_channel(kvl::CK_BONE_INDICES);
    const auto uvs = vertices.find_channel(kvl::CK_UV0);
    for (uint32_t v = 0; v < vertex_count; ++v) {
        const Vector3 n = kvl::test::vector_at(normals, v);
        EXPECT_NEAR(n.x, reference[v].x, 1e-5f) << v;
        EXPECT_NEAR(n.y, reference[v].y, 1e-5f) << v;
        EXPECT_NEAR(n.z, reference[v].z, 1e-5f) << v;
        EXPECT_EQ(kvl::test::vector_at(positions, v), mesh.position(v)) << v;
        EXPECT_EQ(bones.at<uint32_t>(v), 0x01020300u + v) << v;
        EXPECT_EQ(uvs.at<float>(v), 0.5f * v) << v;
    }

    // The Geometry keeps its memory while the accessor lives, and frees it after.
    EXPECT_EQ(geometry.use_count(), 1u);
    EXPECT_NE(geometry.vertex_memory(), nullptr);
    served.reset();
    EXPECT_EQ(geometry.use_count(), 0u);
    EXPECT_EQ(geometry.vertex_count(), 0u);
    EXPECT_EQ(geometry.vertex_memory(), nullptr);
}

// A vertex takes no bytes without channels, but producers add channels to it:
// a count past the record's bytes is refused whatever the channels.
TEST(GeometryObjectFile, AVertexCountPastTheRecordIsRefusedEvenWithoutChannels) {
    kvl::test::GeometryTypes types;
    for (const uint32_t channel_count : {0u, 1u}) {
        kvl_test::RecordBytes record;
        record.u32(0x3A000000).u32(channel_count);
        if (channel_count)
            record.u32(kvl::CT_FLOAT3).u32(kvl::CK_POSITION);
        const std::string failure = kvl_test::failure_of(
            [&] { kvl::test::read_object_file(kvl::test::stream_of(kvl::Geometry::TYPE_ID, record.bytes)); });
        EXPECT_NE(failure.find("Archive::check_count()"), std::string::npos) << channel_count << ": " << failure;
    }
}

} // namespace
