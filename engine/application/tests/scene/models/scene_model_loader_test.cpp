// The scene-model loader on a started game: object descriptions from the
// objects folder and the project database, their tags, korvel data shared
// by file and configuration, LOD steps, uploads, the memory estimate and
// the caches' lifetimes.
#include "../loader_fixture.h"
#include "../../physics/cooked_file_bytes.h"

#include "scene/materials/material_configuration_cache.h"
#include "scene/materials/material_manager.h"
#include "scene/models/scene_model_loader.h"
#include "scene/models/scene_model_loader_data.h"
#include "physics/bodies/body_builder.h"
#include "physics/bodies/body_database.h"
#include "platform/physics/memory_streams.h"
#include "platform/physics/nx_cooking.h"
#include "world/unit_database.h"
#include "world/unit_factory.h"

#include "korvelx/scene/model.h"
#include "korvelx/utility/files/disk_filesystem.h"

#include <gmock/gmock.h>

#include <cmath>

namespace {

using kvl::idstring;
using kvl_test::korvel_model;
using testing::HasSubstr;
using Loader = SceneModelLoader;

const char* const BOX_DESCRIPTION = R"(<dynamic_object>
    <korvel file="units/box.korvel" orientation_object="root"/>
    <animation_set name="box_anims"/>
    <object name="gfx_*" shadow_caster="true" has_opacity="true"/>
    <object name="lod_a" lod="2" max_update_lod="1"/>
    <ghost name="lod_b" lod_root="true" max_lod="3"/>
    <object name="hide_me" hidden="true"/>
    <object object="other" bounding_volume="2 4 6" max_distance="40"/>
    <graphic_group name="group" start_active="false" culling_object="root">
        <object name="gfx_a"/><object name="gfx_a"/><object name="other"/>
    </graphic_group>
    <animation_group name="idle" start_time="random"><anim name="wave"/><anim name="nod"/></animation_group>
    <animation_group name="run" playing="false" start_time="1.5"><anim/></animation_group>
    <ambient source="root" cue="hum" bank="machines"/>
    <custom_geometry name="skirt" material="plain"/>
    <occluder name="oc_wall"/>
    <map name="radar"><object name="gfx_a"/><object name="other"/></map>
    <effect_surface name="splash" effect="water" object="root"/>
    <sweepers>
        <sweeper group_name="trail" from_local="0 0 0" to_local="0 0 10" aspect="2" alpha="0.5" color="255" life="3"
                 follow="true" rendertemplate="Trail" object="gfx_a"/>
        <sweeper from_local="1 1 1"/>
        <sweeper group_name="dot" from_local="1 1 1" to_local="1 1 1"/>
    </sweepers>
    <script_only value="7"><inner depth="2"/></script_only>
</dynamic_object>)";

const char* const LOD_DESCRIPTION = R"(<dynamic_object>
    <korvel file="units/lods.korvel" orientation_object="root"/>
    <lod_object name="l" orientation_object="root">
        <object name="s0"/><object name="s1" max_distance="100"/><object name="s2" max_distance="500"/>
    </lod_object>
    <lod_object name="e"><object name="e0"/><object name="e1"/></lod_object>
    <lod_object name="f"><object name="few0"/><object name="few1"/></lod_object>
</dynamic_object>)";

// One record of a cooked physics file: the object's name and the layer's
// cooked bytes of a square of two triangles, cooked as the data compiler does,
// with cooking open only for this.
// A half size of 0 folds the square to a point: two triangles without area.
std::string cooked_square_record(const std::string& name, float half = 1.0f) {
    EXPECT_TRUE(NxInitCooking());
    const std::string record = physics_test::cooked_record(name, physics_test::cooked_square(half, 0.0f));
    NxCloseCooking();
    return record;
}

std::string plain_description(const std::string& korvel_attributes, const std::string& body = "") {
    return "<dynamic_object><korvel " + korvel_attributes + "/>" + body + "</dynamic_object>";
}

class SceneModelLoaderTest : public kvl_test::LoaderFixture {
protected:
    void start() {
        kvl_test::KorvelFile box = kvl_test::korvel_file(
            {"root"}, {korvel_model("gfx_a", 6), korvel_model("gfx_b", 6, 1, "plain", 0), korvel_model("lod_a"),
                       korvel_model("lod_b"), korvel_model("hide_me"), korvel_model("other", 3, 1, "plain", -1, "root")});
        box.author_tag = "artist";
        box.author_text = "notes";
        write_start("units/box.korvel", kvl_test::write_korvel_file(box));
        kvl_test::KorvelFile lods = kvl_test::korvel_file(
            {"root"}, {korvel_model("s0", 100), korvel_model("s1", 65), korvel_model("s2", 43), korvel_model("e0", 0),
                       korvel_model("e1", 30), korvel_model("few0", 100, 2), korvel_model("few1", 90, 1)});
        lods.author_tag = "lod_artist";
        write_start("units/lods.korvel", kvl_test::write_korvel_file(lods));
        kvl_test::KorvelFile triangles;
        triangles.index_producers = {{3, 30}};
        write_start("units/triangles.korvel", kvl_test::write_korvel_file(triangles));
        kvl_test::KorvelFile lines;
        lines.index_producers = {{1, 20}};
        write_start("units/lines.korvel", kvl_test::write_korvel_file(lines));

        write_start("data/objects/box.xml", BOX_DESCRIPTION);
        write_start("data/objects/lods.xml", LOD_DESCRIPTION);
        write_start("data/objects/plain.xml", plain_description(R"(file="units/box.korvel" orientation_object="root")"));
        write_start("data/objects/plain_too.xml",
                    plain_description(R"(file="units/box.korvel" orientation_object="root")"));
        write_start("data/objects/with_materials.xml",
                    plain_description(R"(file="units/box.korvel" orientation_object="root" materials="box_config")"));
        write_start("data/objects/twice.xml", plain_description(R"(file="units/box.korvel" orientation_object="root")",
                                                                R"(<korvel file="units/box.korvel" orientation_object="root"/>)"));
        write_start("data/objects/early.xml",
                    R"(<dynamic_object><object name="gfx_a"/><korvel file="units/box.korvel" orientation_object="root"/></dynamic_object>)");
        write_start("data/objects/no_korvel.xml", R"(<dynamic_object><animation_set name="a"/></dynamic_object>)");
        write_start("data/objects/no_orientation.xml", plain_description(R"(file="units/box.korvel")"));
        write_start("data/objects/missing_korvel.xml",
                    plain_description(R"(file="units/missing.korvel" orientation_object="root")"));
        write_start("data/objects/other_root.xml", "<static_object/>");
        write_start("data/objects/view_default.xml",
                    plain_description(R"(file="units/box.korvel" orientation_object="root" viewports="hud|default|map")"));
        write_start("data/objects/view_hud.xml",
                    plain_description(R"(file="units/box.korvel" orientation_object="root" viewports="hud|map")"));
        write_start("data/objects/triangles.xml",
                    plain_description(R"(file="units/triangles.korvel" orientation_object="root")"));
        write_start("data/objects/lines.xml", plain_description(R"(file="units/lines.korvel" orientation_object="root")"));
        write_start("db_objects/entry_box.object",
                    plain_description(R"(file="units/box.korvel" orientation_object="root")", R"(<animation_set name="from_entry"/>)"));
        write_start("data/objects/bodies.xml",
                    plain_description(R"(file="units/box.korvel" orientation_object="root")",
                                      R"(<body name="hull" mass="10"><object name="gfx_a" collision_type="box" shadow_caster="true"/></body>
                                         <phantom name="zone"><object name="other" collision_type="box"/></phantom>
                                         <body name="nothing_here"><object name="no_such_object" collision_type="box"/></body>
                                         <body name="second"><object name="gfx_*" collision_type="sphere"/></body>)"));
        write_start("db_objects/entry_mesh.xml",
                    plain_description(R"(file="units/box.korvel" orientation_object="root")",
                                      R"(<body name="hull"><object name="gfx_a" collision_type="mesh_mopp"/></body>)"));
        write_start("compiled/win32/db_objects/entry_mesh.cok", cooked_square_record("gfx_a"));
        write_start("db_objects/entry_mesh_elsewhere.xml",
                    plain_description(R"(file="units/box.korvel" orientation_object="root")",
                                      R"(<body name="hull"><object name="gfx_a" collision_type="mesh_mopp"/></body>)"));
        write_start("compiled/win32/db_objects/entry_mesh_elsewhere.cok", cooked_square_record("gfx_b"));
        write_start("db_objects/entry_mesh_flat.xml",
                    plain_description(R"(file="units/box.korvel" orientation_object="root")",
                                      R"(<body name="hull"><object name="gfx_a" collision_type="mesh_mopp"/></body>)"));
        write_start("compiled/win32/db_objects/entry_mesh_flat.cok", cooked_square_record("gfx_a", 0.0f));
        write_start("data/objects/instanced.xml",
                    plain_description(R"(file="units/box.korvel" orientation_object="root")",
                                      R"(<object name="other" instance_struct="no_struct" instance_group="walls"/>)"));
        write_start("materials/box.xml", R"(<materials><material name="plain" glossiness="30"/></materials>)");
        start_game(kvl_test::loader_entry("object", "entry_box", "db_objects/entry_box.object") +
                   kvl_test::loader_entry("object", "entry_mesh", "db_objects/entry_mesh.xml") +
                   kvl_test::loader_entry("object", "entry_mesh_elsewhere", "db_objects/entry_mesh_elsewhere.xml") +
                   kvl_test::loader_entry("object", "entry_mesh_flat", "db_objects/entry_mesh_flat.xml") +
                   kvl_test::loader_entry("material_config", "box_config", "materials/box.xml"));
    }

    Loader::KvlDatabase* korvel_of(const Loader& loader, const Loader::DynamicObjectData& description) {
        const auto found = loader.korvel_cache().find(korvel_cache_key(description));
        return found == loader.korvel_cache().end() ? nullptr : found->second;
    }
};

TEST_F(SceneModelLoaderTest, TheFileNameChoosesTheSource) {
    start();
    const struct {
        const char* file;
        bool loads;
        std::vector<std::string> errors;
    } cases[] = {
        {"plain.xml", true, {}},
        // Only the lower-case ending reads a file; this is a database name no entry has.
        {"plain.XML", false, {}},
        {"nothing", false, {}},
        {"entry_box", true, {}},
        {"other_root.xml", false, {"[SceneModelLoader] Unknown xml file."}},
        {"absent.xml", false, {}},
    };
    for (const auto& c : cases) {
        Loader loader;
        kvl::LogCapture log;
        Loader::DynamicObjectData* description = loader.load_object_file(c.file, true, idstring());
        EXPECT_EQ(description != nullptr, c.loads) << c.file;
        EXPECT_EQ(loader.object_cache().count(c.file), c.loads ? 1u : 0u) << c.file;
        EXPECT_EQ(lines_of(log, "ERR"), c.errors) << c.file;
        if (!c.loads && c.errors.empty() && std::string(c.file) != "absent.xml") {
            EXPECT_TRUE(log.lines().empty()) << c.file << ": not a word";
        }
    }
    Loader loader;
    EXPECT_EQ(loader.load_object_file("entry_box", true, idstring())->_animation_set, idstring("from_entry"));
}

TEST_F(SceneModelLoaderTest, KorvelTagRules) {
    start();
    Loader loader;
    try {
        loader.load_object_file("twice.xml", true, idstring());
        FAIL() << "two korvel tags must raise";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "[SceneModelLoader] Encountered korvel tag more than once for file twice.xml");
    }
    EXPECT_TRUE(loader.object_cache().empty());

    const struct {
        const char* file;
        std::vector<std::string> errors;
    } failures[] = {
        {"early.xml", {"[SceneModelLoader] No korvel tag before object tags in early.xml"}},
        {"no_korvel.xml", {"[SceneModelLoader] No korvel tag before object tags in no_korvel.xml"}},
        {"no_orientation.xml", {"[XML] Required parameter orientation_object is missing from node korvel"}},
        {"missing_korvel.xml", {"[SceneModelLoader] Unable to load korvel data from missing_korvel.xml"}},
    };
    for (const auto& c : failures) {
        kvl::LogCapture log;
        EXPECT_EQ(loader.load_object_file(c.file, true, idstring()), nullptr) << c.file;
        EXPECT_EQ(lines_of(log, "ERR"), c.errors) << c.file;
        EXPECT_EQ(loader.object_cache().count(c.file), 0u) << c.file;
    }
    kvl::LogCapture log;
    loader.load_object_file("missing_korvel.xml", true, idstring());
    EXPECT_EQ(lines_of(log, "WRN"),
              std::vector<std::string>{"[SceneModelLoader]Failed opening korvel file: units\\missing.korvel not found. "});
}

TEST_F(SceneModelLoaderTest, ObjectSettings) {
    start();
    Loader loader;
    Loader::DynamicObjectData* box = loader.load_object_file("box.xml", true, idstring("crate"));
    ASSERT_NE(box, nullptr);
    Loader::KvlDatabase* korvel = korvel_of(loader, *box);
    ASSERT_NE(korvel, nullptr);
    EXPECT_EQ(box->_author_tag, idstring("artist"));
    EXPECT_EQ(box->_author_text, "notes");
    EXPECT_EQ(box->_korvel_file, "units\\box.korvel");
    EXPECT_EQ(box->_orientation_object, idstring("root"));
    EXPECT_EQ(korvel->_orientation_files.at(idstring("root")), "box.xml");

    // "*" names every object of the prefix, each under its own name.
    for (const char* name : {"gfx_a", "gfx_b"}) {
        const Loader::ObjectSettings& settings = box->_object_settings.at(idstring(name));
        EXPECT_TRUE(settings.shadow_caster) << name;
        auto* model = static_cast<kvl::Model*>(korvel->_object_map.at(idstring(name)));
        EXPECT_EQ(model->flags() & 9u, 9u) << name;
    }
    EXPECT_EQ(box->_object_settings.count(idstring("gfx_*")), 0u);

    const Loader::ObjectSettings& lod_a = box->_object_settings.at(idstring("lod_a"));
    EXPECT_EQ(lod_a.min_update_lod, 2);
    EXPECT_EQ(lod_a.max_update_lod, 1);
    EXPECT_EQ(lod_a.min_draw_lod, 2);
    EXPECT_EQ(lod_a.max_draw_lod, 1);
    const Loader::ObjectSettings& lod_b = box->_object_settings.at(idstring("lod_b"));
    EXPECT_EQ(lod_b.min_draw_lod, 0);
    EXPECT_EQ(lod_b.max_draw_lod, 3);
    EXPECT_EQ(lod_b.max_update_lod, 3);

    EXPECT_TRUE(box->_object_settings.at(idstring("hide_me")).hidden);
    EXPECT_FALSE(static_cast<kvl::Model*>(korvel->_object_map.at(idstring("hide_me")))->visible());
    EXPECT_TRUE(static_cast<kvl::Model*>(korvel->_object_map.at(idstring("gfx_a")))->visible());

    const Loader::ObjectSettings& other = box->_object_settings.at(idstring("other"));
    EXPECT_FLOAT_EQ(other.max_distance, 40.0f);
    EXPECT_FALSE(other.declared) << "last named as a group member";
    const kvl::BoundingVolume& volume =
        static_cast<kvl::Model*>(korvel->_object_map.at(idstring("other")))->bounding_volume();
    EXPECT_EQ(volume.min, kvl::Vector3(-1, -2, -3));
    EXPECT_EQ(volume.max, kvl::Vector3(1, 2, 3));
    EXPECT_FLOAT_EQ(volume.radius, std::sqrt(14.0f));

    ASSERT_EQ(box->_graphics_groups.size(), 1u);
    const Loader::GraphicsGroupDescription& group = box->_graphics_groups[0];
    EXPECT_EQ(group.name, idstring("group"));
    EXPECT_FALSE(group.start_active);
    EXPECT_EQ(group.culling_object, idstring("root"));
    EXPECT_EQ(group.members, (std::vector<idstring>{idstring("gfx_a"), idstring("other")}));
}

TEST_F(SceneModelLoaderTest, DescriptionRecordsAndScriptData) {
    start();
    Loader loader;
    Loader::DynamicObjectData* box = loader.load_object_file("box.xml", true, idstring());
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->_animation_groups.size(), 2u);
    const Loader::AnimationGroupDescription& idle = box->_animation_groups[0];
    EXPECT_TRUE(idle.random_start);
    EXPECT_FLOAT_EQ(idle.start_time, 0.0f);
    EXPECT_TRUE(idle.playing);
    const Loader::AnimationGroupDescription& run = box->_animation_groups[1];
    EXPECT_FALSE(run.random_start);
    EXPECT_FLOAT_EQ(run.start_time, 1.5f);
    EXPECT_FALSE(run.playing);
    EXPECT_EQ(box->_animation_group_of.at(idstring("wave")), idstring("idle"));
    EXPECT_EQ(box->_animation_group_of.at(idstring("nod")), idstring("idle"));
    EXPECT_EQ(box->_animation_group_of.at(idstring()), idstring("run"));
    ASSERT_EQ(box->_ambient_sounds.size(), 1u);
    EXPECT_EQ(box->_ambient_sounds[0].bank, idstring("machines"));
    ASSERT_EQ(box->_custom_geometries.size(), 1u);
    EXPECT_EQ(box->_custom_geometries[0].material, idstring("plain"));
    EXPECT_EQ(box->_occluders, std::vector<idstring>{idstring("oc_wall")});
    ASSERT_EQ(box->_maps.size(), 1u);
    EXPECT_EQ(box->_maps[0].objects, (std::vector<idstring>{idstring("gfx_a"), idstring("other")}));
    EXPECT_EQ(box->_effect_surface_indices.at(idstring("splash")), 0);
    // A sweeper without a group is skipped; equal ends give an infinite aspect.
    ASSERT_EQ(box->_sweepers.size(), 2u);
    const Loader::SweeperDescription& trail = *box->_sweepers[0];
    EXPECT_EQ(trail.group_name, idstring("trail"));
    EXPECT_EQ(trail.to_local, kvl::Vector3(0, 0, 10));
    EXPECT_FLOAT_EQ(trail.aspect_per_length, 0.2f);
    EXPECT_EQ(trail.color, 0x7F0000FFu);
    EXPECT_FLOAT_EQ(trail.life, 3.0f);
    EXPECT_TRUE(trail.follow);
    EXPECT_EQ(trail.render_template, idstring("Trail"));
    EXPECT_EQ(trail.object, idstring("gfx_a"));
    EXPECT_EQ(box->_sweepers[1]->color, 0xFFFFFFFFu) << "white, opaque";
    EXPECT_TRUE(std::isinf(box->_sweepers[1]->aspect_per_length));

    // The unit type's "model_script_data": the unknown tag with its
    // attributes and children.
    kvl_test::TempFolder units;
    units.write("units/crate.xml", R"(<unit slot="3" object="box.xml"/>)");
    UnitDatabase database;
    kvl::DiskFileSystem files(units.path());
    database.load(files, "units/");
    UnitFactory factory(&database);
    kvl::Node* script_data = factory.model_script_data(idstring("crate"));
    ASSERT_NE(script_data, nullptr);
    EXPECT_EQ(script_data->name(), idstring("dynamic_object"));
    ASSERT_EQ(script_data->num_children(), 1);
    const kvl::Node& unknown = script_data->child(0);
    EXPECT_EQ(unknown.name(), idstring("script_only"));
    EXPECT_EQ(unknown.parameter(idstring("value")), "7");
    ASSERT_EQ(unknown.num_children(), 1);
    EXPECT_EQ(unknown.child(0).parameter(idstring("depth")), "2");
}

TEST_F(SceneModelLoaderTest, ViewportMasks) {
    start();
    Loader loader;
    const struct {
        const char* file;
        uint32_t mask;
    } cases[] = {{"view_default.xml", 1u}, {"view_hud.xml", 0u}, {"plain.xml", 1u}};
    for (const auto& c : cases) {
        Loader::DynamicObjectData* description = loader.load_object_file(c.file, true, idstring());
        ASSERT_NE(description, nullptr) << c.file;
        EXPECT_EQ(description->_viewports, c.mask) << c.file;
    }
}

TEST_F(SceneModelLoaderTest, KorvelDataIsSharedByFileAndConfiguration) {
    start();
    Loader loader;
    Loader::DynamicObjectData* plain = loader.load_object_file("plain.xml", true, idstring());
    Loader::DynamicObjectData* plain_too = loader.load_object_file("plain_too.xml", true, idstring());
    Loader::DynamicObjectData* with = loader.load_object_file("with_materials.xml", true, idstring());
    ASSERT_TRUE(plain && plain_too && with);
    EXPECT_EQ(loader.korvel_cache().size(), 2u);
    EXPECT_EQ(korvel_of(loader, *plain), korvel_of(loader, *plain_too));
    EXPECT_NE(korvel_of(loader, *plain), korvel_of(loader, *with));
    EXPECT_EQ(korvel_cache_key(*with), "units\\box.korvelbox_config");
    EXPECT_EQ(korvel_of(loader, *plain)->_ref_count, 2);
    Loader::KvlDatabase* configured = korvel_of(loader, *with);
    ASSERT_NE(configured->_material_config, nullptr);
    EXPECT_EQ(MaterialConfigurationCache::instance()->use_count("box_config"), 1);
    auto* model = static_cast<kvl::Model*>(configured->_object_map.at(idstring("gfx_a")));
    EXPECT_EQ(model->materials()[0], configured->_material_config->find(idstring("plain")));
}

TEST_F(SceneModelLoaderTest, BadlyOptimisedLodStepsAreDropped) {
    start();
    Loader loader;
    kvl::LogCapture log;
    Loader::DynamicObjectData* lods = loader.load_object_file("lods.xml", true, idstring());
    ASSERT_NE(lods, nullptr);
    // s1 is exactly 65 % of s0; s2 is 43 / 65 of s1.
    EXPECT_EQ(lods->_lod_objects.at(idstring("l")).steps, (std::vector<idstring>{idstring("s0"), idstring("s1")}));
    EXPECT_EQ(lods->_lod_objects.at(idstring("l")).parent, idstring("root"));
    EXPECT_EQ(lines_of(log, "WRN"),
              std::vector<std::string>{"[SceneModelLoader] Throwing out badly optimized LOD step: s2 larger than 65% "
                                       "(66%) of previous LOD. Author tag: lod_artist"});
    const Loader::ObjectSettings& s2 = lods->_object_settings.at(idstring("s2"));
    EXPECT_TRUE(s2.hidden);
    EXPECT_FALSE(s2.declared);
    EXPECT_FLOAT_EQ(lods->_object_settings.at(idstring("s1")).max_distance, 500.0f);
    Loader::KvlDatabase* korvel = korvel_of(loader, *lods);
    EXPECT_FALSE(static_cast<kvl::Model*>(korvel->_object_map.at(idstring("s2")))->visible());
    // 43 vertices of 12 bytes and 42 indices of 2.
    EXPECT_THAT(lines_of(log, "INF"), testing::Contains(HasSubstr("[SceneModelLoader] By throwing out bad LOD-steps "
                                                                  "we saved: ")));
    // An empty first step goes without a word; the next is the first kept.
    EXPECT_EQ(lods->_lod_objects.at(idstring("e")).steps, std::vector<idstring>{idstring("e1")});
    EXPECT_TRUE(lods->_object_settings.at(idstring("e0")).hidden);
    // Fewer atoms than the previous kept step: kept at 90 %.
    EXPECT_EQ(lods->_lod_objects.at(idstring("f")).steps, (std::vector<idstring>{idstring("few0"), idstring("few1")}));
}

TEST_F(SceneModelLoaderTest, GraphicsModelsAreQueuedOnce) {
    start();
    Loader loader;
    kvl::LogCapture log;
    ASSERT_NE(loader.load_object_file("box.xml", true, idstring()), nullptr);
    std::vector<std::string> queued;
    for (const std::string& line : lines_of(log, "INF"))
        if (line.find("already queued") != std::string::npos)
            queued.push_back(line);
    EXPECT_EQ(queued, std::vector<std::string>{"gfx_b already queued for throwing away..."});
}

TEST_F(SceneModelLoaderTest, MemoryEstimateOfIndexProducers) {
    start();
    Loader loader;
    const struct {
        const char* file;
        uint32_t bytes;
    } cases[] = {{"triangles.xml", 60u}, {"lines.xml", 24u}};
    for (const auto& c : cases) {
        Loader::DynamicObjectData* description = loader.load_object_file(c.file, true, idstring());
        ASSERT_NE(description, nullptr) << c.file;
        EXPECT_EQ(korvel_of(loader, *description)->_memory_estimate, c.bytes) << c.file;
    }
}

TEST_F(SceneModelLoaderTest, UnloadAndPurgeFreeOnlyWhatNothingUses) {
    start();
    Loader loader;
    Loader::DynamicObjectData* plain = loader.load_object_file("plain.xml", true, idstring());
    Loader::DynamicObjectData* plain_too = loader.load_object_file("plain_too.xml", true, idstring());
    ASSERT_TRUE(plain && plain_too);
    // A scene model built from "plain.xml" holds both records.
    ++plain->_ref_count;
    ++korvel_of(loader, *plain)->_ref_count;

    loader.unload("plain.xml");
    EXPECT_EQ(loader.object_cache().count("plain.xml"), 1u) << "in use";
    loader.unload("plain_too.xml");
    EXPECT_EQ(loader.object_cache().count("plain_too.xml"), 0u);
    ASSERT_EQ(loader.korvel_cache().size(), 1u) << "the description and its scene model still use it";
    EXPECT_EQ(loader.korvel_cache().begin()->second->_ref_count, 2);

    // The scene model goes.
    --plain->_ref_count;
    --korvel_of(loader, *plain)->_ref_count;
    loader.unload("plain.xml");
    EXPECT_TRUE(loader.object_cache().empty());
    EXPECT_TRUE(loader.korvel_cache().empty());

    Loader::DynamicObjectData* used = loader.load_object_file("plain.xml", true, idstring());
    ASSERT_NE(loader.load_object_file("lines.xml", true, idstring()), nullptr);
    ++used->_ref_count;
    loader.purge({}, false);
    EXPECT_EQ(loader.object_cache().size(), 1u) << "in use";
    EXPECT_EQ(loader.korvel_cache().size(), 1u);
    loader.purge({"plain.xml"}, true);
    EXPECT_EQ(loader.object_cache().size(), 1u) << "kept by name";
    loader.purge({}, true);
    EXPECT_TRUE(loader.object_cache().empty());
    EXPECT_TRUE(loader.korvel_cache().empty());
}

TEST_F(SceneModelLoaderTest, FlushKeepsTheNamedFiles) {
    start();
    Loader loader;
    for (const char* file : {"plain.xml", "lines.xml", "triangles.xml"})
        ASSERT_NE(loader.load_object_file(file, true, idstring()), nullptr) << file;
    ++loader.object_cache().at("triangles.xml")->_ref_count;
    loader.flush({"lines.xml"});
    ASSERT_EQ(loader.object_cache().size(), 1u) << "counts are not consulted";
    EXPECT_EQ(loader.object_cache().begin()->first, "lines.xml");
    ASSERT_EQ(loader.korvel_cache().size(), 1u);
    EXPECT_EQ(loader.korvel_cache().begin()->first, "units\\lines.korvel");
}

TEST_F(SceneModelLoaderTest, PreloadAndMaterialConfigurations) {
    start();
    Loader loader;
    try {
        loader.preload_material_config("plain.xml", "box_config");
        FAIL() << "an unloaded file must raise";
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_THAT(error.what(), HasSubstr("engine/application/source/scenemodel"));
        EXPECT_THAT(error.what(), HasSubstr("it != _object_cache.end() Need to preload unit before preloading a "
                                            "material config."));
    }
    kvl::LogCapture log;
    loader.preload("plain.xml", true, idstring());
    loader.preload("absent.xml", true, idstring());
    EXPECT_EQ(lines_of(log, "ERR"),
              std::vector<std::string>{"[SceneModelLoader]Failed preloading object with filename: absent.xml"});
    loader.preload_material_config("plain.xml", "box_config");
    Loader::KvlDatabase* korvel = korvel_of(loader, *loader.object_cache().at("plain.xml"));
    ASSERT_EQ(korvel->_retrieved_configs.size(), 1u);
    MaterialManager* config = korvel->_retrieved_configs[0];
    EXPECT_TRUE(config->entry(idstring("plain"))->used) << "marked";
    auto* model = static_cast<kvl::Model*>(korvel->_object_map.at(idstring("gfx_a")));
    EXPECT_NE(model->materials()[0], config->find(idstring("plain"))) << "marked only";

    loader.preload_material_config("plain.xml", "box_config");
    EXPECT_EQ(MaterialConfigurationCache::instance()->use_count("box_config"), 1);
    EXPECT_THAT(lines_of(log, "INF"),
                testing::Contains("Material configuration already preloaded: box_config object file: plain.xml"));
    loader.unload("plain.xml");
    EXPECT_EQ(MaterialConfigurationCache::instance()->use_count("box_config"), -1) << "given back with the korvel data";
}

TEST_F(SceneModelLoaderTest, BodiesAndPhantomsJoinTheBodyDatabase) {
    start();
    Loader loader;
    kvl::LogCapture log;
    Loader::DynamicObjectData* bodies = loader.load_object_file("bodies.xml", true, idstring());
    ASSERT_NE(bodies, nullptr);
    const BodyDatabase& database = *bodies->_body_database;
    EXPECT_EQ(database.file_name(), "units\\box.korvel");
    ASSERT_EQ(database.builders().size(), 3u) << "the body without a matching object is dropped";
    EXPECT_TRUE(log.contains("ERR", "[BodyTemplate] No matches for object no_such_object"));
    EXPECT_EQ(database.body_index(idstring("hull")), 0);
    EXPECT_EQ(database.body_index(idstring("second")), 1);
    EXPECT_EQ(database.phantom_index(idstring("zone")), 0);
    EXPECT_EQ(database.entry_index(idstring("second")), 2);
    const BodyBuilder& hull = *database.builders()[0];
    ASSERT_EQ(hull.matched_objects().size(), 1u);
    EXPECT_EQ(hull.matched_objects()[0].object_name, "gfx_a");
    EXPECT_EQ(database.builders()[2]->matched_objects().size(), 2u) << "gfx_a and gfx_b";
    EXPECT_TRUE(database.builders()[1]->phantom());
    // The nodes' children are object settings too.
    EXPECT_TRUE(bodies->_object_settings.at(idstring("gfx_a")).shadow_caster);
    EXPECT_TRUE(bodies->_object_settings.at(idstring("other")).declared);
}

TEST_F(SceneModelLoaderTest, AnObjectEntryTakesMeshesFromItsCookedFile) {
    // The game's own physics settings and physics cook the meshes.
    start();
    Loader loader;
    kvl::LogCapture log;
    Loader::DynamicObjectData* description = loader.load_object_file("entry_mesh", true, idstring());
    ASSERT_NE(description, nullptr);
    ASSERT_EQ(description->_body_database->builders().size(), 1u);
    EXPECT_EQ(description->_body_database->builders()[0]->triangle_meshes().size(), 1u);
    EXPECT_FALSE(log.contains("ERR", "No cooked mesh"));

    // The file holds the mesh of another object only: none is cooked in its place.
    Loader::DynamicObjectData* elsewhere = loader.load_object_file("entry_mesh_elsewhere", true, idstring());
    ASSERT_NE(elsewhere, nullptr);
    ASSERT_EQ(elsewhere->_body_database->builders().size(), 1u);
    EXPECT_TRUE(elsewhere->_body_database->builders()[0]->triangle_meshes().empty());
    EXPECT_TRUE(log.contains("ERR", "[BodyBuilder] No cooked mesh for gfx_a"));
}

// A cooked mesh whose triangles have no area would let every body fall
// through it: the shape is left out with a warning naming it.
TEST_F(SceneModelLoaderTest, ACookedMeshWithoutAreaIsLeftOutNamingTheShape) {
    start();
    Loader loader;
    kvl::LogCapture log;
    Loader::DynamicObjectData* flat = loader.load_object_file("entry_mesh_flat", true, idstring());
    ASSERT_NE(flat, nullptr);
    ASSERT_EQ(flat->_body_database->builders().size(), 1u);
    EXPECT_TRUE(flat->_body_database->builders()[0]->triangle_meshes().empty());
    EXPECT_TRUE(log.contains("WRN", "[BodyBuilder] Mesh of gfx_a in "));
    EXPECT_TRUE(log.contains("WRN", " has no triangle with an area; the shape is left out."));
}

TEST_F(SceneModelLoaderTest, ModelsWithAnInstanceStructBecomeInstances) {
    start();
    Loader loader;
    Loader::DynamicObjectData* description = loader.load_object_file("instanced.xml", true, idstring());
    ASSERT_NE(description, nullptr);
    Loader::KvlDatabase* korvel = korvel_of(loader, *description);
    auto* instance = static_cast<kvl::Model*>(korvel->_object_map.at(idstring("other")));
    EXPECT_TRUE(instance->is_instanced());
    EXPECT_EQ(instance->name(), idstring("other"));
    ASSERT_NE(instance->parent(), nullptr);
    EXPECT_EQ(instance->parent()->name(), idstring("root"));
    ASSERT_EQ(korvel->_replaced_models.size(), 1u);
    EXPECT_EQ(korvel->_replaced_models[0]->name(), idstring("other"));
    EXPECT_EQ(korvel->_replaced_models[0]->parent(), nullptr);
    EXPECT_EQ(std::count(korvel->_objects.objects.begin(), korvel->_objects.objects.end(), instance), 1);
    EXPECT_EQ(std::count(korvel->_objects.objects.begin(), korvel->_objects.objects.end(),
                         korvel->_replaced_models[0]),
              0);
    EXPECT_FALSE(static_cast<kvl::Model*>(korvel->_object_map.at(idstring("gfx_a")))->is_instanced());
}

TEST_F(SceneModelLoaderTest, TheUnitFactoryReadsItsTypesDescriptions) {
    start();
    kvl_test::TempFolder units;
    units.write("units/crate.xml", R"(<unit slot="3" object="plain.xml"/>)");
    units.write("units/barrel.xml", R"(<unit slot="3" object="lines.xml"/>)");
    units.write("units/marker.xml", R"(<unit slot="3"/>)");
    UnitDatabase database;
    kvl::DiskFileSystem files(units.path());
    database.load(files, "units/");
    UnitFactory factory(&database);
    for (const char* type : {"crate", "barrel", "marker"})
        EXPECT_TRUE(factory.preload(idstring(type))) << type;
    const Loader& loader = factory.scene_model_loader();
    EXPECT_EQ(loader.object_cache().size(), 2u);
    std::set<kvl::ObjectDatabase*> databases;
    factory.collect_object_databases(databases, {idstring("crate"), idstring("marker")});
    ASSERT_EQ(databases.size(), 1u);
    EXPECT_EQ(*databases.begin(), &loader.korvel_cache().at("units\\box.korvel")->_objects);
    std::set<const Loader::EffectSpawnerParameters*> parameters;
    factory.collect_effect_spawner_parameters(parameters, idstring("crate"));
    EXPECT_TRUE(parameters.empty());

    factory.preload_material_config(idstring("crate"), "box_config");
    EXPECT_EQ(MaterialConfigurationCache::instance()->use_count("box_config"), 1);
    factory.unload(idstring("crate"));
    EXPECT_FALSE(factory.preloaded(idstring("crate")));
    EXPECT_EQ(loader.object_cache().count("plain.xml"), 0u);
    EXPECT_EQ(loader.korvel_cache().count("units\\box.korvel"), 0u);
    EXPECT_EQ(MaterialConfigurationCache::instance()->use_count("box_config"), -1);
}

TEST_F(SceneModelLoaderTest, AnimationSetNameNeedsACachedFile) {
    start();
    Loader loader;
    ASSERT_NE(loader.load_object_file("box.xml", true, idstring()), nullptr);
    EXPECT_EQ(loader.animation_set_name("box.xml"), idstring("box_anims"));
    try {
        loader.animation_set_name("plain.xml");
        FAIL() << "an uncached file must raise";
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_THAT(error.what(), HasSubstr("engine/application/source/scenemodel"));
        EXPECT_THAT(error.what(), HasSubstr(" od "));
    }
    EXPECT_EQ(loader.object_cache().size(), 1u);
}

} // namespace
