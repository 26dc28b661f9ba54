// The script methods of "Save": the receiver is argument 1.
#include "scene/saves/save.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/utility/layered/savedgames_filesystem.h"

#include <string>

namespace {
namespace save_stubs {

Save& self(lua_State* L, const char* method) { return *kvl::script::stub_object<Save>(L, method); }

// The save's name, argument 2: the saves folder holds only save0.sav to
// save9.sav, and any other name is the script's mistake.
std::string save_name(lua_State* L, const char* call) {
    const std::string path = kvl::script::string_argument(L, 2);
    if (!kvl::SavedGamesFileSystem::is_valid_path(path))
        kvl::script::refuse_argument(L, call, 2, "path", "a save name save0.sav to save9.sav",
                                     kvl::script::argument_text(L, 2));
    return path;
}

// (path, info, options, ignored, text, integer)
template <bool WithWorld>
int save(lua_State* L) {
    Save& saver = self(L, WithWorld ? "save" : "save_info");
    const std::string path = save_name(L, WithWorld ? "Save:save" : "Save:save_info");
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
    const std::string path = save_name(L, "Save:load_info");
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
