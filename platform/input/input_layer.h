#pragma once
// What the engine asks of the input layer beside the DirectInput and XInput
// shapes.
#include "platform/input/input_types.h"

namespace platform::input {

// Drains SDL's queue into the layer when no engine window does (the
// window's own drain feeds it otherwise). Call on the thread that owns SDL.
void pump_events();

// Whether a DirectInput product is a pad XInput serves: one SDL opens as a
// game controller. Such a device is listed once, as a pad.
bool is_xinput_product(const winapi::GUID& product);

} // namespace platform::input
