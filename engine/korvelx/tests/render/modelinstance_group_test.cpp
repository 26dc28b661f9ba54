#include "korvelx/render/render_state_freezer.h"
#include "korvelx/geometry/geometry_accessor_impl.h"
#include "korvelx/render/modelinstance_group.h"
#include "korvelx/render/nil_render_device.h"
#include "korvelx/render/render_device_resource_interface.h"
#include "korvelx/utility/log.h"

#include "../error_of.h"
#include "../geometry/geometry_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using kvl::ChannelList;
using kvl::Matrix4;
using kvl::ModelInstanceGroup;
using kvl::Vector3;

using GroupAccessor = std::unique_ptr<kvl::GeometryAccessor, kvl::test::AccessorRelease>;

// A test-side mesh: interleaved vertices of the given layout, filled by channel.
struct TestMesh {
    TestMesh(const ChannelList& channels, uint32_t vertices)
        : memory(kvl::vertex_size(channels) * vertices), stream(channels, memory.data(), vertices) {}
    void set(uint32_t key, uint32_t i, std::initializer_list<float> values) {
        std::memcpy(stream.find_channel(key).element(i), values.begin(), values.size() * sizeof(float));
    }
    std::vector<unsigned char> memory;
    kvl::vertexstream stream;
};

Vector3 group_read(const kvl::vertexstream& s, uint32_t key, uint32_t i) {
    const float* f = s.find_channel(key).at<float[3]>(i);
    return {f[0], f[1], f[2]};
}

Matrix4 instance_matrix(float angle, const Vector3& position, float scale) {
    Matrix4 m = Matrix4::identity();
    const float c = std::cos(angle) * scale, s = std::sin(angle) * scale;
    m.set_row(0, {c, s, 0});
    m.set_row(1, {-s, c, 0});
    m.set_row(2, {0, 0, scale});
    m.set_row(3, position);
    return m;
}

std::vector<Matrix4> matrices(uint32_t n) { return std::vector<Matrix4>(n, Matrix4::identity()); }

struct GroupFixture : ::testing::Test {
    kvl::RenderDeviceResourceInterface resources;
    kvl::NilRenderDevice device;
};

// Positions and normals transformed (not renormalised), texture coordinates
// repeated, indices offset by k x V; instances from two lists in order.
TEST_F(GroupFixture, NormalsWithoutTangentsAndRepeatedTextureCoordinates) {
    TestMesh mesh({{kvl::CT_FLOAT3, kvl::CK_POSITION}, {kvl::CT_FLOAT3, kvl::CK_NORMAL}, {kvl::CT_FLOAT2, kvl::CK_UV0}},
                  3);
    for (uint32_t v = 0; v < 3; ++v) {
        mesh.set(kvl::CK_POSITION, v, {float(v), 1, 2});
        mesh.set(kvl::CK_NORMAL, v, {0, 1, 0});
        mesh.set(kvl::CK_UV0, v, {0.25f * float(v), 0.5f});
    }
    ModelInstanceGroup group(mesh.stream, {0, 1, 2});
    const Matrix4 m[3] = {instance_matrix(0.3f, {10, 0, 0}, 2), instance_matrix(-1.0f, {0, 5, 1}, 1),
                          instance_matrix(2.0f, {1, 1, 1}, 0.5f)};
    group.add_instance_list({m[0], m[1]});
    group.add_instance_list({m[2]});
    ASSERT_EQ(group.size(), 3u);
    GroupAccessor accessor(device.geometry_accessor(&group.geometry(), &group.indices()));
    const kvl::vertexstream& out = accessor->vertices();
    ASSERT_EQ(out.channels().front().count, 9u);
    for (uint32_t k = 0; k < 3; ++k)
        for (uint32_t j = 0; j < 3; ++j) {
            const uint32_t v = 3 * k + j;
            const Vector3 p = m[k].row(0) * float(j) + m[k].row(1) * 1 + m[k].row(2) * 2 + m[k].row(3);
            const Vector3 n = m[k].row(1);
            EXPECT_EQ(group_read(out, kvl::CK_POSITION, v), p) << v;
            EXPECT_EQ(group_read(out, kvl::CK_NORMAL, v), n) << v;
            EXPECT_EQ(out.find_channel(kvl::CK_UV0).at<float[2]>(v)[0], 0.25f * float(j));
        }
    ASSERT_EQ(accessor->indices().count, 9u);
    for (uint32_t k = 0; k < 3; ++k)
        for (uint32_t j = 0; j < 3; ++j)
            EXPECT_EQ(accessor->indices().indices[3 * k + j], j + 3 * k);
}

TEST_F(GroupFixture, TangentsAndBinormalsAreTransformedToo) {
    TestMesh mesh({{kvl::CT_FLOAT3, kvl::CK_POSITION},
                   {kvl::CT_FLOAT3, kvl::CK_NORMAL},
                   {kvl::CT_FLOAT3, kvl::CK_TANGENT},
                   {kvl::CT_FLOAT3, kvl::CK_BINORMAL}},
                  1);
    mesh.set(kvl::CK_POSITION, 0, {1, 0, 0});
    mesh.set(kvl::CK_NORMAL, 0, {0, 0, 1});
    mesh.set(kvl::CK_TANGENT, 0, {1, 0, 0});
    mesh.set(kvl::CK_BINORMAL, 0, {0, 1, 0});
    ModelInstanceGroup group(mesh.stream, {0, 0, 0});
    const Matrix4 m = instance_matrix(0.5f, {3, 4, 5}, 3);
    group.add_instance_list({m});
    GroupAccessor accessor(device.geometry_accessor(&group.geometry(), &group.indices()));
    const kvl::vertexstream& out = accessor->vertices();
    EXPECT_EQ(group_read(out, kvl::CK_POSITION, 0), m.row(0) + m.row(3));
    EXPECT_EQ(group_read(out, kvl::CK_NORMAL, 0), m.row(2));
    EXPECT_EQ(group_read(out, kvl::CK_TANGENT, 0), m.row(0));
    EXPECT_EQ(group_read(out, kvl::CK_BINORMAL, 0), m.row(1));
    // Scaled by 3 and left so.
    EXPECT_FLOAT_EQ(group_read(out, kvl::CK_TANGENT, 0).length(), 3.0f);
}

TEST_F(GroupFixture, SizeCapsWarnOnce) {
    struct Case {
        const char* name;
        uint32_t indices;
        uint32_t vertices;
        uint32_t instances;
        uint32_t size;
    };
    const Case cases[] = {
        {"index rule", 60, 20, 2000, 1092},
        {"six indices of four vertices", 6, 4, 20000, 10922},
        // 60000 indices fit, 80000 vertex numbers do not.
        {"vertex rule", 6, 8, 10000, 8192},
        {"fits", 6, 4, 10000, 10000},
    };
    for (const Case& c : cases) {
        TestMesh mesh({{kvl::CT_FLOAT3, kvl::CK_POSITION}}, c.vertices);
        ModelInstanceGroup group(mesh.stream, std::vector<uint16_t>(c.indices, uint16_t(c.vertices - 1)));
        group.add_instance_list(matrices(c.instances));
        kvl::LogCapture log;
        EXPECT_EQ(group.size(), c.size) << c.name;
        EXPECT_EQ(group.size(), c.size) << c.name;
        const bool capped = c.size != c.instances;
        EXPECT_EQ(log.lines().size(), capped ? 1u : 0u) << c.name;
        if (capped) {
            EXPECT_TRUE(log.contains("WRN", "[ModelInstanceGroup] Does not handle more than 0xffff vertices."));
        }
        // Every produced index names a vertex that exists.
        GroupAccessor accessor(device.geometry_accessor(&group.geometry(), &group.indices()));
        const uint32_t vertex_count = accessor->vertices().channels().front().count;
        EXPECT_EQ(vertex_count, c.vertices * c.size);
        const auto& view = accessor->indices();
        EXPECT_EQ(view.count, c.indices * c.size);
        EXPECT_EQ(view.indices[view.count - 1], vertex_count - 1) << c.name;
    }
}

TEST_F(GroupFixture, NoInstanceListsDrawNothing) {
    TestMesh mesh({{kvl::CT_FLOAT3, kvl::CK_POSITION}}, 3);
    ModelInstanceGroup group(mesh.stream, {0, 1, 2});
    kvl::RenderList list;
    group.render(list, kvl::RenderTemplateSet());
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(group.atom().draw_count, 0u);
    group.add_instance_list({});
    group.render(list, kvl::RenderTemplateSet());
    EXPECT_TRUE(list.empty());
    group.add_instance_list(matrices(4));
    group.render(list, kvl::RenderTemplateSet());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->primitive_count, 4u);
    EXPECT_EQ(list[0]->vertex_count, 12u);
    EXPECT_EQ(group.atom().draw_count, 1u);
}

TEST_F(GroupFixture, RenderSideSeesListsAfterTheFreezeUnderThreadedRendering) {
    TestMesh mesh({{kvl::CT_FLOAT3, kvl::CK_POSITION}}, 3);
    kvl::RenderStateFreezer freezer(true);
    ModelInstanceGroup group(mesh.stream, {0, 1, 2});
    group.add_instance_list(matrices(2));
    EXPECT_EQ(group.size(), 0u);
    freezer.freeze(false);
    EXPECT_EQ(group.size(), 2u);
}

TEST_F(GroupFixture, MismatchedRequestsFailTheirChecks) {
    TestMesh mesh({{kvl::CT_FLOAT3, kvl::CK_POSITION}}, 3);
    ModelInstanceGroup group(mesh.stream, {0, 1, 2});
    group.add_instance_list(matrices(2));
    std::vector<uint16_t> indices(12);
    EXPECT_NE(kvl_test::error_of([&] { group.indices().produce(indices.data(), 3, 3); }).find("index_offset == 0"),
              std::string::npos);
    EXPECT_NE(kvl_test::error_of([&] { group.indices().produce(indices.data(), 0, 12); })
                  .find("vertices == _group->size() * _group->_indices.size()"),
              std::string::npos);
    std::vector<float> vertices(3 * 12);
    EXPECT_NE(kvl_test::error_of([&] { group.geometry().produce(vertices.data(), 0, 5); }), "");
    EXPECT_NE(kvl_test::error_of([&] { group.geometry().produce(vertices.data(), 1, 6); }), "");
}

TEST_F(GroupFixture, LayoutChangeKeepsThePairedChannelsBytes) {
    TestMesh mesh({{kvl::CT_FLOAT3, kvl::CK_POSITION}}, 1);
    ModelInstanceGroup group(mesh.stream, {0, 0, 0});
    const ChannelList first{{kvl::CT_FLOAT4, kvl::CK_UV1}, {kvl::CT_COLOR32, kvl::CK_COLOR0}};
    group.change_instance_layout(first, 3);
    ASSERT_EQ(group.instance_stride(), 20u);
    auto& data = const_cast<std::vector<unsigned char>&>(group.instance_data());
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i);
    // The colour moves to the front, the texture set goes, a normal comes.
    const ChannelList second{{kvl::CT_COLOR32, kvl::CK_COLOR0}, {kvl::CT_FLOAT3, kvl::CK_NORMAL}};
    group.change_instance_layout(second, 3);
    ASSERT_EQ(group.instance_stride(), 16u);
    EXPECT_EQ(group.instance_offsets(), (std::vector<uint32_t>{0, 4}));
    const std::vector<unsigned char>& now = group.instance_data();
    ASSERT_EQ(now.size(), 48u);
    for (uint32_t i = 0; i < 3; ++i)
        for (uint32_t b = 0; b < 4; ++b) {
            EXPECT_EQ(now[i * 16 + b], static_cast<unsigned char>(i * 20 + 16 + b));
            EXPECT_EQ(now[i * 16 + 4 + b], 0);
        }
    // The same layout again changes nothing.
    const unsigned char* storage = now.data();
    group.change_instance_layout(second, 3);
    EXPECT_EQ(group.instance_data().data(), storage);
}

} // namespace
