#include "world_viewport.h"

#include "korvelx/script/binding/method_stub.h"

void WorldViewPort::update(int32_t frame_number) {
    ApplicationViewPort::update(frame_number);
    _director.update();
    set_camera(_director.bound_camera());
}

void WorldViewPort::register_script_methods(kvl::script::ClassBinding<WorldViewPort>& binding) {
    binding.method<&WorldViewPort::director>("director");
}
