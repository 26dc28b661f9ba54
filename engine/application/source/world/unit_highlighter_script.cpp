// The script class "UnitHighlighter".
#include "world/unit_highlighter.h"

#include "world/unit.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/utility/error.h"

#include "lua.h"

#include <string>
#include <vector>

namespace {
namespace unit_highlighter_stubs {

UnitHighlighter& self(lua_State* L, const char* method) {
    return *kvl::script::stub_object<UnitHighlighter>(L, method);
}

// Any value that is not a string reads as the empty name.
kvl::idstring name_at(lua_State* L, int index) {
    return lua_type(L, index) == LUA_TSTRING ? kvl::script::idstring_argument(L, index) : kvl::idstring();
}

// A dead or nil unit is the script's mistake, named with the method.
Unit& unit_at(lua_State* L, int index, const char* method) {
    if (Unit* unit = kvl::script::reference_cast<Unit>(L, index))
        return *unit;
    throw kvl::LuaRuntimeError(std::string("[Lua] UnitHighlighter:") + method + " needs a live unit");
}

int add_config(lua_State* L) {
    UnitHighlighter& highlighter = self(L, "add_config");
    UnitHighlighter::Config config;
    config.name = name_at(L, 2);
    // The static and 2-weight materials are always read; the optional ones
    // stay empty when absent or nil.
    for (size_t slot = 0; slot < UnitHighlighter::SLOT_COUNT; ++slot) {
        const int index = 3 + static_cast<int>(slot);
        if (slot >= UnitHighlighter::WEIGHTS3 && (lua_gettop(L) < index || lua_isnil(L, index)))
            continue;
        config.materials[slot] = name_at(L, index);
    }
    highlighter.add_config(config);
    return 0;
}

int set_name_filter(lua_State* L) {
    UnitHighlighter& highlighter = self(L, "set_name_filter");
    std::vector<kvl::idstring> filter;
    for (int index = 2; index <= lua_gettop(L); ++index)
        filter.push_back(name_at(L, index));
    highlighter.set_name_filter(std::move(filter));
    return 0;
}

int add_unit(lua_State* L) {
    UnitHighlighter& highlighter = self(L, "add_unit");
    Unit& unit = unit_at(L, 2, "add_unit");
    highlighter.add_unit(unit, name_at(L, 3));
    return 0;
}

int remove_unit(lua_State* L) {
    UnitHighlighter& highlighter = self(L, "remove_unit");
    highlighter.remove_unit(&unit_at(L, 2, "remove_unit"));
    return 0;
}

} // namespace unit_highlighter_stubs
} // namespace

void UnitHighlighter::register_script_methods(kvl::script::ClassBinding<UnitHighlighter>& binding) {
    namespace stubs = unit_highlighter_stubs;
    binding.function("add_config", kvl::lua_guarded<stubs::add_config>);
    binding.function("set_name_filter", kvl::lua_guarded<stubs::set_name_filter>);
    binding.function("add_unit", kvl::lua_guarded<stubs::add_unit>);
    binding.function("remove_unit", kvl::lua_guarded<stubs::remove_unit>);
}
