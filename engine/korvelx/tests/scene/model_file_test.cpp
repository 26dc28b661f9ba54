// A whole model file: a node, a textured mesh with a tangent-frame producer,
// two materials in a group and a model of three atoms, read through the
// object-file reader, bound, and saved again; then damaged copies of it.
#include "korvelx/geometry/geometry.h"
#include "korvelx/materials/material.h"
#include "korvelx/materials/material_group.h"
#include "korvelx/scene/model.h"
#include "korvelx/objects/object_factory.h"
#include "korvelx/geometry/texture_space_gp.h"
#include "korvelx/geometry/topology.h"
#include "korvelx/geometry/topology_ip.h"

#include "failure_text.h"
#include "object_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using kvl::Material;
using kvl::Model;
using kvl::RenderAtom;
using kvl_test::failure_of;

struct ModelFile : ::testing::Test {
    ModelFile() {
        for (auto [id, creator] : std::initializer_list<std::pair<uint32_t, kvl::ObjectFactory::Creator>>{
                 {kvl::Object3D::TYPE_ID, &kvl::create_persistent<kvl::Object3D>},
                 {kvl::Geometry::TYPE_ID, &kvl::create_persistent<kvl::Geometry>},
                 {kvl::Topology::TYPE_ID, &kvl::create_persistent<kvl::Topology>},
                 {kvl::TopologyIP::TYPE_ID, &kvl::create_persistent<kvl::TopologyIP>},
                 {kvl::TextureSpaceGP::TYPE_ID, &kvl::create_persistent<kvl::TextureSpaceGP>},
                 {Material::TYPE_ID, &kvl::create_persistent<Material>},
                 {kvl::MaterialGroup::TYPE_ID, &kvl::create_persistent<kvl::MaterialGroup>},
                 {Model::TYPE_ID, &kvl::create_persistent<Model>}})
            factory.register_type(id, creator);
        kvl::reset_atom_mergers();
        const float data[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 2, 0, 0, 2, 1, 0,
                              0, 0, 1, 0, 0, 1, 1, 1, 0.5f, 0, 0.5f, 1};
        std::memcpy(geometry.vertex_memory(), data, sizeof data);
        indices.set_topology(&topology);
        frames.set_geometry(&geometry);
        frames.set_topology(&topology);
        frames.set_uv_set(0);
        stone.set_name("stone");
        glass.set_name("window");
        group.materials() = {&stone, &glass};
        root.set_name("root");
        model.set_name("statue");
        model.link(&root);
        RenderAtom atom;
        atom.primitive_kind = kvl::TRIANGLE_LIST;
        atom.geometry = {&frames};
        atom.indices = &indices;
        atom.primitive_count = 1;
        atom.vertex_count = 3;
        std::vector<RenderAtom> atoms(3, atom);
        for (uint32_t i = 0; i < 3; ++i) {
            atoms[i].atom_word = 5 + i;
            atoms[i].first_index = 3 * i;
            atoms[i].first_vertex = i;
        }
        model.set_atoms(atoms, {&stone, &glass, &stone});
        model.set_material_source(&group, {0, 1, 0});
        model.set_shared_sources(kvl::TRIANGLE_LIST, &frames, &indices);
        model.set_bounding_volume({{0, 0, 0}, {2, 1, 0}, 1.5f, 6});
    }
    ~ModelFile() override { kvl::reset_atom_mergers(); }

    // Geometry first, so its record starts at byte 16.
    std::string file(uint32_t group_id = 7) {
        std::vector<kvl::test::StreamEntry> entries{{&geometry, 1}, {&topology, 2}, {&indices, 3}, {&frames, 4},
                                                    {&stone, 5},    {&glass, 6},    {&root, 8},    {&model, 9}};
        entries.insert(group_id == 7 ? entries.begin() + 6 : entries.end(), {&group, group_id});
        return kvl::test::write_object_file(entries);
    }

    kvl::ObjectFactory factory;
    kvl::Geometry geometry{{{kvl::CT_FLOAT3, kvl::CK_POSITION}, {kvl::CT_FLOAT2, kvl::CK_UV0}}, 6};
    kvl::Topology topology{kvl::TRIANGLE_LIST, {0, 1, 2, 2, 1, 3, 1, 4, 5}, {0, 0, 0, 0, 1, 1}};
    kvl::TopologyIP indices;
    kvl::TextureSpaceGP frames;
    Material stone, glass;
    kvl::MaterialGroup group;
    kvl::Object3D root;
    Model model;
};

TEST_F(ModelFile, LoadsBindsAndSavesByteForByte) {
    const std::string bytes = file();
    const auto loaded = kvl::test::read_object_file(bytes);
    ASSERT_EQ(loaded.size(), 9u);
    EXPECT_EQ(kvl::test::rewrite_object_file(loaded, {1, 2, 3, 4, 5, 6, 7, 8, 9}), bytes);

    auto* read = dynamic_cast<Model*>(loaded[8].get());
    ASSERT_NE(read, nullptr);
    auto* read_stone = static_cast<Material*>(loaded[4].get());
    auto* read_glass = static_cast<Material*>(loaded[5].get());
    EXPECT_EQ(read->materials(), (std::vector<Material*>{read_stone, read_glass, read_stone}));
    EXPECT_EQ(read->parent(), loaded[7].get());
    ASSERT_EQ(read->atoms().size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        const RenderAtom& atom = read->atoms()[i];
        EXPECT_EQ(atom.atom_word, 5 + i);
        EXPECT_EQ(atom.first_index, 3 * i);
        EXPECT_EQ(atom.first_vertex, i);
        EXPECT_EQ(atom.geometry, std::vector<kvl::GeometryProducer*>{
                                     static_cast<kvl::GeometryProducer*>(loaded[3].get())});
        EXPECT_EQ(atom.indices, loaded[2].get());
        EXPECT_EQ(atom.parameters, &read->atom_parameters(i));
        EXPECT_EQ(read->atom_parameters(i).material, read->materials()[i]);
    }
    EXPECT_EQ(read->atoms()[1].instance_key, kvl::idstring("statue:window"));
    ASSERT_EQ(read->whole_atoms().size(), 1u);
    EXPECT_EQ(read->whole_atoms()[0].primitive_count, 3u);
    EXPECT_EQ(read->whole_atoms()[0].vertex_count, 6u);
    EXPECT_EQ(static_cast<kvl::TextureSpaceGP*>(loaded[3].get())->uv_set(), 0u);
}

TEST_F(ModelFile, ModelsClonedOrReboundAfterTheUploadDrawTheLoadedCounts) {
    const auto loaded = kvl::test::read_object_file(file());
    auto* read = static_cast<Model*>(loaded[8].get());
    auto* read_geometry = static_cast<kvl::Geometry*>(loaded[0].get());
    auto* read_topology = static_cast<kvl::Topology*>(loaded[1].get());
    // The device has taken both: the CPU copies go.
    static_cast<kvl::IndexProducer*>(loaded[2].get())->release_upload_hold();
    static_cast<kvl::GeometryProducer*>(loaded[3].get())->release_upload_hold();
    ASSERT_EQ(read_geometry->vertex_count(), 0u);
    ASSERT_EQ(read_topology->index_count(), 0u);

    // The device's buffers still hold the file's 6 vertices and 3 triangles.
    std::unique_ptr<Model> copy(static_cast<Model*>(read->clone()));
    copy->post_clone();
    read->refresh_materials();
    for (const Model* model : {copy.get(), read}) {
        EXPECT_EQ(model->vertex_count(), 6u);
        EXPECT_EQ(model->triangle_count(), 3u);
        ASSERT_EQ(model->whole_atoms().size(), 1u);
        EXPECT_EQ(model->whole_atoms()[0].vertex_count, 6u);
        EXPECT_EQ(model->whole_atoms()[0].primitive_count, 3u);
    }
}

TEST_F(ModelFile, TheRecordsFlagsWordIsClearedAfterLoading) {
    model.set_flags(9);
    const auto loaded = kvl::test::read_object_file(file());
    EXPECT_EQ(static_cast<Model*>(loaded[8].get())->flags(), 0u);
}

TEST_F(ModelFile, DamagedFilesFailNamingTheArchive) {
    const std::string bytes = file();
    auto patched = [&](size_t at, uint32_t value) {
        std::string copy = bytes;
        std::memcpy(copy.data() + at, &value, 4);
        return copy;
    };
    struct Case {
        const char* what;
        std::string stream;
        const char* fragment;
    } cases[] = {
        {"group after the model", file(10), "must precede"},
        {"channel type 9", patched(24, 9), "unknown vertex channel type 9"},
        {"huge vertex count", patched(16, 0x7FFFFFFF), "exceeds the rest"},
        {"cut inside the model", bytes.substr(0, bytes.size() - 30), "beyond limits"},
        {"cut by one byte", bytes.substr(0, bytes.size() - 1), "beyond limits"},
        {"cut inside the geometry", bytes.substr(0, 40), "exceeds the rest"},
    };
    for (const Case& c : cases) {
        const std::string failure = failure_of([&] { kvl::test::read_object_file(c.stream); });
        EXPECT_NE(failure.find(c.fragment), std::string::npos) << c.what << ": " << failure;
        EXPECT_NE(failure.find("objects.korvel"), std::string::npos) << c.what << ": " << failure;
    }
}

} // namespace
