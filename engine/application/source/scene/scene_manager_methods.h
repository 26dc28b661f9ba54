#pragma once
// The script methods of "SceneManager", shared by every scene class that
// has them all (the underlay adds its own).
#include "scene/scene_manager.h"

#include "gui/gui.h"

#include "korvelx/materials/material.h"
#include "korvelx/scene/camera.h"
#include "korvelx/scene/light.h"
#include "korvelx/collections/inplace.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/script/lua_boundary.h"

#include <string>

namespace scene_manager_methods {

// Whatever class the receiver has, the methods reach it as a scene.
inline ps3_name_collision::SceneManager& scene_of(lua_State* L, const char* method) {
    return *kvl::script::stub_object<ps3_name_collision::SceneManager>(L, method);
}

int create_light(lua_State* L);
int make_light(lua_State* L);
int make_camera(lua_State* L);
int save_ambient_cubes(lua_State* L);
int load_ambient_cubes(lua_State* L);
int scene(lua_State* L);
int lock_models(lua_State* L);

// load(path): the scene file is read as an XML file's compiled form, so a
// name without ".xml" is the script's mistake.
template <class T>
int load(lua_State* L) {
    T& scene = *kvl::script::stub_object<T>(L, "load");
    const std::string path = kvl::script::string_argument(L, 2);
    if (!kvl::inplace::names_xml_file(path))
        kvl::script::refuse_argument(L, (std::string(T::TYPE_NAME) + ":load").c_str(), 2, "path",
                                     "an XML file's name (ending in .xml)", kvl::script::argument_text(L, 2));
    scene.load_xml(path);
    return 0;
}

template <class T>
void bind(kvl::script::ClassBinding<T>& binding) {
    using ps3_name_collision::SceneManager;
    binding.function("load", kvl::lua_guarded<&load<T>>);
    binding.template method<&SceneManager::unload>("unload");
    binding.template method<&SceneManager::loaded>("loaded");
    binding.template method<&SceneManager::get_object>("get_object");
    binding.template method<&SceneManager::anim_play>("play");
    binding.template method<&SceneManager::anim_play_to>("play_to");
    binding.template method<&SceneManager::anim_stop>("stop");
    binding.template method<&SceneManager::anim_set_time>("set_time");
    binding.template method<&SceneManager::anim_time>("time");
    binding.template method<&SceneManager::anim_length>("length");
    binding.template method<&SceneManager::has_animation>("has_animation");
    binding.template method<&SceneManager::anim_is_playing>("is_playing");
    binding.template method<&SceneManager::gui>("gui");
    binding.template method<&SceneManager::gui>("newgui");
    binding.template method<&SceneManager::create_camera>("create_camera");
    binding.template method<&SceneManager::delete_camera>("delete_camera");
    binding.template method<&SceneManager::delete_light>("delete_light");
    binding.template method<&SceneManager::freeze_object>("freeze");
    binding.template method<&SceneManager::material>("material");
    binding.template method<&SceneManager::set_global_shadow_caster>("set_global_shadow_caster");
    binding.template method<&SceneManager::global_shadow_caster>("global_shadow_caster");
    binding.template method<&SceneManager::unlock_models>("unlock_models");
    binding.template method<&SceneManager::set_lock_enable>("set_lock_enable");
    binding.function("create_light", kvl::lua_guarded<create_light>);
    binding.function("make_light", kvl::lua_guarded<make_light>);
    binding.function("make_camera", kvl::lua_guarded<make_camera>);
    binding.function("save_ambient_cubes", kvl::lua_guarded<save_ambient_cubes>);
    binding.function("load_ambient_cubes", kvl::lua_guarded<load_ambient_cubes>);
    binding.function("scene", kvl::lua_guarded<scene>);
    binding.function("lock_models", kvl::lua_guarded<lock_models>);
}

} // namespace scene_manager_methods
