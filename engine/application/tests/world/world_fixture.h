#pragma once
// An in-process world over a units folder of fixture types, driven from a
// test interpreter that has the world as the global "World".
#include "world/unit.h"
#include "world/unit_database.h"
#include "world/unit_manager.h"
#include "world/world.h"

#include "world_script_support.h"
#include "../../../korvelx/tests/files/temp_folder.h"

#include "korvelx/script/interpreter.h"
#include "korvelx/script/values/value_binders.h"
#include "korvelx/utility/files/disk_filesystem.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace world_test {

class WorldFixture : public ::testing::Test {
protected:
    WorldFixture() {
        // crate: slot 3, no extensions. marker: slot 7. tank: slot 12 with a
        // brain. barrel: slot 40 with a fuse. shell: slot 20. probe: slot
        // 63 with a sensor.
        folder.write("units/crate.xml", R"(<unit slot="3"/>)");
        folder.write("units/marker.xml", R"(<unit slot="7"/>)");
        folder.write("units/tank.xml", R"(<unit slot="12"><extension name="brain" class="TankBrain"/></unit>)");
        folder.write("units/barrel.xml", R"(<unit slot="40"><extension name="fuse" class="Fuse"/></unit>)");
        folder.write("units/shell.xml", R"(<unit slot="20"/>)");
        folder.write("units/probe.xml",
                     R"(<unit slot="63"><extension name="sensor" class="Sensor"/><extension name="radio" class="Radio"/></unit>)");
        kvl::DiskFileSystem files(folder.path());
        database.load(files, "units/");
        kvl::script::bind_value_classes(L);
        world = std::make_unique<World>("world\\", &database);
        world->push(L);
        lua_setglobal(L, "World");
        run(L, "log = {} function note(text) log[#log + 1] = text end");
    }
    ~WorldFixture() override { world.reset(); }

    // The notes the scripts made, joined by blanks.
    std::string notes() {
        return eval(L, "table.concat(log, ' ')");
    }
    void clear_notes() { run(L, "log = {}"); }

    // Spawns from Lua and answers the unit (null for nil).
    Unit* spawn(const std::string& type, float x = 0.0f) {
        run(L, "last = World:spawn_unit('" + type + "', Vector3(" + std::to_string(x) + ", 0, 0), Rotation())");
        lua_getglobal(L, "last");
        Unit* unit = kvl::script::reference_cast<Unit>(L, -1);
        lua_pop(L, 1);
        return unit;
    }

    UnitManager& manager() { return world->unit_manager(); }

    kvl_test::TempFolder folder;
    UnitDatabase database;
    kvl::LuaInterpreter interpreter{0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
    std::unique_ptr<World> world;
};

} // namespace world_test
