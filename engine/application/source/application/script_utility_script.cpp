// The script methods of "ScriptUtility".
#include "utility_script_classes.h"

#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/utility/text/text_split.h"

#include "lauxlib.h"

#include <string>
#include <vector>

namespace {
namespace utility_stubs {

// split_string(text, separator, keep_empty) -> table of the pieces
int split_string(lua_State* L) {
    kvl::script::stub_object<ScriptUtility>(L, "split_string");
    const std::string text = kvl::script::string_argument(L, 2);
    const std::string separator = kvl::script::string_argument(L, 3);
    std::vector<std::string> pieces;
    kvl::split_string(pieces, text, separator, lua_toboolean(L, 4) != 0);
    lua_createtable(L, static_cast<int>(pieces.size()), 0);
    for (size_t i = 0; i < pieces.size(); ++i) {
        lua_pushlstring(L, pieces[i].data(), pieces[i].size());
        lua_rawseti(L, -2, static_cast<int>(i) + 1);
    }
    return 1;
}

// pack(...) -> table with the arguments at 1..n
int pack(lua_State* L) {
    kvl::script::stub_object<ScriptUtility>(L, "pack");
    const int count = lua_gettop(L) - 1;
    lua_createtable(L, count, 0);
    for (int i = 1; i <= count; ++i) {
        lua_pushvalue(L, i + 1);
        lua_rawseti(L, -2, i);
    }
    return 1;
}

// unpack(table) -> its elements 1..n
int unpack(lua_State* L) {
    kvl::script::stub_object<ScriptUtility>(L, "unpack");
    luaL_checktype(L, 2, LUA_TTABLE);
    const int count = static_cast<int>(lua_objlen(L, 2));
    luaL_checkstack(L, count, "too many results to unpack");
    for (int i = 1; i <= count; ++i)
        lua_rawgeti(L, 2, i);
    return count;
}

} // namespace utility_stubs
} // namespace

void ScriptUtility::register_script_methods(kvl::script::ClassBinding<ScriptUtility>& binding) {
    binding.function("split_string", kvl::lua_guarded<utility_stubs::split_string>);
    binding.function("pack", kvl::lua_guarded<utility_stubs::pack>);
    binding.function("unpack", kvl::lua_guarded<utility_stubs::unpack>);
}
