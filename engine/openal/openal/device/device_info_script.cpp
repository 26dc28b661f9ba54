// The script methods of "DeviceInfo", the "SoundSettings" global.
#include "openal/device/device_info.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/script/binding/reference_cast.h"

#include "lua.h"

#include <string>

namespace openal {

namespace {

// A renderer or quality that is not a string is the empty name; one of 64 KiB
// or more is refused naming the call.
kvl::idstring name_argument(lua_State* L, int index, const char* method) {
    if (lua_type(L, index) != LUA_TSTRING) return kvl::idstring();
    return kvl::script::name_argument(L, index, (std::string("DeviceInfo:") + method).c_str(), "name");
}

DeviceInfo& self(lua_State* L, const char* method) {
    DeviceInfo* info = kvl::script::reference_cast<DeviceInfo>(L, 1);
    if (!info) kvl::script::throw_no_object(DeviceInfo::TYPE_NAME, method);
    return *info;
}

template <class List>
int push_names(lua_State* L, const List& list) {
    lua_createtable(L, static_cast<int>(list.size()), 0);
    int key = 1;
    for (const auto& item : list) {
        lua_pushstring(L, item.name.c_str() ? item.name.c_str() : "");
        lua_rawseti(L, -2, key++);
    }
    return 1;
}

int push_name(lua_State* L, kvl::idstring name) {
    lua_pushstring(L, name.c_str() ? name.c_str() : "");
    return 1;
}

int script_renderers(lua_State* L) { return push_names(L, self(L, "renderers").devices()); }
int script_qualities(lua_State* L) { return push_names(L, self(L, "qualities").qualities()); }

int script_enabled(lua_State* L) {
    return kvl::script::push_bool(L, self(L, "enabled").renderer_enabled(name_argument(L, 2, "enabled")));
}
int script_supports_quality(lua_State* L) {
    return kvl::script::push_bool(
        L, self(L, "supports_quality")
               .supports_quality(name_argument(L, 2, "supports_quality"), name_argument(L, 3, "supports_quality")));
}
int script_supports_effects(lua_State* L) {
    return kvl::script::push_bool(
        L, self(L, "supports_effects").supports_effects(name_argument(L, 2, "supports_effects")));
}
int script_available_voices(lua_State* L) {
    DeviceInfo& info = self(L, "available_voices");
    lua_pushnumber(L, static_cast<lua_Number>(info.available_voices(name_argument(L, 2, "available_voices"))));
    return 1;
}
int script_settings_effects(lua_State* L) { return kvl::script::push_bool(L, self(L, "settings_effects").effects()); }
int script_settings_renderer(lua_State* L) { return push_name(L, self(L, "settings_renderer").renderer()); }
int script_settings_quality(lua_State* L) { return push_name(L, self(L, "settings_quality").quality()); }

int script_set_settings(lua_State* L) {
    DeviceInfo& info = self(L, "set_settings");
    info.set_settings(name_argument(L, 2, "set_settings"), lua_toboolean(L, 3) != 0,
                      name_argument(L, 4, "set_settings"));
    return 0;
}

int script_autodetect_settings(lua_State* L) {
    self(L, "autodetect_settings").autodetect_settings();
    return 0;
}

} // namespace

void DeviceInfo::register_script_methods(kvl::script::ClassBinding<DeviceInfo>& binding) {
    using kvl::lua_guarded;
    binding.function("renderers", lua_guarded<script_renderers>);
    binding.function("qualities", lua_guarded<script_qualities>);
    binding.function("enabled", lua_guarded<script_enabled>);
    binding.function("supports_quality", lua_guarded<script_supports_quality>);
    binding.function("supports_effects", lua_guarded<script_supports_effects>);
    binding.function("available_voices", lua_guarded<script_available_voices>);
    binding.function("settings_effects", lua_guarded<script_settings_effects>);
    binding.function("settings_renderer", lua_guarded<script_settings_renderer>);
    binding.function("settings_quality", lua_guarded<script_settings_quality>);
    binding.function("set_settings", lua_guarded<script_set_settings>);
    binding.function("autodetect_settings", lua_guarded<script_autodetect_settings>);
}

} // namespace openal
