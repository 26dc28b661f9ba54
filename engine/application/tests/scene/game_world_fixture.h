#pragma once
// A started game with the application's real physics and a World over a
// folder of unit types, driven from the game's interpreter with the world as
// "World". Tests write their files, call start_game(), then start_physics()
// and start_world().
#include "loader_fixture.h"
#include "../world/world_script_support.h"

#include "physics/physicssettings.h"
#include "world/unit.h"
#include "world/unit_database.h"
#include "world/world.h"

#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/timers/timer_manager.h"
#include "../../../korvelx/tests/files/temp_folder.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kvl_test {

class GameWorldFixture : public LoaderFixture {
protected:
    // The world goes before the application, as in the game: its units read
    // the application's managers as they go.
    void TearDown() override {
        world.reset();
        LoaderFixture::TearDown();
    }

    // The game made its physics at start-up; the test's settings go into it.
    void start_physics(const char* settings = "data\\settings\\physics_settings.xml") {
        application->physics_settings()->load(settings);
    }

    // Unit type files by name ("units/<name>.xml") and their text.
    void start_world(const std::vector<std::pair<std::string, std::string>>& unit_types) {
        for (const auto& [name, text] : unit_types)
            units.write("units/" + name + ".xml", text);
        kvl::DiskFileSystem files(units.path());
        database.load(files, "units/");
        world = std::make_unique<World>("world\\", &database);
        L = kvl::LuaInterpreter::current()->state();
        world->push(L);
        lua_setglobal(L, "World");
    }

    // Spawns from Lua and answers the unit (null for nil).
    Unit* spawn(const std::string& type, const std::string& where = "Vector3(0, 0, 0), Rotation()") {
        world_test::run(L, "last = World:spawn_unit('" + type + "', " + where + ")");
        lua_getglobal(L, "last");
        Unit* unit = kvl::script::reference_cast<Unit>(L, -1);
        lua_pop(L, 1);
        return unit;
    }

    void frame(float delta = 1.0f / 60.0f) {
        kvl::TimerManager::instance()->game().advance(delta);
        world->update(delta);
    }

    TempFolder units;
    UnitDatabase database;
    std::unique_ptr<World> world;
    lua_State* L = nullptr;
};

} // namespace kvl_test
