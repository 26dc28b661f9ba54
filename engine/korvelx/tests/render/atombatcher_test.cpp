#include "korvelx/render/atombatcher.h"
#include "korvelx/materials/custom_shader_parameters.h"
#include "korvelx/geometry/geometry_accessor_impl.h"
#include "korvelx/render/modelinstance.h"
#include "korvelx/render/nil_render_device.h"
#include "korvelx/render/render_device_resource_interface.h"
#include "korvelx/materials/render_template.h"
#include "korvelx/scene/rendered_camera.h"
#include "korvelx/drawing/tri_drawer.h"

#include "../error_of.h"
#include "../geometry/geometry_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using kvl::atombatcher::AtomBatcher;
using kvl::atombatcher::AtomBatcherManager;
using kvl::atombatcher::BatchKey;

using AtomAccessor = std::unique_ptr<kvl::GeometryAccessor, kvl::test::AccessorRelease>;

struct AtomBatchFixture : ::testing::Test {
    ~AtomBatchFixture() override { kvl::atombatcher::set_offset_by_mesh_vertices(true); }
    kvl::RenderDeviceResourceInterface resources;
    kvl::NilRenderDevice device;
};

// A batch of n instances of a six-index atom over a mesh of four vertices.
void fill_batch(AtomBatcher::Batch& batch, uint32_t n) {
    batch._instance_count = n;
    batch._instance_indices = {0, 1, 2, 2, 3, 0};
    batch._vertices_per_instance = 4;
    batch._mesh_vertex_count = 4;
    batch._compacted = {0, 1, 2};
}

TEST_F(AtomBatchFixture, IndicesRepeatWithTheOffsetPerInstance) {
    AtomBatcher batcher(true);
    AtomBatcher::Batch& batch = batcher.make_batch();
    fill_batch(batch, 3);
    batcher.indices().set_batch(&batch);
    const std::vector<uint16_t> list = batch._instance_indices;
    struct Case {
        bool by_mesh;
        uint16_t offset;
    };
    for (const Case c : {Case{true, 4}, Case{false, 3}}) {
        kvl::atombatcher::set_offset_by_mesh_vertices(c.by_mesh);
        AtomAccessor accessor(device.geometry_accessor(&batcher.geometry(), &batcher.indices()));
        ASSERT_EQ(accessor->indices().count, 18u);
        for (uint32_t k = 0; k < 3; ++k)
            for (uint32_t j = 0; j < 6; ++j)
                EXPECT_EQ(accessor->indices().indices[k * 6 + j], list[j] + k * c.offset) << c.offset;
    }
}

TEST_F(AtomBatchFixture, OffsetsWrapInSixteenBits) {
    AtomBatcher batcher(true);
    AtomBatcher::Batch& batch = batcher.make_batch();
    fill_batch(batch, 3);
    batch._mesh_vertex_count = 40000;
    batcher.indices().set_batch(&batch);
    uint16_t out[18];
    batcher.indices().produce(out, 0, 18);
    EXPECT_EQ(out[6], 40000u);
    EXPECT_EQ(out[12], uint16_t(80000 - 65536));
    EXPECT_EQ(out[13], uint16_t(80001 - 65536));
}

TEST_F(AtomBatchFixture, HardwareStreamNumbersTheInstances) {
    AtomBatcher batcher(true);
    AtomBatcher::Batch& batch = batcher.make_batch();
    fill_batch(batch, 5);
    auto& stream = dynamic_cast<kvl::atombatcher::HWGeometry&>(batcher.geometry());
    stream.set_batch(&batch);
    EXPECT_TRUE(stream.per_instance_stream());
    EXPECT_EQ(stream.update_kind(), uint32_t(kvl::UPDATE_REFRESHED));
    AtomAccessor accessor(device.geometry_accessor(&stream, nullptr));
    const kvl::vertexstream& out = accessor->vertices();
    ASSERT_EQ(accessor->layout(), (kvl::ChannelList{{kvl::CT_FLOAT1, kvl::CK_POSITION1}}));
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(out.find_channel(kvl::CK_POSITION1).at<float>(i), float(i));
}

TEST_F(AtomBatchFixture, EmptyBatchDeclaresAndProducesNothing) {
    for (bool hardware : {true, false}) {
        AtomBatcher batcher(hardware);
        AtomBatcher::Batch& batch = batcher.make_batch();
        fill_batch(batch, 0);
        kvl::ChannelList mesh_channels{{kvl::CT_FLOAT3, kvl::CK_POSITION}};
        float mesh_memory[12] = {};
        kvl::vertexstream mesh(mesh_channels, mesh_memory, 4);
        batch._mesh = &mesh;
        batcher.indices().set_batch(&batch);
        if (hardware)
            dynamic_cast<kvl::atombatcher::HWGeometry&>(batcher.geometry()).set_batch(&batch);
        else
            dynamic_cast<kvl::atombatcher::SWGeometry&>(batcher.geometry()).set_batch(&batch);
        kvl::ChannelList channels;
        uint32_t vertices = 1, type = 0, indices = 1;
        batcher.geometry().describe(channels, vertices);
        batcher.indices().describe(type, indices);
        EXPECT_EQ(vertices, 0u);
        EXPECT_EQ(indices, 0u);
        uint16_t untouched = 0xBEEF;
        batcher.indices().produce(&untouched, 0, 0);
        EXPECT_EQ(untouched, 0xBEEF);
    }
}

TEST_F(AtomBatchFixture, ReplicatedStreamWidensPositionsWithTheInstanceNumber) {
    AtomBatcher batcher(false);
    AtomBatcher::Batch& batch = batcher.make_batch();
    fill_batch(batch, 2);
    batch._vertices_per_instance = 3;
    kvl::ChannelList mesh_channels{{kvl::CT_FLOAT3, kvl::CK_POSITION}, {kvl::CT_FLOAT2, kvl::CK_UV0}};
    std::vector<float> memory;
    for (int v = 0; v < 4; ++v)
        memory.insert(memory.end(), {float(v), float(10 * v), float(100 * v), float(v) / 4, 0.5f});
    kvl::vertexstream mesh(mesh_channels, memory.data(), 4);
    batch._mesh = &mesh;
    batch._compacted = {3, 1, 0};
    auto& stream = dynamic_cast<kvl::atombatcher::SWGeometry&>(batcher.geometry());
    stream.set_batch(&batch);
    AtomAccessor accessor(device.geometry_accessor(&stream, nullptr));
    ASSERT_EQ(accessor->layout(),
              (kvl::ChannelList{{kvl::CT_FLOAT4, kvl::CK_POSITION}, {kvl::CT_FLOAT2, kvl::CK_UV0}}));
    const kvl::vertexstream& out = accessor->vertices();
    ASSERT_EQ(out.channels().front().count, 6u);
    for (uint32_t k = 0; k < 2; ++k)
        for (uint32_t j = 0; j < 3; ++j) {
            const float* p = out.find_channel(kvl::CK_POSITION).at<float[4]>(k * 3 + j);
            const float source = float(batch._compacted[j]);
            EXPECT_EQ(p[0], source);
            EXPECT_EQ(p[2], 100 * source);
            EXPECT_EQ(p[3], float(k));
            EXPECT_EQ(out.find_channel(kvl::CK_UV0).at<float[2]>(k * 3 + j)[0], source / 4);
        }
}

TEST(AtomBatchScope, ForwardsToTheOwnerAtomAndAnswersTheInstanceWords) {
    struct OwnerSource : kvl::ShaderParameterSource {
        kvl::RasterizerSPConfigurable rasterizer;
        kvl::RasterizerSP* rasterizer_source() override { return &rasterizer; }
    } owner_source;
    kvl::RenderAtom owner;
    owner.parameters = &owner_source;
    owner.primitive_count = 2;
    owner.vertex_count = 4;
    AtomBatcher batcher(nullptr, owner, kvl::atombatcher::InstanceParameters(), kvl::idstring("T"));
    AtomBatcher::Batch& batch = batcher.make_batch();
    auto* scope = new AtomBatcher::Batch::RenderScope(batch);
    batch._render_scopes.push_back(scope);
    scope->_owner = &owner;
    scope->_instance_count = 7;
    kvl::rendered_camera().view.m[3][0] = 42;
    auto& p = scope->shader_parameters();
    EXPECT_EQ(p.rasterizer_source(), &owner_source.rasterizer);
    EXPECT_EQ(p.light_source(), nullptr);
    EXPECT_EQ(p.instance_parameters(), &scope->_parameters);
    EXPECT_EQ(p.custom_source(), &scope->_parameters);
    kvl::InstanceSP& words = *p.instance_source();
    EXPECT_EQ(words.instance_count(), 7u);
    EXPECT_EQ(words.instance_step(), 1u);
    EXPECT_EQ(words.indices_per_instance(), 6u);
    EXPECT_EQ(words.source_vertex_count(), 0u);
    kvl::TransformSP& transform = *p.transform_source();
    EXPECT_TRUE(transform.world() == kvl::Matrix4::identity());
    EXPECT_EQ(transform.view().m[3][0], 42.0f);
    kvl::rendered_camera() = kvl::RenderedCamera();
}

TEST(AtomBatch, NewBatchHoldsTheBatchersProducersAndNoScopes) {
    AtomBatcher batcher(false);
    AtomBatcher::Batch& batch = batcher.make_batch();
    EXPECT_EQ(batch._geometry, &batcher.geometry());
    EXPECT_EQ(batch._indices, &batcher.indices());
    EXPECT_EQ(batch._batcher, &batcher);
    EXPECT_TRUE(batch._render_scopes.empty());
    EXPECT_EQ(batcher.batches_in_use(), std::vector<AtomBatcher::Batch*>{&batch});
}

TEST(AtomBatch, ClearingMatrixValuesKeepsNamesAndStorage) {
    kvl::atombatcher::InstanceParameters parameters;
    auto& matrices = parameters.matrix_values();
    matrices.push_back({kvl::idstring("world"), std::vector<kvl::Matrix4>(5)});
    matrices.push_back({kvl::idstring("previous"), std::vector<kvl::Matrix4>(2)});
    parameters.vector_values().push_back({kvl::idstring("tint"), std::vector<kvl::Vector3>(3)});
    const kvl::Matrix4* storage = matrices[0].second.data();
    parameters.clear_matrix_values();
    ASSERT_EQ(matrices.size(), 2u);
    EXPECT_STREQ(matrices[0].first.c_str(), "world");
    EXPECT_STREQ(matrices[1].first.c_str(), "previous");
    EXPECT_TRUE(matrices[0].second.empty());
    EXPECT_TRUE(matrices[1].second.empty());
    EXPECT_GE(matrices[0].second.capacity(), 5u);
    EXPECT_EQ(matrices[0].second.data(), storage);
    EXPECT_EQ(parameters.vector_values()[0].second.size(), 3u);
    parameters.clear_values();
    EXPECT_TRUE(parameters.vector_values()[0].second.empty());
}

TEST(AtomBatchKey, OrdersByItsSixFieldsInTurn) {
    int objects[2];
    const void* lo = &objects[0];
    const void* hi = &objects[1];
    const BatchKey base{lo, lo, lo, lo, 0, 0};
    const BatchKey greater[] = {
        {hi, lo, lo, lo, -5, -5}, {lo, hi, lo, lo, -5, -5}, {lo, lo, hi, lo, -5, -5},
        {lo, lo, lo, hi, -5, -5}, {lo, lo, lo, lo, 1, -5},  {lo, lo, lo, lo, 0, 1},
    };
    for (const BatchKey& g : greater) {
        EXPECT_TRUE(base < g);
        EXPECT_FALSE(g < base);
    }
    // The integers compare signed.
    EXPECT_TRUE((BatchKey{lo, lo, lo, lo, -1, 0} < base));
    EXPECT_FALSE(base < base);
}

TEST(AtomBatcherManagerTest, CleanupKeepsBatchersWithInstancesAndDestructionForgetsTheInstance) {
    {
        AtomBatcherManager manager;
        EXPECT_EQ(AtomBatcherManager::instance(), &manager);
        int objects[3];
        const BatchKey used{&objects[0], nullptr, nullptr, nullptr, 0, 0};
        const BatchKey unused{&objects[1], nullptr, nullptr, nullptr, 0, 0};
        manager.batches()[used] = new AtomBatcher(true);
        manager.batches()[unused] = new AtomBatcher(false);
        manager.instances()[used] = 3;
        manager.pending().push_back(used);
        manager.cleanup_unused();
        EXPECT_EQ(manager.batches().size(), 1u);
        EXPECT_EQ(manager.batches().count(used), 1u);
        EXPECT_TRUE(manager.pending().empty());
    }
    EXPECT_EQ(AtomBatcherManager::instance(), nullptr);
}

TEST(ModelInstanceOverride, NullTemplateIsRefused) {
    kvl::Model model;
    kvl::atombatcher::ModelInstance instance(model, kvl::idstring("s"), kvl::idstring());
    kvl::NilRenderDevice device;
    const std::string failure = kvl_test::error_of([&] { instance.render_with_template(device, nullptr); });
    EXPECT_NE(failure.find("modelinstance.cpp:"), std::string::npos);
    EXPECT_NE(failure.find(" rt NULL render template override"), std::string::npos);
    kvl::RenderTemplate rt;
    instance.render_with_template(device, &rt);
}

TEST_F(AtomBatchFixture, TriangleDrawerAtomLaysOutItsVertices) {
    kvl::TriDrawer drawer;
    kvl::TriDrawerAtom& atom = *drawer.get_atom({}, 6, 1.0f);
    EXPECT_NE(kvl_test::error_of([&] { atom.add_vertex({}); }).find("_drawing > 0"), std::string::npos);
    atom.add_quad({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, 0xFF00FF00);
    atom.set_accepting(false);
    atom.add_quad({5, 5, 5}, {}, {}, {}, 0);
    kvl::NilRenderDevice submitter;
    atom.draw(submitter);
    EXPECT_EQ(atom.render_atom().primitive_count, 2u);
    AtomAccessor accessor(device.geometry_accessor(&atom, nullptr));
    ASSERT_EQ(accessor->layout(), (kvl::ChannelList{{kvl::CT_FLOAT3, kvl::CK_POSITION},
                                                    {kvl::CT_COLOR32, kvl::CK_COLOR0},
                                                    {kvl::CT_FLOAT2, kvl::CK_UV0}}));
    EXPECT_EQ(kvl::vertex_size(accessor->layout()), 24u);
    const kvl::vertexstream& out = accessor->vertices();
    ASSERT_EQ(out.channels().front().count, 6u);
    const float expected_x[6] = {0, 1, 1, 1, 0, 0};
    const float expected_y[6] = {0, 0, 1, 1, 1, 0};
    for (uint32_t v = 0; v < 6; ++v) {
        EXPECT_EQ(out.find_channel(kvl::CK_POSITION).at<float[3]>(v)[0], expected_x[v]);
        EXPECT_EQ(out.find_channel(kvl::CK_POSITION).at<float[3]>(v)[1], expected_y[v]);
        EXPECT_EQ(out.find_channel(kvl::CK_COLOR0).at<uint32_t>(v), 0xFF00FF00u);
        EXPECT_EQ(out.find_channel(kvl::CK_UV0).at<float[2]>(v)[0], 0.0f);
    }
}

TEST(TriDrawerAtomParameters, ScreenSpaceFlattensZ) {
    struct NoVariables : kvl::CustomSP {
        uint32_t variable_type(kvl::idstring) override { return kvl::VARIABLE_NONE; }
    } custom;
    kvl::TriDrawerSettings settings;
    settings.custom_source = &custom;
    kvl::TriDrawerAtom atom(settings, 1.0f);
    auto& p = atom.shader_parameters();
    kvl::RasterizerSP& r = *p.rasterizer_source();
    EXPECT_EQ(r.cull_mode(), 0u);
    EXPECT_EQ(r.fill_mode(), 2u);
    EXPECT_EQ(r.depth_mode(), 2u);
    EXPECT_EQ(r.source_blend(), 4u);
    EXPECT_EQ(r.destination_blend(), 5u);
    kvl::rendered_camera().projection.m[0][0] = 3;
    EXPECT_EQ(p.projection().m[0][0], 3.0f);
    settings.screen_space = 1;
    atom.reset(settings, 1.0f);
    kvl::Matrix4 flat = kvl::Matrix4::identity();
    flat.m[2][2] = 0;
    EXPECT_TRUE(p.projection() == flat);
    EXPECT_TRUE(p.view() == kvl::Matrix4::identity());
    EXPECT_TRUE(p.world() == kvl::Matrix4::identity());
    EXPECT_EQ(p.custom_source(), &custom);
    kvl::rendered_camera() = kvl::RenderedCamera();
}

} // namespace
