// Decal surfaces of units on a started game: the "decal_surfaces" element
// read with the description's objects and material configuration, the
// surface a spawned unit gets, its script methods, and a surface whose
// objects its scene model lacks.
#include "../scene/game_world_fixture.h"
#include "../scene/korvel_file_writer.h"
#include "../scene/loader_fixture.h"

#include "decals/decal_manager.h"
#include "decals/decal_surface.h"
#include "decals/decal_type.h"
#include "scene/models/scene_model.h"
#include "physics/shapes/collision_mesh_db.h"
#include "scene/models/scene_model_loader.h"
#include "scene/models/scene_model_loader_data.h"
#include "world/slot_mask.h"
#include "world/unit.h"
#include "world/unit_manager.h"
#include "world/world.h"

#include "korvelx/geometry/geometry_accessor.h"
#include "korvelx/geometry/index_producer.h"
#include "korvelx/geometry/topology.h"
#include "korvelx/render/render_device_resource_interface.h"
#include "korvelx/scene/model.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/memory/autoptr.h"
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/singleton.h"

#include <cmath>

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace decal_surface_test {

using kvl::idstring;

class DecalSurfaceTest : public kvl_test::GameWorldFixture {
protected:
    void SetUp() override {
        kvl_test::GameWorldFixture::SetUp();
        kvl_test::KorvelModel mixed = kvl_test::korvel_model("panel_a", 9, 3);
        mixed.atom_materials = {"steel", "wood", "iron"};
        write_start("units/panels.korvel",
                    kvl_test::write_korvel_file(kvl_test::korvel_file(
                        {"root"}, {mixed, kvl_test::korvel_model("panel_b", 3, 1, "wood"),
                                   kvl_test::korvel_model("door", 3, 1, "wood")})));
        write_start("materials/panels.xml", R"(<materials>
            <material name="steel" decal_material="metal"/><material name="iron" decal_material="metal"/>
            <material name="wood" decal_material="timber"/></materials>)");
        write_start("data/objects/panels.xml", R"(<dynamic_object>
            <korvel file="units/panels.korvel" orientation_object="root" materials="panels_config"/>
            <object name="root"/>
            <decal_surfaces>
                <ds_mesh object="panel_a"/>
                <ds_mesh object="panel_*" name="panels" material="glass"/>
                <mesh object="door" material="oak" enabled="false"/>
                <ds_mesh object="ghost" material="air"/>
                <other object="door" material="ignored"/>
            </decal_surfaces></dynamic_object>)");
        write_start("units/lamp.korvel", kvl_test::write_korvel_file(kvl_test::korvel_file({"root"}, {})));
        write_start("data/objects/lamp.xml", R"(<dynamic_object>
            <korvel file="units/lamp.korvel" orientation_object="root"/><object name="root"/></dynamic_object>)");
        write_start("data/settings/spawning_decals.xml",
                    R"(<decals><decal_type name="mark" release="1" size="10 10 10" unit="lamp"/></decals>)");
        start_game(kvl_test::loader_entry("material_config", "panels_config", "materials/panels.xml"));
        start_physics();
        start_world({{"panels", R"(<unit slot="6" object="panels.xml"/>)"}, {"lamp", R"(<unit slot="6" object="lamp.xml"/>)"}});
    }
    // The finders read the meshes through accessors that a frame's end
    // releases, as the game's would be before its korvel data goes.
    void TearDown() override {
        kvl::release_all(kvl::deferred_release_list());
        kvl_test::GameWorldFixture::TearDown();
    }
};

TEST_F(DecalSurfaceTest, TheElementGivesMeshesByPatternAndByDecalMaterial) {
    SceneModelLoader loader;
    SceneModelLoader::DynamicObjectData* data = loader.load_object_file("panels.xml", true, idstring());
    ASSERT_NE(data, nullptr);
    ASSERT_NE(data->_decal_surfaces, nullptr);
    using Mesh = std::tuple<std::string, std::string, std::string, bool>;
    std::vector<Mesh> meshes;
    for (const DecalSurfaceMesh& mesh : data->_decal_surfaces->meshes()) {
        meshes.emplace_back(mesh.object_name.c_str(), mesh.mesh_name.c_str(), mesh.material.c_str(), mesh.enabled);
        EXPECT_NE(mesh.finder, nullptr) << mesh.object_name.c_str();
    }
    // Three render materials of panel_a, two of them metal: two meshes, in
    // the order of their decal materials' names; "panel_*" both panels.
    EXPECT_EQ(meshes, (std::vector<Mesh>{{"panel_a", "panel_a", "metal", true},
                                         {"panel_a", "panel_a", "timber", true},
                                         {"panel_a", "panels", "glass", true},
                                         {"panel_b", "panels", "glass", true},
                                         {"door", "door", "oak", false}}));
    EXPECT_EQ(data->_decal_surfaces->default_material(), idstring());
    kvl::release_all(kvl::deferred_release_list());
}

// The triangle finders weld collision meshes into the process-wide cache,
// keyed by the models' producers: a loader that goes takes its entries with
// it, or a later purge would read the freed producers.
TEST_F(DecalSurfaceTest, ALoaderThatGoesTakesTheCollisionMeshesOfItsModels) {
    CollisionMeshDB::Cache& cache = CollisionMeshDB::mesh_geometry_cache();
    const size_t before = cache.size();
    {
        SceneModelLoader loader;
        ASSERT_NE(loader.load_object_file("panels.xml", true, idstring()), nullptr);
        EXPECT_GT(cache.size(), before) << "the finders welded their meshes";
        kvl::release_all(kvl::deferred_release_list());
    }
    EXPECT_EQ(cache.size(), before);
}

// Loading puts a model's atoms in order, which gives its topology new index
// data: the finders' meshes are read after that, so that the accessor they
// leave behind (and which later readers such as the radiosity generator are
// handed) reads the index data the model draws with, not the replaced one.
TEST_F(DecalSurfaceTest, TheFindersReadTheModelsIndexDataAfterItsAtomsAreOrdered) {
    SceneModelLoader loader;
    SceneModelLoader::DynamicObjectData* data = loader.load_object_file("panels.xml", true, idstring());
    ASSERT_NE(data, nullptr);
    ASSERT_NE(data->_decal_surfaces, nullptr);
    kvl::Model* panel = nullptr;
    for (const auto& [file, korvel] : loader.korvel_cache())
        for (const auto& [name, object] : korvel->_object_map)
            if (name == idstring("panel_a") && object->is_a(kvl::Model::TYPE_ID))
                panel = static_cast<kvl::Model*>(object);
    ASSERT_NE(panel, nullptr);
    const kvl::RenderAtom& atom = panel->atoms().front();
    kvl::Topology* topology = atom.indices->topology();
    ASSERT_NE(topology, nullptr);
    const std::vector<uint16_t> drawn = topology->indices();
    ASSERT_EQ(drawn.size(), 27u) << "three atoms of three triangles";
    kvl::GeometryAccessor* accessor =
        kvl::RenderDeviceResourceInterface::instance()->geometry_accessor(atom.geometry.front(), atom.indices);
    ASSERT_NE(accessor, nullptr);
    ASSERT_TRUE(accessor->has_indices());
    ASSERT_EQ(accessor->indices().count, drawn.size());
    EXPECT_EQ(std::vector<uint16_t>(accessor->indices().indices, accessor->indices().indices + drawn.size()), drawn);
    kvl::release_all(kvl::deferred_release_list());
}

TEST_F(DecalSurfaceTest, AUnitsSurfaceAnswersItsScriptMethods) {
    Unit* unit = spawn("panels");
    ASSERT_NE(unit, nullptr);
    ASSERT_EQ(unit->scene_model()->decal_surfaces().size(), 1u);
    world_test::run(L, "s = last:get_objects_by_type('decal_surface')[1] "
                       "assert(s.type_name == 'DecalSurface') assert(s:default_material() == '') "
                       "assert(s:first_material() == 'metal', s:first_material()) "
                       "s:set_mesh_enabled('panel_a', false) "
                       "assert(s:first_material() == 'glass', s:first_material()) "
                       "s:set_mesh_material('panels', 'rubber') "
                       "assert(s:first_material() == 'rubber', s:first_material())");
    kvl::LogCapture log;
    world_test::run(L, "s:set_mesh_material('nope', 'x') s:set_mesh_enabled('nope', true)");
    EXPECT_EQ(lines_of(log, "ERR"), (std::vector<std::string>{"[DecalManager] Mesh not found nope",
                                                               "[DecalManager] Mesh not found nope"}));
    world_test::run(L, "World:delete_unit(last) assert(not s:alive())");
}

TEST_F(DecalSurfaceTest, MeshesWhoseObjectsTheModelLacksAreSkipped) {
    SceneModelLoader loader;
    const DecalSurfaceData& data = *loader.load_object_file("panels.xml", true, idstring())->_decal_surfaces;
    Unit* lamp = spawn("lamp");
    ASSERT_NE(lamp, nullptr);
    kvl::LogCapture log;
    DecalSurface surface(data, *lamp->scene_model());
    const std::vector<std::string> errors = lines_of(log, "ERR");
    ASSERT_EQ(errors.size(), 5u);
    EXPECT_EQ(errors[0], "[Decal] Did not find decal surface panel_a");
    EXPECT_EQ(errors[4], "[Decal] Did not find decal surface door");
    // Nothing reaches the triangle finders.
    DecalBestHit best;
    DecalRequest request(best, 1, 2, 3);
    surface.project(idstring("hit"), {0, 0, 0}, {0, 0, -1}, {0, 1, 0}, {}, request);
    EXPECT_EQ(best.distance, DecalManager::NO_HIT);
    DecalRayHit ray;
    surface.raycast({0, 0, 100}, {0, 0, -100}, ray);
    EXPECT_EQ(ray.distance, DecalManager::NO_HIT);
    EXPECT_EQ(surface.first_material(), idstring("metal")) << "the mesh is enabled, though it has no object";
    kvl::release_all(kvl::deferred_release_list());
}

// A floor at z = 0, 20 m across, in world space.
class Floor : public DecalType::TriangleProducer {
public:
    void produce(const kvl::AABB&, kvl::Collector<decal_producer::Triangle>& collector) override {
        decal_producer::Triangle a{{{-1000, -1000, 0}, {1000, -1000, 0}, {1000, 1000, 0}}};
        decal_producer::Triangle b{{{-1000, -1000, 0}, {1000, 1000, 0}, {-1000, 1000, 0}}};
        collector.collect(a);
        collector.collect(b);
    }
};

TEST_F(DecalSurfaceTest, ATypesUnitIsSpawnedWhereTheDecalLandsTurnedByTheSecondSeed) {
    delete kvl::Singleton<DecalManager, kvl::EmptySingeltonTagStruct>::instance();
    auto manager = std::make_unique<DecalManager>();
    manager->load("data/settings/spawning_decals.xml");
    ASSERT_NE(manager->find_type(idstring("mark")), nullptr);
    Floor floor;
    DecalBestHit best;
    const uint32_t spin_seed = 0x12345678u;
    DecalRequest request(best, 7, spin_seed, 9);
    manager->find_type(idstring("mark"))->project(nullptr, {30, 40, 0}, {0, 0, -1}, {0, 1, 0}, floor, request);
    std::vector<Unit*> units;
    kvl::VectorCollector<Unit*> found(units);
    world->unit_manager().get_units(found, SlotMask::all());
    ASSERT_EQ(units.size(), 1u);
    Unit* lamp = units[0];
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(lamp->position(), kvl::Vector3(30, 40, 0));
    // z up (against the direction); x is (0, 1, 0) turned about it by the
    // second seed's next state as a fraction of a turn.
    const double turn = double(spin_seed * 1664525u + 1013904223u) / 4294967296.0 * 6.2831855;
    const kvl::Matrix4 m = kvl::Matrix4::from_rotation_position(lamp->rotation(), {});
    const kvl::Vector3 x = m.transform_vector({1, 0, 0});
    const kvl::Vector3 z = m.transform_vector({0, 0, 1});
    EXPECT_NEAR(x.x, -std::sin(turn), 1e-4);
    EXPECT_NEAR(x.y, std::cos(turn), 1e-4);
    EXPECT_NEAR(z.z, 1.0f, 1e-5);
    world->delete_unit(lamp);
    manager.reset();
}

TEST_F(DecalSurfaceTest, TheWorldsScriptAndItsUnloadRemoveEveryDecal) {
    delete kvl::Singleton<DecalManager, kvl::EmptySingeltonTagStruct>::instance();
    auto manager = std::make_unique<DecalManager>();
    manager->load("data/settings/spawning_decals.xml");
    DecalType& mark = *manager->find_type(idstring("mark"));
    Floor floor;
    const auto place = [&] {
        DecalBestHit best;
        DecalRequest request(best, 1, 2, 3);
        mark.project(nullptr, {0, 0, 0}, {0, 0, -1}, {0, 1, 0}, floor, request);
    };
    place();
    ASSERT_EQ(mark.producer().decals().count(), 1u);
    world_test::run(L, "World:remove_decals()");
    EXPECT_EQ(mark.producer().decals().count(), 0u);
    place();
    world->unload();
    EXPECT_EQ(mark.producer().decals().count(), 0u);
    EXPECT_NE(manager->find_type(idstring("mark")), nullptr) << "types outlive the world's unload";
    manager.reset();
}

} // namespace decal_surface_test
