// One saved game loaded into a running world: the file is checked when the
// script asks for it and applied at the next frame's step. A damaged file is
// refused whole (false, one line) and the world stays as it was; a sound one
// replaces the saved units, whose places, rotations and extension tables must
// then be values the world can hold. Saved units are spawned before each
// input, so every load also deletes units, resolves references and calls the
// extensions' "load" callbacks.
#include "fuzz_target.h"

#include "scene/saves/save.h"
#include "world/unit.h"
#include "world/unit_database.h"
#include "world/unit_manager.h"
#include "world/world.h"

#include "korvelx/script/interpreter.h"
#include "korvelx/script/values/value_binders.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/layered/savedgames_filesystem.h"

#include "lauxlib.h"
#include "lua.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

// The readers of a save: the file and its block, the units' records and the
// script values (see fuzz_target.h).
constexpr std::string_view save_sources[] = {"scene/saves/", "script/values/script_serializer.cpp",
                                             "utility/xml_string_table.cpp"};

// Units kept by the save ("save"), respawned ("spawn"), one the save leaves
// alone, and a marker for nearest-unit references.
constexpr const char* unit_types[][2] = {
    {"crate", R"(<unit slot="3"><network sync="save"/><extension name="keeper" class="Keeper"/></unit>)"},
    {"barrel", R"(<unit slot="4"><network sync="spawn"/></unit>)"},
    {"rock", R"(<unit slot="5"/>)"},
    {"marker", R"(<unit slot="1"/>)"},
};

void run(lua_State* L, const char* code) {
    if (luaL_loadstring(L, code) != 0 || lua_pcall(L, 0, 0, 0) != 0)
        std::abort(); // the target's own Lua, not the input
}

// A world in a folder of its own, made once for the whole run.
struct SaveWorld {
    std::filesystem::path folder;
    UnitDatabase database;
    std::unique_ptr<kvl::LuaInterpreter> interpreter;
    lua_State* L = nullptr;
    std::unique_ptr<kvl::VirtualFileSystem> files;
    std::unique_ptr<World> world;
    std::unique_ptr<Save> save;

    SaveWorld() {
        const char* tmp = std::getenv("TMPDIR");
        folder = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / ("kvl_saved_game_fuzz_" + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "units");
        for (const auto& [name, xml] : unit_types)
            std::ofstream(folder / "units" / (std::string(name) + ".xml"), std::ios::binary) << xml;
        kvl::DiskFileSystem unit_files(folder.string());
        database.load(unit_files, "units/");
        interpreter = std::make_unique<kvl::LuaInterpreter>(0, true, true, true, kvl::LUA_ALLOCATOR_PLAIN);
        L = interpreter->state();
        kvl::script::bind_value_classes(L);
        files = std::make_unique<kvl::VirtualFileSystem>(
            std::make_unique<kvl::SavedGamesFileSystem>(folder.string() + "/"));
        world = std::make_unique<World>("world\\", &database);
        world->push(L);
        lua_setglobal(L, "World");
        save = std::make_unique<Save>();
        save->push(L);
        lua_setglobal(L, "Save");
        // Keeper extensions keep a note and read it back, and the first
        // "load" callback deletes every other crate, as a game may; the
        // global "load" keeps the saved-game table.
        run(L, R"(Keeper = {}
            function Keeper.init(self, unit) self.unit = unit crates[#crates + 1] = unit end
            function Keeper.save(self, t) t.note = self.note end
            function Keeper.load(self, t)
                self.loaded = t and t.note
                if deleted then return end
                deleted = true
                for _, u in ipairs(crates) do
                    if u ~= self.unit and u:alive() then World:delete_unit(u) end
                end
            end
            function load(t) loaded = t end)");
    }
    ~SaveWorld() {
        lua_settop(L, 0);
        world.reset();
        save.reset();
        files.reset();
        interpreter.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::vector<Unit*> units() const {
        std::vector<Unit*> found;
        for (int slot = 0; slot < 64; ++slot)
            for (Unit* unit : world->unit_manager().slot_units(slot))
                found.push_back(unit);
        return found;
    }
};

SaveWorld& save_world() {
    static SaveWorld instance;
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SaveWorld& w = save_world();
    lua_State* L = w.L;
    w.world->delete_all_units();
    run(L, R"(loaded, crates, deleted = nil, {}, false
        World:spawn_unit('crate', Vector3(100, 0, 0), Rotation())
        World:spawn_unit('crate', Vector3(0, 200, 0), Rotation())
        World:spawn_unit('barrel', Vector3(0, 0, 300), Rotation())
        World:spawn_unit('rock', Vector3(5, 5, 5), Rotation())
        World:spawn_unit('marker', Vector3(0, 0, 0), Rotation()))");
    std::ofstream(w.folder / "saves" / "save0.sav", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const std::vector<Unit*> before = w.units();

    bool accepted = false;
    kvl_fuzz::expect_error_or_success({save_sources, kvl_fuzz::archive_sources},
                                      [&] { accepted = w.save->load(L, "save0.sav", 0); });
    if (!accepted) {
        // Refused whole: nothing waits for the next frame, the world stays.
        if (w.save->load_pending() || w.units() != before)
            std::abort();
        return 0;
    }
    kvl_fuzz::expect_error_or_success({save_sources, kvl_fuzz::archive_sources}, [&] { w.save->update(L); });
    if (w.save->load_pending())
        std::abort();
    for (Unit* unit : w.units()) {
        const kvl::Vector3 p = unit->position();
        if (!kvl::nice(p) || std::fabs(p.x) > 1e10f || std::fabs(p.y) > 1e10f || std::fabs(p.z) > 1e10f)
            std::abort();
    }
    lua_settop(L, 0);
    return 0;
}
