// The script class "Localizer" and its global.
#include "localizer.h"

#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/script/binding/convert.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/binding/method_stub.h"

#include <string>
#include <vector>

namespace {
namespace stubs {

Localizer& self(lua_State* L, const char* method) { return *kvl::script::stub_object<Localizer>(L, method); }

// load(source [, group])
int load(lua_State* L) {
    Localizer& localizer = self(L, "load");
    // The source's name is interned on the way: 64 KiB or more is refused.
    const std::string source = kvl::script::name_argument(L, 2, "Localizer:load", "source").to_string();
    const kvl::idstring group = lua_gettop(L) >= 3 ? kvl::script::idstring_argument(L, 3) : kvl::idstring();
    lua_pushboolean(L, localizer.load(source, group));
    return 1;
}

int ids(lua_State* L) {
    const std::vector<kvl::idstring> ids = self(L, "ids").ids(kvl::script::idstring_argument(L, 2));
    lua_createtable(L, static_cast<int>(ids.size()), 0);
    int i = 0;
    for (const kvl::idstring id : ids) {
        lua_pushstring(L, id.c_str());
        lua_rawseti(L, -2, ++i);
    }
    return 1;
}

int lookup(lua_State* L) {
    const std::string text = self(L, "lookup").text(kvl::script::idstring_argument(L, 2), L);
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

int exists(lua_State* L) {
    lua_pushboolean(L, self(L, "exists").exists(kvl::script::idstring_argument(L, 2)));
    return 1;
}

int flush(lua_State* L) {
    self(L, "flush").flush();
    return 0;
}

int set_post_processor(lua_State* L) {
    self(L, "set_post_processor").set_post_processor(L, 2);
    return 0;
}

} // namespace stubs
} // namespace

void Localizer::register_script_methods(kvl::script::ClassBinding<Localizer>& binding) {
    binding.function("load", kvl::lua_guarded<stubs::load>);
    binding.function("ids", kvl::lua_guarded<stubs::ids>);
    binding.function("lookup", kvl::lua_guarded<stubs::lookup>);
    binding.function("exists", kvl::lua_guarded<stubs::exists>);
    binding.function("flush", kvl::lua_guarded<stubs::flush>);
    binding.function("set_post_processor", kvl::lua_guarded<stubs::set_post_processor>);
}

void Localizer::publish(lua_State* L) {
    instance()->push(L);
    lua_setglobal(L, "Localizer");
}
