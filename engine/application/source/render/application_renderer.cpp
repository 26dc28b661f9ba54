// The application's renderer: its opening at start-up and the script rows
// that forward to the render interface.
#include "application/application.h"
#include "application/application_script.h"
#include "application_viewport.h"
#include "context/context.h"
#include "render_interface.h"
#include "threaded_render_interface.h"

#include "korvelx/config/database/main_database.h"
#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"

#include "lauxlib.h"

#include <string>
#include <string_view>

bool Application::open_renderer(bool threaded) {
    RenderInterfaceSetup setup;
    setup.threaded = threaded;
    setup.settings = &_render_settings;
    setup.database = _database.get();
    setup.settings_file = _context._renderer_settings_file;
    setup.layers_file = _context._layers_file;
    setup.context_fullscreen = _context._default_to_fullscreen;
    setup.capabilities = &_render_caps;
    // Threaded, the window, the GL context and every device call live on "kvlRenderer".
    if (threaded)
        _render_interface = std::make_unique<ThreadedRenderInterface>(setup);
    else
        _render_interface = std::make_unique<RenderInterface>(setup);
    _render_interface->set_scene_lookup([this](kvl::idstring name, RenderInterface::SceneInfo& scene) {
        const auto found = _scenes.find(name);
        if (found == _scenes.end()) return false;
        const SceneDescription& description = found->second.description;
        scene.pre_clear_flags = description.pre_clear_flags;
        scene.post_clear_flags = description.post_clear_flags;
        scene.layer_config = description.layer_setup;
        // The world draws as its own scene.
        scene.manager = found->second.object;
        return true;
    });
    _render_interface->set_frame_number([this] { return frame_count(); });

    _render_interface->apply_render_settings();
    if (!_render_interface->open_renderer(_device_parameters)) return false;
    _render_settings_dirty = _render_interface->default_settings_written();
    record_video_mode(_device_parameters);
    return true;
}

namespace application_script {
namespace {

RenderInterface& renderer_of(lua_State* L, const char* method) {
    RenderInterface* render_interface = self(L, method).render_interface();
    if (!render_interface)
        throw kvl::LuaRuntimeError(std::string("[Lua] Application:") + method + " has no renderer");
    return *render_interface;
}

int render(lua_State* L) {
    renderer_of(L, "render").render(L, 2, lua_gettop(L));
    return 0;
}

int create_viewport_of_type(lua_State* L, const char* method, int type) {
    ApplicationViewPort* viewport =
        renderer_of(L, method).create_viewport(type, float(lua_tonumber(L, 2)), float(lua_tonumber(L, 3)),
                                               float(lua_tonumber(L, 4)), float(lua_tonumber(L, 5)));
    if (!viewport) {
        lua_pushnil(L);
        return 1;
    }
    viewport->push(L);
    return 1;
}

int create_world_viewport(lua_State* L) { return create_viewport_of_type(L, "create_world_viewport", 0); }
int create_scene_viewport(lua_State* L) { return create_viewport_of_type(L, "create_scene_viewport", 1); }

int destroy_viewport(lua_State* L) {
    RenderInterface& render_interface = renderer_of(L, "destroy_viewport");
    if (auto* viewport = kvl::script::reference_cast<ApplicationViewPort>(L, 2))
        render_interface.destroy_viewport(viewport);
    return 0;
}

int set_clear_color(lua_State* L) {
    RenderInterface& render_interface = renderer_of(L, "set_clear_color");
    const kvl::idstring layer = kvl::script::idstring_argument(L, 2);
    const kvl::Vector3 color = kvl::script::values::value_copy_of<kvl::ScriptVector3>(L, 3);
    render_interface.set_clear_color(layer, color.x, color.y, color.z, 1.0f);
    return 0;
}

int set_brightness(lua_State* L) {
    renderer_of(L, "set_brightness").set_brightness(float(luaL_checknumber(L, 2)));
    return 0;
}

int screen_resolution(lua_State* L) {
    Application& app = self(L, "screen_resolution");
    return kvl::script::push_vector3(L, kvl::Vector3(float(app.screen_width()), float(app.screen_height()), 0.0f));
}

int last_camera_position(lua_State* L) {
    return kvl::script::push_vector3(L, renderer_of(L, "last_camera_position").last_camera().position);
}

int last_camera_rotation(lua_State* L) {
    return kvl::script::push_rotation(L, renderer_of(L, "last_camera_rotation").last_camera().rotation);
}

// The file of the project database's "shader_lib" entry of that name, else the name itself.
// The shader manager completes a library's name with ".korvel", so an entry whose file
// carries that extension hands on the name without it (else ".korvel.korvel" is opened).
std::string shader_lib_path(const kvl::MainDatabase* database, const std::string& name) {
    if (database) {
        const kvl::DatabaseEntry& entry =
            database->lookup(kvl::idstring("shader_lib"), kvl::idstring::from_string(name));
        if (entry.valid()) {
            std::string path =
                database->root().empty() ? entry.file_name() : database->root() + "/" + entry.file_name();
            for (char& c : path)
                if (c == '/') c = '\\';
            constexpr std::string_view library_extension = ".korvel";
            if (path.ends_with(library_extension)) path.erase(path.size() - library_extension.size());
            return path;
        }
    }
    return name;
}

int load_shader_config(lua_State* L) {
    Application& app = self(L, "load_shader_config");
    const std::string name = kvl::script::name_argument(L, 2, "Application:load_shader_config", "name").to_string();
    const std::string path = shader_lib_path(app.database(), name);
    renderer_of(L, "load_shader_config").load_shader_config(path);
    return 0;
}

int unload_shader_config(lua_State* L) {
    Application& app = self(L, "unload_shader_config");
    const std::string name = kvl::script::name_argument(L, 2, "Application:unload_shader_config", "name").to_string();
    const std::string path = shader_lib_path(app.database(), name);
    renderer_of(L, "unload_shader_config").unload_shader_config(path);
    return 0;
}

} // namespace

void add_renderer_rows(Rows& rows) {
    using kvl::lua_guarded;
    rows.insert(rows.end(), {
        {"render", lua_guarded<render>},
        {"create_world_viewport", lua_guarded<create_world_viewport>},
        {"create_scene_viewport", lua_guarded<create_scene_viewport>},
        {"destroy_viewport", lua_guarded<destroy_viewport>},
        {"set_clear_color", lua_guarded<set_clear_color>},
        {"set_brightness", lua_guarded<set_brightness>},
        {"screen_resolution", lua_guarded<screen_resolution>},
        {"last_camera_position", lua_guarded<last_camera_position>},
        {"last_camera_rotation", lua_guarded<last_camera_rotation>},
        {"load_shader_config", lua_guarded<load_shader_config>},
        {"unload_shader_config", lua_guarded<unload_shader_config>},
    });
}

} // namespace application_script
