#include "korvelx/script/libraries/math_library.h"

#include "korvelx/script/libraries/crypt_random.h"
#include "korvelx/script/libraries/math_functions.h"
#include "korvelx/script/libraries/script_random.h"
#include "korvelx/script/lua_boundary.h"

#include "lauxlib.h"

namespace kvl::script {

void register_math_library(lua_State* L) {
    namespace f = math_functions;
    static const luaL_Reg functions[] = {
        {"acos", lua_guarded<f::acos>},
        {"asin", lua_guarded<f::asin>},
        {"atan", lua_guarded<f::atan>},
        {"atan2", lua_guarded<f::atan2>},
        {"cos", lua_guarded<f::cos>},
        {"sin", lua_guarded<f::sin>},
        {"tan", lua_guarded<f::tan>},
        {"round", lua_guarded<f::round>},
        {"sign", lua_guarded<f::sign>},
        {"clamp", lua_guarded<f::clamp>},
        {"dot", lua_guarded<f::dot>},
        {"cross", lua_guarded<f::cross>},
        {"step", lua_guarded<f::step>},
        {"random", lua_guarded<f::random>},
        {"randomseed", lua_guarded<f::randomseed>},
        {"cryptrand", lua_guarded<f::cryptrand>},
        {"random_rotation_x", lua_guarded<f::random_rotation_x>},
        {"random_rotation_y", lua_guarded<f::random_rotation_y>},
        {"random_rotation_z", lua_guarded<f::random_rotation_z>},
        {"format_float", lua_guarded<f::format_float>},
        {"distance_to_segment", lua_guarded<f::distance_to_segment>},
        {"line_intersection", lua_guarded<f::line_intersection>},
        {"string_is_good_vector", lua_guarded<f::string_is_good_vector>},
        {"string_to_vector", lua_guarded<f::string_to_vector>},
        {"nice", lua_guarded<f::nice>},
    };
    lua_getfield(L, LUA_GLOBALSINDEX, "math");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_GLOBALSINDEX, "math");
    }
    for (const luaL_Reg& entry : functions) {
        lua_pushcfunction(L, entry.func);
        lua_setfield(L, -2, entry.name);
    }
    lua_pop(L, 1);
    // Scripts start from an unpredictable state unless they seed it.
    set_script_random_state(crypt_random());
}

} // namespace kvl::script
