// Script methods of "Application" that keep values and reach the system: the
// values kept across program switches, the clipboard, the master volume, the
// sound switches, the storage and dialog rows with fixed answers and the
// fonts' default letter.
#include "application_script.h"

#include "application.h"

#include "openal/device/device.h"
#include "openal/world/world.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/variant.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/text/font.h"
#include "platform/system/clipboard.h"
#include "platform/system/system_volume.h"

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace application_script {
namespace {

// Not 1/65535: the full level reads 0.99985.
constexpr float level_unit = std::bit_cast<float>(0x377FF700u);

} // namespace

float volume_from_level(uint32_t level) { return static_cast<float>(level) * level_unit; }

uint32_t level_from_volume(float volume) {
    // Truncated; out of range (or not a number) is held to the ends, where an
    // unsigned conversion would be undefined.
    const float level = 65535.0f * volume;
    if (!(level > 0.0f)) return 0;
    if (level >= 65535.0f) return 65535;
    return static_cast<uint32_t>(level);
}

int32_t default_letter() { return kvl::default_letter(); }

namespace {

// save_data(key, value): kept by the application across program switches.
int save_data(lua_State* L) {
    Application& app = self(L, "save_data");
    const kvl::idstring key = kvl::script::idstring_argument(L, 2);
    app.script_options()[key] = kvl::Variant(L, 2 + 1);
    return 0;
}

// A key never saved is stored as nil and reads nil.
int load_data(lua_State* L) {
    Application& app = self(L, "load_data");
    app.script_options()[kvl::script::idstring_argument(L, 2)].push(L);
    return 1;
}

// The clipboard here holds UTF-8 already: the text passes unconverted, so
// characters beyond 16 bits survive.
int get_clipboard(lua_State* L) {
    self(L, "get_clipboard");
    const std::string text = platform::clipboard_text();
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

int set_clipboard(lua_State* L) {
    self(L, "set_clipboard");
    platform::set_clipboard_text(kvl::script::string_argument(L, 2));
    return 0;
}

int get_system_volume(lua_State* L) {
    self(L, "get_system_volume");
    lua_pushnumber(L, static_cast<lua_Number>(volume_from_level(platform::system_volume_level())));
    return 1;
}

int set_system_volume(lua_State* L) {
    self(L, "set_system_volume");
    platform::set_system_volume_level(level_from_volume(static_cast<float>(lua_tonumber(L, 2))));
    return 0;
}

// The switches reach the sound device; a restart also clears the sound world
// (its instances restore themselves once they can).
int disable_sound(lua_State* L) {
    Application& app = self(L, "disable_sound");
    if (openal::Device* device = app.sound_device()) device->set_enabled(false);
    return 0;
}

int enable_sound(lua_State* L) {
    Application& app = self(L, "enable_sound");
    if (openal::Device* device = app.sound_device()) device->set_enabled(true);
    return 0;
}

int restart_sound(lua_State* L) {
    Application& app = self(L, "restart_sound");
    if (openal::Device* device = app.sound_device()) {
        // The looping sounds play again on the restarted device.
        std::vector<kvl::Sound*> looping;
        openal::World* world = app.sound_world();
        if (world) {
            world->collect_looping_sounds(looping);
            world->stop_all();
        }
        device->set_enabled(false);
        device->set_enabled(true);
        const int top = lua_gettop(L);
        for (kvl::Sound* sound : looping) sound->play(L, top + 1, top);
        lua_settop(L, top);
    }
    return 0;
}

template <const char* Name>
int answers_false(lua_State* L) {
    self(L, Name);
    return kvl::script::push_bool(L, false);
}

template <const char* Name>
int answers_zero(lua_State* L) {
    self(L, Name);
    lua_pushnumber(L, 0);
    return 1;
}

int set_default_letter(lua_State* L) {
    self(L, "set_default_letter");
    // The fonts draw it in place of characters they lack.
    kvl::set_default_letter(static_cast<int32_t>(lua_tointeger(L, 2)));
    return 0;
}

constexpr char display_user_signin_dialog_name[] = "display_user_signin_dialog";
constexpr char display_device_selection_dialog_name[] = "display_device_selection_dialog";
constexpr char display_message_box_dialog_name[] = "display_message_box_dialog";
constexpr char is_showing_system_dialog_name[] = "is_showing_system_dialog";
constexpr char current_storage_device_id_name[] = "current_storage_device_id";
constexpr char current_storage_device_total_space_name[] = "current_storage_device_total_space";
constexpr char current_storage_device_free_space_name[] = "current_storage_device_free_space";
constexpr char storage_size_required_name[] = "storage_size_required";
constexpr char get_usercountry_name[] = "get_usercountry";

} // namespace

void add_service_rows(Rows& rows) {
    using kvl::lua_guarded;
    rows.insert(rows.end(), {
        {"save_data", lua_guarded<save_data>},
        {"load_data", lua_guarded<load_data>},
        {"get_clipboard", lua_guarded<get_clipboard>},
        {"set_clipboard", lua_guarded<set_clipboard>},
        {"get_system_volume", lua_guarded<get_system_volume>},
        {"set_system_volume", lua_guarded<set_system_volume>},
        {"disable_sound", lua_guarded<disable_sound>},
        {"enable_sound", lua_guarded<enable_sound>},
        {"restart_sound", lua_guarded<restart_sound>},
        {"display_user_signin_dialog", lua_guarded<answers_false<display_user_signin_dialog_name>>},
        {"display_device_selection_dialog", lua_guarded<answers_false<display_device_selection_dialog_name>>},
        {"display_message_box_dialog", lua_guarded<answers_false<display_message_box_dialog_name>>},
        {"is_showing_system_dialog", lua_guarded<answers_false<is_showing_system_dialog_name>>},
        {"current_storage_device_id", lua_guarded<answers_zero<current_storage_device_id_name>>},
        {"current_storage_device_total_space", lua_guarded<answers_zero<current_storage_device_total_space_name>>},
        {"current_storage_device_free_space", lua_guarded<answers_zero<current_storage_device_free_space_name>>},
        {"storage_size_required", lua_guarded<answers_zero<storage_size_required_name>>},
        {"get_usercountry", lua_guarded<answers_zero<get_usercountry_name>>},
        {"set_default_letter", lua_guarded<set_default_letter>},
    });
}

} // namespace application_script
