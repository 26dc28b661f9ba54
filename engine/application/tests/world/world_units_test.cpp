// The world's units driven from Lua: spawning into the type's slot, deletion
// and its lock, extensions' "init" and "update", and which units update.
#include "world_fixture.h"

#include "world/unit_factory.h"

#include "korvelx/drawing/occlusion_manager.h"
#include "korvelx/scene/camera.h"
#include "korvelx/utility/log.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using kvl::idstring;
using world_test::eval;
using world_test::run;
using world_test::script_error;

class WorldUnits : public world_test::WorldFixture {
protected:
    WorldUnits() {
        run(L, R"(
            TankBrain = {}
            function TankBrain.init(self, unit) self.unit = unit note('init:' .. unit:type()) end
            function TankBrain.update(self, unit, dt) note('update:' .. dt) end
            Fuse = {}
            function Fuse.init(self, unit) self.left = 2 end
            function Fuse.update(self, unit, dt)
                self.left = self.left - 1
                note('fuse' .. self.left)
                if self.left == 0 then World:delete_unit(unit) note('gone:' .. tostring(unit:alive())) end
            end)");
    }
};

TEST_F(WorldUnits, SpawnFillsTheTypesSlotAndAnUnknownTypeGivesNil) {
    Unit* crate = spawn("crate", 5.0f);
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(crate->slot(), 3);
    EXPECT_EQ(crate->type_name(), idstring("crate"));
    EXPECT_EQ(crate->position().x, 5.0f);
    EXPECT_EQ(crate->network_id(), -1);
    EXPECT_EQ(crate->manager(), &manager());
    EXPECT_EQ(manager().slot_units(3), std::vector<Unit*>{crate});
    EXPECT_EQ(eval(L, "last:type()"), "crate");

    EXPECT_EQ(spawn("no_such_unit"), nullptr);
    EXPECT_EQ(eval(L, "last"), "nil");
    EXPECT_EQ(manager().num_units(), 1u);
    EXPECT_EQ(manager().num_units_of_type(idstring("crate")), 1u);
    // A spawn needs a type, a position and a rotation.
    EXPECT_FALSE(script_error(L, "World:spawn_unit('crate', Vector3())").empty());
    EXPECT_EQ(manager().num_units(), 1u);
}

TEST_F(WorldUnits, WorldScriptMethodsGiveItsManagers) {
    EXPECT_EQ(eval(L, "World:unit_manager() ~= nil and World:unit_manager():alive()"), "true");
    lua_getglobal(L, "World");
    EXPECT_EQ(kvl::script::reference_cast<World>(L, -1), world.get());
    lua_pop(L, 1);
    kvl::script::StackGuard guard(L);
    kvl::script::State(L).run_string("return World:occlusion_manager()");
    EXPECT_EQ(kvl::script::reference_cast<kvl::OcclusionManager>(L, -1), world->occlusion_manager());
    EXPECT_TRUE(world->is_a(World::TYPE_ID));
    EXPECT_TRUE(world->is_a(ps3_name_collision::SceneManager::TYPE_ID));
    EXPECT_EQ(World::instance(), world.get());
}

TEST_F(WorldUnits, SpawnSourceIsClearedAndTheWorldsDefaultsHold) {
    Unit* crate = spawn("crate");
    Unit* marker = spawn("marker");
    marker->set_spawn_source(crate);
    EXPECT_EQ(marker->spawn_source(), crate);
    EXPECT_EQ(spawn("marker")->spawn_source(), nullptr);

    EXPECT_EQ(world->box_min(), kvl::Vector3(-100000.0f, -100000.0f, -100000.0f));
    EXPECT_EQ(world->box_max(), kvl::Vector3(100000.0f, 100000.0f, 100000.0f));
    EXPECT_EQ(world->gravity(), kvl::Vector3(0.0f, 0.0f, -981.0f));
}

TEST_F(WorldUnits, DeleteUnitKillsTheHandleAndIsIgnoredUnderTheLock) {
    spawn("crate");
    run(L, "kept = last");
    world->lock_deletion();
    run(L, "World:delete_unit(kept)");
    EXPECT_EQ(eval(L, "kept:alive()"), "true");
    EXPECT_EQ(manager().num_units(), 1u);
    world->unlock_deletion();
    run(L, "World:delete_unit(kept)");
    EXPECT_EQ(eval(L, "kept:alive()"), "false");
    EXPECT_EQ(manager().num_units(), 0u);
    EXPECT_TRUE(manager().slot_units(3).empty());
    EXPECT_EQ(manager().num_units_of_type(idstring("crate")), 0u);
    // A dead handle or nil deletes nothing.
    run(L, "World:delete_unit(kept) World:delete_unit(nil)");
}

TEST_F(WorldUnits, DeleteAllEmptiesEverySlotAndList) {
    for (const char* type : {"crate", "crate", "marker", "tank", "barrel", "probe"})
        spawn(type);
    run(L, "kept = last");
    EXPECT_EQ(manager().num_units(), 6u);
    EXPECT_FALSE(manager().updating_units().empty());
    world->delete_all_units();
    EXPECT_EQ(manager().num_units(), 0u);
    EXPECT_TRUE(manager().updating_units().empty());
    for (int32_t slot = 0; slot < 64; ++slot)
        EXPECT_TRUE(manager().slot_units(slot).empty()) << slot;
    EXPECT_EQ(eval(L, "kept:alive()"), "false");
    // The world goes on spawning.
    EXPECT_NE(spawn("crate"), nullptr);
}

TEST_F(WorldUnits, InitRunsAtSpawnBeforeAnyUpdateAndOnlyActiveUnitsUpdate) {
    Unit* crate = spawn("crate");
    Unit* tank = spawn("tank");
    EXPECT_EQ(notes(), "init:tank");
    // The extension object's class table answers through it; the unit holds it.
    EXPECT_EQ(eval(L, "last:alive() and TankBrain.unit == nil"), "true");
    tank->push_extension(idstring("brain"), L);
    lua_getfield(L, -1, "unit");
    EXPECT_EQ(kvl::script::reference_cast<Unit>(L, -1), tank);
    lua_pop(L, 2);

    // The crate has nothing to do each frame; the tank has an update.
    EXPECT_EQ(manager().updating_units(), std::vector<Unit*>{tank});
    world->update(0.5f);
    EXPECT_EQ(notes(), "init:tank update:0.5");

    // A disabled unit does not update; enabled again, it does.
    tank->set_enabled(false);
    EXPECT_TRUE(manager().updating_units().empty());
    world->update(0.25f);
    EXPECT_EQ(notes(), "init:tank update:0.5");
    tank->set_enabled(true);
    world->update(0.25f);
    EXPECT_EQ(notes(), "init:tank update:0.5 update:0.25");

    // A warp makes the crate update once: it moves, then leaves the list.
    run(L, "World:spawn_unit('crate', Vector3(), Rotation())");
    crate->warp_to(kvl::Vector3(1, 2, 3), kvl::GQuat());
    EXPECT_EQ(manager().updating_units().size(), 2u);
    world->update(0.0f);
    EXPECT_EQ(crate->position(), kvl::Vector3(1, 2, 3));
    EXPECT_EQ(manager().updating_units(), std::vector<Unit*>{tank});
}

TEST_F(WorldUnits, UnitDeletingItselfInItsUpdateGoesAfterTheWalk) {
    spawn("barrel");
    run(L, "b1 = last");
    spawn("tank");
    spawn("barrel");
    run(L, "b2 = last");
    clear_notes();
    world->update(1.0f);
    world->update(1.0f);
    // Still alive while the walk runs, gone once it ends; the tank keeps updating.
    EXPECT_EQ(notes(), "fuse1 update:1 fuse1 fuse0 gone:true update:1 fuse0 gone:true");
    EXPECT_EQ(eval(L, "b1:alive() or b2:alive()"), "false");
    EXPECT_EQ(manager().num_units(), 1u);
    EXPECT_TRUE(manager().slot_units(40).empty());
    world->update(1.0f);
    EXPECT_EQ(notes(), "fuse1 update:1 fuse1 fuse0 gone:true update:1 fuse0 gone:true update:1");
}

TEST_F(WorldUnits, ExtensionWithoutAClassTableIsLeftOutAndLogged) {
    run(L, "Sensor = { init = function(self, unit) note('sensor') end }");
    kvl::LogCapture log;
    Unit* probe = spawn("probe");
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(notes(), "sensor");
    ASSERT_EQ(probe->extensions().size(), 1u);
    EXPECT_EQ(probe->extensions()[0].first, idstring("sensor"));
    EXPECT_TRUE(log.contains("ERR", "Radio"));
}

TEST_F(WorldUnits, ExtensionsLastMovesTheirUpdateToTheSecondUnitUpdate) {
    spawn("tank");
    clear_notes();
    world->set_extensions_last(true);
    world->update(0.5f);
    EXPECT_EQ(notes(), "");
    world->second_unit_update(0.5f);
    EXPECT_EQ(notes(), "update:0.5");
    world->set_extensions_last(false);
    world->second_unit_update(0.5f);
    EXPECT_EQ(notes(), "update:0.5");
}

TEST_F(WorldUnits, UpdateBringsTheWorldsOwnSceneObjectsUpToDate) {
    kvl::Camera* camera = world->create_camera();
    camera->set_local_position(kvl::Vector3(3, 4, 5));
    EXPECT_NE(camera->world_transform().translation(), kvl::Vector3(3, 4, 5));
    world->update(0.1f);
    EXPECT_EQ(camera->world_transform().translation(), kvl::Vector3(3, 4, 5));
}

TEST(UnitFactoryTypes, PreloadAndBuildKnowOnlyTheDatabasesTypes) {
    kvl_test::TempFolder folder;
    folder.write("units/crate.xml", R"(<unit slot="9"/>)");
    UnitDatabase database;
    kvl::DiskFileSystem files(folder.path());
    database.load(files, "units/");
    UnitFactory factory(&database);
    EXPECT_TRUE(factory.preload(idstring("crate")));
    EXPECT_TRUE(factory.preloaded(idstring("crate")));
    EXPECT_FALSE(factory.preload(idstring("ghost")));
    EXPECT_FALSE(factory.preloaded(idstring("ghost")));
    const std::unique_ptr<Unit> unit = factory.build(idstring("crate"), 44);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->slot(), 9);
    EXPECT_EQ(unit->network_id(), 44);
    EXPECT_EQ(factory.build(idstring("ghost"), -1), nullptr);
    EXPECT_EQ(UnitFactory(nullptr).build(idstring("crate"), -1), nullptr);
}

} // namespace
