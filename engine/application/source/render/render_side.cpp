#include "render/render_side.h"

#include "application/application.h"
#include "render/render_interface.h"

void drain_render_side() {
    if (Application* application = Application::instance())
        if (RenderInterface* render = application->render_interface())
            render->flush_pipe(false, false);
}
