#include "loading/loading_state.h"

#include "application/script_print.h"
#include "context/localizer.h"
#include "gui/drawables/bitmap.h"
#include "gui/drawables/gradient.h"
#include "gui/drawables/multi_bitmap.h"
#include "gui/drawables/polygon.h"
#include "gui/drawables/polyline.h"
#include "gui/drawables/rect.h"
#include "gui/gui.h"
#include "gui/gui_panel.h"
#include "gui/gui_workspace.h"
#include "gui/text/text.h"
#include "input/input.h"
#include "input/input_controller.h"
#include "input/xbox_controller.h"
#include "render/scene_viewport.h"
#include "scene/scene_manager.h"

#include "openal/instances/composite/crossfade_instance.h"
#include "openal/instances/composite/parametric_instance.h"
#include "openal/instances/composite/sequence_instance.h"
#include "openal/instances/instance.h"
#include "openal/instances/playing_instance.h"
#include "openal/instances/queue_instance.h"
#include "openal/instances/silent_instance.h"
#include "openal/instances/wave_instance.h"
#include "openal/objects/sound_object.h"
#include "openal/world/ambient_instance.h"
#include "openal/world/world.h"

#include "korvelx/media/sound.h"
#include "korvelx/media/sound_device.h"
#include "korvelx/media/sound_instance.h"
#include "korvelx/scene/camera.h"
#include "korvelx/scene/model.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/script/classes/level_load_progress.h"
#include "korvelx/script/libraries/math_library.h"
#include "korvelx/script/libraries/utf8_library.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/values/color_script.h"
#include "korvelx/script/values/polar_script.h"
#include "korvelx/script/values/rotation_script.h"
#include "korvelx/script/values/vector3_script.h"

#include <cstring>

namespace loading {
namespace {

// The keys every class table gets from the binding template.
const char* const template_keys[] = {"__index", "__gc",      "__eq",       "script_reference", "script_value",
                                     "type_name", "type_id", "alive",      "key",              "__tostring",
                                     "tostring", "extension", "set_extension", "__properties",  "__property_writers",
                                     nullptr};

bool listed(const char* const* names, const char* key) {
    for (; *names; ++names)
        if (std::strcmp(*names, key) == 0) return true;
    return false;
}

// Clears the string keys of the class table that the test picks. Lua allows
// clearing the key just visited while the walk goes on.
template <class Clear>
void clear_keys(lua_State* L, const char* class_name, Clear clear) {
    lua_getglobal(L, class_name);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    const int table = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, table) != 0) {
        lua_pop(L, 1);
        if (lua_type(L, -1) == LUA_TSTRING && clear(lua_tostring(L, -1))) {
            lua_pushvalue(L, -1);
            lua_pushnil(L);
            lua_rawset(L, table);
        }
    }
    lua_pop(L, 1);
}

void set_object(lua_State* L, const char* name, kvl::ScriptReferenceBase* object) {
    if (object)
        object->push(L);
    else
        lua_pushnil(L);
    lua_setglobal(L, name);
}

const char* const gui_hidden[] = {"preload", "preload_font", "preload_texture", nullptr};
const char* const input_kept[] = {"num_controllers", "num_real_controllers", "controller", "controller_index",
                                  "keyboard",        "mouse",                "any_input",  nullptr};
const char* const controller_hidden[] = {"add_trigger", "add_release_trigger", "remove_trigger", "clear_triggers",
                                         nullptr};
const char* const sound_object_kept[] = {"play", nullptr};
const char* const localizer_kept[] = {"lookup", "set_post_processor", nullptr};

} // namespace

void hide_methods(lua_State* L, const char* class_name, const char* const* names) {
    clear_keys(L, class_name, [names](const char* key) { return listed(names, key); });
}

void keep_methods(lua_State* L, const char* class_name, const char* const* names) {
    clear_keys(L, class_name,
               [names](const char* key) { return !listed(template_keys, key) && !listed(names, key); });
}

void register_loading_globals(lua_State* L, const LoadingObjects& objects) {
    const int top = lua_gettop(L);
    kvl::ScriptVector3::bind(L);
    kvl::ScriptGQuat::bind(L);
    kvl::ScriptPolar::bind(L);
    kvl::ScriptColor::bind(L);
    kvl::script::register_math_library(L);
    kvl::script::register_mvector3_library(L);
    kvl::script::register_mrotation_library(L);
    kvl::script::register_utf8_library(L);

    ps3_name_collision::SceneManager::bind(L);
    SceneViewPort::bind(L);
    kvl::Camera::bind(L);
    kvl::Object3D::bind(L);
    kvl::Model::bind(L);

    gui::Gui::bind(L);
    hide_methods(L, "Gui", gui_hidden);
    gui::Workspace::bind(L);
    gui::Panel::bind(L);
    gui::Rect::bind(L);
    gui::Text::bind(L);
    gui::Bitmap::bind(L);
    gui::MultiBitmap::bind(L);
    gui::Gradient::bind(L);
    gui::Polygon::bind(L);
    gui::Polyline::bind(L);

    Input::bind(L);
    keep_methods(L, "Input", input_kept);
    InputController::bind(L);
    hide_methods(L, "InputController", controller_hidden);
    XboxController::bind(L);

    openal::World::bind(L);
    openal::SoundObject::bind(L);
    keep_methods(L, "SoundObject", sound_object_kept);
    openal::Instance::bind(L);
    openal::SilentInstance::bind(L);
    openal::PlayingInstance::bind(L);
    openal::WaveInstance::bind(L);
    openal::SequenceInstance::bind(L);
    openal::QueueInstance::bind(L);
    openal::CrossfadeInstance::bind(L);
    openal::ParametricInstance::bind(L);
    openal::AmbientInstance::bind(L);
    kvl::SoundInstance::bind(L);
    kvl::Sound::bind(L);
    kvl::SoundDevice::bind(L);

    Localizer::bind(L);
    keep_methods(L, "Localizer", localizer_kept);

    kvl::register_level_load_progress(L);
    lua_pushcfunction(L, kvl::lua_guarded<script_print>);
    lua_setglobal(L, "print");

    set_object(L, "Scene", objects.scene);
    set_object(L, "LoadingViewport", objects.viewport);
    set_object(L, "Input", objects.input);
    set_object(L, "Sound", objects.sound);
    set_object(L, "Localizer", objects.localizer);
    lua_settop(L, top);
}

} // namespace loading
