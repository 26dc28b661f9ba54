#pragma once
// What the keyboard, mouse and joystick devices share: reference counting,
// the data format, the cooperative level and acquisition. A foreground
// device on a window follows the window's focus: it cannot be acquired
// without it and reads "not acquired" once the focus has gone.
#include "platform/input/dinput.h"
#include "platform/input/input_hub.h"

#include <atomic>
#include <mutex>

namespace platform::input {

class LayerDevice : public dinput::IDirectInputDevice8A {
public:
    explicit LayerDevice(const dinput::DIDATAFORMAT& format) : _expected_format(format) {}

    winapi::DWORD AddRef() override;
    winapi::DWORD Release() override;
    winapi::HRESULT GetDeviceInfo(dinput::DIDEVICEINSTANCEA* instance) override;
    winapi::HRESULT GetObjectInfo(dinput::DIDEVICEOBJECTINSTANCEA* object, winapi::DWORD obj,
                                  winapi::DWORD how) override;
    winapi::HRESULT GetProperty(dinput::DIPROP property, dinput::DIPROPHEADER* header) override;
    winapi::HRESULT SetProperty(dinput::DIPROP property, const dinput::DIPROPHEADER* header) override;
    winapi::HRESULT SetDataFormat(const dinput::DIDATAFORMAT* format) override;
    winapi::HRESULT SetCooperativeLevel(winapi::HWND window, winapi::DWORD flags) override;
    winapi::HRESULT Acquire() override;
    winapi::HRESULT Unacquire() override;
    winapi::HRESULT Poll() override;
    winapi::HRESULT GetDeviceState(winapi::DWORD size, void* data) override;

protected:
    ~LayerDevice() override = default;

    // Under the hub's mutex.
    virtual void describe(dinput::DIDEVICEINSTANCEA& instance) = 0;
    // Fills the object at that offset; false when there is none.
    virtual bool object_at(winapi::DWORD offset, dinput::DIDEVICEOBJECTINSTANCEA& object) = 0;
    // DI_OK, or why the device cannot be acquired now.
    virtual winapi::HRESULT can_acquire() { return dinput::DI_OK; }
    // DI_OK, or DIERR_INPUTLOST when the device went away since Acquire.
    virtual winapi::HRESULT still_there() { return dinput::DI_OK; }
    virtual void on_acquire() {}
    virtual void on_unacquire() {}
    virtual void read_state(void* data) = 0;

    // Drops the acquisition (device lost or focus gone), under the mutex.
    void lose_acquisition();
    bool exclusive() const { return (_flags & dinput::DISCL_EXCLUSIVE) != 0; }
    InputHub& hub() { return InputHub::instance(); }
    bool follows_focus() const { return _window != nullptr && (_flags & dinput::DISCL_FOREGROUND) != 0; }

private:
    winapi::HRESULT check_acquired();

    std::atomic<winapi::DWORD> _references{1};
    const dinput::DIDATAFORMAT& _expected_format;
    const dinput::DIDATAFORMAT* _format = nullptr;
    winapi::HWND _window = nullptr;
    winapi::DWORD _flags = dinput::DISCL_NONEXCLUSIVE | dinput::DISCL_BACKGROUND;
    bool _acquired = false;
    uint32_t _focus_losses_at_acquire = 0;
};

// The three kinds, made by IDirectInput8A::CreateDevice.
dinput::IDirectInputDevice8A* make_keyboard_device();
dinput::IDirectInputDevice8A* make_mouse_device();
dinput::IDirectInputDevice8A* make_joystick_device(size_t record);

} // namespace platform::input
