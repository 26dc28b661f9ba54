// The script class "Rope".
#include "scene/models/rope.h"

#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"

#include "lauxlib.h"

namespace {
namespace rope_stubs {

Rope& self(lua_State* L, const char* method) { return *kvl::script::stub_object<Rope>(L, method); }

int name(lua_State* L) {
    lua_pushstring(L, self(L, "name").description().name.c_str());
    return 1;
}

// set_control_points({Vector3, ...}) in world space.
int set_control_points(lua_State* L) {
    Rope& rope = self(L, "set_control_points");
    luaL_checktype(L, 2, LUA_TTABLE);
    std::vector<kvl::Vector3> points;
    const int count = static_cast<int>(lua_objlen(L, 2));
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, 2, i);
        points.push_back(kvl::script::values::value_copy_of<kvl::ScriptVector3>(L, -1));
        lua_pop(L, 1);
    }
    rope.set_control_points(points);
    return 0;
}

int debug_draw_toggle(lua_State* L) {
    self(L, "debug_draw_toggle").toggle_debug_lines();
    return 0;
}

int debug_print_toggle(lua_State* L) {
    self(L, "debug_print_toggle").toggle_debug_print();
    return 0;
}

} // namespace rope_stubs
} // namespace

void Rope::register_script_methods(kvl::script::ClassBinding<Rope>& binding) {
    binding.function("name", kvl::lua_guarded<rope_stubs::name>);
    binding.function("set_control_points", kvl::lua_guarded<rope_stubs::set_control_points>);
    binding.function("debug_draw_toggle", kvl::lua_guarded<rope_stubs::debug_draw_toggle>);
    binding.function("debug_print_toggle", kvl::lua_guarded<rope_stubs::debug_print_toggle>);
}
