// The script class "Underlay": every method of "SceneManager", and
// "set_reference_camera".
#include "scene/scene_manager_methods.h"
#include "scene/underlay.h"

namespace {

int underlay_set_reference_camera(lua_State* L) {
    Underlay& underlay = *kvl::script::stub_object<Underlay>(L, "set_reference_camera");
    underlay.set_reference_camera(kvl::script::reference_cast<kvl::Camera>(L, 2));
    return 0;
}

} // namespace

void Underlay::register_script_methods(kvl::script::ClassBinding<Underlay>& binding) {
    scene_manager_methods::bind(binding);
    binding.function("set_reference_camera", kvl::lua_guarded<underlay_set_reference_camera>);
}
