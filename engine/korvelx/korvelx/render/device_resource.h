#pragma once
// DeviceResource: the render device's handle for an object's device-side
// buffers; only the device reads or writes it.
namespace kvl {

class DeviceResource {
public:
    void* device_handle() const { return _device_handle; }
    void set_device_handle(void* handle) { _device_handle = handle; }

private:
    void* _device_handle = nullptr;
};

} // namespace kvl
