#include "render_interface.h"

#include "korvelx/korvel.h"
#include "platform/process/close_request.h"

RenderInterface::RenderInterface(bool threaded) : _threaded(threaded) { platform::install_close_request_handlers(); }

void RenderInterface::pump_messages() {
    if (platform::close_requested()) _closed = true;
}

void RenderInterface::flush_pipe(bool shutdown) {
    if (_shut_down) return;
    if (kvl::Korvel* engine = kvl::Korvel::instance()) {
        engine->debug_outputs.collect();
        engine->debug_outputs.clear();
    }
    if (shutdown) _shut_down = true;
}

kvl::DebugOutputs& RenderInterface::debug_outputs() { return kvl::Korvel::instance()->debug_outputs; }
