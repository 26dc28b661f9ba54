// The script methods of "SoundWorld".
#include "openal/device/device.h"
#include "openal/objects/sound_object.h"
#include "openal/world/world.h"

#include "korvelx/scene/object3d.h"
#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/reference_cast.h"

#include "lua.h"

namespace openal {

namespace {

using kvl::script::idstring_argument;

World& self(lua_State* L, const char* method) {
    World* world = kvl::script::reference_cast<World>(L, 1);
    if (!world) kvl::script::throw_no_object(World::TYPE_NAME, method);
    return *world;
}

// A number from the script, finite: a NaN gain, ramp or range would reach
// every voice of the world.
float number(lua_State* L, int index, const char* call) { return kvl::script::finite_number(L, index, call, nullptr); }
uint32_t id_argument(lua_State* L, int index) { return static_cast<uint32_t>(lua_tointeger(L, index)); }
kvl::Object3D* object_argument(lua_State* L, int index) {
    return kvl::script::reference_cast<kvl::Object3D>(L, index);
}
// Lua's conversion of numbers and strings to text; anything else is empty.
std::string text(lua_State* L, int index) { return kvl::script::string_at(L, index); }

int push_names(lua_State* L, const std::vector<kvl::idstring>& names) {
    lua_createtable(L, static_cast<int>(names.size()), 0);
    int index = 1;
    for (kvl::idstring name : names) {
        lua_pushstring(L, name.c_str());
        lua_rawseti(L, -2, index++);
    }
    return 1;
}

int push_ref(lua_State* L, const kvl::ScriptRef& ref) {
    ref.deref(L);
    return 1;
}

int push_made(lua_State* L, kvl::Sound* made) {
    if (!made) {
        lua_pushnil(L);
        return 1;
    }
    auto* object = static_cast<SoundObject*>(made);
    object->set_owned_by_script(true);
    object->push(L);
    return 1;
}

int script_clear_listeners(lua_State* L) {
    self(L, "clear_listeners").clear_listeners();
    return 0;
}
int script_add_listener(lua_State* L) {
    World& world = self(L, "add_listener");
    const uint32_t id = world.add_listener(object_argument(L, 2), object_argument(L, 3), object_argument(L, 4));
    lua_pushnumber(L, static_cast<lua_Number>(id));
    return 1;
}
int script_set_listener_enabled(lua_State* L) {
    self(L, "set_listener_enabled").set_listener_enabled(id_argument(L, 2), lua_toboolean(L, 3) != 0);
    return 0;
}
int script_set_listener(lua_State* L) {
    self(L, "set_listener")
        .set_listener(id_argument(L, 2), object_argument(L, 3), object_argument(L, 4), object_argument(L, 5));
    return 0;
}
int script_remove_listener(lua_State* L) {
    self(L, "remove_listener").remove_listener(id_argument(L, 2));
    return 0;
}
int script_listener(lua_State* L) { return self(L, "listener").listener(L, id_argument(L, 2)); }
int script_listeners(lua_State* L) { return self(L, "listeners").listeners(L); }
int script_set_listener_parameter(lua_State* L) {
    self(L, "set_listener_parameter").set_listener_parameter(id_argument(L, 2), text(L, 3), text(L, 4));
    return 0;
}
int script_listener_parameter(lua_State* L) {
    return kvl::script::push_text(L, self(L, "listener_parameter").listener_parameter(id_argument(L, 2), text(L, 3)));
}
int script_add_soundbank(lua_State* L) {
    self(L, "add_soundbank").device().find_soundbank(idstring_argument(L, 2));
    return 0;
}
int script_soundbanks(lua_State* L) { return push_ref(L, self(L, "soundbanks").device().soundbank_names(L)); }
int script_cues(lua_State* L) { return push_ref(L, self(L, "cues").device().sound_names(idstring_argument(L, 2), L)); }
int script_set_volume(lua_State* L) {
    self(L, "set_volume").set_volume(idstring_argument(L, 2), number(L, 3, "SoundWorld:set_volume"));
    return 0;
}
int script_get_volume(lua_State* L) {
    return kvl::script::push_number(L, self(L, "get_volume").get_volume(idstring_argument(L, 2)));
}
int script_set_control(lua_State* L) {
    self(L, "set_control")
        .set_control(idstring_argument(L, 2), idstring_argument(L, 3), number(L, 4, "SoundWorld:set_control"));
    return 0;
}
int script_set_control_ramp(lua_State* L) {
    self(L, "set_control_ramp")
        .set_control_ramp(idstring_argument(L, 2), idstring_argument(L, 3), number(L, 4, "SoundWorld:set_control_ramp"),
                          number(L, 5, "SoundWorld:set_control_ramp"), number(L, 6, "SoundWorld:set_control_ramp"));
    return 0;
}
int script_get_control(lua_State* L) {
    return kvl::script::push_number(
        L, self(L, "get_control").get_control(idstring_argument(L, 2), idstring_argument(L, 3)));
}
int script_categories(lua_State* L) {
    std::vector<kvl::idstring> names;
    for (const auto& [name, category] : self(L, "categories").categories()) names.push_back(name);
    return push_names(L, names);
}
int script_pause(lua_State* L) {
    self(L, "pause").pause_category(idstring_argument(L, 2));
    return 0;
}
int script_unpause(lua_State* L) {
    self(L, "unpause").unpause_category(idstring_argument(L, 2));
    return 0;
}
int script_override_music(lua_State* L) {
    self(L, "override_music");
    return 0;
}
int script_is_overriding_music(lua_State* L) {
    return kvl::script::push_bool(L, self(L, "is_overriding_music").device().overriding_music());
}
int script_make(lua_State* L) { return push_made(L, self(L, "make").make(idstring_argument(L, 2))); }
int script_make_bank(lua_State* L) {
    return push_made(L, self(L, "make_bank").make_bank(idstring_argument(L, 2), idstring_argument(L, 3)));
}
int script_set_environment(lua_State* L) {
    self(L, "set_environment").set_environment(idstring_argument(L, 2));
    return 0;
}
int script_set_environment_blend(lua_State* L) {
    self(L, "set_environment_blend")
        .set_environment_blend(idstring_argument(L, 2), idstring_argument(L, 3),
                               number(L, 4, "SoundWorld:set_environment_blend"));
    return 0;
}
int script_blend_environment(lua_State* L) {
    self(L, "blend_environment")
        .blend_environment(idstring_argument(L, 2), number(L, 3, "SoundWorld:blend_environment"));
    return 0;
}
int script_num_environments(lua_State* L) {
    lua_pushnumber(L, static_cast<lua_Number>(self(L, "num_environments").num_environments()));
    return 1;
}
int script_environment_name(lua_State* L) {
    const kvl::idstring name =
        self(L, "environment_name").environment_name(static_cast<int32_t>(lua_tointeger(L, 2)));
    return kvl::script::push_text(L, name.c_str() ? name.c_str() : "");
}
int script_environment_parameter(lua_State* L) {
    return kvl::script::push_number(L, self(L, "environment_parameter")
                                           .environment_parameter(idstring_argument(L, 2), idstring_argument(L, 3)));
}
int script_set_occlusion_range(lua_State* L) {
    self(L, "set_occlusion_range")
        .set_occlusion_range(number(L, 2, "SoundWorld:set_occlusion_range"),
                             number(L, 3, "SoundWorld:set_occlusion_range"));
    return 0;
}
int script_set_occlusion_slot_mask(lua_State* L) {
    self(L, "set_occlusion_slot_mask").set_occlusion_slot_mask(L, 2, lua_gettop(L));
    return 0;
}
int script_playing_in_sphere(lua_State* L) { return self(L, "playing_in_sphere").playing_in_sphere(L, 2, lua_gettop(L)); }
int script_reset_occlusion(lua_State* L) {
    self(L, "reset_occlusion").reset_occlusion();
    return 0;
}
int script_set_falloff(lua_State* L) {
    self(L, "set_falloff").set_falloff(number(L, 2, "SoundWorld:set_falloff"), number(L, 3, "SoundWorld:set_falloff"));
    return 0;
}

} // namespace

void World::register_script_methods(kvl::script::ClassBinding<World>& binding) {
    using kvl::lua_guarded;
    binding.function("clear_listeners", lua_guarded<script_clear_listeners>);
    binding.function("add_listener", lua_guarded<script_add_listener>);
    binding.function("set_listener_enabled", lua_guarded<script_set_listener_enabled>);
    binding.function("set_listener", lua_guarded<script_set_listener>);
    binding.function("remove_listener", lua_guarded<script_remove_listener>);
    binding.function("listener", lua_guarded<script_listener>);
    binding.function("listeners", lua_guarded<script_listeners>);
    binding.function("set_listener_parameter", lua_guarded<script_set_listener_parameter>);
    binding.function("listener_parameter", lua_guarded<script_listener_parameter>);
    binding.function("add_soundbank", lua_guarded<script_add_soundbank>);
    binding.function("soundbanks", lua_guarded<script_soundbanks>);
    binding.function("cues", lua_guarded<script_cues>);
    binding.function("set_volume", lua_guarded<script_set_volume>);
    binding.function("get_volume", lua_guarded<script_get_volume>);
    binding.function("set_control", lua_guarded<script_set_control>);
    binding.function("set_control_ramp", lua_guarded<script_set_control_ramp>);
    binding.function("get_control", lua_guarded<script_get_control>);
    binding.function("categories", lua_guarded<script_categories>);
    binding.function("pause", lua_guarded<script_pause>);
    binding.function("unpause", lua_guarded<script_unpause>);
    binding.function("override_music", lua_guarded<script_override_music>);
    binding.function("is_overriding_music", lua_guarded<script_is_overriding_music>);
    binding.function("make", lua_guarded<script_make>);
    binding.function("make_bank", lua_guarded<script_make_bank>);
    binding.function("set_environment", lua_guarded<script_set_environment>);
    binding.function("set_environment_blend", lua_guarded<script_set_environment_blend>);
    binding.function("blend_environment", lua_guarded<script_blend_environment>);
    binding.function("num_environments", lua_guarded<script_num_environments>);
    binding.function("environment_name", lua_guarded<script_environment_name>);
    binding.function("environment_parameter", lua_guarded<script_environment_parameter>);
    binding.function("set_occlusion_range", lua_guarded<script_set_occlusion_range>);
    binding.function("set_occlusion_slot_mask", lua_guarded<script_set_occlusion_slot_mask>);
    binding.function("playing_in_sphere", lua_guarded<script_playing_in_sphere>);
    binding.function("reset_occlusion", lua_guarded<script_reset_occlusion>);
    binding.function("set_falloff", lua_guarded<script_set_falloff>);
}

} // namespace openal
