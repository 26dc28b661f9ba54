// Instance groups made from a model and drawn on the recording device.
#include "korvelx/geometry/geometry.h"
#include "korvelx/materials/material.h"
#include "korvelx/scene/model.h"
#include "korvelx/render/modelinstance_group.h"
#include "korvelx/geometry/pass_through_gp.h"
#include "korvelx/render/render_device_resource_interface.h"
#include "korvelx/render/render_state_freezer.h"
#include "korvelx/materials/render_template.h"
#include "korvelx/geometry/topology.h"
#include "korvelx/geometry/topology_ip.h"
#include "korvelx/utility/log.h"
#include "korvelx/geometry/vertex_stream.h"

#include "../error_of.h"
#include "recording_render_device.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using kvl::idstring;
using kvl::Matrix4;
using kvl::ModelInstanceGroup;

struct GroupModelTemplates : kvl::ModelTemplateSource {
    kvl::RenderTemplate* find(idstring name) override { return kvl::find_render_template(templates, name); }
    uint32_t generation() const override { return generation_count; }
    const std::vector<idstring>& technique_names() const override { return techniques; }
    std::vector<kvl::RenderTemplate> templates;
    std::vector<idstring> techniques{"default"};
    uint32_t generation_count = 1;
};

Matrix4 group_model_matrix(float x) {
    Matrix4 m = Matrix4::identity();
    m.set_row(3, {x, 0, 0});
    return m;
}

// A source model over one triangle list of `index_count` indices and `vertex_count` positions.
struct GroupModelScene : ::testing::Test {
    GroupModelScene() {
        kvl::RenderDeviceResourceInterface::register_device(&device);
        kvl::RenderTemplate t;
        t.set_name("Leaves");
        t.entries() = {{idstring("leaves"), 0}};
        templates.templates.push_back(t);
        kvl::model_render_context() = {nullptr, 0, &templates};
        leaves.set_render_template_name("Leaves");
    }
    ~GroupModelScene() override {
        // The frame's end: the accessors' queued first references go while their geometry lives.
        kvl::release_all(kvl::deferred_release_list());
        kvl::model_render_context() = {};
    }

    kvl::Model& source_model(uint32_t vertex_count, uint32_t index_count) {
        // A frame ends before the old geometry goes: its accessors' queued references first.
        kvl::release_all(kvl::deferred_release_list());
        geometry = std::make_unique<kvl::Geometry>(kvl::ChannelList{{kvl::CT_FLOAT3, kvl::CK_POSITION}}, vertex_count);
        const auto positions = kvl::vertexstream(*geometry).find_channel(kvl::CK_POSITION);
        for (uint32_t v = 0; v < vertex_count; ++v) {
            const float p[3] = {float(v), 1, 0};
            std::memcpy(positions.element(v), p, sizeof p);
        }
        std::vector<uint16_t> list(index_count);
        for (uint32_t i = 0; i < index_count; ++i)
            list[i] = uint16_t(i % vertex_count);
        topology = std::make_unique<kvl::Topology>(kvl::TRIANGLE_LIST, list, std::vector<uint8_t>{});
        producer.set_geometry(geometry.get());
        indices.set_topology(topology.get());
        kvl::RenderAtom atom;
        atom.primitive_kind = kvl::TRIANGLE_LIST;
        atom.geometry = {&producer};
        atom.indices = &indices;
        atom.primitive_count = index_count / 3;
        atom.vertex_count = vertex_count;
        model = std::make_unique<kvl::Model>();
        model->set_atoms({atom}, {&leaves});
        model->apply_materials();
        return *model;
    }

    kvl::RenderDeviceResourceInterface resources;
    kvl_test::RecordingRenderDevice device;
    GroupModelTemplates templates;
    kvl::Material leaves;
    std::unique_ptr<kvl::Geometry> geometry;
    std::unique_ptr<kvl::Topology> topology;
    kvl::PassThroughGP producer;
    kvl::TopologyIP indices;
    std::unique_ptr<kvl::Model> model;
};

TEST_F(GroupModelScene, TheSourceGoesToTheOriginAndTheAtomIsChanged) {
    kvl::Model& source = source_model(4, 6);
    kvl::Object3D parent;
    parent.set_local_position({7, 7, 7});
    source.link(&parent);
    source.set_local_position({1, 2, 3});
    ModelInstanceGroup group(source, false);
    EXPECT_EQ(source.parent(), nullptr);
    EXPECT_TRUE(source.world_transform() == Matrix4::identity());
    const kvl::RenderAtom& atom = group.render_atom();
    EXPECT_EQ(atom.sort_depth, FLT_MAX);
    EXPECT_EQ(atom.primitive_count, 0u);
    EXPECT_STREQ(atom.instance_key.c_str(), "ModelInstanceGroup");
    EXPECT_EQ(atom.geometry, std::vector<kvl::GeometryProducer*>{&group.geometry()});
    EXPECT_EQ(atom.indices, &group.indices());
    EXPECT_STREQ(atom.render_template->name().c_str(), "Leaves");
    EXPECT_EQ(group.mesh_vertex_count(), 4u);
    EXPECT_EQ(group._indices.size(), 6u);
}

TEST_F(GroupModelScene, ListsOfThreeAndFiveDrawEightInOrder) {
    ModelInstanceGroup group(source_model(3, 3), false);
    std::vector<Matrix4> three, five;
    for (int i = 0; i < 3; ++i)
        three.push_back(group_model_matrix(float(10 * i)));
    for (int i = 3; i < 8; ++i)
        five.push_back(group_model_matrix(float(10 * i)));
    // No matrices: nothing is drawn.
    group.render(device);
    EXPECT_TRUE(device.submissions.empty());
    group.add_matrix_list(&three);
    group.add_matrix_list(&five);
    EXPECT_EQ(group.size(), 8u);
    const uint32_t version = group.geometry().version();
    group.render(device);
    group.render(device);
    ASSERT_EQ(device.submissions.size(), 2u);
    EXPECT_EQ(group.geometry().version(), version + 2);
    const kvl::RenderAtom& drawn = device.submissions[0].atom;
    EXPECT_EQ(drawn.primitive_count, 8u);
    EXPECT_EQ(drawn.vertex_count, 24u);
    std::vector<float> out(24 * 3);
    group.geometry().produce(out.data(), 0, 24);
    for (uint32_t k = 0; k < 8; ++k)
        for (uint32_t v = 0; v < 3; ++v)
            EXPECT_EQ(out[(k * 3 + v) * 3], float(v) + float(10 * k)) << k;
}

TEST_F(GroupModelScene, SevenHundredMatricesOverAHundredIndicesDrawSixHundredFiftyFive) {
    ModelInstanceGroup group(source_model(50, 100), false);
    std::vector<Matrix4> many(700, Matrix4::identity());
    group.add_matrix_list(&many);
    kvl::LogCapture log;
    group.render(device);
    group.render(device);
    ASSERT_EQ(device.submissions.size(), 2u);
    EXPECT_EQ(device.submissions[0].atom.primitive_count, 655u * 100u / 3u);
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.contains("WRN", "[ModelInstanceGroup] Does not handle more than 0xffff vertices."));
}

TEST_F(GroupModelScene, TheFreezeRequestFlagDecidesWhetherAListAsksForAFreeze) {
    for (const bool request : {false, true}) {
        kvl::RenderStateFreezer freezer(true);
        ModelInstanceGroup group(source_model(3, 3), request);
        std::vector<Matrix4> two(2, Matrix4::identity());
        group.add_matrix_list(&two);
        freezer.freeze(false);
        EXPECT_EQ(group.size(), request ? 2u : 0u) << request;
        group.copy_render_lists();
        EXPECT_EQ(group.size(), 2u) << request;
    }
}

TEST_F(GroupModelScene, ASourceWithoutAVertexStreamFailsItsCheck) {
    kvl::Model empty;
    const std::string failure = kvl_test::error_of([&] { ModelInstanceGroup group(empty, false); });
    EXPECT_NE(failure.find("source atom without a vertex stream"), std::string::npos) << failure;
}

} // namespace
