// Model instances batched on the recording device: batches per slot, shared
// batchers, the struct and template failures, slots and capacity growth.
#include "korvelx/render/atombatcher.h"
#include "korvelx/geometry/geometry.h"
#include "korvelx/materials/material.h"
#include "korvelx/render/modelinstance.h"
#include "korvelx/objects/object_database.h"
#include "korvelx/geometry/pass_through_gp.h"
#include "korvelx/render/render_device_resource_interface.h"
#include "korvelx/materials/render_template.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/geometry/topology.h"
#include "korvelx/geometry/topology_ip.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/memory/autoptr.h"

#include "../error_of.h"
#include "recording_render_device.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using kvl::idstring;
using kvl::atombatcher::AtomBatcher;
using kvl::atombatcher::AtomBatcherManager;
using kvl::atombatcher::ModelInstance;

struct BatchingTemplates : kvl::ModelTemplateSource {
    kvl::RenderTemplate* find(idstring name) override { return kvl::find_render_template(templates, name); }
    uint32_t generation() const override { return generation_count; }
    const std::vector<idstring>& technique_names() const override { return techniques; }
    std::vector<kvl::RenderTemplate> templates;
    std::vector<idstring> techniques{"default"};
    uint32_t generation_count = 1;
};

// One mesh source: four positions, two triangles, filed in a database.
struct BatchingMesh {
    BatchingMesh() {
        producer.set_geometry(&geometry);
        producer.set_database(&database);
        indices.set_topology(&topology);
    }
    kvl::RenderAtom atom() {
        kvl::RenderAtom a;
        a.primitive_kind = kvl::TRIANGLE_LIST;
        a.geometry = {&producer};
        a.indices = &indices;
        a.primitive_count = 2;
        a.vertex_count = 4;
        return a;
    }
    kvl::ObjectDatabase database;
    kvl::Geometry geometry{{{kvl::CT_FLOAT3, kvl::CK_POSITION}}, 4};
    kvl::Topology topology{kvl::TRIANGLE_LIST, {0, 1, 2, 2, 3, 0}, {}};
    kvl::PassThroughGP producer;
    kvl::TopologyIP indices;
};

constexpr const char* batching_structs = R"(<instance_structs>
  <instance_struct name="pair" instances_per_batch="2">
    <variable type="world_tm" name="world_tm"/>
  </instance_struct>
  <instance_struct name="none">
    <variable type="world_tm" name="world_tm"/>
  </instance_struct>
  <instance_struct name="zero" instances_per_batch="0"/>
  <instance_struct name="sixteen" instances_per_batch="16"/>
</instance_structs>)";

struct BatchingScene : ::testing::Test {
    BatchingScene() {
        kvl::RenderDeviceResourceInterface::register_device(&device);
        kvl::reset_atom_mergers();
        kvl::register_atom_merger("default", &kvl::never_merge_atoms);
        kvl::RenderTemplate t;
        t.set_name("Instanced");
        t.entries() = {{idstring("inst"), 0}};
        templates.templates.push_back(t);
        t.set_name("VertexColor");
        templates.templates.push_back(t);
        kvl::model_render_context() = {nullptr, 0, &templates};
        stone.set_name("stone");
        stone.set_render_template_name("Instanced");
        bare.set_name("bare");
        tree = make_model("tree", mesh, &stone);
        {
            kvl::LogCapture log;
            manager = std::make_unique<AtomBatcherManager>();
            manager->read_instance_structs(batching_structs);
            read_lines = log.lines();
        }
    }
    ~BatchingScene() override {
        instances.clear();
        manager.reset();
        // The frame's end: the accessors' queued first references go while their meshes live.
        kvl::release_all(kvl::deferred_release_list());
        models.clear();
        kvl::model_render_context() = {};
        kvl::reset_atom_mergers();
    }

    kvl::Model* make_model(const char* name, BatchingMesh& from, kvl::Material* material) {
        auto model = std::make_unique<kvl::Model>();
        model->set_name(name);
        model->set_atoms({from.atom()}, {material});
        model->apply_materials();
        models.push_back(std::move(model));
        return models.back().get();
    }
    ModelInstance& place(kvl::Model& model, const char* structure, float x, const char* group = "") {
        instances.push_back(std::make_unique<ModelInstance>(model, idstring(structure), idstring(group)));
        ModelInstance& instance = *instances.back();
        instance.set_local_position({x, 0, 0});
        instance.update_world_transform();
        return instance;
    }

    kvl::RenderDeviceResourceInterface resources;
    kvl_test::RecordingRenderDevice device;
    BatchingTemplates templates;
    BatchingMesh mesh, other_mesh;
    kvl::Material stone, bare;
    std::vector<std::unique_ptr<kvl::Model>> models;
    kvl::Model* tree = nullptr;
    std::unique_ptr<AtomBatcherManager> manager;
    std::vector<std::unique_ptr<ModelInstance>> instances;
    std::vector<kvl::LogCapture::Line> read_lines;
};

TEST_F(BatchingScene, FiveInstancesTwoPerBatchDrawThreeInstancedAtomsInDepthOrder) {
    for (int i = 0; i < 5; ++i) {
        ModelInstance& instance = place(*tree, "pair", float(10 * i));
        // Depth runs against placement: the farthest placed draws first.
        instance.set_sort_depth_override(float(5 - i));
    }
    for (auto& instance : instances)
        instance->render(device);
    // One batcher for all five: same geometry, material and range.
    EXPECT_EQ(manager->batches().size(), 1u);
    EXPECT_EQ(manager->active_batchers().size(), 1u);
    manager->render(device);
    EXPECT_TRUE(manager->active_batchers().empty());
    ASSERT_EQ(device.submissions.size(), 3u);
    const uint32_t counts[] = {2, 2, 1};
    const float xs[] = {40, 30, 20, 10, 0};
    const float depths[] = {1.5f, 3.5f, 5.0f};
    size_t next = 0;
    for (size_t d = 0; d < 3; ++d) {
        const auto& s = device.submissions[d];
        EXPECT_TRUE(s.indexed);
        EXPECT_EQ(s.frequencies[0], counts[d] | 0x40000000u);
        EXPECT_EQ(s.frequencies[1], 1u | 0x80000000u);
        ASSERT_EQ(s.atom.geometry.size(), 2u);
        EXPECT_EQ(s.atom.geometry[0], &mesh.producer);
        EXPECT_TRUE(s.atom.geometry[1]->per_instance_stream());
        EXPECT_EQ(s.atom.indices, &mesh.indices);
        EXPECT_EQ(s.atom.primitive_kind, uint32_t(kvl::TRIANGLE_LIST));
        EXPECT_EQ(s.atom.primitive_count, 2u);
        EXPECT_EQ(s.atom.vertex_count, 4u);
        EXPECT_FLOAT_EQ(s.atom.sort_depth, depths[d]);
        EXPECT_STREQ(s.atom.render_template->name().c_str(), "Instanced");
        EXPECT_STREQ(s.atom.instance_key.c_str(), "AtomBatcher::tree::stone");
        uint32_t n = 0;
        const kvl::Matrix4* worlds = s.atom.parameters->custom_source()->matrix4_list(idstring("world_tm"), n);
        ASSERT_EQ(n, counts[d]);
        for (uint32_t k = 0; k < n; ++k)
            EXPECT_EQ(worlds[k].translation().x, xs[next++]);
    }
    // The next pass starts empty and reuses the pooled batches.
    device.submissions.clear();
    manager->render(device);
    EXPECT_TRUE(device.submissions.empty());
    instances[0]->render(device);
    manager->render(device);
    ASSERT_EQ(device.submissions.size(), 1u);
    EXPECT_EQ(device.submissions[0].frequencies[0], 1u | 0x40000000u);
    EXPECT_EQ(manager->batches().begin()->second->batches().size(), 3u);
}

TEST_F(BatchingScene, BatchersAreSharedByKey) {
    kvl::Model* rock = make_model("rock", other_mesh, &stone);
    kvl::Material moss;
    moss.set_name("moss");
    moss.set_render_template_name("Instanced");
    kvl::Model* mossy = make_model("mossy", other_mesh, &moss);
    struct Case {
        const char* what;
        kvl::Model* first;
        kvl::Model* second;
        const char* group;
        bool shared;
    };
    const Case cases[] = {
        {"same model", tree, tree, "", true},
        {"two meshes, no group", tree, rock, "", false},
        {"two meshes, one group", tree, rock, "forest", true},
        {"one group, two materials", rock, mossy, "forest", false},
    };
    for (const Case& c : cases) {
        ModelInstance& a = place(*c.first, "pair", 0, c.group);
        ModelInstance& b = place(*c.second, "pair", 1, c.group);
        ASSERT_EQ(a.batchers().size(), 1u) << c.what;
        ASSERT_EQ(a.batchers()[0].size(), 1u) << c.what;
        EXPECT_EQ(a.batchers()[0][0] == b.batchers()[0][0], c.shared) << c.what;
    }
    ModelInstance& grouped = place(*tree, "pair", 0, "forest");
    EXPECT_STREQ(grouped.batchers()[0][0]->name().c_str(), "AtomBatcher::forest::stone");
}

// The device's accessor of the batcher's source mesh is queued for release at
// the frame's end; the batcher keeps it (and the mesh it reads) until it goes.
TEST_F(BatchingScene, ABatcherKeepsItsSourceAccessorPastTheFramesEnd) {
    const uint32_t unread = mesh.geometry.use_count();
    place(*tree, "pair", 0);
    EXPECT_EQ(mesh.geometry.use_count(), unread + 1);
    for (int frame = 0; frame < 2; ++frame) {
        kvl::release_all(kvl::deferred_release_list());
        EXPECT_EQ(mesh.geometry.use_count(), unread + 1) << "after frame " << frame;
    }
    instances.clear();
    manager.reset();
    EXPECT_EQ(mesh.geometry.use_count(), unread);
    EXPECT_TRUE(kvl::deferred_release_list().empty());
}

TEST_F(BatchingScene, StructsWithoutAPositiveBatchSizeAreRefusedAndMissingStructsLogOnce) {
    int refused = 0;
    for (const kvl::LogCapture::Line& line : read_lines)
        if (line.channel == "ERR" && line.text.find("instances_per_batch") != std::string::npos)
            ++refused;
    EXPECT_EQ(refused, 2);
    EXPECT_EQ(manager->instance_struct(idstring("none")), nullptr);
    EXPECT_EQ(manager->instance_struct(idstring("zero")), nullptr);
    ASSERT_NE(manager->instance_struct(idstring("pair")), nullptr);
    EXPECT_EQ(manager->instance_struct(idstring("pair"))->instances_per_batch(), 2);

    kvl::LogCapture log;
    ModelInstance& lost = place(*tree, "none", 0);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.contains("ERR", "[AtomBatcherManager::add_instance] Failed finding instance struct: none"));
    lost.render(device);
    manager->render(device);
    EXPECT_TRUE(device.submissions.empty());
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(BatchingScene, AMaterialWithoutATemplateNameRaisesAtAttach) {
    kvl::Model* plain = make_model("plain", mesh, &bare);
    const std::string failure = kvl_test::error_of([&] { place(*plain, "pair", 0); });
    EXPECT_NE(failure.find("material->render_template_name().nonempty()"), std::string::npos) << failure;
    EXPECT_NE(failure.find("Material bare has no render template "), std::string::npos) << failure;
    EXPECT_NE(failure.find("modelinstance.cpp:"), std::string::npos) << failure;
}

TEST_F(BatchingScene, SlotMinusOneAndAnUnknownTechniqueDrawNothing) {
    place(*tree, "pair", 0);
    manager->set_current_slot(-1);
    instances[0]->render(device);
    kvl::RenderTemplate forced;
    instances[0]->render_with_template(device, &forced);
    manager->render(device);
    EXPECT_TRUE(device.submissions.empty());
    EXPECT_TRUE(manager->active_batchers().empty());

    manager->set_current_slot(0);
    {
        kvl::RenderingEnvironment environment(false);
        environment.technique_index = -1;
        instances[0]->render(device);
        manager->render(device);
        EXPECT_TRUE(device.submissions.empty());
    }
    // A slot of its own draws apart from slot 0, with the forced template.
    const int32_t slot = manager->take_slot();
    EXPECT_EQ(slot, 1);
    manager->set_current_slot(slot);
    instances[0]->render_with_template(device, &forced);
    manager->render(device);
    ASSERT_EQ(device.submissions.size(), 1u);
    EXPECT_EQ(device.submissions[0].atom.render_template, &forced);
}

TEST_F(BatchingScene, CapacityDoublesToHalfTheBatchThenGrowsByOnes) {
    const kvl::RenderAtom source = mesh.atom();
    AtomBatcher batcher(manager.get(), source, *manager->instance_struct(idstring("sixteen")), idstring("Instanced"));
    EXPECT_EQ(batcher.capacity(), 0u);
    EXPECT_EQ(batcher.indices_per_instance(), 6u);
    EXPECT_EQ(batcher.source_vertex_count(), 4u);
    AtomBatcher::Batch& batch = batcher.make_batch();
    const uint32_t expected[16] = {1, 2, 4, 4, 8, 8, 8, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::vector<kvl::RenderAtom> atoms(17, source);
    for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t version = batcher.geometry().version();
        ASSERT_TRUE(batch.add(&atoms[i], 0));
        EXPECT_EQ(batcher.capacity(), expected[i]) << i;
        EXPECT_EQ(batcher.geometry().version() != version, i == 0 || expected[i] != expected[i - 1]) << i;
    }
    EXPECT_FALSE(batch.add(&atoms[16], 0));
    // The instance stream numbers as many instances as the capacity.
    kvl::ChannelList channels;
    uint32_t count = 0;
    batcher.geometry().describe(channels, count);
    EXPECT_EQ(count, 16u);
}

TEST_F(BatchingScene, AMissingTemplateRaisesWhenTheBatcherDraws) {
    place(*tree, "pair", 0);
    templates.templates.clear();
    templates.generation_count = 2;
    instances[0]->render(device);
    const std::string failure = kvl_test::error_of([&] { manager->render(device); });
    EXPECT_NE(failure.find("Failed retrieving render template: Instanced assigned to batch: AtomBatcher::tree::stone"),
              std::string::npos)
        << failure;
}

} // namespace
