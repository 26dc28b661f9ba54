#include "platform/input/dinput_device.h"

namespace platform::input {

using namespace dinput;

DWORD LayerDevice::AddRef() { return ++_references; }

DWORD LayerDevice::Release() {
    const DWORD left = --_references;
    if (left == 0) {
        Unacquire();
        delete this;
    }
    return left;
}

HRESULT LayerDevice::GetDeviceInfo(DIDEVICEINSTANCEA* instance) {
    if (!instance || instance->dwSize != sizeof(DIDEVICEINSTANCEA)) return DIERR_INVALIDPARAM;
    std::memset(instance, 0, sizeof(*instance));
    instance->dwSize = sizeof(DIDEVICEINSTANCEA);
    std::lock_guard<std::mutex> lock(hub().mutex());
    describe(*instance);
    return DI_OK;
}

HRESULT LayerDevice::GetObjectInfo(DIDEVICEOBJECTINSTANCEA* object, DWORD obj, DWORD how) {
    if (!object || object->dwSize != sizeof(DIDEVICEOBJECTINSTANCEA) || how != DIPH_BYOFFSET)
        return DIERR_INVALIDPARAM;
    DIDEVICEOBJECTINSTANCEA found{};
    found.dwSize = sizeof(found);
    found.dwOfs = obj;
    std::lock_guard<std::mutex> lock(hub().mutex());
    if (!object_at(obj, found)) return DIERR_OBJECTNOTFOUND;
    *object = found;
    return DI_OK;
}

HRESULT LayerDevice::GetProperty(DIPROP, DIPROPHEADER* header) {
    return header ? DIERR_UNSUPPORTED : DIERR_INVALIDPARAM;
}

HRESULT LayerDevice::SetProperty(DIPROP, const DIPROPHEADER* header) {
    return header ? DIERR_UNSUPPORTED : DIERR_INVALIDPARAM;
}

HRESULT LayerDevice::SetDataFormat(const DIDATAFORMAT* format) {
    std::lock_guard<std::mutex> lock(hub().mutex());
    if (_acquired) return static_cast<HRESULT>(0x800700AAu); // DIERR_ACQUIRED
    if (format != &_expected_format) return DIERR_INVALIDPARAM;
    _format = format;
    return DI_OK;
}

HRESULT LayerDevice::SetCooperativeLevel(HWND window, DWORD flags) {
    const bool exclusive = (flags & DISCL_EXCLUSIVE) != 0, shared = (flags & DISCL_NONEXCLUSIVE) != 0;
    const bool foreground = (flags & DISCL_FOREGROUND) != 0, background = (flags & DISCL_BACKGROUND) != 0;
    if (exclusive == shared || foreground == background) return DIERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(hub().mutex());
    if (_acquired) return static_cast<HRESULT>(0x800700AAu);
    // DISCL_NOWINKEY is kept with the rest and changes nothing: the desktop
    // keeps its keys.
    _window = window;
    _flags = flags;
    return DI_OK;
}

HRESULT LayerDevice::Acquire() {
    std::lock_guard<std::mutex> lock(hub().mutex());
    if (!_format) return DIERR_INVALIDPARAM;
    if (_acquired && SUCCEEDED(check_acquired())) return DI_NOEFFECT;
    if (follows_focus() && !hub().focused()) return DIERR_OTHERAPPHASPRIO;
    const HRESULT ready = can_acquire();
    if (FAILED(ready)) return ready;
    _acquired = true;
    _focus_losses_at_acquire = hub().focus_losses();
    on_acquire();
    return DI_OK;
}

HRESULT LayerDevice::Unacquire() {
    std::lock_guard<std::mutex> lock(hub().mutex());
    if (!_acquired) return DI_NOEFFECT;
    lose_acquisition();
    return DI_OK;
}

HRESULT LayerDevice::Poll() {
    std::lock_guard<std::mutex> lock(hub().mutex());
    const HRESULT result = check_acquired();
    // The state is kept by the layer; polling has nothing to do.
    return FAILED(result) ? result : DI_NOEFFECT;
}

HRESULT LayerDevice::GetDeviceState(DWORD size, void* data) {
    std::lock_guard<std::mutex> lock(hub().mutex());
    const HRESULT result = check_acquired();
    if (FAILED(result)) return result;
    if (!data || size != _format->dwDataSize) return DIERR_INVALIDPARAM;
    read_state(data);
    return DI_OK;
}

void LayerDevice::lose_acquisition() {
    _acquired = false;
    on_unacquire();
}

HRESULT LayerDevice::check_acquired() {
    if (!_acquired) return DIERR_NOTACQUIRED;
    if (follows_focus() && hub().focus_losses() != _focus_losses_at_acquire) {
        lose_acquisition();
        return DIERR_NOTACQUIRED;
    }
    const HRESULT there = still_there();
    if (FAILED(there)) lose_acquisition();
    return there;
}

} // namespace platform::input
