// The class table's methods in their registration order; every name has
// its row in one of the groups.
#include "application_script.h"

#include "application.h"

#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/utility/error.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace application_script {

const char* const method_order[] = {
    "argv", "debug", "push_debug_scope", "pop_debug_scope", "error", "close_register", "exec", "running",
    "context", "debug_build", "reset_timers", "save_data", "load_data", "load_render_templates",
    "unload_render_templates", "load_shader_config", "unload_shader_config", "set_post_processor_effect",
    "get_post_processor_effect", "get_post_processor_effect_name", "reload_post_processor",
    "set_scene_layer_setup", "draw_line", "draw_circle", "draw_rotation", "draw_sphere", "draw_cylinder",
    "draw_cone", "draw", "draw_line_unpaused", "draw_sphere_unpaused", "pause_ai", "set_pause_ai", "set_pause",
    "paused", "create_world_viewport", "create_scene_viewport", "destroy_viewport", "create_texture",
    "set_material_texture", "time", "editor", "bundled", "mode", "lock_framerate", "render", "brake", "sleep",
    "cap_framerate", "set_forced_timestep", "set_dynamic_timestep", "set_fixed_timestep", "stack_dump", "stack",
    "quit", "throw_exception", "load_global_material_manager", "date", "set_clear_color", "global_material",
    "screen_resolution", "ews_enabled", "vista_userfolder_enabled", "apply_render_settings",
    "save_render_settings", "render_settings_dirty", "autodetect_render_settings", "render_settings_filename",
    "windows_user_folder", "get_sid", "host_name", "system", "set_mode", "screenshot", "get_system_volume",
    "set_system_volume", "set_brightness", "console_command", "console_callback", "revision", "log", "version",
    "branch", "stats", "short_game_name", "long_game_name", "full_game_name", "get_clipboard", "set_clipboard",
    "disable_sound", "enable_sound", "restart_sound", "last_camera_position", "last_camera_rotation", "fps",
    "sample", "base_path", "nice_path", "reset_profiler", "profile_step", "profile_end_step", "profile_start",
    "profile_stop", "verify_memory", "warn", "display_user_signin_dialog", "display_device_selection_dialog",
    "display_message_box_dialog", "current_storage_device_id", "current_storage_device_total_space",
    "current_storage_device_free_space", "storage_size_required", "get_usercountry", "is_showing_system_dialog",
    "in_focus", "md5_encrypt", "pause_streaming", "unpause_streaming", "set_default_letter", "using_steam",
    "dedicated_server", "no_rendering",
};
const size_t method_count = std::size(method_order);

Application& self(lua_State* L, const char* method) { return *kvl::script::stub_object<Application>(L, method); }

bool has_argument(lua_State* L, int index) { return lua_gettop(L) >= index && !lua_isnil(L, index); }

namespace {

// The groups' rows by name, gathered once.
const std::unordered_map<std::string_view, lua_CFunction>& rows_by_name() {
    static const auto table = [] {
        Rows rows;
        add_program_rows(rows);
        add_time_rows(rows);
        add_output_rows(rows);
        add_identity_rows(rows);
        add_service_rows(rows);
        add_render_settings_rows(rows);
        add_render_template_rows(rows);
        add_renderer_rows(rows);
        add_screenshot_rows(rows);
        add_material_rows(rows);
        add_drawing_rows(rows);
        add_scene_rows(rows);
        rows.push_back({"sample", kvl::lua_guarded<sample>});
        const std::unordered_set<std::string_view> listed(method_order, method_order + method_count);
        std::unordered_map<std::string_view, lua_CFunction> by_name;
        for (const Row& row : rows) {
            // A row under a name the order does not list would never be registered.
            KVL_CHECK_MSG(listed.count(row.name) == 1,
                          std::string("Application row \"") + row.name + "\" is not in the method order");
            KVL_CHECK_MSG(by_name.emplace(row.name, row.function).second,
                          std::string("Application row \"") + row.name + "\" is given twice");
        }
        for (size_t i = 0; i < method_count; ++i)
            KVL_CHECK_MSG(by_name.count(method_order[i]) == 1,
                          std::string("Application method \"") + method_order[i] + "\" has no row");
        return by_name;
    }();
    return table;
}

} // namespace

} // namespace application_script

void Application::register_script_methods(kvl::script::ClassBinding<Application>& binding) {
    using namespace application_script;
    const auto& rows = rows_by_name();
    for (size_t i = 0; i < method_count; ++i) {
        binding.function(method_order[i], rows.at(method_order[i]));
    }
}
