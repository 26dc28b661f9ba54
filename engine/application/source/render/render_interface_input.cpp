// The render interface's input acquisition reaches the input manager.
#include "render/render_interface.h"

#include "input/input.h"

void RenderInterface::acquire_input() {
    if (Input* input = Input::instance()) input->acquire_devices();
}

void RenderInterface::unacquire_input() {
    if (Input* input = Input::instance()) input->unacquire_devices();
}
