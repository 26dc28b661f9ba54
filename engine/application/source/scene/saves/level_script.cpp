// The script methods of "Level". "new" and "load" are called on the class;
// the others take the level as argument 1 and raise for a dead one.
#include "scene/saves/level.h"
#include "scene/saves/saved_game.h"

#include "scene/mass_units/mass_unit_manager_interface.h"
#include "world/unit.h"
#include "world/unit_data.h"
#include "world/unit_factory.h"
#include "world/world.h"

#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/values/rotation_script.h"
#include "korvelx/script/values/vector3_script.h"
#include "korvelx/utility/log.h"

#include "lauxlib.h"

#include <string>
#include <vector>

namespace {
namespace level_stubs {

Level& self(lua_State* L, const char* method) { return *kvl::script::stub_object<Level>(L, method); }

int new_level(lua_State* L) {
    Level* level = new Level();
    level->push(L);
    return 1;
}

int load(lua_State* L) {
    // Level:load(path) or Level.load(path).
    const int path_index = lua_type(L, 1) == LUA_TSTRING ? 1 : 2;
    const std::string path = kvl::script::string_argument(L, path_index);
    // The log only: standard error is kept for what a terminal user must see.
    kvl::log_inf << "[Level] script loading file: " << path << std::endl;
    // A file that is not there is the script's mistake; a damaged one is
    // refused by the reader, naming the file.
    kvl::VirtualFileSystem* files = kvl::VirtualFileSystem::instance();
    if (!files || path.empty() || !files->exists(path))
        kvl::script::refuse_argument(L, "Level:load", path_index, "path", "a level file that exists",
                                     kvl::script::argument_text(L, path_index));
    std::unique_ptr<Level> level = Level::load(path);
    level.release()->push(L);
    return 1;
}

int destroy(lua_State* L) {
    Level* level = &self(L, "destroy");
    kvl::log_inf << "[Level] script unloading file: " << level->file_name() << std::endl;
    delete level;
    return 0;
}

int save(lua_State* L) {
    self(L, "save").save(kvl::script::string_argument(L, 2));
    return 0;
}

int set_layer(lua_State* L) {
    self(L, "set_layer").set_layer(kvl::script::idstring_argument(L, 2));
    return 0;
}

int add_unit(lua_State* L) {
    Level& level = self(L, "add_unit");
    const Unit* unit = kvl::script::reference_cast<Unit>(L, 2);
    if (!unit)
        luaL_error(L, "[Level] add_unit needs a live unit");
    lua_settop(L, 3);
    level.add_unit(L, *unit, 3);
    return 0;
}

int add_data(lua_State* L) {
    Level& level = self(L, "add_data");
    lua_settop(L, 3);
    level.add_data(L, kvl::script::idstring_argument(L, 2), 3);
    return 0;
}

int data(lua_State* L) {
    self(L, "data").push_data(L, kvl::script::idstring_argument(L, 2));
    return 1;
}

int layers(lua_State* L) {
    const Level& level = self(L, "layers");
    lua_createtable(L, static_cast<int>(level.layers().size()), 0);
    int i = 0;
    for (const LevelLayer& layer : level.layers()) {
        lua_pushstring(L, layer.name.c_str());
        lua_rawseti(L, -2, ++i);
    }
    return 1;
}

// The layers the arguments after the level choose, in the level's order:
// every layer without arguments; texts name layers, tables choose nothing.
std::vector<const LevelLayer*> chosen_layers(lua_State* L, const Level& level) {
    std::vector<const LevelLayer*> chosen;
    const int top = lua_gettop(L);
    if (top < 2) {
        for (const LevelLayer& layer : level.layers())
            chosen.push_back(&layer);
        return chosen;
    }
    std::vector<kvl::idstring> names;
    for (int i = 2; i <= top; ++i)
        if (lua_type(L, i) == LUA_TSTRING)
            names.push_back(kvl::script::idstring_argument(L, i));
    for (const LevelLayer& layer : level.layers())
        for (kvl::idstring name : names)
            if (layer.name == name) {
                chosen.push_back(&layer);
                break;
            }
    return chosen;
}

// On a network client, the units of the types its server replicates come
// from the server, not from the level.
bool replicated_to_client(World* world, kvl::idstring type) {
    if (!world || !network_session_is_client(false))
        return false;
    const int32_t sync = unit_type_network_sync(*world, type);
    return sync == UNIT_SYNC_SPAWN || sync == UNIT_SYNC_BODIES || sync == UNIT_SYNC_UNIT;
}

Unit* spawn_level_unit(lua_State* L, World* world, const LevelUnit& placed) {
    if (!world)
        return nullptr;
    MassUnitManagerInterface* mass_units = MassUnitManagerInterface::instance();
    if (mass_units && mass_units->can_spawn_unit(placed.name))
        return mass_units->spawn_unit(L, placed.name, placed.position, placed.rotation);
    return world->spawn_unit(L, placed.name, placed.position, placed.rotation);
}

int create(lua_State* L) {
    Level& level = self(L, "create");
    const std::vector<const LevelLayer*> chosen = chosen_layers(L, level);
    World* world = World::instance();
    if (world)
        for (const LevelLayer* layer : chosen)
            for (const LevelUnit& placed : layer->units)
                world->unit_factory().preload(placed.name);
    lua_newtable(L);
    const int result = lua_gettop(L);
    int n = 0;
    for (const LevelLayer* layer : chosen) {
        for (const LevelUnit& placed : layer->units) {
            if (replicated_to_client(world, placed.name))
                continue;
            Unit* unit = spawn_level_unit(L, world, placed);
            if (unit)
                unit->set_id(placed.editor_id);
            lua_createtable(L, 2, 0);
            if (unit)
                unit->push(L);
            else
                lua_pushnil(L);
            lua_rawseti(L, -2, 1);
            level.push_value(L, placed.data);
            lua_rawseti(L, -2, 2);
            lua_rawseti(L, result, ++n);
        }
    }
    return 1;
}

int unit_data(lua_State* L) {
    Level& level = self(L, "unit_data");
    const std::vector<const LevelLayer*> chosen = chosen_layers(L, level);
    lua_newtable(L);
    const int result = lua_gettop(L);
    int n = 0;
    for (const LevelLayer* layer : chosen) {
        for (const LevelUnit& placed : layer->units) {
            lua_createtable(L, 5, 0);
            lua_pushstring(L, placed.name.c_str());
            lua_rawseti(L, -2, 1);
            kvl::ScriptVector3::push_value(L, placed.position);
            lua_rawseti(L, -2, 2);
            kvl::ScriptGQuat::push_value(L, placed.rotation);
            lua_rawseti(L, -2, 3);
            lua_pushnumber(L, static_cast<lua_Number>(placed.editor_id));
            lua_rawseti(L, -2, 4);
            level.push_value(L, placed.data);
            lua_rawseti(L, -2, 5);
            lua_rawseti(L, result, ++n);
        }
    }
    return 1;
}

} // namespace level_stubs
} // namespace

void Level::register_script_methods(kvl::script::ClassBinding<Level>& binding) {
    namespace s = level_stubs;
    binding.function("new", kvl::lua_guarded<s::new_level>);
    binding.function("load", kvl::lua_guarded<s::load>);
    binding.function("destroy", kvl::lua_guarded<s::destroy>);
    binding.function("save", kvl::lua_guarded<s::save>);
    binding.function("set_layer", kvl::lua_guarded<s::set_layer>);
    binding.function("add_unit", kvl::lua_guarded<s::add_unit>);
    binding.function("add_data", kvl::lua_guarded<s::add_data>);
    binding.function("data", kvl::lua_guarded<s::data>);
    binding.function("layers", kvl::lua_guarded<s::layers>);
    binding.function("create", kvl::lua_guarded<s::create>);
    binding.function("unit_data", kvl::lua_guarded<s::unit_data>);
}
