// The script methods of "Save": the receiver is argument 1.
#include "scene/saves/save.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/method_stub.h"

#include <string>

namespace {
namespace save_stubs {

Save& self(lua_State* L, const char* method) { return *kvl::script::stub_object<Save>(L, method); }

// (path, info, options, ignored, text, integer)
template <bool WithWorld>
int save(lua_State* L) {
    Save& saver = self(L, WithWorld ? "save" : "save_info");
    const std::string path = kvl::script::string_argument(L, 2);
    const int info = lua_isnoneornil(L, 3) ? 0 : 3;
    const int options = lua_istable(L, 4) ? 4 : 0;
    const std::string text = lua_isnoneornil(L, 6) ? std::string() : kvl::script::string_argument(L, 6);
    const int32_t integer = lua_isnoneornil(L, 7) ? 0 : static_cast<int32_t>(lua_tointeger(L, 7));
    const bool saved = WithWorld ? saver.save(L, path, info, options, text, integer)
                                 : saver.save_info(L, path, info, options, text, integer);
    lua_pushboolean(L, saved);
    return 1;
}

int load(lua_State* L) {
    Save& saver = self(L, "load");
    const std::string path = kvl::script::string_argument(L, 2);
    lua_pushboolean(L, saver.load(L, path, lua_istable(L, 3) ? 3 : 0));
    return 1;
}

int load_info(lua_State* L) {
    Save& saver = self(L, "load_info");
    const std::string path = kvl::script::string_argument(L, 2);
    const int slot = saver.load_info(L, path, lua_istable(L, 3) ? 3 : 0);
    lua_pushvalue(L, slot);
    return 1;
}

int can_save(lua_State* L) {
    self(L, "can_save");
    lua_pushboolean(L, 1);
    return 1;
}

int exists(lua_State* L) {
    self(L, "exists");
    const std::string path = kvl::script::string_argument(L, 2);
    lua_pushboolean(L, Save::exists(path));
    return 1;
}

int always_false(lua_State* L) {
    lua_pushboolean(L, 0);
    return 1;
}

} // namespace save_stubs
} // namespace

void Save::register_script_methods(kvl::script::ClassBinding<Save>& binding) {
    namespace s = save_stubs;
    binding.function("save", kvl::lua_guarded<s::save<true>>);
    binding.function("save_info", kvl::lua_guarded<s::save<false>>);
    binding.function("load", kvl::lua_guarded<s::load>);
    binding.function("load_info", kvl::lua_guarded<s::load_info>);
    binding.function("can_save", kvl::lua_guarded<s::can_save>);
    binding.function("exists", kvl::lua_guarded<s::exists>);
    binding.function("is_saving", kvl::lua_guarded<s::always_false>);
    binding.function("is_loading", kvl::lua_guarded<s::always_false>);
}
