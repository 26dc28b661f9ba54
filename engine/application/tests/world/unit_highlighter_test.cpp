// The unit highlighter: which objects of a unit it highlights, the atoms it
// hands the recording device (highlight template, the material matching the
// bone weights, the "Highlight::" names), lazily made highlights, the script
// methods and their refusals, and the World letting go of a deleted unit.
#include "../scene/game_world_fixture.h"
#include "recording_render_device.h"

#include "culling/culling_manager.h"
#include "culling/lod_renderable.h"
#include "scene/models/scene_model.h"
#include "world/unit.h"
#include "world/unit_highlighter.h"
#include "world/unit_manager.h"
#include "world/world.h"

#include "korvelx/geometry/bones.h"
#include "korvelx/geometry/geometry.h"
#include "korvelx/geometry/pass_through_gp.h"
#include "korvelx/materials/material.h"
#include "korvelx/materials/render_template.h"
#include "korvelx/scene/camera.h"
#include "korvelx/scene/model.h"
#include "korvelx/scene/model_render_context.h"

#include <gmock/gmock.h>

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {
namespace unit_highlighter_test {

using kvl::idstring;
using kvl_test::korvel_model;

// Every name asked for has a template of that name.
class Templates : public kvl::ModelTemplateSource {
public:
    kvl::RenderTemplate* find(idstring name) override {
        auto found = by_name.find(name.to_string());
        if (found != by_name.end())
            return found->second;
        kvl::RenderTemplate& made = storage.emplace_back();
        made.set_name(name);
        return by_name[name.to_string()] = &made;
    }
    uint32_t generation() const override { return 1; }
    const std::vector<idstring>& technique_names() const override { return names; }

    std::deque<kvl::RenderTemplate> storage;
    std::map<std::string, kvl::RenderTemplate*> by_name;
    std::vector<idstring> names;
};

// Counts the frames it was asked to skin for.
class CountingBones : public kvl::Bones {
public:
    int bone_count() const override { return 1; }
    kvl::Matrix4* skin_matrix(int) override { return &matrices[0]; }
    std::vector<kvl::Matrix4>& skin_matrices() override { return matrices; }
    void update() override { ++updates; }
    void set_weight(float) override {}

    std::vector<kvl::Matrix4> matrices{kvl::Matrix4::identity()};
    int updates = 0;
};

// A plain model standing for a batched instance.
class BatchedModel : public kvl::Model {
public:
    bool is_instanced() const override { return true; }
};

// box: a root and three plain models, with the highlight materials in its
// material configuration. lodded: two steps of one level-of-detail object
// and a plain model beside it.
const char* const BOX = R"(<dynamic_object>
    <korvel file="units/box.korvel" orientation_object="root" materials="hl_config"/>
    <object name="root"/><object name="gfx_a"/><object name="gfx_b"/><object name="other"/>
</dynamic_object>)";
const char* const MATERIALS = R"(<materials><material name="plain"/><material name="glow" render_template="Glow"/>
    <material name="glow2" render_template="Glow2"/><material name="glow4" render_template="Glow4"/></materials>)";
const char* const LODDED = R"(<dynamic_object>
    <korvel file="units/box.korvel" orientation_object="root" materials="hl_config"/>
    <object name="root"/><object name="gfx_b"/>
    <lod_object name="look"><step name="gfx_a" max_distance="1000"/><step name="other"/></lod_object>
</dynamic_object>)";

class UnitHighlighterTest : public kvl_test::GameWorldFixture {
protected:
    void SetUp() override {
        GameWorldFixture::SetUp();
        kvl_test::KorvelFile box = kvl_test::korvel_file(
            {"root"}, {korvel_model("gfx_a", 6), korvel_model("gfx_b", 6, 2), korvel_model("other", 3)});
        write_start("units/box.korvel", kvl_test::write_korvel_file(box));
        write_start("data/objects/box.xml", BOX);
        write_start("data/objects/lodded.xml", LODDED);
        write_start("materials/hl.xml", MATERIALS);
        start_game(kvl_test::loader_entry("material_config", "hl_config", "materials/hl.xml"));
        start_physics();
        start_world({{"box", R"(<unit slot="5" object="box.xml"/>)"}, {"lodded", R"(<unit slot="6" object="lodded.xml"/>)"}});
        kvl::model_render_context().templates = &templates;
        world_test::run(L, "H = World:unit_manager():unit_highlighter()\n"
                           "H:add_config('hl', 'glow', 'glow2', nil, 'glow4')\n"
                           "H:add_config('other_hl', 'plain', 'plain')\n"
                           "H:add_config('hl', 'plain', 'plain')");
    }
    void TearDown() override {
        kvl::model_render_context().templates = nullptr;
        GameWorldFixture::TearDown();
    }

    UnitHighlighter& highlighter() { return world->unit_manager().unit_highlighter(); }
    kvl::Model* model(Unit* unit, const char* name) {
        return dynamic_cast<kvl::Model*>(unit->scene_model()->object(idstring(name)));
    }
    kvl::Material* material(Unit* unit, const char* name) { return unit->scene_model()->find_material(idstring(name)); }
    // The highlighter's renderable of the unit drawn once on a fresh recording device.
    std::vector<kvl_test::RecordingRenderDevice::Submission> draw(Unit* unit) {
        kvl_test::RecordingRenderDevice device;
        const UnitHighlighter::Unit* entry = highlighter().find(unit);
        EXPECT_NE(entry, nullptr);
        if (entry)
            const_cast<UnitHighlighter::Unit*>(entry)->render(device);
        return device.submissions;
    }
    std::vector<std::string> drawn_names(Unit* unit) {
        std::vector<std::string> names;
        for (const auto& each : draw(unit))
            names.push_back(each.atom.instance_key.to_string());
        return names;
    }
    std::string highlight(const kvl::Model* model, size_t atom = 0) {
        return "Highlight::" + model->atoms().at(atom).instance_key.to_string();
    }

    Templates templates;
};

TEST_F(UnitHighlighterTest, TheFilterChoosesThePlainModelsAndLevelsOfDetailAlwaysCount) {
    Unit* box = spawn("box");
    Unit* lodded = spawn("lodded");
    ASSERT_TRUE(box && lodded);
    // Empty filter: only the level-of-detail object of the lodded unit.
    world_test::run(L, "H:add_unit(last, 'hl')");
    world_test::run(L, "H:add_unit(World:spawn_unit('box', Vector3(0, 0, 0), Rotation()), 'hl')");
    const UnitHighlighter::Unit* of_lodded = highlighter().find(lodded);
    ASSERT_NE(of_lodded, nullptr);
    ASSERT_EQ(of_lodded->objects().size(), 1u);
    EXPECT_TRUE(of_lodded->objects()[0]->is_a(LodRenderable::TYPE_ID));
    ASSERT_EQ(highlighter().units().size(), 2u);
    EXPECT_TRUE(highlighter().units()[1]->objects().empty());

    // "*": every plain model that is no step (the lodded unit's gfx_b only).
    const kvl::Renderable* lod = of_lodded->objects()[0];
    world_test::run(L, "H:set_name_filter('*')");
    highlighter().remove_unit(lodded);
    highlighter().add_unit(*lodded, idstring("hl"));
    std::set<const kvl::Renderable*> chosen(highlighter().find(lodded)->objects().begin(),
                                            highlighter().find(lodded)->objects().end());
    // The loader keeps the steps it finds worth drawing; the others are
    // plain models again.
    std::set<const kvl::Renderable*> steps;
    for (const LodRenderable::Step& step :
         static_cast<const LodRenderable*>(static_cast<const kvl::RenderableObject3D*>(lod))->steps())
        steps.insert(step.model);
    ASSERT_FALSE(steps.empty());
    std::set<const kvl::Renderable*> expected{lod};
    for (const char* name : {"gfx_a", "gfx_b", "other"})
        if (!steps.count(model(lodded, name)))
            expected.insert(model(lodded, name));
    EXPECT_EQ(chosen, expected);
    EXPECT_TRUE(steps.count(model(lodded, "other")));

    // Patterns are tried in order, '*' standing for any run.
    world_test::run(L, "H:set_name_filter('nothing', 'gfx_*')");
    highlighter().add_unit(*box, idstring("hl"));
    EXPECT_EQ(highlighter().find(box)->objects(),
              (std::vector<kvl::Renderable*>{model(box, "gfx_a"), model(box, "gfx_b")}));
}

TEST_F(UnitHighlighterTest, DrawnAtomsCarryTheHighlightTemplateMaterialAndName) {
    Unit* box = spawn("box");
    ASSERT_TRUE(box);
    world_test::run(L, "H:set_name_filter('gfx_*')\nH:add_unit(last, 'hl')");
    const UnitHighlighter::Unit* entry = highlighter().find(box);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->materials()[UnitHighlighter::STATIC], material(box, "glow"));
    EXPECT_EQ(entry->materials()[UnitHighlighter::WEIGHTS3], nullptr) << "not named";

    const auto drawn = draw(box);
    kvl::Model* a = model(box, "gfx_a");
    kvl::Model* b = model(box, "gfx_b");
    ASSERT_EQ(drawn.size(), 3u) << "one atom of gfx_a, two of gfx_b";
    const std::vector<std::string> expected{highlight(a), highlight(b, 0), highlight(b, 1)};
    for (size_t i = 0; i < drawn.size(); ++i) {
        const kvl::RenderAtom& atom = drawn[i].atom;
        EXPECT_EQ(atom.instance_key.to_string(), expected[i]);
        // Interned in the highlighter's own table, not the process's.
        EXPECT_NE(atom.instance_key, idstring(expected[i].c_str()));
        ASSERT_NE(atom.render_template, nullptr);
        EXPECT_EQ(atom.render_template->name(), idstring("Glow"));
        auto* parameters = dynamic_cast<kvl::ModelAtomParameters*>(atom.parameters);
        ASSERT_NE(parameters, nullptr);
        EXPECT_EQ(parameters->material, material(box, "glow"));
        EXPECT_EQ(parameters->model, i == 0 ? a : b);
        EXPECT_EQ(parameters->atom_index, i == 2 ? 1u : 0u);
        EXPECT_EQ(atom.primitive_count, (i == 0 ? a : b)->atoms()[i == 2 ? 1 : 0].primitive_count);
    }
    // The model's own atoms are untouched.
    EXPECT_EQ(a->atom_parameters(0).material, material(box, "plain"));
}

// A skinned model takes the material of its atoms' bone-weight type and has
// its skinning asked for each drawing; a type without a material draws nothing.
TEST_F(UnitHighlighterTest, SkinnedAtomsTakeTheMaterialOfTheirBoneWeights) {
    Unit* box = spawn("box");
    ASSERT_TRUE(box);
    kvl::Model* a = model(box, "gfx_a");
    kvl::Model* b = model(box, "gfx_b");
    CountingBones bones;
    struct Stream {
        std::unique_ptr<kvl::Geometry> geometry;
        kvl::PassThroughGP producer;
    };
    auto stream = [](uint32_t type) {
        auto made = std::make_unique<Stream>();
        kvl::ChannelList channels{{kvl::CT_FLOAT3, kvl::CK_POSITION}, {type, kvl::CK_BONE_WEIGHTS}};
        made->geometry = std::make_unique<kvl::Geometry>(channels, 6);
        made->producer.set_geometry(made->geometry.get());
        return made;
    };
    auto float2 = stream(kvl::CT_FLOAT2);
    auto float4 = stream(kvl::CT_FLOAT4);
    auto float3 = stream(kvl::CT_FLOAT3);
    const auto a_geometry = a->atoms()[0].geometry;
    const auto b_geometry = b->atoms()[0].geometry;
    a->set_bones(&bones);
    b->set_bones(&bones);
    a->atoms()[0].geometry.push_back(&float2->producer);
    b->atoms()[0].geometry = {&float4->producer};
    b->atoms()[1].geometry = {&float3->producer};

    world_test::run(L, "H:set_name_filter('gfx_*')\nH:add_unit(last, 'hl')");
    const auto drawn = draw(box);
    ASSERT_EQ(drawn.size(), 2u) << "the float3 atom has no material";
    EXPECT_EQ(drawn[0].atom.instance_key.to_string(), highlight(a));
    EXPECT_EQ(dynamic_cast<kvl::ModelAtomParameters*>(drawn[0].atom.parameters)->material, material(box, "glow2"));
    EXPECT_EQ(drawn[1].atom.instance_key.to_string(), highlight(b, 0));
    EXPECT_EQ(dynamic_cast<kvl::ModelAtomParameters*>(drawn[1].atom.parameters)->material, material(box, "glow4"));
    EXPECT_EQ(bones.updates, 2);
    draw(box);
    EXPECT_EQ(bones.updates, 4);

    highlighter().remove_unit(box);
    a->set_bones(nullptr);
    b->set_bones(nullptr);
    a->atoms()[0].geometry = a_geometry;
    b->atoms()[0].geometry = b->atoms()[1].geometry = b_geometry;
}

TEST_F(UnitHighlighterTest, ABatchedModelTakesTheBatchedMaterial) {
    Unit* box = spawn("box");
    ASSERT_TRUE(box);
    BatchedModel batched;
    batched.set_atoms(std::vector<kvl::RenderAtom>(1, model(box, "gfx_a")->atoms()[0]),
                      {material(box, "plain")});
    std::array<kvl::Material*, UnitHighlighter::SLOT_COUNT> materials{};
    materials[UnitHighlighter::STATIC] = material(box, "glow");
    materials[UnitHighlighter::BATCHED] = material(box, "glow4");
    UnitHighlighter::Highlight highlight(highlighter(), materials, batched);
    ASSERT_EQ(highlight.atoms().size(), 1u);
    EXPECT_EQ(dynamic_cast<kvl::ModelAtomParameters*>(highlight.atoms()[0].parameters)->material,
              material(box, "glow4"));
    materials[UnitHighlighter::BATCHED] = nullptr;
    UnitHighlighter::Highlight without(highlighter(), materials, batched);
    EXPECT_EQ(without.atoms()[0].render_template, nullptr);
}

TEST_F(UnitHighlighterTest, AHiddenModelDrawsNothingAndGetsNoHighlightUntilDrawn) {
    Unit* box = spawn("box");
    ASSERT_TRUE(box);
    kvl::Model* a = model(box, "gfx_a");
    kvl::Model* b = model(box, "gfx_b");
    world_test::run(L, "H:set_name_filter('gfx_*')\nH:add_unit(last, 'hl')");
    a->set_visibility(false);
    EXPECT_EQ(drawn_names(box), (std::vector<std::string>{highlight(b, 0), highlight(b, 1)}));
    EXPECT_EQ(highlighter().find(box)->highlight_of(a), nullptr);
    EXPECT_NE(highlighter().find(box)->highlight_of(b), nullptr);
    a->set_visibility(true);
    EXPECT_EQ(drawn_names(box), (std::vector<std::string>{highlight(a), highlight(b, 0), highlight(b, 1)}));
    const UnitHighlighter::Highlight* made = highlighter().find(box)->highlight_of(a);
    ASSERT_NE(made, nullptr);
    draw(box);
    EXPECT_EQ(highlighter().find(box)->highlight_of(a), made) << "kept, not made again";
}

TEST_F(UnitHighlighterTest, TheLevelOfDetailDrawsItsSelectedStep) {
    Unit* lodded = spawn("lodded");
    ASSERT_TRUE(lodded);
    world_test::run(L, "H:add_unit(last, 'hl')");
    kvl::Camera camera;
    camera.apply_controllers();
    kvl::model_render_context().camera = &camera;
    const auto names = drawn_names(lodded);
    kvl::model_render_context().camera = nullptr;
    auto* lod = dynamic_cast<LodRenderable*>(highlighter().find(lodded)->objects().at(0));
    ASSERT_NE(lod, nullptr);
    auto* step = dynamic_cast<kvl::Model*>(lod->current_model());
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(names, (std::vector<std::string>{highlight(step)}));
}

TEST_F(UnitHighlighterTest, TheWorldsQueryDrawsEachHighlightedUnit) {
    Unit* first = spawn("box");
    Unit* second = spawn("box");
    Unit* third = spawn("box");
    ASSERT_TRUE(first && second && third);
    highlighter().set_name_filter({idstring("gfx_*")});
    for (Unit* each : {first, second, third})
        highlighter().add_unit(*each, idstring("hl"));
    auto highlighted = [&] {
        kvl::Camera camera;
        camera.apply_controllers();
        std::vector<kvl::Renderable*> found;
        world->culling_manager().query(found, camera, CullingManager::WORLD_QUERY, false);
        std::set<Unit*> units;
        for (kvl::Renderable* each : found)
            if (auto* entry = dynamic_cast<UnitHighlighter::Unit*>(each))
                units.insert(entry->unit());
        return units;
    };
    EXPECT_EQ(highlighted(), (std::set<Unit*>{first, second, third}));
    highlighter().remove_unit(second);
    EXPECT_EQ(highlighted(), (std::set<Unit*>{first, third}));
    Unit* never = spawn("box");
    highlighter().remove_unit(never);
    EXPECT_EQ(highlighter().units().size(), 2u);
    EXPECT_EQ(highlighted(), (std::set<Unit*>{first, third}));
    // The World lets go of a unit it deletes.
    world->delete_unit(third);
    frame();
    EXPECT_EQ(highlighted(), (std::set<Unit*>{first}));
    EXPECT_EQ(highlighter().units().size(), 1u);
}

TEST_F(UnitHighlighterTest, ScriptMethodsKeepTheFirstConfigurationAndRefuseBadArguments) {
    Unit* box = spawn("box");
    ASSERT_TRUE(box);
    world_test::run(L, "H:set_name_filter('gfx_*')\nH:add_unit(last, 'hl')\nH:add_unit(last, 'other_hl')");
    ASSERT_EQ(highlighter().units().size(), 1u);
    EXPECT_EQ(highlighter().find(box)->materials()[UnitHighlighter::STATIC], material(box, "glow"));
    // The first of two configurations named alike is the one found.
    ASSERT_EQ(highlighter().configs().size(), 3u);
    EXPECT_EQ(highlighter().configs()[0].materials[UnitHighlighter::WEIGHTS4], idstring("glow4"));
    EXPECT_TRUE(highlighter().configs()[0].materials[UnitHighlighter::WEIGHTS3].empty());

    struct Case {
        const char* code;
        const char* error;
    };
    const Case cases[] = {
        {"H:add_unit(last, 'missing')", "[UnitHighlighter] Could not find config named: missing"},
        {"H:add_unit(nil, 'hl')", "UnitHighlighter:add_unit"},
        {"H:remove_unit(nil)", "UnitHighlighter:remove_unit"},
        {"local u = World:spawn_unit('box', Vector3(0, 0, 0), Rotation()) World:delete_unit(u) H:add_unit(u, 'hl')",
         "UnitHighlighter:add_unit"},
        {"local u = World:spawn_unit('box', Vector3(0, 0, 0), Rotation()) World:delete_unit(u) H:remove_unit(u)",
         "UnitHighlighter:remove_unit"},
    };
    for (const Case& each : cases) {
        const std::string error = world_test::script_error(L, each.code);
        EXPECT_THAT(error, ::testing::HasSubstr(each.error)) << each.code;
    }
    EXPECT_EQ(highlighter().units().size(), 1u);
}

// A model atom with a combined custom source: the highlight refers to it,
// and destroying the highlight leaves it to the model, which still draws
// with it.
TEST_F(UnitHighlighterTest, DestroyingAHighlightLeavesTheModelsCombinedSource) {
    Unit* box = spawn("box");
    ASSERT_TRUE(box);
    kvl::Model* a = model(box, "gfx_a");
    a->add_shader_parameter_source(material(box, "glow2"), idstring());
    kvl::CustomSP* combined = a->atom_parameters(0).custom_source();
    ASSERT_NE(combined, nullptr);
    ASSERT_NE(a->atom_parameters(0).layers, nullptr);
    world_test::run(L, "H:set_name_filter('gfx_a')\nH:add_unit(last, 'hl')");
    const auto drawn = draw(box);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].atom.parameters->custom_source(), combined);
    world_test::run(L, "H:remove_unit(last)");
    EXPECT_TRUE(highlighter().units().empty());
    EXPECT_EQ(a->atom_parameters(0).custom_source(), combined);
    EXPECT_EQ(a->atom_parameters(0).layers.get(), combined);
    kvl_test::RecordingRenderDevice device;
    a->render_with_template(device, nullptr);
    ASSERT_FALSE(device.submissions.empty());
    EXPECT_EQ(device.submissions[0].atom.parameters->custom_source(), combined);
}

} // namespace unit_highlighter_test
} // namespace
