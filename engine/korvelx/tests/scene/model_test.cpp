#include "korvelx/render/render_state_freezer.h"
#include "korvelx/scene/camera.h"
#include "korvelx/geometry/geometry.h"
#include "korvelx/scene/light.h"
#include "korvelx/scene/light_set.h"
#include "korvelx/materials/material.h"
#include "korvelx/materials/material_group.h"
#include "korvelx/scene/model.h"
#include "korvelx/objects/object_factory.h"
#include "korvelx/geometry/pass_through_gp.h"
#include "korvelx/materials/render_template.h"
#include "korvelx/geometry/skin_bones.h"
#include "korvelx/geometry/topology.h"
#include "korvelx/geometry/topology_ip.h"
#include "korvelx/utility/log.h"
#include "korvelx/geometry/vertex_stream.h"

#include "../maths/maths_expect.h"
#include "../materials/shader_variables.h"
#include "failure_text.h"
#include "object_file.h"
#include "recording_render_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using kvl::idstring;
using kvl::Material;
using kvl::Model;
using kvl::RenderAtom;
using kvl::RenderTemplate;
using kvl::Vector3;
using kvl_test::failure_of;
using kvl_test::RecordingRenderDevice;

// The template database as models see it: templates by name, the technique
// list and a generation to raise.
struct TestTemplates : kvl::ModelTemplateSource {
    RenderTemplate* find(idstring name) override { return kvl::find_render_template(templates, name); }
    uint32_t generation() const override { return generation_count; }
    const std::vector<idstring>& technique_names() const override { return techniques; }

    void add(const char* name, std::vector<std::pair<idstring, uint32_t>> entries) {
        RenderTemplate t;
        t.set_name(name);
        t.entries() = std::move(entries);
        templates.push_back(t);
    }

    std::vector<RenderTemplate> templates;
    std::vector<idstring> techniques{"default", "shadow_caster"};
    uint32_t generation_count = 1;
};

// Positions of a quad (two triangles) written into a geometry.
void fill_positions(kvl::Geometry& geometry, const std::vector<float>& xyz) {
    const auto view = kvl::vertexstream(geometry).find_channel(kvl::CK_POSITION);
    std::memcpy(view.element(0), xyz.data(), xyz.size() * sizeof(float));
}

struct ModelScene : ::testing::Test {
    ModelScene() {
        kvl::reset_atom_mergers();
        kvl::register_atom_merger("default", &kvl::never_merge_atoms);
        templates.add("VertexColor", {{idstring("vc"), 0}, {idstring("vc_shadow"), 0}});
        templates.add("Glass", {{idstring("glass"), 0}});
        templates.add("Shiny", {{idstring("shiny"), 0}, {idstring("vc_shadow"), 0}});
        fill_positions(geometry, {-4, 0, 0, -2, 1, 0, -3, 0, 2, -6, 1, 1});
        producer.set_geometry(&geometry);
        indices.set_topology(&topology);
        stone.set_name("stone");
        wood.set_name("wood");
        glass.set_name("window");
        glass.set_render_template_name("Glass");
        camera.apply_controllers();
        context() = {&camera, 0, &templates};

        RenderAtom atom;
        atom.primitive_kind = kvl::TRIANGLE_LIST;
        atom.geometry = {&producer};
        atom.indices = &indices;
        atom.primitive_count = 1;
        atom.vertex_count = 3;
        RenderAtom second = atom;
        second.first_index = 3;
        second.first_vertex = 1;
        model.set_atoms({atom, second}, {&stone, &glass});
        model.set_bounding_volume({{-1, -1, -1}, {1, 1, 1}, 5.0f, 6});
        model.apply_materials();
    }
    ~ModelScene() override {
        context() = {};
        kvl::reset_atom_mergers();
    }
    static kvl::ModelRenderContext& context() { return kvl::model_render_context(); }

    void place(const Vector3& position) {
        model.set_local_position(position);
        model.update_world_transform();
    }

    TestTemplates templates;
    kvl::Geometry geometry{{{kvl::CT_FLOAT3, kvl::CK_POSITION}}, 4};
    kvl::Topology topology{kvl::TRIANGLE_LIST, {0, 1, 2, 1, 2, 3}, {}};
    kvl::PassThroughGP producer;
    kvl::TopologyIP indices;
    Material stone, wood, glass;
    kvl::Camera camera;
    Model model;
    RecordingRenderDevice device;
};

TEST_F(ModelScene, CulledByTheFrustumByMoreThanItsRadius) {
    struct Case {
        const char* what;
        Vector3 position;
        bool always;
        bool in_frustum;
        size_t drawn;
    } cases[] = {
        {"well inside", {0, 500, 0}, false, true, 2},
        // Near is at 10 and the radius 5.
        {"touching the near plane", {0, 5.5f, 0}, false, true, 2},
        {"beyond it by more than the radius", {0, 4.9f, 0}, false, false, 0},
        {"beyond far", {0, 1006, 0}, false, false, 0},
        {"behind, but always drawn", {0, -50, 0}, true, false, 2},
    };
    for (const Case& c : cases) {
        device.submissions.clear();
        model.set_skip_frustum_test(c.always);
        place(c.position);
        EXPECT_EQ(model.check_model(), c.in_frustum) << c.what;
        model.render(device);
        EXPECT_EQ(device.submissions.size(), c.drawn) << c.what;
    }
    // Without a camera every model passes.
    context().camera = nullptr;
    EXPECT_TRUE(model.check_model());
    // A hidden model draws nothing.
    model.set_visible(false);
    device.submissions.clear();
    model.render(device);
    EXPECT_TRUE(device.submissions.empty());
}

TEST_F(ModelScene, AtomsCarryTheViewDepthOrTheFixedDepth) {
    place({3, 480, -2});
    model.render(device);
    ASSERT_EQ(device.submissions.size(), 2u);
    for (const auto& s : device.submissions) {
        EXPECT_TRUE(s.indexed);
        EXPECT_FLOAT_EQ(s.atom.sort_depth, 480.0f);
    }
    EXPECT_EQ(device.submissions[0].atom.render_template, templates.find("VertexColor"));
    EXPECT_EQ(device.submissions[1].atom.render_template, templates.find("Glass"));

    model.set_sort_depth_override(7);
    for (const Vector3& at : {Vector3(0, 100, 0), Vector3(40, 900, 10)}) {
        camera.set_world_transform(kvl::Matrix4::from_rotation_position({0, 0, 0, 1}, at - Vector3(0, 50, 0)));
        camera.apply_controllers();
        device.submissions.clear();
        place(at);
        model.render(device);
        ASSERT_EQ(device.submissions.size(), 2u);
        EXPECT_EQ(device.submissions[0].atom.sort_depth, 7.0f);
    }
}

TEST_F(ModelScene, ADeviceThatIgnoresDepthsGetsTheAtomsUnchanged) {
    device.immediate = true;
    place({0, 300, 0});
    model.render(device);
    ASSERT_EQ(device.submissions.size(), 2u);
    EXPECT_EQ(device.submissions[0].atom.sort_depth, 0.0f);
}

TEST_F(ModelScene, AGenerationChangeResolvesTheTemplatesOnceAtTheNextDraw) {
    place({0, 300, 0});
    model.render(device);
    stone.set_render_template_name("Shiny");
    model.render(device);
    EXPECT_EQ(device.submissions.back().atom.render_template, templates.find("Glass"));
    EXPECT_EQ(model.atoms()[0].render_template, templates.find("VertexColor")) << "same generation: kept";

    ++templates.generation_count;
    model.render(device);
    EXPECT_EQ(model.template_generation(), 2u);
    EXPECT_EQ(model.atoms()[0].render_template, templates.find("Shiny"));
    EXPECT_EQ(model.technique_atoms()[0][0].render_template, templates.find("Shiny"));
    stone.set_render_template_name("Glass");
    model.render(device);
    EXPECT_EQ(model.atoms()[0].render_template, templates.find("Shiny")) << "resolved once, not at every draw";
}

TEST_F(ModelScene, TechniqueListsHoldTheAtomsWithAPassForTheTechnique) {
    kvl::register_atom_merger("shadow_caster", &kvl::never_merge_atoms);
    model.apply_materials();
    ASSERT_EQ(model.technique_atoms().size(), 3u);
    EXPECT_EQ(model.technique_atoms()[0].size(), 2u);
    // Glass has no shadow pass.
    ASSERT_EQ(model.technique_atoms()[1].size(), 1u);
    EXPECT_EQ(model.technique_atoms()[1][0].parameters, &model.atom_parameters(0));
    EXPECT_TRUE(model.technique_atoms()[2].empty());
    context().technique = 1;
    place({0, 300, 0});
    model.render(device);
    EXPECT_EQ(device.submissions.size(), 1u);
}

TEST_F(ModelScene, RenderWithATemplateDrawsTheWholeAtomsWithIt) {
    RenderTemplate* glass_template = templates.find("Glass");
    place({0, 250, 0});
    model.render_with_template(device, glass_template);
    ASSERT_EQ(device.submissions.size(), 1u) << "a rigid model draws its one whole atom";
    for (const auto& s : device.submissions) {
        EXPECT_EQ(s.atom.render_template, glass_template);
        EXPECT_FLOAT_EQ(s.atom.sort_depth, 250.0f);
        EXPECT_EQ(s.atom.primitive_count, 2u);
    }
    EXPECT_EQ(model.whole_atoms()[0].render_template, glass_template) << "the atoms keep the template";
    place({0, -250, 0});
    device.submissions.clear();
    model.render_with_template(device, glass_template);
    EXPECT_TRUE(device.submissions.empty());
}

TEST(ModelRenderBounds, ThreadedTheFrustumTestTakesNewBoundsAtTheFreeze) {
    // Near is at 10: a sphere of radius 5 centred 4.9 ahead is out of view,
    // one of radius 6 reaches in.
    auto freezer = std::make_unique<kvl::RenderStateFreezer>(true);
    kvl::Camera camera;
    camera.apply_controllers();
    Model model;
    model.set_bounding_volume({{-1, -1, -1}, {1, 1, 1}, 5.0f, 6});
    model.set_local_position({0, 4.9f, 0});
    model.update_world_transform();
    freezer->freeze(false);
    kvl::model_render_context() = {&camera, 0, nullptr};
    EXPECT_FALSE(model.check_model());

    model.set_bounding_volume({{-1, -1, -1}, {1, 1, 1}, 6.0f, 6});
    EXPECT_EQ(model.bounding_volume().radius, 6.0f);
    EXPECT_EQ(model.render_bounding_volume().radius, 5.0f);
    EXPECT_FALSE(model.check_model()) << "the render side culls with the bounds of the last freeze";
    freezer->freeze(false);
    EXPECT_EQ(model.render_bounding_volume().radius, 6.0f);
    EXPECT_TRUE(model.check_model());
    // A copy starts with the bounds of its source.
    Model copy(model);
    EXPECT_EQ(copy.render_bounding_volume().radius, 6.0f);
    kvl::model_render_context() = {};
    freezer.reset();

    // Unthreaded the test reads the bounds themselves.
    Model plain;
    plain.set_bounding_volume({{-1, -1, -1}, {1, 1, 1}, 6.0f, 6});
    EXPECT_EQ(&plain.render_bounding_volume(), &plain.bounding_volume());
}

TEST_F(ModelScene, ApplyMaterialsGivesAtomJMaterialJ) {
    model.add_atom_layer(&wood, "");
    model.materials()[1] = &wood;
    model.apply_materials();
    EXPECT_EQ(model.atom_parameters(1).material, &wood);
    EXPECT_EQ(model.atom_parameters(1).layers->sources().front(), &wood);
    EXPECT_EQ(model.atoms()[1].render_template, templates.find("VertexColor"));

    // Under threaded rendering the change waits for the freeze.
    auto freezer = std::make_unique<kvl::RenderStateFreezer>(true);
    model.materials()[1] = &glass;
    model.apply_materials();
    EXPECT_EQ(model.atom_parameters(1).material, &wood);
    freezer->freeze(false);
    freezer.reset();
    EXPECT_EQ(model.atom_parameters(1).material, &glass);
}

TEST_F(ModelScene, TemplateNamesOfMaterials) {
    EXPECT_EQ(model.template_name_of_material("window", true), idstring());
    EXPECT_EQ(model.template_name_of_material("window", false), idstring("Glass"));
    model.set_template_name("Shiny", "window");
    EXPECT_EQ(model.template_name_of_material("window", true), idstring("Shiny"));
    EXPECT_EQ(model.template_name_of_material("stone", false), idstring());
    EXPECT_NE(failure_of([&] { model.template_name_of_material("iron", false); }), "no failure");
    EXPECT_EQ(model.find_atom("window"), &model.atoms()[1]);
    EXPECT_EQ(model.find_atom("iron"), nullptr);
    EXPECT_EQ(model.atoms_with_material("stone"), std::vector<RenderAtom*>{&model.atoms()[0]});
}

TEST_F(ModelScene, RemovingAtomLayers) {
    // Any custom source layers; materials are such sources.
    Material first, second;
    model.add_atom_layer(&first, "");
    model.add_atom_layer(&second, "stone");
    auto& stone_layers = *model.atom_parameters(0).layers;
    model.remove_atom_layer(&first, "stone");
    EXPECT_EQ(stone_layers.sources(), (std::vector<kvl::CustomSP*>{&stone, &second}));

    EXPECT_NE(model.atom_parameters(1).layers, nullptr) << "the window's list is untouched";
    model.remove_atom_layer(&first, "");
    EXPECT_EQ(model.atom_parameters(1).layers, nullptr) << "only the material left: the list goes";
    model.remove_atom_layer(&second, "");
    EXPECT_EQ(model.atom_parameters(0).layers, nullptr);
    EXPECT_EQ(model.atom_parameters(0).custom_source(), &stone);
}

TEST_F(ModelScene, MeshQueries) {
    EXPECT_EQ(model.triangle_count(), 2u);
    EXPECT_EQ(model.vertex_count(), 4u);
    const kvl::BoundingVolume volume = model.optimal_bounding_volume();
    EXPECT_EQ(volume.flags, 6u);
    EXPECT_TRUE(kvl_test::near(volume.min, {-6, 0, 0}, 0.0f));
    EXPECT_TRUE(kvl_test::near(volume.max, {-2, 1, 2}, 0.0f));
    EXPECT_LT(volume.max.x, 0.0f);
    // The farthest position from the centre (-4, 0.5, 1).
    EXPECT_FLOAT_EQ(volume.radius, std::sqrt(4.0f + 0.25f + 1.0f));

    Model empty;
    EXPECT_EQ(empty.triangle_count(), 0u);
    EXPECT_EQ(empty.optimal_bounding_volume().flags, 0u);
    kvl::Geometry no_positions{{{kvl::CT_FLOAT3, kvl::CK_NORMAL}}, 3};
    kvl::PassThroughGP other;
    other.set_geometry(&no_positions);
    model.set_geometry_producers({&other});
    EXPECT_EQ(model.optimal_bounding_volume().flags, 0u);
    EXPECT_EQ(model.technique_atoms()[0][0].geometry.front(), &other);
}

TEST(AtomMergers, RegistryBeforeAndAfterTheRenderInterface) {
    kvl::reset_atom_mergers();
    {
        Model model;
        Model another;
    }
    ASSERT_EQ(kvl::atom_mergers().size(), 1u);
    EXPECT_EQ(kvl::find_atom_merger("default"), &kvl::never_merge_atoms);

    kvl::register_render_interface_mergers(false);
    ASSERT_EQ(kvl::atom_mergers().size(), 2u);
    EXPECT_EQ(kvl::atom_mergers()[0].name, idstring("default"));
    EXPECT_EQ(kvl::atom_mergers()[0].merger, &kvl::merge_equivalent_materials);
    EXPECT_EQ(kvl::atom_mergers()[1].name, idstring("shadow_caster"));
    EXPECT_EQ(kvl::find_atom_merger("nothing"), nullptr);

    kvl::register_atom_merger("default", &kvl::never_merge_atoms);
    EXPECT_EQ(kvl::atom_mergers().size(), 2u);
    EXPECT_EQ(kvl::find_atom_merger("default"), &kvl::never_merge_atoms);
    { Model later; }
    EXPECT_EQ(kvl::find_atom_merger("default"), &kvl::never_merge_atoms);

    kvl::register_render_interface_mergers(true);
    EXPECT_EQ(kvl::find_atom_merger("shadow_caster"), &kvl::never_merge_atoms);
    kvl::reset_atom_mergers();
}

TEST_F(ModelScene, EquivalentMaterialsMergeIntoOneDraw) {
    kvl::register_render_interface_mergers(false);
    model.materials()[1] = &stone;
    model.apply_materials();
    ASSERT_EQ(model.technique_atoms()[0].size(), 1u);
    const RenderAtom& merged = model.technique_atoms()[0][0];
    EXPECT_EQ(merged.primitive_count, 2u);
    EXPECT_EQ(merged.first_vertex, 0u);
    EXPECT_EQ(merged.vertex_count, 4u);
    // The same shadow pass merges too.
    EXPECT_EQ(model.technique_atoms()[1].size(), 1u);

    stone.set_unique(true);
    model.apply_materials();
    EXPECT_EQ(model.technique_atoms()[0].size(), 2u) << "a unique material is not even equivalent to itself";
}

// Whole streams: geometry, materials, lights and bones under one model.
struct ModelFiles : ModelScene {
    ModelFiles() {
        for (auto [id, creator] : std::initializer_list<std::pair<uint32_t, kvl::ObjectFactory::Creator>>{
                 {kvl::Object3D::TYPE_ID, &kvl::create_persistent<kvl::Object3D>},
                 {kvl::Geometry::TYPE_ID, &kvl::create_persistent<kvl::Geometry>},
                 {kvl::Topology::TYPE_ID, &kvl::create_persistent<kvl::Topology>},
                 {kvl::PassThroughGP::TYPE_ID, &kvl::create_persistent<kvl::PassThroughGP>},
                 {kvl::TopologyIP::TYPE_ID, &kvl::create_persistent<kvl::TopologyIP>},
                 {Material::TYPE_ID, &kvl::create_persistent<Material>},
                 {kvl::MaterialGroup::TYPE_ID, &kvl::create_persistent<kvl::MaterialGroup>},
                 {kvl::Light::TYPE_ID, &kvl::create_persistent<kvl::Light>},
                 {kvl::LightSet::TYPE_ID, &kvl::create_persistent<kvl::LightSet>},
                 {kvl::SkinBones::TYPE_ID, &kvl::create_persistent<kvl::SkinBones>},
                 {Model::TYPE_ID, &kvl::create_persistent<Model>}})
            factory.register_type(id, creator);
        group.materials() = {&stone, &glass};
        lights.add_light(&lamp);
        bone.set_name("bone");
        skin.bones = {&bone};
        skin.bind_matrices = {kvl::Matrix4::identity()};
        skin.bone_sets = {{0}};
        model.set_name("statue");
        model.set_local_position({1, 2, 3});
        model.set_material_source(&group, {1, 0});
        model.set_shared_sources(kvl::TRIANGLE_LIST, &producer, &indices);
        model.set_light_set(&lights);
        model.set_flags(0);
        model.set_bones(&skin);
    }
    std::string file() {
        return kvl::test::write_object_file({{&geometry, 1}, {&topology, 2}, {&producer, 3}, {&indices, 4},
                                             {&stone, 5}, {&glass, 6}, {&group, 7}, {&lamp, 8}, {&lights, 9},
                                             {&bone, 10}, {&skin, 11}, {&model, 12}});
    }

    kvl::ObjectFactory factory;
    kvl::MaterialGroup group;
    kvl::Light lamp;
    kvl::LightSet lights;
    kvl::Object3D bone;
    kvl::SkinBones skin;
};

TEST_F(ModelFiles, AModelWithTwoAtomsRoundTripsByteForByte) {
    const std::string bytes = file();
    const auto loaded = kvl::test::read_object_file(bytes);
    ASSERT_EQ(loaded.size(), 12u);
    EXPECT_EQ(kvl::test::rewrite_object_file(loaded, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), bytes);
    auto* read = dynamic_cast<Model*>(loaded[11].get());
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->atoms().size(), 2u);
    EXPECT_EQ(read->materials(), (std::vector<Material*>{static_cast<Material*>(loaded[5].get()),
                                                         static_cast<Material*>(loaded[4].get())}));
    EXPECT_EQ(read->atoms()[1].geometry, std::vector<kvl::GeometryProducer*>{
                                             static_cast<kvl::GeometryProducer*>(loaded[2].get())});
    EXPECT_EQ(read->atoms()[1].indices, loaded[3].get());
    EXPECT_EQ(read->atoms()[1].first_index, 3u);
    EXPECT_EQ(read->atoms()[0].primitive_kind, kvl::TRIANGLE_LIST);
    EXPECT_EQ(read->light_set(), loaded[8].get());
    EXPECT_EQ(read->bones(), loaded[10].get());
    EXPECT_EQ(read->bounding_volume().radius, 5.0f);
    EXPECT_EQ(read->flags(), 0u);
    EXPECT_EQ(read->atom_parameters(0).material, read->materials()[0]);
    EXPECT_EQ(read->triangle_count(), 2u);
}

TEST_F(ModelFiles, BadRecordsFailCleanly) {
    // A material index past the end of its group.
    model.set_material_source(&group, {0, 2});
    const std::string past = file();
    EXPECT_NE(failure_of([&] { kvl::test::read_object_file(past); }).find("material index out of range"),
              std::string::npos);
    model.set_material_source(&group, {0, 1});
    const std::string bytes = file();
    // The model's record is last: its atom count sits after the node record
    // and three words; find it by the count and its first atom's words.
    kvl::CloneMapping ids;
    kvl::Object3D plain;
    plain.set_name("statue");
    plain.set_local_position({1, 2, 3});
    const std::string node = kvl::test::record_of(plain, ids);
    ids.add_reference_id(&producer, 3);
    ids.add_reference_id(&indices, 4);
    ids.add_reference_id(&group, 7);
    ids.add_reference_id(&lights, 9);
    ids.add_reference_id(&skin, 11);
    const size_t record_start = bytes.size() - kvl::test::record_of(model, ids).size();
    std::string oversized = bytes;
    const uint32_t huge = 0x10000000;
    std::memcpy(oversized.data() + record_start + node.size() + 12, &huge, 4);
    EXPECT_NE(failure_of([&] { kvl::test::read_object_file(oversized); }), "no failure");
    for (size_t cut : {1u, 4u, 30u}) {
        const std::string truncated = bytes.substr(0, bytes.size() - cut);
        EXPECT_NE(failure_of([&] { kvl::test::read_object_file(truncated); }), "no failure") << cut;
    }
}


TEST_F(ModelScene, InstanceKeysFromTheModelAndMaterialNames) {
    EXPECT_EQ(model.atoms()[0].instance_key, idstring("MODEL_WITHOUT_NAME:stone"));
    EXPECT_EQ(model.atoms()[1].instance_key, idstring("MODEL_WITHOUT_NAME:window"));
    struct Case {
        const char* prefix;
        const char* name;
        const Material* material;
        const char* key;
    } cases[] = {
        {"", "", &stone, "MODEL_WITHOUT_NAME:stone"},
        {"", "statue", &stone, "statue:stone"},
        {"unit7", "statue", &glass, "unit7:statue:window"},
        {"unit7", "", nullptr, "unit7:MODEL_WITHOUT_NAME"},
    };
    for (const Case& c : cases) {
        model.set_key_prefix(c.prefix);
        model.set_name(c.name);
        EXPECT_EQ(model.atom_key(c.material), idstring(c.key)) << c.key;
    }
    model.refresh_materials();
    EXPECT_EQ(model.atoms()[1].instance_key, idstring("unit7:MODEL_WITHOUT_NAME:window"));
    EXPECT_EQ(model.whole_atoms()[0].instance_key, model.atoms()[0].instance_key);
}

TEST_F(ModelScene, RigidAndSkinnedWholeAtoms) {
    ASSERT_EQ(model.whole_atoms().size(), 1u);
    const RenderAtom& whole = model.whole_atoms()[0];
    EXPECT_EQ(whole.first_index, 0u);
    EXPECT_EQ(whole.first_vertex, 0u);
    EXPECT_EQ(whole.primitive_count, 2u) << "every triangle of the index source";
    EXPECT_EQ(whole.vertex_count, 4u);
    EXPECT_EQ(whole.parameters, model.atoms()[0].parameters);
    EXPECT_EQ(whole.render_template, nullptr);
    EXPECT_EQ(whole.geometry, model.atoms()[0].geometry);

    kvl::SkinBones skin;
    model.set_bones(&skin);
    model.set_atoms(model.atoms(), model.materials());
    ASSERT_EQ(model.whole_atoms().size(), 2u);
    EXPECT_EQ(model.whole_atoms()[1].first_index, 3u);
}

TEST_F(ModelScene, AnUnknownTechniqueDrawsNothing) {
    place({0, 300, 0});
    for (uint32_t technique : {uint32_t(-1), uint32_t(2), uint32_t(7)}) {
        context().technique = technique;
        device.submissions.clear();
        model.render(device);
        EXPECT_TRUE(device.submissions.empty()) << technique;
    }
}

TEST_F(ModelScene, BoundsChangesArePublished) {
    struct Recorder : kvl::EventSubscriber {
        void on_event(kvl::EventPublisher*, uint32_t code) override { codes.push_back(code); }
        std::vector<uint32_t> codes;
    } recorder;
    model.add_subscriber(&recorder);
    model.set_bounding_volume({{0, 0, 0}, {2, 2, 2}, 3.0f, 6});
    EXPECT_EQ(recorder.codes, std::vector<uint32_t>{kvl::EventPublisher::EVENT_BOUNDS});
    EXPECT_EQ(model.bounding_volume().radius, 3.0f);
    model.remove_subscriber(&recorder);
}

TEST_F(ModelScene, ACloneBindsItsOwnParameters) {
    model.set_name("statue");
    model.set_sort_depth_override(4);
    model.set_skip_frustum_test(true);
    model.set_shadows_disabled(true);
    model.set_template_name("Shiny", "stone");
    std::unique_ptr<Model> copy(static_cast<Model*>(model.clone()));
    copy->post_clone();
    ASSERT_EQ(copy->atoms().size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(copy->atoms()[i].parameters, &copy->atom_parameters(i));
        EXPECT_NE(&copy->atom_parameters(i), &model.atom_parameters(i));
        EXPECT_EQ(copy->atom_parameters(i).model, copy.get());
        EXPECT_EQ(copy->atom_parameters(i).atom_index, i);
        EXPECT_EQ(copy->atom_parameters(i).material, model.materials()[i]) << "materials stay shared";
    }
    EXPECT_EQ(copy->atom_parameters(0).template_name, idstring()) << "fresh parameters";
    EXPECT_EQ(copy->whole_atoms()[0].parameters, &copy->atom_parameters(0));
    EXPECT_EQ(copy->atoms()[0].instance_key, idstring("statue:stone"));
    EXPECT_EQ(copy->sort_depth_override(), 4.0f);
    EXPECT_TRUE(copy->skip_frustum_test());
    EXPECT_TRUE(copy->stays_out_of_shadows());
    EXPECT_EQ(copy->material_group(), nullptr);
}

// A model's light slots are its light set's switched-on lights in order:
// switched-off lights, the set's trailing ones included, take no slot; the
// render side goes by the lights' render copies.
TEST_F(ModelScene, LightSlotsPassOverSwitchedOffLights) {
    auto freezer = std::make_unique<kvl::RenderStateFreezer>(true);
    kvl::Light sun, lamp, sky, idle_pooled, lit_pooled;
    kvl::LightSet lights;
    for (kvl::Light* off : {&lamp, &idle_pooled})
        off->set_enabled(false);
    lights.add_trailing_light(&idle_pooled);
    lights.add_trailing_light(&lit_pooled);
    for (kvl::Light* own : {&sun, &lamp, &sky})
        lights.add_light(own);
    model.set_light_set(&lights);
    freezer->freeze(false);
    kvl::LightSP& slots = model.atom_parameters(0);
    const auto slot_list = [&] {
        std::vector<kvl::Light*> found;
        for (int32_t i = -1; i < 5; ++i)
            found.push_back(slots.light(i, false));
        return found;
    };
    EXPECT_EQ(slot_list(), (std::vector<kvl::Light*>{nullptr, &sun, &sky, &lit_pooled, nullptr, nullptr}));
    EXPECT_EQ(slots.light(0, true), nullptr) << "the second list is empty";

    // Switched on and off on the main thread: the slots move at the freeze.
    lit_pooled.set_enabled(false);
    idle_pooled.set_enabled(true);
    sun.set_enabled(false);
    EXPECT_EQ(slots.light(0, false), &sun);
    freezer->freeze(false);
    EXPECT_EQ(slot_list(), (std::vector<kvl::Light*>{nullptr, &sky, &idle_pooled, nullptr, nullptr, nullptr}));
    freezer.reset();
    model.set_light_set(nullptr);
    EXPECT_EQ(slots.light(0, false), nullptr);
}

TEST_F(ModelScene, ShadowPassesAskFlagsAndTheSwitch) {
    struct Case {
        uint32_t flags;
        bool disabled;
        bool out;
    } cases[] = {{1, false, false}, {0, false, true}, {9, true, true}, {8, false, true}, {0, true, true}};
    for (const Case& c : cases) {
        model.set_flags(c.flags);
        model.set_shadows_disabled(c.disabled);
        EXPECT_EQ(model.stays_out_of_shadows(), c.out) << c.flags << c.disabled;
    }
}

TEST_F(ModelScene, FirstCombinedSourceIsTheMaterialsOverride) {
    Material override_source, extra;
    stone.set_custom_override(&override_source);
    model.add_shader_parameter_source(&extra, "stone");
    EXPECT_EQ(model.atom_parameters(0).layers->sources(), (std::vector<kvl::CustomSP*>{&override_source, &extra}));
    EXPECT_EQ(model.atom_parameters(1).layers, nullptr);
    // A refresh puts the (new) material's base first again.
    model.materials()[0] = &wood;
    model.refresh_materials();
    EXPECT_EQ(model.atom_parameters(0).layers->sources(), (std::vector<kvl::CustomSP*>{&wood, &extra}));
}

// The device asks the atom's custom source: a name its material does not
// know is answered by an attached source, one both know by the material.
TEST_F(ModelScene, AttachedSourcesAnswerWhatTheMaterialDoesNotKnow) {
    kvl::test::HeldScalar material_glow(1.0f), attached_glow(2.0f), attached_fade(0.5f);
    stone.add_variable("glow", &material_glow);
    Material extra;
    extra.add_variable("glow", &attached_glow);
    extra.add_variable("fade", &attached_fade);
    model.add_shader_parameter_source(&extra, "stone");
    kvl::CustomSP* source = model.atom_parameters(0).custom_source();
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->scalar("fade"), 0.5f);
    EXPECT_EQ(source->scalar("glow"), 1.0f);
    EXPECT_EQ(source->variable_type("fade"), kvl::VARIABLE_SCALAR);
    // The window's atom has nothing attached: its material alone answers.
    EXPECT_EQ(model.atom_parameters(1).custom_source(), &glass);
}

// Atom order: three one-triangle atoms over an index list whose ranges are
// neither packed nor in order; A and C share atom word 1.
struct AtomOrder : ModelScene {
    AtomOrder() {
        RenderAtom atom = model.atoms()[0];
        atom.indices = &order_indices;
        RenderAtom a = atom, b = atom, c = atom;
        a.atom_word = 1;
        a.first_index = 9;
        b.atom_word = 2;
        b.first_index = 0;
        c.atom_word = 1;
        c.first_index = 3;
        order_indices.set_topology(&order_topology);
        model.set_atoms({a, b, c}, {&stone, &wood, &glass});
    }
    static bool same_word(const RenderAtom& x, const RenderAtom& y) { return x.atom_word == y.atom_word; }
    std::vector<uint32_t> words() const {
        std::vector<uint32_t> out;
        for (const RenderAtom& atom : model.atoms())
            out.push_back(atom.atom_word);
        return out;
    }

    kvl::Topology order_topology{kvl::TRIANGLE_LIST, {10, 11, 12, 30, 31, 32, 0, 0, 0, 1, 2, 3}, {}};
    kvl::TopologyIP order_indices;
};

TEST_F(AtomOrder, TheNeverMergingDefaultKeepsTheOrderAndPacksTheIndices) {
    const uint32_t version = order_indices.version();
    model.optimize_atom_order();
    EXPECT_EQ(words(), (std::vector<uint32_t>{1, 2, 1}));
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(model.atoms()[i].first_index, 3 * i);
        EXPECT_EQ(model.atoms()[i].parameters, &model.atom_parameters(i));
    }
    EXPECT_EQ(order_topology.indices(), (std::vector<uint16_t>{1, 2, 3, 10, 11, 12, 30, 31, 32}));
    EXPECT_EQ(order_topology.index_count(), 9u);
    EXPECT_GT(order_indices.version(), version) << "the device copy must be refreshed";
    // Already packed: unchanged.
    model.optimize_atom_order();
    EXPECT_EQ(order_topology.indices(), (std::vector<uint16_t>{1, 2, 3, 10, 11, 12, 30, 31, 32}));
    EXPECT_EQ(model.materials(), (std::vector<Material*>{&stone, &wood, &glass}));
}

TEST_F(AtomOrder, AcceptedAtomsMoveUpBehindTheirGroup) {
    kvl::register_atom_merger("default", &same_word);
    model.optimize_atom_order();
    EXPECT_EQ(words(), (std::vector<uint32_t>{1, 1, 2}));
    EXPECT_EQ(model.materials(), (std::vector<Material*>{&stone, &glass, &wood}));
    EXPECT_EQ(model.atoms()[1].first_index, 3u) << "C's indices follow A's";
    EXPECT_EQ(order_topology.indices(), (std::vector<uint16_t>{1, 2, 3, 30, 31, 32, 10, 11, 12}));
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(model.atom_parameters(i).atom_index, i);
        EXPECT_EQ(model.atom_parameters(i).material, model.materials()[i]);
        EXPECT_EQ(model.atoms()[i].parameters, &model.atom_parameters(i));
    }
    EXPECT_EQ(model.atoms()[1].instance_key, idstring("MODEL_WITHOUT_NAME:window"));
}

TEST_F(AtomOrder, SkinnedAtomsGroupOnlyWithTheSamePalette) {
    kvl::register_atom_merger("default", &same_word);
    kvl::SkinBones skin;
    skin.bone_sets = {{0, 1}, {2}, {3}};
    model.set_bones(&skin);
    model.optimize_atom_order();
    EXPECT_EQ(words(), (std::vector<uint32_t>{1, 2, 1})) << "A and C differ in palette";

    skin.bone_sets = {{0, 1}, {2}, {0, 1}};
    model.optimize_atom_order();
    EXPECT_EQ(words(), (std::vector<uint32_t>{1, 1, 2}));
    EXPECT_EQ(skin.bone_sets, (std::vector<std::vector<uint32_t>>{{0, 1}, {0, 1}, {2}})) << "palettes move along";
}

TEST_F(AtomOrder, WithoutADefaultMergerOrAValidRangeNothingMoves) {
    kvl::reset_atom_mergers();
    kvl::LogCapture capture;
    model.optimize_atom_order();
    EXPECT_TRUE(capture.contains(
        "ERR", "[Model::optimize_atom_order] No merger function provided for 'default' render technique. "));
    EXPECT_EQ(model.atoms()[0].first_index, 9u);

    kvl::register_atom_merger("default", &kvl::never_merge_atoms);
    model.atoms()[2].primitive_count = 4;
    EXPECT_NE(failure_of([&] { model.optimize_atom_order(); }).find("past the index data"), std::string::npos);
    EXPECT_EQ(order_topology.indices().size(), 12u);
    EXPECT_EQ(words(), (std::vector<uint32_t>{1, 2, 1}));
}

TEST_F(AtomOrder, TechniqueListsMergeTheRegroupedAtoms) {
    kvl::register_atom_merger("default", &same_word);
    model.materials() = {&stone, &stone, &stone};
    model.optimize_atom_order();
    model.refresh_materials();
    ASSERT_EQ(model.technique_atoms()[0].size(), 2u);
    EXPECT_EQ(model.technique_atoms()[0][0].primitive_count, 2u);
    EXPECT_EQ(model.technique_atoms()[0][0].first_index, 0u);
    EXPECT_EQ(model.technique_atoms()[0][1].first_index, 6u);
}

TEST_F(AtomOrder, SkinnedTechniqueEntriesMergeOnlyEqualPalettes) {
    kvl::register_atom_merger("default", &same_word);
    model.materials() = {&stone, &stone, &stone};
    kvl::SkinBones skin;
    skin.bone_sets = {{0}, {1}, {0}};
    model.set_bones(&skin);
    model.optimize_atom_order();
    model.refresh_materials();
    EXPECT_EQ(model.technique_atoms()[0].size(), 2u);
    EXPECT_EQ(model.whole_atoms().size(), 3u);
    skin.bone_sets = {{0}, {2}, {1}};
    model.refresh_materials();
    EXPECT_EQ(model.technique_atoms()[0].size(), 3u) << "A and C now differ in palette";
}

} // namespace
