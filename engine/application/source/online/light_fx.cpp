#include "online/light_fx.h"

#include "online/online_glue.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/utility/log.h"

#include <cstring>

namespace light_fx_stubs {

struct Word {
    const char* word;
    uint32_t value;
};

constexpr Word LOCATIONS[] = {{"ALL", 0x7FFFFFF},   {"RIGHT", 0x4924924}, {"LEFT", 0x1249249}, {"UPPER", 0x70381C0},
                              {"LOWER", 0x1C0E07}, {"FRONT", 0x1FF},     {"REAR", 0x7FC0000}};
constexpr Word COLORS[] = {{"OFF", 0x000000},    {"BLACK", 0x000000}, {"RED", 0xFF0000},
                           {"GREEN", 0x00FF00},  {"BLUE", 0x0000FF},  {"WHITE", 0xFFFFFF},
                           {"YELLOW", 0xFFFF00}, {"ORANGE", 0xFF8000}, {"PINK", 0xFF80FF},
                           {"CYAN", 0x00FFFF}};
constexpr Word BRIGHTNESSES[] = {{"FULL", 0xFF000000}, {"HALF", 0x80000000}, {"MIN", 0}};

constexpr uint32_t ALL_LOCATIONS = 0x7FFFFFF;
constexpr uint32_t FULL_BRIGHTNESS = 0xFF000000;

template <size_t N>
uint32_t look_up(const Word (&table)[N], const char* word, uint32_t otherwise) {
    if (word)
        for (const Word& entry : table)
            if (std::strcmp(entry.word, word) == 0)
                return entry.value;
    return otherwise;
}

template <class F>
F entry_point(const kvl::WinDLL& library, const char* name) {
    return reinterpret_cast<F>(library.get_proc(name));
}

// A word argument: a text, or a number as its text; anything else is missing.
const char* word_at(lua_State* L, int index) {
    const int type = lua_type(L, index);
    return type == LUA_TSTRING || type == LUA_TNUMBER ? lua_tostring(L, index) : nullptr;
}

// A whole-number argument; a missing one is 0. Numbers are checked before
// they become integers.
int64_t integer_at(lua_State* L, int index, const char* call, const char* what) {
    if (lua_type(L, index) != LUA_TNUMBER)
        return 0;
    return static_cast<int64_t>(kvl::script::number_in_range(L, index, call, what, -2147483648.0f, 2147483648.0f));
}

const char* shown(const char* word) { return word ? word : ""; }

int init(lua_State* L) {
    return kvl::script::push_number(L, float(zq::self_of<LightFX>(L, "init").init()));
}

int reset(lua_State* L) {
    return kvl::script::push_number(L, float(zq::self_of<LightFX>(L, "reset").reset()));
}

int set_color_all_devices(lua_State* L) {
    LightFX& self = zq::self_of<LightFX>(L, "set_color_all_devices");
    return kvl::script::push_number(
        L, float(self.set_color_all_devices(word_at(L, 2), word_at(L, 3), word_at(L, 4))));
}

int set_rgb_all_devices(lua_State* L) {
    LightFX& self = zq::self_of<LightFX>(L, "set_rgb_all_devices");
    const char* call = "LightFX:set_rgb_all_devices";
    const auto red = uint8_t(integer_at(L, 2, call, "red"));
    const auto green = uint8_t(integer_at(L, 3, call, "green"));
    const auto blue = uint8_t(integer_at(L, 4, call, "blue"));
    const auto brightness = uint8_t(integer_at(L, 5, call, "brightness"));
    return kvl::script::push_number(L, float(self.set_rgb_all_devices(red, green, blue, brightness)));
}

int morph_color_all_devices(lua_State* L) {
    LightFX& self = zq::self_of<LightFX>(L, "morph_color_all_devices");
    const auto time = int32_t(integer_at(L, 7, "LightFX:morph_color_all_devices", "time"));
    return kvl::script::push_number(L, float(self.morph_color_all_devices(word_at(L, 3), word_at(L, 4), word_at(L, 5),
                                                                          word_at(L, 6), time)));
}

} // namespace light_fx_stubs

LightFX::LightFX(const std::string& library) : _library(library, true) { register_instance(this); }

LightFX::~LightFX() = default;

uint32_t LightFX::location_value(const char* word) { return light_fx_stubs::look_up(light_fx_stubs::LOCATIONS, word, light_fx_stubs::ALL_LOCATIONS); }
uint32_t LightFX::color_value(const char* word) { return light_fx_stubs::look_up(light_fx_stubs::COLORS, word, 0); }
uint32_t LightFX::brightness_value(const char* word) { return light_fx_stubs::look_up(light_fx_stubs::BRIGHTNESSES, word, light_fx_stubs::FULL_BRIGHTNESS); }

void LightFX::forget_entry_points() {
    _initialize = nullptr;
    _release = nullptr;
    _reset = nullptr;
    _update = nullptr;
    _light = nullptr;
    _action_color = nullptr;
    _action_color_ex = nullptr;
    _set_timing = nullptr;
    _get_num_devices = nullptr;
    _get_num_lights = nullptr;
    _set_light_color = nullptr;
}

int32_t LightFX::init() {
    kvl::log_inf << "[LightFX] Init LightFX " << std::endl;
    // Loading again releases what an earlier call held: its entry points go too.
    forget_entry_points();
    if (!_library.load()) {
        kvl::log_inf << "[LightFX] Error: Failed to load LightFX.dll." << std::endl;
        return -1;
    }
    _initialize = light_fx_stubs::entry_point<light_fx::Initialize>(_library, "LFX_Initialize");
    _release = light_fx_stubs::entry_point<light_fx::Release>(_library, "LFX_Release");
    _reset = light_fx_stubs::entry_point<light_fx::Reset>(_library, "LFX_Reset");
    _update = light_fx_stubs::entry_point<light_fx::Update>(_library, "LFX_Update");
    _light = light_fx_stubs::entry_point<light_fx::Light>(_library, "LFX_Light");
    _action_color = light_fx_stubs::entry_point<light_fx::ActionColor>(_library, "LFX_ActionColor");
    _action_color_ex = light_fx_stubs::entry_point<light_fx::ActionColorEx>(_library, "LFX_ActionColorEx");
    _set_timing = light_fx_stubs::entry_point<light_fx::SetTiming>(_library, "LFX_SetTiming");
    _get_num_devices = light_fx_stubs::entry_point<light_fx::GetNumDevices>(_library, "LFX_GetNumDevices");
    _get_num_lights = light_fx_stubs::entry_point<light_fx::GetNumLights>(_library, "LFX_GetNumLights");
    _set_light_color = light_fx_stubs::entry_point<light_fx::SetLightColor>(_library, "LFX_SetLightColor");

    const char* message = nullptr;
    if (!_reset || !_update || !_light || !_initialize || !_release) {
        message = "[LightFX] Error: Faild to find all LightFX functions.";
    } else {
        const light_fx::Result result = _initialize();
        if (result == light_fx::SUCCESS) {
            kvl::log_inf << "[LightFX] Init LightFX success" << std::endl;
            return 0;
        }
        message = result == light_fx::NO_DEVICES ? "[LightFX] Error: There is not AlienFX device available."
                                                 : "[LightFX] Error: There was an error initializing the AlienFX device.";
    }
    kvl::log_inf << message << std::endl;
    // The library goes, and with it every entry point taken from it.
    forget_entry_points();
    _library.unload();
    return -1;
}

int32_t LightFX::reset() {
    if (!_reset || !_update)
        return 0;
    _reset();
    _update();
    return 0;
}

int32_t LightFX::set_color_all_devices(const char* location, const char* color, const char* brightness) {
    if (!_reset || !_light || !_update)
        return 0;
    const uint32_t mask = location_value(location);
    const uint32_t value = color_value(color) | brightness_value(brightness);
    _reset();
    _light(mask, value);
    kvl::log_inf << "[LightFX] Setting all lights, Location: " << light_fx_stubs::shown(location) << " Color: " << light_fx_stubs::shown(color)
                 << " Brightness: " << light_fx_stubs::shown(brightness) << std::endl;
    _update();
    return 0;
}

int32_t LightFX::set_rgb_all_devices(uint8_t red, uint8_t green, uint8_t blue, uint8_t brightness) {
    if (!_reset || !_get_num_devices || !_get_num_lights || !_set_light_color || !_update)
        return 0;
    const light_fx::LightColor color{red, green, blue, brightness};
    _reset();
    uint32_t devices = 0;
    _get_num_devices(&devices);
    for (uint32_t device = 0; device < devices; ++device) {
        uint32_t lights = 0;
        _get_num_lights(device, &lights);
        for (uint32_t light = 0; light < lights; ++light)
            _set_light_color(device, light, &color);
    }
    _update();
    return 0;
}

int32_t LightFX::morph_color_all_devices(const char* color, const char* brightness, const char* end_color,
                                         const char* end_brightness, int32_t time) {
    if (!_set_timing || !_reset || !_action_color_ex || !_update)
        return 0;
    const uint32_t from = color_value(color) | brightness_value(brightness);
    const uint32_t to = color_value(end_color) | brightness_value(end_brightness);
    _set_timing(time);
    _reset();
    _action_color_ex(light_fx_stubs::ALL_LOCATIONS, light_fx::ACTION_MORPH, from, to);
    kvl::log_inf << "[LightFX] Morphing all lights, from color: " << light_fx_stubs::shown(color)
                 << " from brightness: " << light_fx_stubs::shown(brightness) << " to color: " << light_fx_stubs::shown(end_color)
                 << " to brightness: " << light_fx_stubs::shown(end_brightness) << " with timing: " << time << std::endl;
    _update();
    return 0;
}

void LightFX::register_script_methods(kvl::script::ClassBinding<LightFX>& binding) {
    binding.function("init", kvl::lua_guarded<light_fx_stubs::init>);
    binding.function("reset", kvl::lua_guarded<light_fx_stubs::reset>);
    binding.function("set_color_all_devices", kvl::lua_guarded<light_fx_stubs::set_color_all_devices>);
    binding.function("set_rgb_all_devices", kvl::lua_guarded<light_fx_stubs::set_rgb_all_devices>);
    binding.function("morph_color_all_devices", kvl::lua_guarded<light_fx_stubs::morph_color_all_devices>);
}
