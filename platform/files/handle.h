#pragma once
// An operating-system handle as the engine holds it: a file descriptor.

namespace platform {

using Handle = int;
inline constexpr Handle INVALID_HANDLE = -1;

// Closes the handle; the invalid handle is ignored. False when the system refuses.
bool close_handle(Handle handle);

// Owns a handle and closes it when it goes out of scope, unless released.
class OwnedHandle {
public:
    explicit OwnedHandle(Handle handle) : _handle(handle) {}
    ~OwnedHandle() { close_handle(_handle); }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    Handle get() const { return _handle; }
    Handle release() {
        const Handle handle = _handle;
        _handle = INVALID_HANDLE;
        return handle;
    }

private:
    Handle _handle;
};

} // namespace platform
