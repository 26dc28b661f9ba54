#include "platform/input/xinput.h"

#include "platform/input/input_hub.h"

namespace xinput {

DWORD XInputGetState(DWORD user_index, XINPUT_STATE* state) {
    if (user_index >= XUSER_MAX_COUNT || !state) return ERROR_BAD_ARGUMENTS;
    auto& hub = platform::input::InputHub::instance();
    if (!hub.start()) return ERROR_DEVICE_NOT_CONNECTED;
    std::lock_guard<std::mutex> lock(hub.mutex());
    const platform::input::PadSlot& slot = hub.pad(user_index);
    if (!slot.attached) return ERROR_DEVICE_NOT_CONNECTED;
    *state = slot.state;
    return ERROR_SUCCESS;
}

DWORD XInputSetState(DWORD user_index, XINPUT_VIBRATION* vibration) {
    if (user_index >= XUSER_MAX_COUNT || !vibration) return ERROR_BAD_ARGUMENTS;
    auto& hub = platform::input::InputHub::instance();
    if (!hub.start()) return ERROR_DEVICE_NOT_CONNECTED;
    std::lock_guard<std::mutex> lock(hub.mutex());
    platform::input::PadSlot& slot = hub.pad(user_index);
    if (!slot.attached) return ERROR_DEVICE_NOT_CONNECTED;
    slot.low = vibration->wLeftMotorSpeed;
    slot.high = vibration->wRightMotorSpeed;
    slot.rumble_pending = true;
    return ERROR_SUCCESS;
}

} // namespace xinput
