// The scene rows of "Application": the layer set-up a scene renders with,
// and the post-processor rows that old scripts still call, which only log.
#include "application.h"
#include "application_script.h"

#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/utility/log.h"

void Application::set_scene_layer_setup(kvl::idstring scene, kvl::idstring layer_setup) {
    const auto found = _scenes.find(scene);
    if (found == _scenes.end()) {
        kvl::log_err << "[Application::set_scene_layer_config] Could not find scene: " << scene.to_string()
                     << std::endl;
        return;
    }
    found->second.description.layer_setup = layer_setup;
}

namespace application_script {
namespace {
namespace scene_rows {

int set_scene_layer_setup(lua_State* L) {
    const char* call = "Application:set_scene_layer_setup";
    Application& app = self(L, "set_scene_layer_setup");
    const kvl::idstring scene = kvl::script::name_argument(L, 2, call, "scene");
    const kvl::idstring layer_setup = kvl::script::name_argument(L, 3, call, "layer_config");
    app.set_scene_layer_setup(scene, layer_setup);
    return 0;
}

// The post processor's effects are set up by the render layers now.
void deprecated(lua_State* L, const char* method) {
    self(L, method);
    kvl::log_err << "[Application] Deprecated call " << method << "!" << std::endl;
}

int set_post_processor_effect(lua_State* L) {
    deprecated(L, "set_post_processor_effect");
    return 0;
}

int get_post_processor_effect(lua_State* L) {
    deprecated(L, "get_post_processor_effect");
    lua_pushnil(L);
    return 1;
}

int get_post_processor_effect_name(lua_State* L) {
    deprecated(L, "get_post_processor_effect_name");
    lua_pushstring(L, "undefined");
    return 1;
}

int reload_post_processor(lua_State* L) {
    deprecated(L, "reload_post_processor");
    return 0;
}

} // namespace scene_rows
} // namespace

void add_scene_rows(Rows& rows) {
    using kvl::lua_guarded;
    using namespace scene_rows;
    rows.insert(rows.end(), {
        {"set_scene_layer_setup", lua_guarded<set_scene_layer_setup>},
        {"set_post_processor_effect", lua_guarded<set_post_processor_effect>},
        {"get_post_processor_effect", lua_guarded<get_post_processor_effect>},
        {"get_post_processor_effect_name", lua_guarded<get_post_processor_effect_name>},
        {"reload_post_processor", lua_guarded<reload_post_processor>},
    });
}

} // namespace application_script
