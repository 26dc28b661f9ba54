#include "render/render_side.h"

#include "application/application.h"

#include "korvelx/render/render_state_freezer.h"

void drain_render_side() {
    if (Application* application = Application::instance())
        if (RenderInterface* render = application->render_interface())
            render->flush_pipe(false, false);
}

void run_on_render_side(RenderInterfaceBase& renderer, RenderInterfaceBase::RenderThreadCallback callback,
                        void* user_data) {
    PipeHold hold(&renderer);
    renderer.flush_pipe(false, false);
    if (kvl::RenderStateFreezer* freezer = kvl::RenderStateFreezer::instance())
        freezer->freeze(false);
    renderer.run_on_render_thread(callback, user_data);
    renderer.flush_pipe(false, false);
}
