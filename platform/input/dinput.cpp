// DirectInput8Create and the interface that lists and makes devices.
#include "platform/input/dinput_device.h"

#include <cstdio>
#include <vector>

namespace dinput {

// The layer's own identities for the system keyboard and mouse and the interface.
const GUID GUID_SysKeyboard = {0x4B564C00, 0x0001, 0x0000, {'K', 'E', 'Y', 'B', 'O', 'A', 'R', 'D'}};
const GUID GUID_SysMouse = {0x4B564C00, 0x0002, 0x0000, {'M', 'O', 'U', 'S', 'E', 0, 0, 0}};
const GUID IID_IDirectInput8A = {0x4B564C00, 0x0008, 0x0000, {'D', 'I', 'N', 'P', 'U', 'T', '8', 'A'}};

const DIDATAFORMAT c_dfDIKeyboard = {sizeof(DIDATAFORMAT), 0, 0, 256, 0, nullptr};
const DIDATAFORMAT c_dfDIMouse2 = {sizeof(DIDATAFORMAT), 0, 0, sizeof(DIMOUSESTATE2), 0, nullptr};
const DIDATAFORMAT c_dfDIJoystick2 = {sizeof(DIDATAFORMAT), 0, 0, sizeof(DIJOYSTATE2), 0, nullptr};

namespace {

class LayerDirectInput : public IDirectInput8A {
public:
    DWORD AddRef() override { return ++_references; }
    DWORD Release() override {
        const DWORD left = --_references;
        if (left == 0) delete this;
        return left;
    }

    HRESULT EnumDevices(DWORD device_class, LPDIENUMDEVICESCALLBACKA callback, void* context, DWORD) override {
        if (!callback) return DIERR_INVALIDPARAM;
        std::vector<DIDEVICEINSTANCEA> found;
        const auto add = [&found](IDirectInputDevice8A* device) {
            DIDEVICEINSTANCEA instance{};
            instance.dwSize = sizeof(instance);
            device->GetDeviceInfo(&instance);
            device->Release();
            found.push_back(instance);
        };
        if (device_class == DI8DEVCLASS_ALL || device_class == DI8DEVCLASS_KEYBOARD)
            add(platform::input::make_keyboard_device());
        if (device_class == DI8DEVCLASS_ALL || device_class == DI8DEVCLASS_POINTER)
            add(platform::input::make_mouse_device());
        if (device_class == DI8DEVCLASS_ALL || device_class == DI8DEVCLASS_GAMECTRL) {
            // Only attached joysticks are listed, whatever the flags say.
            std::vector<size_t> attached;
            {
                auto& hub = platform::input::InputHub::instance();
                std::lock_guard<std::mutex> lock(hub.mutex());
                for (size_t i = 0; i < hub.joysticks().size(); ++i)
                    if (hub.joysticks()[i].attached) attached.push_back(i);
            }
            for (size_t record : attached) add(platform::input::make_joystick_device(record));
        }
        // The callbacks run without the layer's lock: they may create devices.
        for (const DIDEVICEINSTANCEA& instance : found)
            if (callback(&instance, context) == DIENUM_STOP) break;
        return DI_OK;
    }

    HRESULT CreateDevice(const GUID& guid, IDirectInputDevice8A** device, void* outer) override {
        if (!device) return DIERR_INVALIDPARAM;
        *device = nullptr;
        if (outer) return DIERR_NOINTERFACE;
        if (guid == GUID_SysKeyboard) {
            *device = platform::input::make_keyboard_device();
            return DI_OK;
        }
        if (guid == GUID_SysMouse) {
            *device = platform::input::make_mouse_device();
            return DI_OK;
        }
        auto& hub = platform::input::InputHub::instance();
        std::lock_guard<std::mutex> lock(hub.mutex());
        for (size_t i = 0; i < hub.joysticks().size(); ++i) {
            if (hub.joysticks()[i].instance == guid && hub.joysticks()[i].attached) {
                *device = platform::input::make_joystick_device(i);
                return DI_OK;
            }
        }
        return DIERR_DEVICENOTREG;
    }

private:
    std::atomic<DWORD> _references{1};
};

} // namespace

HRESULT DirectInput8Create(HINSTANCE, DWORD version, const GUID& interface_id, void** out, void* outer) {
    if (!out) return DIERR_INVALIDPARAM;
    *out = nullptr;
    if (interface_id != IID_IDirectInput8A || outer) return DIERR_NOINTERFACE;
    if (version != DIRECTINPUT_VERSION) return static_cast<HRESULT>(0x80040102u); // DIERR_BETADIRECTINPUTVERSION
    if (!platform::input::InputHub::instance().start()) return static_cast<HRESULT>(0x80004005u); // E_FAIL
    *out = static_cast<IDirectInput8A*>(new LayerDirectInput);
    return DI_OK;
}

} // namespace dinput
