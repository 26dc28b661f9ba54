// The mass unit manager over a real world: type registration by settings
// level and category, spawning, viewers, visibility and the script class.
#include "../mass_unit_fixture.h"

#include "render/application_viewport.h"
#include "scene/saves/level.h"
#include "world/unit.h"

#include "korvelx/script/binding/reference_cast.h"

#include "korvelx/render/rendering_environment.h"
#include "korvelx/render/simple_viewport.h"
#include "korvelx/scene/camera.h"
#include "korvelx/utility/files/memory_datastore.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/xml/xml_document.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kvl::idstring;
using mass_unit_test::viewer_at;
using world_test::eval;
using world_test::run;
using world_test::script_error;

class MassUnitManagerTest : public mass_unit_test::MassUnitFixture {
protected:
    // The unit a global holds, null for anything else.
    Unit* unit_global(const char* name) {
        lua_getglobal(L, name);
        Unit* unit = kvl::script::reference_cast<Unit>(L, -1);
        lua_pop(L, 1);
        return unit;
    }
    const PoolType* pool_type(const char* name) {
        const auto& types = manager->pool_container().types();
        const auto found = types.find(idstring(name));
        return found == types.end() ? nullptr : &found->second;
    }
    const PoolType* enable_type(const char* name) {
        const auto& types = manager->enable_container().types();
        const auto found = types.find(idstring(name));
        return found == types.end() ? nullptr : &found->second;
    }
    // Registers a "mass" element parsed from the text under the name.
    void register_mass(const char* name, const std::string& xml) {
        auto* store = new kvl::MemoryDataStore();
        store->write(0, xml.data(), static_cast<uint32_t>(xml.size()));
        kvl::Archive archive("memory", store, 0, xml.size(), false);
        kvl::XMLDocument document;
        ASSERT_TRUE(document.parse(archive));
        manager->register_unit_type(idstring(name), document);
    }
};

TEST_F(MassUnitManagerTest, UnitDatabaseRegistersTheMassElements) {
    const struct {
        const char* name;
        bool pool;
        float in, out;
    } cases[] = {
        {"tree", true, 1000, 2000},
        {"rock", false, 1000, 2000},
        // Category "plants" at the start-up level (none): its "default" entry.
        {"bush", false, 500, 800},
        // "in" 1950 lifts "out" to 2050 only through a "spawn" child.
        {"tall", true, 1950, 2050},
        {"stub", true, 1950, 2000},
    };
    for (const auto& c : cases) {
        const PoolType* type = c.pool ? pool_type(c.name) : enable_type(c.name);
        ASSERT_NE(type, nullptr) << c.name;
        EXPECT_EQ(type->in, c.in) << c.name;
        EXPECT_EQ(type->out, c.out) << c.name;
        EXPECT_TRUE(manager->can_spawn_unit(idstring(c.name)));
    }
    EXPECT_FALSE(manager->can_spawn_unit(idstring("crate")));
    EXPECT_EQ(eval(L, "MassUnits:can_spawn_unit('tree')"), "true");
    EXPECT_EQ(eval(L, "MassUnits:can_spawn_unit('crate')"), "false");
}

TEST_F(MassUnitManagerTest, SettingsLevelAndSpawnChildrenChooseTheDistances) {
    manager->set_settings_level("low");
    register_mass("low_bush", R"(<mass category="plants"/>)");
    ASSERT_NE(pool_type("low_bush"), nullptr);
    EXPECT_EQ(pool_type("low_bush")->in, 300.0f);
    EXPECT_EQ(pool_type("low_bush")->out, 600.0f);
    // A level without an entry of its own falls back to "default".
    manager->set_settings_level("high");
    register_mass("high_bush", R"(<mass category="plants" out="900"/>)");
    ASSERT_NE(enable_type("high_bush"), nullptr);
    EXPECT_EQ(enable_type("high_bush")->in, 500.0f);
    EXPECT_EQ(enable_type("high_bush")->out, 900.0f);
    // A category the settings lack reads as pool 1000/2000.
    register_mass("fern", R"(<mass category="ferns"/>)");
    EXPECT_EQ(pool_type("fern")->out, 2000.0f);
    // Spawn children override in order, each lifting "out" as it goes.
    register_mass("vine", R"(<mass in="100" out="150"><spawn in="120"/><spawn method="enable" in="3000" out="10"/></mass>)");
    ASSERT_NE(enable_type("vine"), nullptr);
    EXPECT_EQ(enable_type("vine")->in, 3000.0f);
    EXPECT_EQ(enable_type("vine")->out, 3100.0f);
    // Another method registers nothing.
    register_mass("ghost", R"(<mass method="hide"/>)");
    EXPECT_FALSE(manager->can_spawn_unit(idstring("ghost")));
}

TEST_F(MassUnitManagerTest, SpawningByMethodAndWhileDisabled) {
    // A pool type places a record and answers nil.
    EXPECT_EQ(eval(L, "MassUnits:spawn_unit('tree', Vector3(10, 0, 0), Rotation())"), "nil");
    EXPECT_EQ(manager->pool_container().bands().records().size(), 1u);
    EXPECT_EQ(world->unit_manager().num_units(), 0u);
    // An enable type spawns a real, disabled mass unit.
    run(L, "rock = MassUnits:spawn_unit('rock', Vector3(20, 0, 0), Rotation())");
    EXPECT_EQ(eval(L, "rock:type()"), "rock");
    Unit* rock = world->unit_manager().slot_units(4).at(0);
    EXPECT_TRUE(rock->mass_unit());
    EXPECT_FALSE(rock->enabled());
    EXPECT_EQ(manager->enable_container().bands().records().size(), 1u);
    // Not a type: nothing.
    EXPECT_EQ(eval(L, "MassUnits:spawn_unit('crate', Vector3(), Rotation())"), "nil");
    EXPECT_EQ(world->unit_manager().num_units(), 1u);
    // Disabled: a plain world unit of any type, not tracked.
    run(L, "MassUnits:set_enabled(false)");
    EXPECT_EQ(eval(L, "MassUnits:enabled()"), "false");
    run(L, "plain = MassUnits:spawn_unit('tree', Vector3(30, 0, 0), Rotation())");
    EXPECT_EQ(eval(L, "plain:type()"), "tree");
    EXPECT_EQ(eval(L, "MassUnits:spawn_unit('crate', Vector3(), Rotation()):type()"), "crate");
    EXPECT_EQ(manager->pool_container().bands().records().size(), 1u);
    EXPECT_EQ(world->unit_manager().num_units(), 3u);
    Unit* plain = world->unit_manager().slot_units(3).at(0);
    EXPECT_FALSE(plain->mass_unit());
    EXPECT_TRUE(plain->enabled());
    EXPECT_FALSE(manager->adopt_unit(*plain));
}

TEST_F(MassUnitManagerTest, ALevelCreatesMassUnitTypesThroughTheManager) {
    delete new Level(); // the class registers with its first level
    // Placed while the manager is off, so every unit is a plain world unit.
    run(L, "MassUnits:set_enabled(false) level = Level:new() level:set_layer('a')");
    int32_t id = 1;
    for (const char* name : {"tree", "rock", "crate"}) {
        run(L, std::string("last = MassUnits:spawn_unit('") + name + "', Vector3(" + std::to_string(100 * id) +
                   ", 0, 0), Rotation())");
        ASSERT_NE(unit_global("last"), nullptr) << name;
        unit_global("last")->set_id(id++);
        run(L, "level:add_unit(last, nil) World:delete_unit(last)");
    }
    run(L, "MassUnits:set_enabled(true)");
    const size_t pool_records = manager->pool_container().bands().records().size();
    const size_t enable_records = manager->enable_container().bands().records().size();
    ASSERT_EQ(script_error(L, "made = level:create() tree, rock, crate = made[1][1], made[2][1], made[3][1]"), "");
    // The pool type becomes a record and no unit; the enable type a mass
    // unit; the plain type a world unit.
    EXPECT_EQ(eval(L, "tostring(tree)"), "nil");
    EXPECT_EQ(manager->pool_container().bands().records().size(), pool_records + 1);
    EXPECT_EQ(manager->enable_container().bands().records().size(), enable_records + 1);
    ASSERT_NE(unit_global("rock"), nullptr);
    ASSERT_NE(unit_global("crate"), nullptr);
    EXPECT_TRUE(unit_global("rock")->mass_unit());
    EXPECT_FALSE(unit_global("crate")->mass_unit());
    run(L, "level:destroy()");
}

TEST_F(MassUnitManagerTest, BeforeTheFirstProgramStartsEnableUnitsActivateAtOnce) {
    MassUnitManager::set_program_started(false);
    Unit* rock = spawn("rock", {50000, 0, 0});
    ASSERT_NE(rock, nullptr);
    EXPECT_TRUE(rock->enabled());
    EXPECT_EQ(manager->enable_container().active().size(), 1u);
    EXPECT_EQ(manager->enable_container().bands().band(0).size(), 1);
    // The first update with a viewer near the origin puts it away.
    frame({0, 0, 0});
    EXPECT_FALSE(rock->enabled());
    EXPECT_TRUE(manager->enable_container().active().empty());
}

TEST_F(MassUnitManagerTest, JumpWaitsForAViewerAndThenStandsAlone) {
    run(L, "MassUnits:jump(Vector3(5000, 0, 0))");
    // No viewer collected: nothing happens, the jump waits.
    world->update(0.0f);
    EXPECT_TRUE(manager->viewers().empty());
    manager->add_collected_viewer(viewer_at({0, 0, 0}));
    manager->add_collected_viewer(viewer_at({100, 0, 0}));
    world->update(0.0f);
    ASSERT_EQ(manager->viewers().size(), 1u);
    EXPECT_EQ(manager->viewers()[0].position().x, 5000.0f);
    EXPECT_TRUE(manager->collected_viewers().empty());
    // The frame after uses what was collected again.
    manager->add_collected_viewer(viewer_at({0, 0, 0}));
    manager->add_collected_viewer(viewer_at({100, 0, 0}));
    world->update(0.0f);
    EXPECT_EQ(manager->viewers().size(), 2u);
}

TEST_F(MassUnitManagerTest, DrawingCollectsTheCameraOfApplicationViewportsOnly) {
    kvl::RenderingEnvironment environment(false);
    kvl::Camera camera;
    camera.set_position(kvl::Vector3(300, 400, 500));
    camera.update_world_transform();
    ApplicationViewPort application_viewport(0, 0, 1, 1);
    kvl::SimpleViewPort plain_viewport;
    environment.camera = &camera;
    environment.viewport = &plain_viewport;
    manager->collect_viewer(nullptr);
    EXPECT_TRUE(manager->collected_viewers().empty());
    environment.viewport = &application_viewport;
    manager->freeze(true);
    manager->collect_viewer(nullptr);
    EXPECT_TRUE(manager->collected_viewers().empty());
    manager->freeze(false);
    manager->collect_viewer(nullptr);
    ASSERT_EQ(manager->collected_viewers().size(), 1u);
    EXPECT_EQ(manager->collected_viewers()[0].position().y, 400.0f);
    EXPECT_EQ(manager->collected_viewers()[0].planes[2].normal.x, camera.frustum()[2].normal.x);
    world->update(0.0f);
    ASSERT_EQ(manager->viewers().size(), 1u);
    EXPECT_EQ(manager->viewers()[0].position().z, 500.0f);
}

TEST_F(MassUnitManagerTest, ExternalViewersSeeAndADeadOneIsDropped) {
    Unit* rock = spawn("rock", {10000, 0, 0});
    run(L, "watcher = World:spawn_unit('crate', Vector3(10100, 0, 0), Rotation())");
    run(L, "MassUnits:add_external_viewer(watcher) MassUnits:add_external_viewer(watcher)");
    EXPECT_EQ(manager->num_external_viewers(), 1u);
    frame({0, 0, 0});
    // The watcher stands 100 cm from the rock: it is enabled.
    EXPECT_TRUE(rock->enabled());
    run(L, "World:delete_unit(watcher)");
    frame({0, 0, 0});
    EXPECT_EQ(manager->num_external_viewers(), 0u);
    run(L, "other = World:spawn_unit('crate', Vector3(), Rotation())");
    run(L, "MassUnits:add_external_viewer(other) MassUnits:remove_external_viewer(other)");
    EXPECT_EQ(manager->num_external_viewers(), 0u);
}

TEST_F(MassUnitManagerTest, VisibilityFalseThenTrueLeavesItUnfrozen) {
    Unit* rock = spawn("rock", {100, 0, 0});
    frame({0, 0, 0});
    ASSERT_TRUE(rock->enabled());
    run(L, "MassUnits:freeze(true)");
    EXPECT_EQ(eval(L, "MassUnits:frozen()"), "true");
    run(L, "MassUnits:set_visibility(false)");
    EXPECT_FALSE(rock->visible());
    EXPECT_TRUE(manager->frozen());
    // Frozen: no update, no viewer collected.
    frame({90000, 0, 0});
    EXPECT_TRUE(rock->enabled());
    run(L, "MassUnits:set_visibility(true)");
    EXPECT_TRUE(rock->visible());
    EXPECT_EQ(eval(L, "MassUnits:frozen()"), "false");
}

TEST_F(MassUnitManagerTest, PositionsRotationsAndTypesByGathering) {
    spawn("tree", {1, 2, 3});
    manager->spawn_unit(L, idstring("tree"), {4, 5, 6}, kvl::GQuat(0, 0, 1, 0));
    spawn("tall", {50000, 0, 0});
    EXPECT_EQ(eval(L, "#MassUnits:unit_positions('tree')"), "2");
    run(L, R"(
        local p = MassUnits:unit_positions('tree')
        local a, b = p[1], p[2]
        sum = a.x + a.y + a.z + b.x + b.y + b.z
        local r = MassUnits:unit_rotations('tree')
        identities = (r[1] == Rotation() and 1 or 0) + (r[2] == Rotation() and 1 or 0))");
    EXPECT_EQ(eval(L, "sum"), "21");
    // The identity packs and unpacks exactly; the half turn does not read as it.
    EXPECT_EQ(eval(L, "identities"), "1");
    EXPECT_EQ(eval(L, "#MassUnits:unit_rotations('tree')"), "2");
    EXPECT_EQ(eval(L, "#MassUnits:unit_positions('crate')"), "0");
    EXPECT_EQ(eval(L, "table.concat(MassUnits:pool_spawned_types_loaded(), ' ')"), "tall tree");
    run(L, "MassUnits:delete_units('tree')");
    EXPECT_EQ(eval(L, "table.concat(MassUnits:pool_spawned_types_loaded(), ' ')"), "tall");
    // Still registered.
    EXPECT_TRUE(manager->can_spawn_unit(idstring("tree")));
}

TEST_F(MassUnitManagerTest, DeleteAllLeavesEnableUnitsAndDeletesPoolInstances) {
    Unit* rock = spawn("rock", {0, 0, 0});
    manager->pool_container().preload_pool(L, idstring("tree"), 3);
    spawn("tree", {0, 0, 0});
    frame({0, 0, 0});
    EXPECT_EQ(world->unit_manager().num_units(), 4u);
    EXPECT_EQ(manager->pool_container().active().size(), 1u);
    world->delete_all_units();
    EXPECT_EQ(world->unit_manager().num_units(), 0u);
    EXPECT_TRUE(manager->enable_container().bands().records().empty());
    EXPECT_TRUE(manager->pool_container().bands().records().empty());
    EXPECT_TRUE(pool_type("tree")->_free.empty());
    EXPECT_EQ(pool_type("tree")->count, 0);
    (void)rock;
}

TEST_F(MassUnitManagerTest, AUnitThatMovedTooFarIsDroppedWithOneErrorLine) {
    Unit* rock = spawn("rock", {100, 0, 0});
    frame({0, 0, 0});
    ASSERT_EQ(manager->enable_container().active().size(), 1u);
    kvl::LogCapture log;
    for (const kvl::Vector3& p : {kvl::Vector3(2e10f, 0, 0), kvl::Vector3(NAN, 0, 0)}) {
        Unit* unit = p.x > 0 ? rock : spawn("rock", {100, 0, 0});
        if (unit != rock)
            frame({0, 0, 0});
        unit->set_position(p);
        log.clear();
        EXPECT_NO_THROW(frame({0, 0, 0}));
        EXPECT_TRUE(log.contains("ERR", "[MassUnit] Pos too big"));
        // The unit stays in the world, out of the manager's hands.
        EXPECT_TRUE(unit->enabled());
        EXPECT_TRUE(manager->enable_container().active().empty());
    }
    EXPECT_EQ(world->unit_manager().num_units(), 2u);
    // Gathering skips it too.
    EXPECT_EQ(eval(L, "#MassUnits:unit_positions('rock')"), "0");
}

TEST_F(MassUnitManagerTest, ScriptClassAndDeadReceivers) {
    EXPECT_EQ(eval(L, "MassUnits.type_name"), "MassUnitManagerInterface");
    run(L, "MassUnits:set_frequency('tree', 25) MassUnits:set_default_frequency(60)");
    EXPECT_EQ(manager->frequency(idstring("tree")), 25.0f);
    EXPECT_EQ(manager->frequency(idstring("rock")), 60.0f);
    run(L, "MassUnits:clear_frequencies()");
    EXPECT_EQ(manager->frequency(idstring("tree")), 100.0f);
    run(L, "MassUnits:set_full_physics_simulation(true)");
    EXPECT_TRUE(manager->enable_container().full_physics_simulation());
    run(L, "dead = MassUnits");
    world.reset();
    manager.reset();
    EXPECT_EQ(eval(L, "dead:alive()"), "false");
    for (const char* call : {"dead:spawn_unit('tree', Vector3(), Rotation())", "dead:enabled()", "dead:freeze(true)",
                             "dead:list('x')", "dead:jump(Vector3())", "dead:unit_positions('tree')"}) {
        const std::string error = script_error(L, call);
        EXPECT_NE(error.find("MassUnitManagerInterface"), std::string::npos) << call << ": " << error;
    }
}

} // namespace
