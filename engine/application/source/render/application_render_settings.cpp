// The application's side of the render settings: the mode it records after a change,
// and the script methods that change, apply, save and detect the settings.
#include "application/application.h"
#include "application/application_script.h"
#include "context/context.h"
#include "render_interface.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/values/vector3_script.h"
#include "korvelx/system_info.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "pc_d3d9_device/settings/hardware_enumeration.h"
#include "pc_d3d9_device/settings/render_settings_file.h"
#include "pc_d3d9_device/settings/render_settings_values.h"

#include "lauxlib.h"

#include <cmath>

void Application::record_video_mode(const kvl::wd3d::D3DRenderDeviceParameters& parameters) {
    // A rate the device does not tell (0) would make the period infinite: the old one stays.
    if (parameters.refresh_rate() > 0)
        _frame_period = 1.0f / float(parameters.refresh_rate());
    _screen_width = uint32_t(parameters.resolution_size[0]);
    _screen_height = uint32_t(parameters.resolution_size[1]);
    _render_settings[kvl::idstring("fullscreen")] = kvl::Variant(!parameters.windowed());
}

namespace application_script {
namespace {

using kvl::idstring;
using kvl::Variant;

// Sets the mode through the render interface and records it; a refused mode is a
// script error.
void set_video_mode(Application& app) {
    RenderInterface* render_interface = app.render_interface();
    if (!render_interface || !render_interface->set_mode(app.device_parameters()))
        throw kvl::LuaRuntimeError("Failed setting new video mode.");
    app.record_video_mode(app.device_parameters());
}

// The largest back buffer edge a device of the renderer's class takes.
constexpr float largest_mode_edge = 16384.0f;

// set_mode(width, height [, fullscreen, refresh rate, keep window size, center window])
int set_mode(lua_State* L) {
    Application& app = self(L, "set_mode");
    // Checked before anything changes: an empty or endless back buffer
    // fails only later, when the renderer copies from it.
    using kvl::script::number_in_range;
    const float width = std::floor(number_in_range(L, 2, "Application:set_mode", "width", 1.0f, largest_mode_edge));
    const float height =
        std::floor(number_in_range(L, 3, "Application:set_mode", "height", 1.0f, largest_mode_edge));
    const int refresh_rate =
        has_argument(L, 5) ? int(number_in_range(L, 5, "Application:set_mode", "refresh rate", 0.0f, 1000.0f)) : 0;
    kvl::wd3d::D3DRenderDeviceParameters& parameters = app.device_parameters();
    parameters.resolution_size[0] = width;
    parameters.resolution_size[1] = height;
    if (has_argument(L, 4))
        parameters.windowed_mode = !lua_toboolean(L, 4);
    // A windowed mode runs at the display's rate.
    if (refresh_rate >= 1 && !parameters.windowed_mode)
        parameters.refresh_rate_hz = refresh_rate;
    if (has_argument(L, 6))
        parameters.keep_window_size = lua_toboolean(L, 6);
    if (has_argument(L, 7))
        parameters.center_window = lua_toboolean(L, 7);
    // Keeping the window size takes the window's client size once the renderer has a
    // window; the window-less renderer keeps the given size.
    kvl::VariantMap& settings = app.render_settings();
    settings[idstring("resolution")] =
        Variant(kvl::ScriptVector3(kvl::Vector3(width, height, float(parameters.refresh_rate_hz))));
    kvl::wd3d::store_lighting_resolution(settings, width, height);
    set_video_mode(app);
    return 0;
}

const Variant& required_setting(const kvl::VariantMap& settings, const char* name) {
    static const Variant absent;
    const auto found = settings.find(idstring(name));
    return found == settings.end() ? absent : found->second;
}

int apply_render_settings(lua_State* L) {
    Application& app = self(L, "apply_render_settings");
    app.set_render_settings_dirty(false);
    kvl::VariantMap& settings = app.render_settings();
    const kvl::Vector3 resolution = required_setting(settings, "resolution").as_value<kvl::ScriptVector3>();
    const bool fullscreen = required_setting(settings, "fullscreen").as_bool();
    kvl::wd3d::D3DRenderDeviceParameters& parameters = app.device_parameters();
    if (settings.has(idstring("adapter_index"))) {
        const int32_t adapter_index = settings.get_number(idstring("adapter_index"), -1);
        if (adapter_index != -1)
            parameters.adapter_index = adapter_index;
    }
    parameters.resolution_size[0] = resolution.x;
    parameters.resolution_size[1] = resolution.y;
    kvl::wd3d::store_lighting_resolution(settings, resolution.x, resolution.y);
    parameters.windowed_mode = !fullscreen;
    parameters.refresh_rate_hz = int32_t(resolution.z);
    // "brightness" reaches the gamma ramp once the renderer has a device to ramp.
    set_video_mode(app);
    return 0;
}

int save_render_settings(lua_State* L) {
    Application& app = self(L, "save_render_settings");
    kvl::FileSystem* files = kvl::VirtualFileSystem::instance();
    if (!files)
        throw kvl::LuaRuntimeError("[Lua] Application:save_render_settings has no file system");
    kvl::wd3d::DefaultModeSource source;
    source.context_fullscreen = app.context()._default_to_fullscreen;
    kvl::wd3d::save_render_settings(*files, app.context()._renderer_settings_file, kvl::wd3d::enumerate_hardware(),
                                    &app.device_parameters(), source);
    return 0;
}

// The detected values go into the application's own settings, which the renderer
// copies every frame, so they last.
int autodetect_render_settings(lua_State* L) {
    Application& app = self(L, "autodetect_render_settings");
    kvl::wd3d::autodetect_render_settings(app.render_settings(), kvl::SystemInfo::video_memory_mb(),
                                          kvl::SystemInfo::gpu_category(), kvl::wd3d::adapter_max_anisotropy());
    return 0;
}

int render_settings_dirty(lua_State* L) {
    return kvl::script::push_bool(L, self(L, "render_settings_dirty").render_settings_dirty());
}

} // namespace

void add_render_settings_rows(Rows& rows) {
    using kvl::lua_guarded;
    rows.insert(rows.end(), {
        {"set_mode", lua_guarded<set_mode>},
        {"apply_render_settings", lua_guarded<apply_render_settings>},
        {"save_render_settings", lua_guarded<save_render_settings>},
        {"autodetect_render_settings", lua_guarded<autodetect_render_settings>},
        {"render_settings_dirty", lua_guarded<render_settings_dirty>},
    });
}

} // namespace application_script
