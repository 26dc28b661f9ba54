// Material configurations from materials files on a started game: copies
// from the default manager, glossiness, texture kinds, shader variables and
// mirrors, the configuration cache's use counts, the global materials and
// their script rows.
#include "../loader_fixture.h"

#include "scene/materials/material_configuration_cache.h"
#include "scene/materials/material_manager.h"
#include "scene/materials/material_shader_variables.h"
#include "render/texture_cache.h"

#include "korvelx/objects/clone_manager.h"
#include "korvelx/objects/object_database.h"
#include "korvelx/utility/files/virtual_filesystem.h"

#include "korvelx/materials/material.h"
#include "korvelx/materials/texture.h"
#include "korvelx/scene/light.h"
#include "korvelx/scene/model.h"
#include "korvelx/script/interpreter.h"

#include "lauxlib.h"
#include "lua.h"

#include <gmock/gmock.h>

namespace {

using kvl::idstring;

const char* const GLOBAL_MATERIALS = R"(<materials>
    <material name="GLOBAL" glossiness="10"/>
    <material name="global_red" glossiness="80" render_template="GlobalTemplate" decal_material="global_decal">
        <diffuse_texture file="red"/>
    </material>
</materials>)";

const char* const BOX_MATERIALS = R"(<materials>
    <material name="copied" src="global_red"/>
    <material name="copied_gloss" src="global_red" glossiness="50"/>
    <material name="lost" src="nobody"/>
    <material name="shiny" render_template="Shiny" diffuse_color="FF8040" unique="false">
        <variable name="power" type="scalar" value="2.5"/>
        <variable name="axis" type="vector3" value="1 2 3"/>
        <diffuse_texture file="red"/>
    </material>
    <material name="mirrored"><variable name="anything" type="mirror" material="shiny" variable="power"/></material>
    <material name="bad_mirror"><variable name="x" type="mirror" material="missing" variable="power"/></material>
    <material name="lit"><variable name="tint" type="listener" value="light::color" object="lamp"/></material>
    <material name="cube"><diffuse_texture file="green" type="cubemap"/></material>
    <material name="volume"><diffuse_texture file="red;green" type="volumemap"/></material>
    <material name="flat"><diffuse_texture file="blue" type="other"/></material>
    <material name="untextured"><diffuse_texture file="nothing"/></material>
    <other name="ignored"/>
</materials>)";

class MaterialManagerTest : public kvl_test::LoaderFixture {
protected:
    void start() {
        write_start("units/slots.korvel", kvl_test::write_korvel_file(kvl_test::korvel_file(
                                              {"lamp"},
                                              {kvl_test::korvel_model("m_shiny", 3, 1, "shiny"),
                                               kvl_test::korvel_model("m_global", 3, 1, "global_red"),
                                               kvl_test::korvel_model("m_lit", 3, 1, "lit"),
                                               kvl_test::korvel_model("m_other", 3, 1, "unknown")})));
        write_start("materials/global.xml", GLOBAL_MATERIALS);
        write_start("materials/box.xml", BOX_MATERIALS);
        start_game(kvl_test::loader_entry("material_config", "box_config", "materials/box.xml"),
                   "<global_materials file=\"materials/global.xml\" core_db_entry=\"none\" db_entry=\"none\"/>");
        cache = MaterialConfigurationCache::instance();
        ASSERT_NE(cache, nullptr);
    }

    MaterialConfigurationCache* cache = nullptr;
};

TEST_F(MaterialManagerTest, CopiesFromTheDefaultManagerAndDropsWhatHasNoSource) {
    start();
    kvl::LogCapture log;
    MaterialManager* box = cache->retrieve("box_config");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(MaterialManager::default_manager().find(idstring("copied")), nullptr) << "loaded into its own";

    const MaterialManager::Entry* copied = box->entry(idstring("copied"));
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->material->name(), idstring("copied"));
    EXPECT_EQ(copied->material->render_template_name(), idstring("GlobalTemplate"));
    EXPECT_EQ(copied->decal_material, idstring("global_decal")) << "an empty decal material takes the source's";
    kvl::Material* global_red = MaterialManager::default_manager().find(idstring("global_red"));
    ASSERT_NE(global_red, nullptr);
    EXPECT_EQ(copied->material->texture_in(0), global_red->texture_in(0));
    EXPECT_EQ(TextureCache::instance()->count(idstring("red")), 4) << "the global, its two copies and 'shiny'";

    EXPECT_EQ(box->find(idstring("lost")), nullptr);
    EXPECT_NE(box->find(idstring("untextured")), nullptr) << "a texture that is not there stops the reading only";
    const std::vector<std::string> errors = lines_of(log, "ERR");
    EXPECT_EQ(std::count(errors.begin(), errors.end(), "[MaterialManager] file: material"), 2)
        << "the missing source and the missing texture";
    cache->unretrieve(box);
}

TEST_F(MaterialManagerTest, GlossinessIsAHundredthOrTheDefault) {
    start();
    MaterialManager* box = cache->retrieve("box_config");
    const struct {
        const char* material;
        float glossiness;
    } cases[] = {
        {"copied_gloss", 0.5f},
        // The source's 0.8 does not survive: no value means the default.
        {"copied", 0.2f},
        {"shiny", 0.2f},
    };
    for (const auto& c : cases) {
        const kvl::Material* material = box->find(idstring(c.material));
        ASSERT_NE(material, nullptr) << c.material;
        EXPECT_FLOAT_EQ(material->glossiness(), c.glossiness) << c.material;
    }
    const kvl::Material* shiny = box->find(idstring("shiny"));
    EXPECT_FLOAT_EQ(shiny->diffuse()[0], 1.0f);
    EXPECT_FLOAT_EQ(shiny->diffuse()[1], 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(shiny->diffuse()[2], 64.0f / 255.0f);
    EXPECT_FLOAT_EQ(shiny->diffuse()[3], 1.0f);
    cache->unretrieve(box);
}

TEST_F(MaterialManagerTest, TextureKindsFollowTheType) {
    start();
    MaterialManager* box = cache->retrieve("box_config");
    for (const char* name : {"cube", "volume", "flat"}) {
        const kvl::Material* material = box->find(idstring(name));
        ASSERT_NE(material, nullptr) << name;
        ASSERT_NE(material->texture_in(0), nullptr) << name;
    }
    EXPECT_NE(dynamic_cast<kvl::CubicTexture*>(box->find(idstring("cube"))->texture_in(0)), nullptr);
    EXPECT_NE(dynamic_cast<kvl::VolumetricTexture*>(box->find(idstring("volume"))->texture_in(0)), nullptr);
    EXPECT_NE(dynamic_cast<kvl::SimpleTexture*>(box->find(idstring("flat"))->texture_in(0)), nullptr);
    cache->unretrieve(box);
    EXPECT_EQ(TextureCache::instance()->count(idstring("green")), -1) << "given back with the configuration";
}

TEST_F(MaterialManagerTest, VariablesAndMirrors) {
    start();
    kvl::LogCapture log;
    MaterialManager* box = cache->retrieve("box_config");
    kvl::Material* shiny = box->find(idstring("shiny"));
    EXPECT_FLOAT_EQ(shiny->scalar(idstring("power")), 2.5f);
    EXPECT_EQ(shiny->vector(idstring("axis")), kvl::Vector3(1, 2, 3));

    kvl::Material* mirrored = box->find(idstring("mirrored"));
    EXPECT_EQ(mirrored->variable_type(idstring("anything")), kvl::VARIABLE_NONE);
    ASSERT_EQ(mirrored->variable_type(idstring("power")), kvl::VARIABLE_SCALAR) << "under the mirrored name";
    auto* power = dynamic_cast<ScalarShaderVariable*>(shiny->scalar_map()->find(idstring("power")));
    ASSERT_NE(power, nullptr);
    power->set(7.0f);
    EXPECT_FLOAT_EQ(mirrored->scalar(idstring("power")), 7.0f) << "the mirror reads its source";

    // A copy of the sources owns copies of their variables: the dynamic one
    // starts with its value and goes its own way, the mirror reads the same
    // source; the copies go with their sources, the manager's variables stay.
    {
        kvl::CustomShaderParameterSource shiny_copy(*static_cast<kvl::CustomShaderParameterSource*>(shiny));
        kvl::CustomShaderParameterSource mirrored_copy(*static_cast<kvl::CustomShaderParameterSource*>(mirrored));
        auto* copied_power = dynamic_cast<ScalarShaderVariable*>(shiny_copy.scalar_map()->find(idstring("power")));
        ASSERT_NE(copied_power, nullptr);
        EXPECT_NE(copied_power, power);
        EXPECT_FLOAT_EQ(shiny_copy.scalar(idstring("power")), 7.0f);
        copied_power->set(3.0f);
        EXPECT_FLOAT_EQ(shiny->scalar(idstring("power")), 7.0f);
        EXPECT_NE(mirrored_copy.scalar_map()->find(idstring("power")), mirrored->scalar_map()->find(idstring("power")));
        power->set(8.0f);
        EXPECT_FLOAT_EQ(mirrored_copy.scalar(idstring("power")), 8.0f);
    }
    EXPECT_FLOAT_EQ(mirrored->scalar(idstring("power")), 8.0f);
    power->set(7.0f);

    // A mirror whose source material is missing makes nothing.
    kvl::Material* bad = box->find(idstring("bad_mirror"));
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(bad->variable_type(idstring("power")), kvl::VARIABLE_NONE);
    EXPECT_EQ(bad->variable_type(idstring("x")), kvl::VARIABLE_NONE);
    EXPECT_TRUE(log.contains("ERR", "no source material missing"));

    kvl::Material* lit = box->find(idstring("lit"));
    EXPECT_TRUE(lit->unique());
    ASSERT_EQ(box->listeners().count(idstring("lamp")), 1u);
    const MaterialManager::ListenerRecord& record = box->listeners().at(idstring("lamp")).at(0);
    EXPECT_EQ(record.material, idstring("lit"));
    EXPECT_EQ(record.variable, idstring("tint"));
    cache->unretrieve(box);
}

// A listener reads its light's colour; a script may set the light, and a
// dead handle or another object leaves none: the zero vector, no call
// through a light that is gone.
TEST_F(MaterialManagerTest, AListenerReadsItsLightAndWithoutOneTheZeroVector) {
    start();
    MaterialManager* box = cache->retrieve("box_config");
    kvl::Material* lit = box->find(idstring("lit"));
    auto* tint = dynamic_cast<ListenerShaderVariableByValue*>(lit->vector3_map()->find(idstring("tint")));
    ASSERT_NE(tint, nullptr);
    const kvl::Vector3 zero(0, 0, 0);
    EXPECT_EQ(tint->value(), zero) << "unbound";
    kvl::LuaInterpreter interpreter(0, true, true, true, kvl::LUA_ALLOCATOR_PLAIN);
    lua_State* L = interpreter.state();
    auto lamp = std::make_unique<kvl::Light>();
    lamp->set_color(kvl::Vector3(0.25f, 0.5f, 1.0f));
    lamp->push(L);
    tint->set_from_script(L, -1);
    EXPECT_EQ(tint->value(), kvl::Vector3(0.25f, 0.5f, 1.0f));
    EXPECT_EQ(lit->vector(idstring("tint")), kvl::Vector3(0.25f, 0.5f, 1.0f));
    lamp.reset();
    tint->set_from_script(L, -1); // the handle is dead now
    EXPECT_EQ(tint->light(), nullptr);
    EXPECT_EQ(tint->value(), zero);
    lamp = std::make_unique<kvl::Light>();
    lamp->push(L);
    tint->set_from_script(L, -1);
    EXPECT_EQ(tint->light(), lamp.get());
    lua_pushnumber(L, 3);
    tint->set_from_script(L, -1); // not a light
    EXPECT_EQ(tint->value(), zero);
    lua_settop(L, 0);
    cache->unretrieve(box);
}

TEST_F(MaterialManagerTest, RequestTexturesOfAnUnknownMaterialIsLogged) {
    start();
    MaterialManager* box = cache->retrieve("box_config");
    kvl::LogCapture log;
    box->request_textures(idstring("shiny"));
    EXPECT_TRUE(lines_of(log, "ERR").empty());
    box->request_textures(idstring("missing"));
    EXPECT_EQ(lines_of(log, "ERR"), std::vector<std::string>{"[MaterialManager] request_textures: no material missing"});
    cache->unretrieve(box);
}

TEST_F(MaterialManagerTest, RetrievesShareAndTheLastUnretrieveDestroys) {
    start();
    MaterialManager* first = cache->retrieve("box_config");
    EXPECT_EQ(cache->retrieve("box_config"), first);
    EXPECT_EQ(cache->use_count("box_config"), 2);
    cache->unretrieve(first);
    EXPECT_EQ(cache->use_count("box_config"), 1);
    cache->unretrieve(first);
    EXPECT_EQ(cache->use_count("box_config"), -1);
    try {
        cache->unretrieve(first);
        FAIL() << "a third unretrieve must raise";
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_THAT(error.what(), testing::HasSubstr("engine/application/source/materialmanager"));
        EXPECT_THAT(error.what(), testing::HasSubstr("it != _rev_material_configs.end()"));
        EXPECT_THAT(error.what(),
                    testing::HasSubstr("Unable to unretrieve material config, not found in reverse lookup"));
    }
    cache->unretrieve(nullptr);
}

TEST_F(MaterialManagerTest, AMissingConfigurationIsStillEntered) {
    start();
    kvl::LogCapture log;
    MaterialManager* none = cache->retrieve("materials/absent.xml");
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->materials().empty());
    EXPECT_EQ(cache->use_count("materials/absent.xml"), 1);
    cache->unretrieve(none);

    MaterialManager direct;
    kvl::Node wrong(idstring("material_list"), false);
    EXPECT_FALSE(direct.load_node(wrong));
    EXPECT_TRUE(log.contains("ERR", "[MaterialManager] Unknown material file: material_list Root tag was not "
                                    "<materials>. "));
}

TEST_F(MaterialManagerTest, ConfigurationsFillModelSlotsAndScenesCopyUniqueOnes) {
    start();
    kvl::ObjectDatabase objects;
    kvl::Archive archive = kvl::VirtualFileSystem::instance()->open("units/slots.korvel", "r", "", 0);
    objects.load_content(archive);
    std::vector<kvl::Model*> models;
    for (kvl::PersistentObject* object : objects.objects)
        if (object->is_a(kvl::Model::TYPE_ID))
            models.push_back(static_cast<kvl::Model*>(object));
    ASSERT_EQ(models.size(), 4u);
    const kvl::Material* file_material = models[3]->materials()[0];

    MaterialManager* box = cache->retrieve("box_config");
    box->apply_to_objects(objects.objects, false, false);
    EXPECT_EQ(models[0]->materials()[0], box->find(idstring("shiny")));
    EXPECT_EQ(models[1]->materials()[0], MaterialManager::default_manager().find(idstring("global_red")))
        << "what the configuration lacks comes from the default manager";
    EXPECT_EQ(models[3]->materials()[0], file_material) << "a name neither has is skipped";
    EXPECT_TRUE(box->entry(idstring("shiny"))->used);
    EXPECT_FALSE(box->entry(idstring("flat"))->used);

    // A scene model gets its own copy of a unique material, bound to its light.
    kvl::Light lamp;
    lamp.set_name(idstring("lamp"));
    lamp.set_color(kvl::Vector3(0.25f, 0.5f, 1.0f));
    SceneModelMaterials scene;
    box->apply_to_scene_model({models[0], models[2], &lamp}, scene, false);
    kvl::Material* own = models[2]->materials()[0];
    ASSERT_NE(own, box->find(idstring("lit")));
    ASSERT_EQ(scene.owned.size(), 1u);
    EXPECT_EQ(scene.owned[0].get(), own);
    EXPECT_EQ(models[0]->materials()[0], box->find(idstring("shiny"))) << "shared materials stay shared";
    EXPECT_EQ(scene.overrides.at(idstring("lit")).size(), 1u);
    EXPECT_EQ(own->vector(idstring("tint")), kvl::Vector3(0.25f, 0.5f, 1.0f));
    EXPECT_EQ(box->find(idstring("lit"))->vector(idstring("tint")), kvl::Vector3(0, 0, 0)) << "the shared one unbound";
    for (kvl::Model* model : models)
        model->materials().assign(model->materials().size(), nullptr);
    cache->unretrieve(box);
}

TEST_F(MaterialManagerTest, NodesLoadIntoNamedConfigurationsAndMirrorsHoldTheirSources) {
    start();
    kvl::Node first, second;
    kvl::parse_xml_into(first, R"(<materials><material name="a" glossiness="10"/></materials>)");
    kvl::parse_xml_into(second, R"(<materials><material name="a" glossiness="20"/><material name="b"/></materials>)");
    MaterialManager* generated = cache->retrieve_from_node("generated", first);
    EXPECT_EQ(cache->retrieve_from_node("generated", second), generated);
    EXPECT_EQ(cache->use_count("generated"), 2);
    EXPECT_FLOAT_EQ(generated->find(idstring("a"))->glossiness(), 0.2f) << "overridden";
    EXPECT_NE(generated->find(idstring("b")), nullptr) << "added";

    // A mirror of another configuration holds a use of it until its own goes.
    kvl::Node mirrors;
    kvl::parse_xml_into(mirrors, R"(<materials><material name="m">
        <variable name="v" type="mirror" material="shiny" variable="power" material_config="box_config"/>
    </material></materials>)");
    MaterialManager* mirroring = cache->retrieve_from_node("mirroring", mirrors);
    EXPECT_EQ(mirroring->retrieved_config_count(), 1u);
    EXPECT_EQ(cache->use_count("box_config"), 1);
    EXPECT_FLOAT_EQ(mirroring->find(idstring("m"))->scalar(idstring("power")), 2.5f);
    cache->unretrieve(mirroring);
    EXPECT_EQ(cache->use_count("box_config"), -1);
    cache->unretrieve(generated);
    cache->unretrieve(generated);
    EXPECT_EQ(cache->use_count("generated"), -1);
}

// A mirror reads its source's variable of its own name, so one whose chain
// of sources comes back to its own material would read itself without end:
// such a mirror is refused with an ERR line, and the variable it would have
// replaced stays.
TEST_F(MaterialManagerTest, AMirrorThatWouldReadItselfIsRefused) {
    start();
    kvl::LogCapture log;
    kvl::Node node;
    kvl::parse_xml_into(node, R"(<materials>
        <material name="self"><variable name="x" type="scalar" value="1"/>
            <variable name="x" type="mirror" material="self" variable="x"/></material>
        <material name="ping"><variable name="y" type="scalar" value="2"/></material>
        <material name="pong"><variable name="y" type="mirror" material="ping" variable="y"/></material>
        <material name="ping"><variable name="y" type="mirror" material="pong" variable="y"/></material>
    </materials>)");
    MaterialManager* config = cache->retrieve_from_node("cycles", node);
    EXPECT_FLOAT_EQ(config->find(idstring("self"))->scalar(idstring("x")), 1.0f);
    EXPECT_FLOAT_EQ(config->find(idstring("ping"))->scalar(idstring("y")), 2.0f);
    EXPECT_FLOAT_EQ(config->find(idstring("pong"))->scalar(idstring("y")), 2.0f);
    EXPECT_EQ(lines_of(log, "ERR"),
              (std::vector<std::string>{
                  "[MaterialManager] Mirror variable x of material self: source material self reads it back",
                  "[MaterialManager] Mirror variable y of material ping: source material pong reads it back"}));
    cache->unretrieve(config);
}

// A later element of a material whose "src" nobody has takes the material
// away; a mirror made before still reads it.
TEST_F(MaterialManagerTest, AMirrorOfAMaterialALaterElementTakesAwayStillReadsIt) {
    start();
    kvl::Node node;
    kvl::parse_xml_into(node, R"(<materials>
        <material name="a"><variable name="v" type="scalar" value="6"/></material>
        <material name="b"><variable name="v" type="mirror" material="a" variable="v"/></material>
        <material name="a" src="nobody"/>
    </materials>)");
    MaterialManager* config = cache->retrieve_from_node("taken", node);
    EXPECT_EQ(config->find(idstring("a")), nullptr);
    ASSERT_NE(config->find(idstring("b")), nullptr);
    EXPECT_FLOAT_EQ(config->find(idstring("b"))->scalar(idstring("v")), 6.0f);
    cache->unretrieve(config);
}

// Cloned together, a mirror's copy reads the clone of its source material;
// the clone shares the source's variables, so what a script sets on the
// source material reaches every copy. A source that is not unique is shared
// by the clones, and the mirror's copy keeps reading it.
TEST_F(MaterialManagerTest, AClonedMirrorReadsTheCloneOfItsSource) {
    start();
    kvl::Node node;
    kvl::parse_xml_into(node, R"(<materials>
        <material name="glow" unique="true"><variable name="strength" type="scalar" value="4"/></material>
        <material name="follower" unique="true">
            <variable name="strength" type="mirror" material="glow" variable="strength"/></material>
        <material name="plain_glow"><variable name="level" type="scalar" value="1"/></material>
        <material name="plain_follower" unique="true">
            <variable name="level" type="mirror" material="plain_glow" variable="level"/></material>
    </materials>)");
    MaterialManager* config = cache->retrieve_from_node("mirrors", node);
    kvl::Material* glow = config->find(idstring("glow"));
    kvl::Material* follower = config->find(idstring("follower"));
    kvl::Material* plain_glow = config->find(idstring("plain_glow"));
    kvl::Material* plain_follower = config->find(idstring("plain_follower"));
    ASSERT_TRUE(glow && follower && plain_glow && plain_follower);
    const auto mirror_of = [](kvl::Material* material, const char* name) {
        return dynamic_cast<MirrorShaderVariable<float, float>*>(material->scalar_map()->find(idstring(name)));
    };
    const auto material_in = [](kvl::CloneManager& clones, uint32_t group, size_t i) {
        std::vector<kvl::PersistentObject*> found;
        clones.objects_of_type(group, kvl::Material::TYPE_ID, found);
        return i < found.size() ? dynamic_cast<kvl::Material*>(found[i]) : nullptr;
    };

    {
        kvl::CloneManager clones;
        const uint32_t together = clones.clone({follower, glow});
        kvl::Material* follower_clone = material_in(clones, together, 0);
        kvl::Material* glow_clone = material_in(clones, together, 1);
        ASSERT_TRUE(follower_clone && glow_clone);
        ASSERT_NE(glow_clone, glow);
        ASSERT_NE(mirror_of(follower_clone, "strength"), nullptr);
        EXPECT_EQ(mirror_of(follower_clone, "strength")->source(), glow_clone);
        EXPECT_EQ(mirror_of(follower, "strength")->source(), glow) << "the original's mirror stays";

        // Cloned alone, the mirror brings its unique source into the group.
        const uint32_t alone = clones.clone({follower});
        kvl::Material* lone_clone = material_in(clones, alone, 0);
        kvl::Material* brought = material_in(clones, alone, 1);
        ASSERT_TRUE(lone_clone && brought);
        EXPECT_EQ(brought->name(), idstring("glow"));
        EXPECT_EQ(mirror_of(lone_clone, "strength")->source(), brought);

        const uint32_t plain = clones.clone({plain_follower});
        kvl::Material* plain_clone = material_in(clones, plain, 0);
        ASSERT_NE(plain_clone, nullptr);
        EXPECT_EQ(material_in(clones, plain, 1), plain_glow) << "listed as itself, shared";
        EXPECT_EQ(mirror_of(plain_clone, "level")->source(), plain_glow);

        kvl::LuaInterpreter interpreter(0, true, true, true, kvl::LUA_ALLOCATOR_PLAIN);
        lua_State* L = interpreter.state();
        glow->push(L);
        lua_setglobal(L, "glow");
        plain_glow->push(L);
        lua_setglobal(L, "plain_glow");
        ASSERT_EQ(luaL_dostring(L, "glow:set_variable('strength', 9) plain_glow:set_variable('level', 3)"), 0)
            << lua_tostring(L, -1);
        for (kvl::Material* reader : {follower, follower_clone, glow_clone, lone_clone})
            EXPECT_FLOAT_EQ(reader->scalar(idstring("strength")), 9.0f) << reader->name().c_str();
        EXPECT_FLOAT_EQ(plain_clone->scalar(idstring("level")), 3.0f);

        // Set through a mirror, the value lands in the variable it reads.
        follower->push(L);
        lua_setglobal(L, "follower");
        ASSERT_EQ(luaL_dostring(L, "follower:set_variable('strength', 5)"), 0) << lua_tostring(L, -1);
        for (kvl::Material* reader : {glow, follower, follower_clone, glow_clone, lone_clone})
            EXPECT_FLOAT_EQ(reader->scalar(idstring("strength")), 5.0f) << reader->name().c_str();
        lua_settop(L, 0);
    }
    EXPECT_EQ(mirror_of(follower, "strength")->source(), glow);
    EXPECT_FLOAT_EQ(follower->scalar(idstring("strength")), 5.0f) << "the groups went, the configuration stays";
    cache->unretrieve(config);
}

TEST_F(MaterialManagerTest, GlobalMaterialAndItsScriptRows) {
    start();
    ASSERT_NE(global_material(), nullptr);
    EXPECT_EQ(global_material()->name(), idstring("GLOBAL"));
    EXPECT_FLOAT_EQ(global_material()->glossiness(), 0.1f);
    EXPECT_EQ(run("local m = Application:global_material() return m ~= nil"), "true");
    kvl::LogCapture log;
    EXPECT_EQ(run("Application:load_global_material_manager() return 1"), "1");
    EXPECT_EQ(lines_of(log, "ERR"), std::vector<std::string>{"load_global_material_manager() deprecated!"});
}

} // namespace
