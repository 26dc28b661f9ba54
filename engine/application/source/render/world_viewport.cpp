#include "world_viewport.h"

#include "application/application.h"

#include "openal/world/world.h"

#include "korvelx/scene/camera.h"
#include "korvelx/script/binding/method_stub.h"

void WorldViewPort::update(int32_t frame_number) {
    ApplicationViewPort::update(frame_number);
    _director.update();
    set_camera(_director.bound_camera());
    // What the viewport looks through is what the sound world hears through.
    if (Application* application = Application::instance())
        if (openal::World* sound = application->sound_world())
            if (kvl::Camera* camera = _director.bound_camera()) sound->listen_only_to(camera);
}

void WorldViewPort::register_script_methods(kvl::script::ClassBinding<WorldViewPort>& binding) {
    binding.method<&WorldViewPort::director>("director");
}
