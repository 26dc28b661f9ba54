#include "scene_viewport.h"

#include "korvelx/script/binding/method_stub.h"

void SceneViewPort::update(int32_t frame_number) {
    ApplicationViewPort::update(frame_number);
    _director.update();
    set_camera(_director.bound_camera());
}

void SceneViewPort::register_script_methods(kvl::script::ClassBinding<SceneViewPort>& binding) {
    binding.method<&SceneViewPort::director>("director");
}
