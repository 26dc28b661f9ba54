// The script class "XboxController": the controller methods and the pad's
// rumble.
#include "input/xbox_controller.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/utility/timers/timer.h"

#include "lauxlib.h"

#include <limits>

namespace {
namespace pad_stubs {

XboxController& self(lua_State* L, const char* method) { return *kvl::script::stub_object<XboxController>(L, method); }

int rumble_id(lua_State* L, int index) { return static_cast<int>(lua_tointeger(L, index)); }

// A number key of the parameter table: the default when absent, the script
// layer's conversion error when it is no number.
float rumble_number(lua_State* L, int table, const char* key, float default_value) {
    lua_getfield(L, table, key);
    float value = default_value;
    if (!lua_isnil(L, -1)) value = static_cast<float>(luaL_checknumber(L, lua_gettop(L)));
    lua_pop(L, 1);
    return value;
}

int user_index(lua_State* L) { return kvl::script::push_number(L, static_cast<float>(self(L, "user_index").user_index())); }

int rumble(lua_State* L) {
    XboxController& pad = self(L, "rumble");
    RumbleEffect effect;
    effect.motor = 2;
    effect.peak = 1.0f;
    effect.attack_end = 0.0f;
    effect.sustain_end = effect.release_end = std::numeric_limits<float>::max();
    if (lua_istable(L, 2)) {
        lua_getfield(L, 2, "engine");
        if (!lua_isnil(L, -1)) {
            const kvl::idstring engine = kvl::script::idstring_argument(L, lua_gettop(L));
            if (engine == kvl::idstring("left"))
                effect.motor = 0;
            else if (engine == kvl::idstring("right"))
                effect.motor = 1;
        }
        lua_pop(L, 1);
        const float attack = rumble_number(L, 2, "attack", 0.0f);
        const float sustain = rumble_number(L, 2, "sustain", 1e10f);
        const float release = rumble_number(L, 2, "release", 0.0f);
        effect.peak = rumble_number(L, 2, "peak", 1.0f);
        effect.attack_end = attack;
        effect.sustain_end = attack + sustain;
        effect.release_end = attack + sustain + release;
        lua_getfield(L, 2, "timer");
        // Anything but a live timer leaves the effect on "wall".
        effect.timer.set(kvl::script::reference_cast<kvl::Timer>(L, lua_gettop(L)));
        lua_pop(L, 1);
    }
    return kvl::script::push_number(L, static_cast<float>(pad.rumble().start(std::move(effect))));
}

int stop_rumble(lua_State* L) {
    XboxController& pad = self(L, "stop_rumble");
    if (lua_isnoneornil(L, 2))
        pad.rumble().stop_all();
    else
        pad.rumble().stop(rumble_id(L, 2));
    return 0;
}

int set_rumble_strength(lua_State* L) {
    self(L, "set_rumble_strength").rumble().set_strength(static_cast<float>(lua_tonumber(L, 2)));
    return 0;
}

int rumble_enabled(lua_State* L) { return kvl::script::push_bool(L, self(L, "rumble_enabled").rumble().enabled()); }

int rumble_peak(lua_State* L) {
    const RumbleEffect* effect = self(L, "rumble_peak").rumble().find(rumble_id(L, 2));
    return kvl::script::push_number(L, effect ? effect->peak : 0.0f);
}

int set_rumble_peak(lua_State* L) {
    RumbleEffect* effect = self(L, "set_rumble_peak").rumble().find(rumble_id(L, 2));
    if (effect) effect->peak = static_cast<float>(lua_tonumber(L, 3));
    return 0;
}

int is_rumble_playing(lua_State* L) {
    return kvl::script::push_bool(L, self(L, "is_rumble_playing").rumble().find(rumble_id(L, 2)) != nullptr);
}

} // namespace pad_stubs
} // namespace

void XboxController::register_script_methods(kvl::script::ClassBinding<XboxController>& binding) {
    InputController::set_controller_methods(binding.state(), binding.table());
    binding.function("user_index", kvl::lua_guarded<pad_stubs::user_index>);
    binding.function("rumble", kvl::lua_guarded<pad_stubs::rumble>);
    binding.function("stop_rumble", kvl::lua_guarded<pad_stubs::stop_rumble>);
    binding.function("set_rumble_strength", kvl::lua_guarded<pad_stubs::set_rumble_strength>);
    binding.function("rumble_enabled", kvl::lua_guarded<pad_stubs::rumble_enabled>);
    binding.function("rumble_peak", kvl::lua_guarded<pad_stubs::rumble_peak>);
    binding.function("set_rumble_peak", kvl::lua_guarded<pad_stubs::set_rumble_peak>);
    binding.function("is_rumble_playing", kvl::lua_guarded<pad_stubs::is_rumble_playing>);
}
