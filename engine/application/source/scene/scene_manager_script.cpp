// The script class "SceneManager".
#include "scene/scene_manager.h"

#include "gui/gui.h"

#include "korvelx/scene/camera.h"
#include "korvelx/scene/light.h"
#include "korvelx/script/binding/method_stub.h"

void ps3_name_collision::SceneManager::register_script_methods(kvl::script::ClassBinding<SceneManager>& binding) {
    binding.method<&SceneManager::load_xml>("load");
    binding.method<&SceneManager::unload>("unload");
    binding.method<&SceneManager::loaded>("loaded");
    binding.method<&SceneManager::get_object>("get_object");
    binding.method<&SceneManager::create_camera>("create_camera");
    binding.method<&SceneManager::create_light>("create_light");
    binding.method<&SceneManager::delete_camera>("delete_camera");
    binding.method<&SceneManager::delete_light>("delete_light");
    binding.method<&SceneManager::set_global_shadow_caster>("set_global_shadow_caster");
    binding.method<&SceneManager::global_shadow_caster>("global_shadow_caster");
    binding.method<&SceneManager::gui>("gui");
    binding.method<&SceneManager::gui>("newgui");
}
