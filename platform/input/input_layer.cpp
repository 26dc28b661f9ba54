#include "platform/input/input_layer.h"

#include "platform/input/input_hub.h"

namespace platform::input {

void pump_events() {
    InputHub& hub = InputHub::instance();
    if (hub.start()) hub.pump();
}

bool is_xinput_product(const winapi::GUID& product) { return InputHub::instance().is_xinput_product(product); }

} // namespace platform::input
