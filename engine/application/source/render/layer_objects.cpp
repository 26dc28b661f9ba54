#include "layer_objects.h"

#include "application_viewport.h"
#include "layer_manager.h"
#include "scene/scene_manager.h"

#include "korvelx/render/rendering_environment.h"
#include "korvelx/render/rendering_environment_state.h"

void InterleavedScene::after_draw(kvl::RenderDevice& device) {
    if (!scene || !viewport)
        return;
    kvl::RenderingEnvironment* environment = kvl::RenderingEnvironment::instance();
    kvl::RenderingEnvironmentState saved;
    if (environment)
        saved.capture(*environment);
    // The outer scene's layers go on in its own viewport.
    const kvl::RelativeViewport* current = device.viewport();
    const bool had_viewport = current != nullptr;
    const kvl::RelativeViewport saved_viewport = current ? *current : kvl::RelativeViewport{};
    // Popped and put back however the drawing ends.
    struct Restore {
        LayerManager& manager;
        kvl::RenderDevice& device;
        kvl::RenderingEnvironment* environment;
        kvl::RenderingEnvironmentState& saved;
        bool had_viewport;
        const kvl::RelativeViewport& viewport;
        ~Restore() {
            manager.pop_layer_config();
            if (had_viewport)
                device.set_viewport(viewport);
            if (environment)
                saved.apply(*environment);
        }
    } restore{*_manager, device, environment, saved, had_viewport, saved_viewport};
    _manager->activate_layer_config(layer_setup);
    viewport->prepare();
    scene->render(*viewport, device);
}
